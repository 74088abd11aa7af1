// SPB decoding of arbitrary bytes; whatever decodes must re-encode to a
// stream that decodes to the same picture.
#include <cstddef>
#include <cstdint>
#include <string>

#include "archive/archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zumret;
  SpbImage img;
  if (!SpbDecode(data, size, img)) return 0;
  if (img.width < 1 || img.height < 1 || img.width > kMaxSpbSide || img.height > kMaxSpbSide) __builtin_trap();
  std::string again = SpbEncode(img);
  SpbImage back;
  if (!SpbDecode(reinterpret_cast<const uint8_t*>(again.data()), again.size(), back) || back.pixels != img.pixels)
    __builtin_trap();
  return 0;
}
