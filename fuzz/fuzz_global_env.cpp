// libFuzzer target: arbitrary bytes read as "envdata". What a file yields
// writes out as a file that reads back as the same settings.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "state/global.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zumret;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  EnvData env;
  DecodeEnvironment(bytes, env);
  const std::string file = EncodeEnvironment(env);
  EnvData back;
  back.autoTime = env.autoTime == 0 ? 1 : 0;  // a stored 0 would leave it: make sure it is read
  DecodeEnvironment(file, back);
  if (EncodeEnvironment(back) != file) std::abort();
  return 0;
}
