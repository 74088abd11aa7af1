/*
 * Allocates, fills, copies and saves surface pixels, keeps the process-wide count of the bytes
 * they take, and grows the screen's dirty rectangle. CreateSurface releases the old pixels, tests
 * the new size against the limits, allocates and then charges the bytes; a refusal travels as
 * PictureMemoryError until ReportPictureMemory words it. Fills and copies write only 24-bit
 * surfaces and find their rows through Row, which hides the bottom-up order. InitAlphaTable has to
 * run before anything reads AlphaTable.
 */
#include "gfx/surface.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "core/engine_state.h"
#include "core/error.h"
#include "platform/fs/fs.h"
#include "platform/text/sjis.h"

namespace zumret {

uint8_t AlphaTable[256][256];

namespace {
std::atomic<int64_t> g_livePictureBytes{0};
}  // namespace

// Adds only the difference, so a new value replaces the old charge: going from 300 to 100 bytes
// adds -200. Repeating Set(0) changes nothing.
void PictureCharge::Set(int64_t bytes) {
  g_livePictureBytes.fetch_add(bytes - bytes_, std::memory_order_relaxed);
  bytes_ = bytes;
}

PictureCharge& PictureCharge::operator=(PictureCharge&& other) noexcept {
  if (this != &other) {
    // Gives back this object's own bytes first. The moved bytes are already in the total, so they
    // change owner without being added, and zeroing `other` stops its destructor from subtracting
    // them again.
    Set(0);
    bytes_ = other.bytes_;
    other.bytes_ = 0;
  }
  return *this;
}

int64_t LivePictureBytes() { return g_livePictureBytes.load(std::memory_order_relaxed); }

void ReportPictureMemory(EngineState& e, const PictureMemoryError& error, std::string_view name) {
  std::string message;
  if (error.tooLarge) {
    message = "zumret: a picture of " + std::to_string(error.width) + " x " + std::to_string(error.height) +
              " pixels is larger than a surface can be (at most " + std::to_string(kMaxMadeSurfaceSide) +
              " pixels a side and 2 GiB)";
  } else {
    message = "zumret: out of memory for pictures (limit " + std::to_string(kPictureMemoryLimit >> 20) +
              " MiB) for a picture of " + std::to_string(error.width) + " x " + std::to_string(error.height);
  }
  if (!name.empty()) message += " while loading " + SjisToUtf8(name);
  ErrorReport(e, "zumret", message);
}

void InitAlphaTable() {
  for (int a = 0; a < 256; ++a)
    for (int b = 0; b < 256; ++b) AlphaTable[a][b] = static_cast<uint8_t>(a * b / 255);
}

void CreateSurface(Surface& s, int32_t width, int32_t height, int32_t bits) {
  // Releasing first takes the old pixels out of the total, so remaking a surface is not counted
  // twice against the limit.
  ReleaseSurface(s);
  // Sizes in 64 bits: the row size and the image size of a large request
  // must not wrap to a small buffer that the fills then overrun.
  const int64_t w = std::max(width, 0), h = std::max(height, 0);
  // Filled in as the tests proceed, so each throw below carries the right reason; tooLarge stays
  // true until only the memory tests remain.
  PictureMemoryError refused{w, h, 0, true};
  if (w > kMaxMadeSurfaceSide || h > kMaxMadeSurfaceSide) throw refused;
  // Rounds the row's bits up to whole 32-bit units: 5 pixels of 24 bits are 120 bits, giving 4
  // units or 16 bytes.
  const int64_t rowBytes = (w * std::clamp(bits, 0, 64) + 31) / 32 * 4;
  const int64_t bytes = rowBytes * h;
  refused.bytes = bytes;
  // imageSize is a signed 32-bit field. A 24-bit picture of 32768 x 32768 passes the side test but
  // needs about 3.2 GB and stops here.
  if (bytes > INT32_MAX) throw refused;
  refused.tooLarge = false;
  if (LivePictureBytes() + bytes > kPictureMemoryLimit) throw refused;
  try {
    s.pixels.assign(static_cast<size_t>(bytes), 0);
  } catch (const std::bad_alloc&) {
    s.pixels.clear();
    s.pixels.shrink_to_fit();
    throw refused;
  }
  // Charged only once the allocation has succeeded, so a failed one leaves the total as it was.
  s.charge.Set(bytes);
  s.width = static_cast<int32_t>(w);
  s.height = static_cast<int32_t>(h);
  s.bits = bits;
  s.paletteEntries = bits == 1 ? 2 : bits == 4 ? 16 : bits == 8 ? 256 : 0;
  s.imageSize = static_cast<int32_t>(bytes);
  s.info = BitmapInfoHeader{};
  s.info.width = s.width;
  s.info.height = s.height;
  s.info.bitCount = static_cast<uint16_t>(bits);
  s.info.imageSize = static_cast<uint32_t>(s.imageSize);
  s.palette.assign(static_cast<size_t>(s.paletteEntries) * 4, 0);
  s.exists = true;
}

// Drops pixels, palette and name but keeps the size and drawing settings such as mode, opacity and
// cells; ResetSurface returns those to their defaults too.
void ReleaseSurface(Surface& s) {
  s.exists = false;
  s.pixels.clear();
  s.pixels.shrink_to_fit();
  s.charge.Set(0);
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

void CopyToSurface(Surface& s, int32_t x, int32_t y, int32_t width, int32_t height, const Surface& source,
                   int32_t sx, int32_t sy) {
  const auto complete = [](const Surface& t) {
    return t.exists && t.width > 0 && t.height > 0 &&
           t.pixels.size() >= static_cast<size_t>(t.RowBytes()) * static_cast<size_t>(t.height);
  };
  if (!complete(s) || !complete(source) || s.bits != 24) return;
  // An index byte can be anything from 0 to 255, so a full palette is required here and the lookup
  // below needs no check per pixel.
  const bool paletted = source.bits == 8 && source.palette.size() >= 256 * 4;
  if (source.bits != 24 && !paletted) return;
  // Clip the block to both pictures, moving both corners alike.
  int64_t w = width, h = height, dx = x, dy = y, ox = sx, oy = sy;
  // Moves both starts by the larger overhang: x = -10, sx = 4, width 50 becomes 0, 14 and 40.
  const auto cut = [](int64_t& d, int64_t& o, int64_t& n) {
    const int64_t k = std::max<int64_t>({0, -d, -o});
    d += k;
    o += k;
    n -= k;
  };
  cut(dx, ox, w);
  cut(dy, oy, h);
  w = std::min({w, int64_t{s.width} - dx, int64_t{source.width} - ox});
  h = std::min({h, int64_t{s.height} - dy, int64_t{source.height} - oy});
  if (w <= 0 || h <= 0) return;
  // A copy within one surface runs rows in the order that reads each row
  // before it is overwritten; memmove handles overlap within a row.
  const bool upward = &s == &source && dy > oy;
  for (int64_t i = 0; i < h; ++i) {
    // Moving 10 rows from row 0 to row 2 of one surface starts with row 9 into row 11.
    const int64_t r = upward ? h - 1 - i : i;
    uint8_t* d = s.Row(static_cast<int32_t>(dy + r)) + dx * 3;
    const uint8_t* p = source.Row(static_cast<int32_t>(oy + r));
    if (source.bits == 24) {
      std::memmove(d, p + ox * 3, static_cast<size_t>(w) * 3);
    } else {
      for (int64_t k = 0; k < w; ++k) std::memcpy(d + k * 3, source.palette.data() + p[ox + k] * 4, 3);
    }
  }
}

int32_t CellWidth(const Surface& s) {
  int32_t w = s.cellCount > 0 ? s.width / s.cellCount : s.width;
  // The mask half holds no cells of its own: 800 pixels with 4 cells give 200, then 100 in kAlpha
  // mode.
  return s.mode == kAlpha ? w / 2 : w;
}

namespace {

void Put16(std::string& out, uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

}  // namespace

bool SaveBmp(const Surface& s, const std::string& sjisPath) {
  const size_t imageBytes = static_cast<size_t>(s.RowBytes()) * static_cast<size_t>(std::max(s.height, 0));
  const bool knownDepth = s.bits == 1 || s.bits == 4 || s.bits == 8 || s.bits == 16 || s.bits == 24 || s.bits == 32;
  if (!s.exists || !knownDepth || s.width <= 0 || s.height <= 0 || s.pixels.size() < imageBytes) return false;
  // Palette images write as many entries as the header's colour count says
  // (all 2^bits when it is 0), and the offsets count exactly those.
  uint32_t colours = 0;
  if (s.bits <= 8) {
    const uint32_t full = 1u << s.bits;
    // With 8 bits and colorsUsed 16, 16 entries take 64 bytes and the pixels start at 54 + 64 =
    // 118.
    colours = s.info.colorsUsed ? std::min(s.info.colorsUsed, full) : full;
  }
  const uint32_t paletteBytes = colours * 4;
  std::string out;
  out.reserve(54 + paletteBytes + imageBytes);
  out += "BM";
  Put32(out, static_cast<uint32_t>(54 + paletteBytes + imageBytes));
  Put32(out, 0);
  Put32(out, 54 + paletteBytes);
  Put32(out, 40);
  Put32(out, static_cast<uint32_t>(s.width));
  Put32(out, static_cast<uint32_t>(s.height));
  Put16(out, 1);
  Put16(out, static_cast<uint32_t>(s.bits));
  Put32(out, 0);  // uncompressed
  Put32(out, 0);  // image size: may be 0 for uncompressed pictures
  Put32(out, static_cast<uint32_t>(s.info.xPelsPerMeter));
  Put32(out, static_cast<uint32_t>(s.info.yPelsPerMeter));
  Put32(out, s.bits <= 8 ? s.info.colorsUsed : 0);
  Put32(out, 0);
  for (uint32_t i = 0; i < colours; ++i) {
    for (int k = 0; k < 4; ++k) {
      const size_t at = i * 4 + k;
      // Entries the palette lacks are written as zeros, keeping the pixels at the offset already
      // stored.
      out += static_cast<char>(at < s.palette.size() ? s.palette[at] : 0);
    }
  }
  // Rows are already bottom-up and padded as the positive height declares, so they go out
  // unchanged.
  out.append(reinterpret_cast<const char*>(s.pixels.data()), imageBytes);
  return fs::WriteFileAtomic(sjisPath, out);
}

void MarkDirty(EngineState& e, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  DirtyRect& d = e.screen.dirty;
  if (d.Empty()) {
    // Replaces instead of merging, since a union with the all-zero empty value would stretch the
    // rectangle to the top-left corner.
    d = DirtyRect{left, top, right, bottom};
  } else {
    d.left = std::min(d.left, left);
    d.top = std::min(d.top, top);
    d.right = std::max(d.right, right);
    d.bottom = std::max(d.bottom, bottom);
  }
  d.left = std::max(d.left, 0);
  d.top = std::max(d.top, 0);
  // The edges are inclusive, so a screen 800 wide ends at 799.
  d.right = std::min(d.right, e.screen.width - 1);
  d.bottom = std::min(d.bottom, e.screen.height - 1);
}

}  // namespace zumret
