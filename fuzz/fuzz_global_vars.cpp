// libFuzzer target: arbitrary bytes read as "gloval.sav" with a border taken
// from the first byte. Every variable from the border up gets a value; no
// string is longer than a string variable holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "lang/vars.h"
#include "state/global.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zumret;
  if (size < 1) return 0;
  static std::unique_ptr<VarStore> v = std::make_unique<VarStore>();
  v->globalBorder = kVarCount - 1 - data[0] * 4;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  DecodeGlobalVariables(bytes, *v);
  for (int32_t n = v->globalBorder; n < kVarCount; ++n)
    if (v->str[n].size() > 2047) std::abort();
  // What was read writes out and reads back as the same.
  const std::string again = EncodeGlobalVariables(*v);
  static std::unique_ptr<VarStore> w = std::make_unique<VarStore>();
  w->globalBorder = v->globalBorder;
  DecodeGlobalVariables(again, *w);
  for (int32_t n = v->globalBorder; n < kVarCount; ++n)
    if (w->numeric[n] != v->numeric[n] || w->str[n] != v->str[n]) std::abort();
  return 0;
}
