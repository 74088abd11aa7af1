/*
 * Draws over the composed picture in place, working straight on the 24-bit rows of the
 * ComposeSurface. The settings, bars and numbers all come from e.draw, which the script commands
 * fill, and nothing here writes back to it except the reset. The filters change just the pixels
 * inside the given rectangle, while bars and numbers use it as a test and then paint the whole
 * entry, cut to the surface. A missing surface or one of another depth is left alone.
 */
#include "gfx/draw.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/engine_state.h"
#include "gfx/surface.h"
#include "platform/fonts/rasterizer.h"
#include "platform/text/sjis.h"
#include "text/glyph.h"

namespace zumret {

namespace {

// Digit cells are drawn at three times their size and reduced; larger cells
// than this are drawn at this size (a scratch of 9 × 3 cells per number).
constexpr int32_t kMaxDigitSide = 256;

// Edges are inclusive on both sides, so touching counts as meeting. The 64-bit parameters let
// callers pass x + width without overflow.
bool Meets(const DirtyRect& r, int64_t left, int64_t top, int64_t right, int64_t bottom) {
  return left <= r.right && right >= r.left && top <= r.bottom && bottom >= r.top;
}

// The rectangle cut to the surface; false when nothing is left.
bool ClipTo(const Surface& s, const DirtyRect& r, int32_t& l, int32_t& t, int32_t& rt, int32_t& b) {
  // DirtyRect is inclusive, hence the - 1 on the far edges. The outputs are written even when the
  // result is false.
  l = std::max(r.left, 0);
  t = std::max(r.top, 0);
  rt = std::min(r.right, s.width - 1);
  b = std::min(r.bottom, s.height - 1);
  return s.exists && s.bits == 24 && l <= rt && t <= b;
}

}  // namespace

int64_t BarFilledWidth(const BarEntry& b) {
  // The product is made in 64 bits before dividing: width 200, value 30 of 120 gives 6000 / 120 =
  // 50. A value above the maximum gives more than the width, and a negative result is skipped by
  // DrawBars.
  return b.maximum == 0 ? 0 : int64_t{b.width} * b.value / b.maximum;
}

void ResetDrawState(EngineState& e) { e.draw = DrawState{}; }

void ApplyDrawFilters(EngineState& e, const DirtyRect& r) {
  const DrawState& d = e.draw;
  // cmd_nega stores whatever integer it reads, so values other than 1 and 2 count as off.
  const bool neg1 = d.negative == 1, neg2 = d.negative == 2;
  if (!d.monochrome && !neg1 && !neg2) return;
  Surface& s = e.screen.compose;
  int32_t l, t, rt, b;
  if (!ClipTo(s, r, l, t, rt, b)) return;
  const size_t bytes = static_cast<size_t>(rt - l + 1) * 3;
  // The monochrome step per grey level, one table per channel.
  uint8_t tint[3][256];
  for (int g = 0; g < 256; ++g) {
    // A surface pixel is stored blue, green, red, and the tables follow that order. Building them
    // once leaves one lookup per channel in the pixel loop.
    tint[0][g] = AlphaTable[g][d.tintBlue & 255];
    tint[1][g] = AlphaTable[g][d.tintGreen & 255];
    tint[2][g] = AlphaTable[g][d.tintRed & 255];
  }
  for (int32_t y = t; y <= b; ++y) {
    uint8_t* p = s.Row(y) + static_cast<size_t>(l) * 3;
    // The order shows in the result: grey 200 inverted first is tinted as grey 55, while mode 2
    // inverts the tinted colour.
    if (neg1)
      for (size_t i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(255 - p[i]);
    if (d.monochrome)
      for (size_t i = 0; i < bytes; i += 3) {
        const int grey = (p[i] + p[i + 1] + p[i + 2]) / 3;
        p[i] = tint[0][grey];
        p[i + 1] = tint[1][grey];
        p[i + 2] = tint[2][grey];
      }
    if (neg2)
      for (size_t i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(255 - p[i]);
  }
}

void DrawBars(EngineState& e, const DirtyRect& r) {
  Surface& s = e.screen.compose;
  if (!s.exists || s.bits != 24) return;
  for (const BarEntry& bar : e.draw.bars) {
    // x = -1 marks a free entry, so a bar cannot start at that column; -2 works and is cut at the
    // edge.
    if (bar.x == -1) continue;
    const int64_t filled = BarFilledWidth(bar);
    if (filled <= 0 || bar.height <= 0) continue;
    if (!Meets(r, bar.x, bar.y, int64_t{bar.x} + filled, int64_t{bar.y} + bar.height)) continue;
    const int64_t right = std::min<int64_t>(int64_t{bar.x} + filled, s.width);
    const int64_t bottom = std::min<int64_t>(int64_t{bar.y} + bar.height, s.height);
    // FillSurface takes 0xBBGGRR, so red and blue trade places: 0xFF8000 becomes 0x0080FF.
    const uint32_t gdi = (bar.colour & 0xFF) << 16 | (bar.colour & 0xFF00) | (bar.colour >> 16 & 0xFF);
    FillSurface(s, std::max(bar.x, 0), std::max(bar.y, 0), static_cast<int32_t>(right),
                static_cast<int32_t>(bottom), gdi);
  }
}

void DrawNumbers(EngineState& e, const DirtyRect& r) {
  Surface& s = e.screen.compose;
  if (!s.exists || s.bits != 24) return;
  std::vector<uint8_t> scratch;
  for (const NumberEntry& n : e.draw.numbers) {
    if (n.x == -1) continue;
    const int32_t dw = std::min(n.digitWidth, kMaxDigitSide), h = std::min(n.height, kMaxDigitSide);
    if (dw <= 0 || h <= 0) continue;
    if (!Meets(r, n.x, n.y, int64_t{n.x} + 3 * dw, int64_t{n.y} + h)) continue;
    // Three cells, each three times as wide and high as on the screen; 10 × 20 digits need a 90 ×
    // 60 scratch.
    const int32_t sw = 9 * dw, sh = 3 * h;
    scratch.assign(static_cast<size_t>(sw) * sh, 0);
    FontSpec font;
    font.face = Utf8ToSjis("ＭＳ ゴシック");
    font.height = sh;
    font.width = 3 * dw;
    char text[16];
    // Padding to three characters aligns the number right: 7 becomes two blanks and a 7.
    std::snprintf(text, sizeof text, "%3d", static_cast<int>(n.value));
    const CoverageTarget target{scratch.data(), sw, sh, sw};
    FontRasterizer& raster = Rasterizer(e);
    // Only three cells fit: a longer number shows its first three characters.
    for (int i = 0; i < 3 && text[i]; ++i)
      if (text[i] != ' ') raster.DrawCell(font, static_cast<uint8_t>(text[i]), 0, target, i * 3 * dw, 0);
    const uint8_t cr = n.colour >> 16 & 0xFF, cg = n.colour >> 8 & 0xFF, cb = n.colour & 0xFF;
    for (int32_t y = 0; y < h; ++y) {
      const int64_t py = int64_t{n.y} + y;
      if (py < 0 || py >= s.height) continue;
      uint8_t* row = s.Row(static_cast<int32_t>(py));
      const uint8_t* s0 = scratch.data() + static_cast<size_t>(3 * y) * sw;
      const uint8_t* s1 = s0 + sw;
      const uint8_t* s2 = s1 + sw;
      for (int32_t x = 0; x < 3 * dw; ++x) {
        const int64_t px = int64_t{n.x} + x;
        if (px < 0 || px >= s.width) continue;
        const int32_t c = 3 * x;
        // The weights 1 2 1, 2 4 2, 1 2 1 add up to 16, so a fully covered 3 × 3 block keeps 255.
        const int a = (s0[c] + 2 * s0[c + 1] + s0[c + 2] + 2 * s1[c] + 4 * s1[c + 1] + 2 * s1[c + 2] + s2[c] +
                       2 * s2[c + 1] + s2[c + 2]) / 16;
        if (!a) continue;
        uint8_t* p = row + px * 3;
        // Old pixel and digit colour are weighted by 255 - a and a; the limit keeps the sum within
        // a byte.
        p[0] = static_cast<uint8_t>(std::min(255, AlphaTable[p[0]][255 - a] + AlphaTable[cb][a]));
        p[1] = static_cast<uint8_t>(std::min(255, AlphaTable[p[1]][255 - a] + AlphaTable[cg][a]));
        p[2] = static_cast<uint8_t>(std::min(255, AlphaTable[p[2]][255 - a] + AlphaTable[cr][a]));
      }
    }
  }
}

}  // namespace zumret
