#include "gfx/surface.h"

#include <algorithm>
#include <cstring>

#include "core/engine_state.h"

namespace zumret {

uint8_t AlphaTable[256][256];

void InitAlphaTable() {
  for (int a = 0; a < 256; ++a)
    for (int b = 0; b < 256; ++b) AlphaTable[a][b] = static_cast<uint8_t>(a * b / 255);
}

void CreateSurface(Surface& s, int32_t width, int32_t height, int32_t bits) {
  ReleaseSurface(s);
  s.width = std::max(width, 0);
  s.height = std::max(height, 0);
  s.bits = bits;
  s.paletteEntries = bits == 1 ? 2 : bits == 4 ? 16 : bits == 8 ? 256 : 0;
  s.imageSize = s.RowBytes() * s.height;
  s.info = BitmapInfoHeader{};
  s.info.width = s.width;
  s.info.height = s.height;
  s.info.bitCount = static_cast<uint16_t>(bits);
  s.info.imageSize = static_cast<uint32_t>(s.imageSize);
  s.palette.assign(static_cast<size_t>(s.paletteEntries) * 4, 0);
  s.pixels.assign(static_cast<size_t>(s.imageSize), 0);
  s.exists = true;
}

void ReleaseSurface(Surface& s) {
  s.exists = false;
  s.pixels.clear();
  s.pixels.shrink_to_fit();
  s.palette.clear();
  s.premultiplied = 0;
  s.name.clear();
}

void ResetSurface(Surface& s) { s = Surface{}; }

void FillSurface(Surface& s, int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t colour) {
  s.name.clear();
  if (!s.exists || s.bits != 24) return;
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, s.width);
  bottom = std::min(bottom, s.height);
  const uint8_t b = static_cast<uint8_t>(colour >> 16), g = static_cast<uint8_t>(colour >> 8),
                r = static_cast<uint8_t>(colour);
  for (int32_t y = top; y < bottom; ++y) {
    uint8_t* p = s.Row(y) + left * 3;
    for (int32_t x = left; x < right; ++x, p += 3) {
      p[0] = b;
      p[1] = g;
      p[2] = r;
    }
  }
}

int32_t CellWidth(const Surface& s) {
  int32_t w = s.cellCount > 0 ? s.width / s.cellCount : s.width;
  return s.mode == kAlpha ? w / 2 : w;
}

}  // namespace zumret
