// libFuzzer target: the PNG decoder on arbitrary bytes. A picture it accepts
// must have the size it claims, within the limit, in the surface layout;
// whatever decodes must survive the encoder's round trip pixel for pixel.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/codecs/png.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zumret::codec;
  Picture pic;
  if (!DecodePng(data, size, pic)) {
    if (pic.width != 0 || pic.height != 0 || !pic.pixels.empty()) std::abort();  // a refusal leaves it empty
    return 0;
  }
  if (pic.width < 1 || pic.height < 1 || pic.width > kMaxPictureSide || pic.height > kMaxPictureSide ||
      pic.pixels.size() != pic.RowBytes() * static_cast<size_t>(pic.height))
    std::abort();
  if (static_cast<size_t>(pic.width) * pic.height <= 65536) {
    // The padding bytes are not part of the picture; compare pixels only.
    std::string again;
    Picture back;
    if (!EncodePng(pic, again) || !DecodePng(reinterpret_cast<const uint8_t*>(again.data()), again.size(), back) ||
        back.width != pic.width || back.height != pic.height)
      std::abort();
    for (int y = 0; y < pic.height; ++y)
      for (size_t x = 0; x < static_cast<size_t>(pic.width) * 3; ++x)
        if (pic.pixels[y * pic.RowBytes() + x] != back.pixels[y * back.RowBytes() + x]) std::abort();
  }
  return 0;
}
