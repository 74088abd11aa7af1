// libFuzzer target: the BMP reader on arbitrary bytes. Any picture it
// accepts must be internally consistent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "gfx/bmp.h"
#include "gfx/surface.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zumret::Surface s;
  if (!zumret::DecodeBmp(data, size, s)) return 0;
  const bool consistent = s.exists && s.width > 0 && s.height > 0 && s.width <= zumret::kMaxSurfaceSide &&
                          s.height <= zumret::kMaxSurfaceSide && (s.bits == 8 || s.bits == 24) &&
                          s.pixels.size() == static_cast<size_t>(s.RowBytes()) * s.height &&
                          (s.bits != 8 || s.palette.size() == 1024);
  if (!consistent) std::abort();
  // Touch every byte so that a short buffer shows up under ASan.
  volatile uint8_t sink = 0;
  for (uint8_t b : s.pixels) sink = sink ^ b;
  (void)sink;
  return 0;
}
