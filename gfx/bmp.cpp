#include "gfx/bmp.h"

#include <cstring>

#include "gfx/surface.h"

namespace zumret {

namespace {

constexpr size_t kFileHeaderBytes = 14;
constexpr size_t kInfoHeaderBytes = 40;
// Later header versions (V4 108, V5 124 bytes) put the palette behind their
// longer header; anything larger is no BMP.
constexpr uint32_t kMaxInfoHeaderBytes = 124;

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

BitmapInfoHeader ParseInfo(const uint8_t* p) {
  BitmapInfoHeader h;
  h.size = U32(p);
  h.width = static_cast<int32_t>(U32(p + 4));
  h.height = static_cast<int32_t>(U32(p + 8));
  h.planes = U16(p + 12);
  h.bitCount = U16(p + 14);
  h.compression = U32(p + 16);
  h.imageSize = U32(p + 20);
  h.xPelsPerMeter = static_cast<int32_t>(U32(p + 24));
  h.yPelsPerMeter = static_cast<int32_t>(U32(p + 28));
  h.colorsUsed = U32(p + 32);
  h.colorsImportant = U32(p + 36);
  return h;
}

// Source row y of the picture (0 = top), whatever the file's row order.
const uint8_t* SourceRow(const uint8_t* pixels, size_t rowBytes, int32_t height, bool topDown, int32_t y) {
  return pixels + rowBytes * static_cast<size_t>(topDown ? y : height - 1 - y);
}

}  // namespace

bool DecodeBmp(const uint8_t* data, size_t size, Surface& out) {
  if (!data || size < kFileHeaderBytes + kInfoHeaderBytes) return false;
  const BitmapInfoHeader info = ParseInfo(data + kFileHeaderBytes);
  const int bits = info.bitCount;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
  // A negative height is a top-down picture; the surface is always bottom-up.
  const bool topDown = info.height < 0;
  const int64_t width = info.width;
  const int64_t height = topDown ? -static_cast<int64_t>(info.height) : info.height;
  if (width <= 0 || height <= 0 || width > kMaxSurfaceSide || height > kMaxSurfaceSide) return false;

  const uint32_t headerBytes = info.size >= kInfoHeaderBytes && info.size <= kMaxInfoHeaderBytes
                                   ? info.size
                                   : static_cast<uint32_t>(kInfoHeaderBytes);
  const uint32_t depthEntries = bits <= 8 ? (1u << bits) : 0;
  if (bits <= 8 && info.colorsUsed > depthEntries) return false;
  const uint64_t paletteCount = info.colorsUsed ? info.colorsUsed : depthEntries;
  const uint64_t paletteAt = kFileHeaderBytes + headerBytes;
  const uint64_t pixelsAt = paletteAt + paletteCount * 4;
  const uint64_t rowBytes = ((static_cast<uint64_t>(width) * bits + 31) / 32) * 4;
  const bool compressed = info.compression != 0;
  if (pixelsAt > size) return false;
  // Some writers leave out the padding of the last row; the rows that are
  // read never touch it, so only the picture's own bytes must be there.
  const uint64_t lastRowBytes = (static_cast<uint64_t>(width) * bits + 7) / 8;
  if (!compressed && size - pixelsAt < rowBytes * static_cast<uint64_t>(height - 1) + lastRowBytes) return false;

  // Read everything before touching `out`.
  std::vector<uint8_t> palette(1024, 0);  // 256 entries, blue, green, red, 0
  if (bits <= 8) std::memcpy(palette.data(), data + paletteAt, static_cast<size_t>(paletteCount) * 4);

  const int32_t w = static_cast<int32_t>(width), h = static_cast<int32_t>(height);
  const int outBits = bits == 8 ? 8 : 24;
  CreateSurface(out, w, h, outBits);
  std::memcpy(out.fileHeader, data, kFileHeaderBytes);
  out.info.xPelsPerMeter = info.xPelsPerMeter;
  out.info.yPelsPerMeter = info.yPelsPerMeter;
  if (outBits == 8) {
    out.info.colorsUsed = info.colorsUsed;
    out.palette.assign(palette.begin(), palette.end());
  }
  if (compressed) return true;  // the size is known, the pixels are not decoded

  const uint8_t* src = data + pixelsAt;
  const size_t srcRow = static_cast<size_t>(rowBytes);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* s = SourceRow(src, srcRow, h, topDown, y);
    uint8_t* d = out.Row(y);
    switch (bits) {
      case 8:
        std::memcpy(d, s, static_cast<size_t>(w));
        break;
      case 24:
        std::memcpy(d, s, static_cast<size_t>(w) * 3);
        break;
      case 32:
        for (int32_t x = 0; x < w; ++x, s += 4, d += 3) {
          d[0] = s[0];
          d[1] = s[1];
          d[2] = s[2];
        }
        break;
      case 16:
        // 5-5-5, the layout of uncompressed 16-bit files; each channel
        // widened to 8 bits by repeating its top bits.
        for (int32_t x = 0; x < w; ++x, s += 2, d += 3) {
          const uint16_t v = U16(s);
          const uint8_t b = v & 31, g = (v >> 5) & 31, r = (v >> 10) & 31;
          d[0] = static_cast<uint8_t>(b << 3 | b >> 2);
          d[1] = static_cast<uint8_t>(g << 3 | g >> 2);
          d[2] = static_cast<uint8_t>(r << 3 | r >> 2);
        }
        break;
      default: {  // 1 or 4 bits: through the palette
        const int perByte = 8 / bits;
        const int mask = (1 << bits) - 1;
        for (int32_t x = 0; x < w; ++x, d += 3) {
          const int shift = (perByte - 1 - x % perByte) * bits;
          const int index = (s[x / perByte] >> shift) & mask;
          const uint8_t* entry = palette.data() + index * 4;
          d[0] = entry[0];
          d[1] = entry[1];
          d[2] = entry[2];
        }
        break;
      }
    }
  }
  return true;
}

}  // namespace zumret
