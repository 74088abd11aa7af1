// libFuzzer target: the JPEG decoder on arbitrary bytes. A picture it
// accepts must have the size it claims, within the limit, in the surface
// layout; whatever decodes must encode again and decode to the same size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/codecs/jpeg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zumret::codec;
  Picture pic;
  if (!DecodeJpeg(data, size, pic)) {
    if (pic.width != 0 || pic.height != 0 || !pic.pixels.empty()) std::abort();  // a refusal leaves it empty
    return 0;
  }
  if (pic.width < 1 || pic.height < 1 || pic.width > kMaxPictureSide || pic.height > kMaxPictureSide ||
      pic.pixels.size() != pic.RowBytes() * static_cast<size_t>(pic.height))
    std::abort();
  // Touch every byte so that a short buffer shows up under ASan.
  volatile uint8_t sink = 0;
  for (uint8_t b : pic.pixels) sink = sink ^ b;
  (void)sink;
  // Small pictures make the round trip (big ones would only cost time).
  if (static_cast<size_t>(pic.width) * pic.height <= 4096) {
    std::string again;
    Picture back;
    if (!EncodeJpeg(pic, 75, again) || !DecodeJpeg(reinterpret_cast<const uint8_t*>(again.data()), again.size(), back) ||
        back.width != pic.width || back.height != pic.height)
      std::abort();
  }
  return 0;
}
