// LZSS decoding of arbitrary streams into a bounded buffer, carrying the
// ring from one input to the next as the engine does; and the encoder's
// round trip of the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "archive/archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zumret;
  static LzssRing ring;
  const size_t cap = size ? data[0] * 64 : 0;
  std::vector<uint8_t> out(cap + kLzssSlack);
  size_t n = LzssDecode(ring, data, size, out.data(), cap);
  if (n > cap || n > LzssMaxOutput(size)) __builtin_trap();

  std::string input(reinterpret_cast<const char*>(data), size);
  std::string packed = LzssEncode(input);
  LzssRing fresh;
  std::vector<uint8_t> back(size + kLzssSlack);
  size_t m = LzssDecode(fresh, reinterpret_cast<const uint8_t*>(packed.data()), packed.size(), back.data(), size);
  if (m != size || std::memcmp(back.data(), data, size) != 0) __builtin_trap();
  return 0;
}
