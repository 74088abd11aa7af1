/*
 * Turns a two-byte character into a cell of 8-bit coverage and blends that cell into 24-bit
 * surfaces. DrawGlyph keeps the line's font in step with the window, gets the cell from
 * CellCoverage, hands it to BlendCell and then shows the changed block. CellCoverage answers from
 * the cache or rasterises at three times the size and reduces the result. The cache, the scratch
 * block and the blend rows live in the engine's glyph state, so a returned cell is to be used
 * before the next CellCoverage call, which may drop it.
 */
#include "text/glyph.h"

#include <algorithm>
#include <cstring>

#include "core/engine_state.h"
#include "gfx/surface.h"
#include "text/window.h"

namespace zumret {

namespace {

void AppendInt(std::string& key, int32_t v) { key.append(reinterpret_cast<const char*>(&v), sizeof v); }

// The face goes last because it is the one part of variable length: 19 fixed bytes come before it,
// so two different fonts or characters cannot run together into the same key.
std::string CacheKey(const GlyphFont& f, uint8_t c1, uint8_t c2) {
  std::string key;
  key.reserve(f.spec.face.size() + 32);
  AppendInt(key, f.spec.height);
  AppendInt(key, f.spec.width);
  AppendInt(key, f.cellWidth);
  AppendInt(key, f.cellHeight);
  key += static_cast<char>((f.spec.bold ? 1 : 0) | (f.spec.vertical ? 2 : 0) | (f.spec.smooth ? 4 : 0) |
                           (f.doubleDraw ? 8 : 0));
  key += static_cast<char>(c1);
  key += static_cast<char>(c2);
  key += f.spec.face;
  return key;
}

// The weighted 3 × 3 sum of the scratch block of output pixel (i, j).
inline uint8_t Reduce(const uint8_t* s, int32_t stride, int32_t i, int32_t j) {
  const uint8_t* r0 = s + static_cast<size_t>(3 * i) * stride + 3 * j;
  const uint8_t* r1 = r0 + stride;
  const uint8_t* r2 = r1 + stride;
  const uint32_t corners = r0[0] + r0[2] + r2[0] + r2[2];
  const uint32_t edges = r0[1] + r1[0] + r1[2] + r2[1];
  // The weights add up to 16, so a block of nine 255s gives 4080 >> 4 = 255 and the result fits a
  // byte. The shift rounds down: a lone corner of 15 gives 0.
  return static_cast<uint8_t>((corners + 2 * edges + 4 * r1[1]) >> 4);
}

// floor(a * b / 255) in 16-bit arithmetic, equal to AlphaTable[a][b]; the
// byte loops below use it so that they vectorise.
inline uint16_t Mul255(uint16_t a, uint16_t b) {
  // Both factors must be at most 255. The largest product is 65025, and 65025 + 1 + 254 = 65280
  // still fits 16 bits and gives 255. For 200 and 128: 25600 + 1 + 100 = 25701, which gives 100.
  const uint16_t t = static_cast<uint16_t>(a * b);
  return static_cast<uint16_t>((t + 1 + (t >> 8)) >> 8);
}

// The text blend over n bytes of one row: p = min(255, T[p][255 - a] +
// T[colour][a]), and the premultiplied colour into the layer row.
void BlendBytes(uint8_t* __restrict p, uint8_t* __restrict layer, const uint8_t* __restrict a3,
                const uint8_t* __restrict colour3, int32_t n) {
  // n counts bytes, three per pixel. The layer row is written unconditionally, so a caller without
  // a layer must pass a spare row, and none of the rows may overlap.
  for (int32_t k = 0; k < n; ++k) {
    const uint16_t al = a3[k];
    const uint16_t text = Mul255(colour3[k], al);
    const uint16_t v = static_cast<uint16_t>(Mul255(p[k], static_cast<uint16_t>(255 - al)) + text);
    p[k] = static_cast<uint8_t>(v > 255 ? 255 : v);
    layer[k] = static_cast<uint8_t>(text);
  }
}

// Darkens n bytes by the coverage before each of them: p = T[p][255 - a].
void DarkenBytes(uint8_t* __restrict p, const uint8_t* __restrict a3, int32_t n) {
  // The caller passes p one pixel further right than the coverage, which makes a3[k] the coverage
  // of the left neighbour.
  for (int32_t k = 0; k < n; ++k) p[k] = static_cast<uint8_t>(Mul255(p[k], static_cast<uint16_t>(255 - a3[k])));
}

}  // namespace

FontRasterizer& Rasterizer(EngineState& e) {
  if (!e.glyphs.rasterizer) e.glyphs.rasterizer = &SystemFontRasterizer();
  return *e.glyphs.rasterizer;
}

GlyphFont MakeGlyphFont(const std::string& face, int32_t cellWidth, int32_t cellHeight, bool bold, bool vertical) {
  GlyphFont f;
  // Negative sizes become 0, for which CellCoverage makes an empty cell.
  f.cellWidth = std::max(cellWidth, 0);
  f.cellHeight = std::max(cellHeight, 0);
  f.spec.face = face;
  f.spec.bold = bold;
  f.spec.vertical = vertical;
  f.spec.smooth = true;
  // A vertical font is a horizontal one turned: its cell height runs across.
  // (The rasteriser draws nothing for sizes far beyond any cell.)
  const int64_t across = vertical ? f.cellWidth : f.cellHeight, along = vertical ? f.cellHeight : f.cellWidth;
  // A horizontal cell 20 wide and 30 high gives height 90 and width 30; a vertical one gives
  // height 60 and width 45. The products are 64-bit, so a huge cell size saturates instead of
  // overflowing.
  f.spec.height = SaturateInt32(3 * across);
  f.spec.width = SaturateInt32(3 * along / 2);
  f.doubleDraw = bold;
  return f;
}

GlyphFont WindowGlyphFont(const EngineState& e) {
  const MessageWindow& w = e.window;
  return MakeGlyphFont(w.fontName, w.fontWidth, w.fontHeight, w.bold != 0, w.vertical != 0);
}

// The reference points into the cache or at the single uncached slot. It lasts until a later call
// clears the cache or stores another oversized cell.
const GlyphCell& CellCoverage(EngineState& e, const GlyphFont& font, uint8_t c1, uint8_t c2) {
  GlyphState& g = e.glyphs;
  std::string key = CacheKey(font, c1, c2);
  if (auto it = g.cache.find(key); it != g.cache.end()) return it->second;
  // The limits are tested before the insertion, so the byte total can pass its limit by one entry.
  // Clearing ends every reference handed out from the cache earlier.
  if (g.cache.size() >= kGlyphCacheLimit || g.cacheBytes >= kGlyphCacheBytes) {
    g.cache.clear();
    g.cacheBytes = 0;
  }

  GlyphCell cell;
  // Cells are cut at 1024 pixels a side: the scratch is nine times a cell.
  const int32_t w = std::min(font.cellWidth, kMaxGlyphSide), h = std::min(font.cellHeight, kMaxGlyphSide);
  cell.width = w;
  cell.height = h;
  cell.alpha.assign(static_cast<size_t>(w) * h, 0);
  if (w > 0 && h > 0) {
    const int32_t sw = 3 * w, sh = 3 * h;
    // Zeroing the whole block keeps the previous character out of this one, while the buffer's
    // capacity is reused.
    g.scratch.assign(static_cast<size_t>(sw) * sh, 0);
    CoverageTarget t{g.scratch.data(), sw, sh, sw};
    FontRasterizer& r = Rasterizer(e);
    // Text output at (0, 0); a vertical font starts at the right edge of the
    // cell. Bold draws a second time one scratch pixel to the right.
    const int32_t x0 = font.spec.vertical ? 3 * font.cellWidth : 0;
    r.DrawCell(font.spec, c1, c2, t, x0, 0);
    // Both draws land in the scratch before the reduction, so the shift is a third of an output
    // pixel.
    if (font.doubleDraw) r.DrawCell(font.spec, c1, c2, t, x0 + 1, 0);
    cell.first.assign(static_cast<size_t>(h), w);
    cell.end.assign(static_cast<size_t>(h), 0);
    for (int32_t i = 0; i < h; ++i) {
      uint8_t* row = cell.alpha.data() + static_cast<size_t>(i) * w;
      for (int32_t j = 0; j < w; ++j) row[j] = Reduce(g.scratch.data(), sw, i, j);
      // A row 0 0 9 5 0 gives the span [2, 4). In a blank row a runs to w and b stays there, so
      // the span is empty.
      int32_t a = 0, b = w;
      while (a < w && !row[a]) ++a;
      while (b > a && !row[b - 1]) --b;
      cell.first[static_cast<size_t>(i)] = a;
      cell.end[static_cast<size_t>(i)] = b;
    }
    cell.alpha3.resize(cell.alpha.size() * 3);
    for (size_t k = 0; k < cell.alpha.size(); ++k)
      cell.alpha3[3 * k] = cell.alpha3[3 * k + 1] = cell.alpha3[3 * k + 2] = cell.alpha[k];
  }
  const size_t bytes = cell.alpha.size();
  // A cell of exactly 256 × 256 is still cached; one column more sends it to the uncached slot.
  if (bytes > kGlyphCachedCellBytes) {
    g.uncached = std::move(cell);
    return g.uncached;
  }
  // The key's size has to be read before the key is moved into the map.
  g.cacheBytes += bytes + key.size();
  return g.cache.emplace(std::move(key), std::move(cell)).first->second;
}

// Rows and columns outside the target are clipped, so the cell may lie partly or wholly off it. A
// target that is missing or not 24-bit is left alone.
void BlendCell(EngineState& e, const GlyphCell& cell, Surface& target, int32_t x, int32_t y, uint32_t colour,
               bool layer, int shadow, int32_t dx, int32_t dy) {
  if (!target.exists || target.bits != 24) return;
  const uint8_t cr = static_cast<uint8_t>(colour >> 16), cg = static_cast<uint8_t>(colour >> 8),
                cb = static_cast<uint8_t>(colour);
  const int32_t tw = target.width, th = target.height;
  MessageWindow& w = e.window;
  // One pair of coordinates indexes the target, the layer and the mask, so all three must have the
  // same size. Otherwise only the target is drawn.
  const bool toLayer = layer && w.textLayer.exists && w.textLayer.width == tw && w.textLayer.height == th &&
                       w.maskWidth == tw && w.maskHeight == th;

  // The offset shadow is a separate pass before the text.
  if (shadow == 2) {
    for (int32_t i = 0; i < cell.height; ++i) {
      const int64_t py = int64_t{y} + i + dy;
      if (py < 0 || py >= th) continue;
      uint8_t* row = target.Row(static_cast<int32_t>(py));
      const uint8_t* a = cell.alpha.data() + static_cast<size_t>(i) * cell.width;
      for (int32_t j = 0; j < cell.width; ++j) {
        const int64_t px = int64_t{x} + j + dx;
        if (!a[j] || px < 0 || px >= tw) continue;
        // Coverage 255 picks row 0 and gives black; lower coverage keeps more of the pixel. The
        // shadow goes to the target only, not to the layer or the mask.
        const uint8_t* inv = AlphaTable[255 - a[j]];
        uint8_t* p = row + px * 3;
        p[0] = inv[p[0]];
        p[1] = inv[p[1]];
        p[2] = inv[p[2]];
      }
    }
  }

  const uint8_t* tb = AlphaTable[cb];
  const uint8_t* tg = AlphaTable[cg];
  const uint8_t* tr = AlphaTable[cr];
  GlyphState& g = e.glyphs;
  // The ruby shadow tests each pixel's coverage, and a cell without tripled coverage has nothing
  // to feed the byte loops; both take the pixel loop below.
  const bool fast = shadow != 3 && cell.alpha3.size() == cell.alpha.size() * 3 && cell.width > 0;
  if (fast) {
    const size_t n = static_cast<size_t>(cell.width) * 3;
    if (g.colour3.size() < n) g.colour3.resize(n);
    if (g.layerScratch.size() < n) g.layerScratch.resize(n);
    for (size_t k = 0; k < n; k += 3) {
      g.colour3[k] = cb;
      g.colour3[k + 1] = cg;
      g.colour3[k + 2] = cr;
    }
  }
  for (int32_t i = 0; i < cell.height; ++i) {
    const int64_t py = int64_t{y} + i;
    if (py < 0 || py >= th) continue;
    const int32_t yy = static_cast<int32_t>(py);
    uint8_t* row = target.Row(yy);
    const uint8_t* a = cell.alpha.data() + static_cast<size_t>(i) * cell.width;
    // The part of the row on the target.
    const int32_t j0 = static_cast<int32_t>(std::max<int64_t>(0, -int64_t{x}));
    const int32_t j1 = static_cast<int32_t>(std::min<int64_t>(cell.width, int64_t{tw} - x));
    if (j0 >= j1) continue;
    uint8_t* lrow = nullptr;
    uint8_t* mrow = nullptr;
    if (toLayer) {
      // A right edge left of the left edge marks an empty rectangle, which the first row replaces
      // and later rows widen. Its edges are inclusive.
      if (w.layerRight < w.layerLeft) {
        w.layerLeft = x + j0;
        w.layerTop = w.layerBottom = yy;
        w.layerRight = x + j1 - 1;
      } else {
        w.layerLeft = std::min(w.layerLeft, x + j0);
        w.layerTop = std::min(w.layerTop, yy);
        w.layerRight = std::max(w.layerRight, x + j1 - 1);
        w.layerBottom = std::max(w.layerBottom, yy);
      }
      // Coverage and colour are overwritten over the whole cell.
      lrow = w.textLayer.Row(yy) + (static_cast<size_t>(x) + j0) * 3;
      mrow = w.mask.data() + static_cast<size_t>(yy) * tw + x + j0;
      std::memcpy(mrow, a + j0, static_cast<size_t>(j1 - j0));
      std::memset(lrow, 0, static_cast<size_t>(j1 - j0) * 3);
    }
    const bool spans = cell.first.size() == static_cast<size_t>(cell.height);
    const int32_t ja = spans ? std::max(j0, cell.first[static_cast<size_t>(i)]) : j0;
    const int32_t jb = spans ? std::min(j1, cell.end[static_cast<size_t>(i)]) : j1;
    if (fast) {
      // Only the covered span changes anything. Darkening every pixel by
      // its left neighbour's coverage first and blending next gives the
      // bytes of the pixel-by-pixel order.
      if (ja >= jb) continue;
      const uint8_t* a3 = cell.alpha3.data() + (static_cast<size_t>(i) * cell.width + ja) * 3;
      uint8_t* p = row + (static_cast<size_t>(x) + ja) * 3;
      const int32_t n = (jb - ja) * 3;
      // The darkened span lies one pixel right of the text. When the text ends at the target's
      // edge, its last pixel has no right neighbour, so three bytes fewer are touched.
      if (shadow == 1) DarkenBytes(p + 3, a3, x + jb < tw ? n : n - 3);
      // The layer row begins at column j0 but the span at ja, hence the offset.
      BlendBytes(p, lrow ? lrow + static_cast<size_t>(ja - j0) * 3 : g.layerScratch.data(), a3, g.colour3.data(), n);
      continue;
    }
    for (int32_t j = ja; j < jb; ++j) {
      const uint8_t al = a[j];
      if (!al) continue;
      const int32_t px = x + j;
      uint8_t* p = row + static_cast<size_t>(px) * 3;
      const uint8_t* inv = AlphaTable[255 - al];
      p[0] = static_cast<uint8_t>(std::min(255, inv[p[0]] + tb[al]));
      p[1] = static_cast<uint8_t>(std::min(255, inv[p[1]] + tg[al]));
      p[2] = static_cast<uint8_t>(std::min(255, inv[p[2]] + tr[al]));
      if (lrow) {
        uint8_t* l = lrow + static_cast<size_t>(j - j0) * 3;
        l[0] = tb[al];
        l[1] = tg[al];
        l[2] = tr[al];
      }
      // The neighbour is darkened before its own turn in the loop, so its text is blended over the
      // shadow and not dimmed by it.
      if (px + 1 < tw) {
        uint8_t* q = p + 3;
        if (shadow == 1) {
          q[0] = inv[q[0]];
          q[1] = inv[q[1]];
          q[2] = inv[q[2]];
        } else if (shadow == 3 && al > 64) {
          q[0] = static_cast<uint8_t>(q[0] / 4);
          q[1] = static_cast<uint8_t>(q[1] / 4);
          q[2] = static_cast<uint8_t>(q[2] / 4);
        }
      }
    }
  }
}

void DrawGlyph(EngineState& e, int32_t x, int32_t y, uint8_t c1, uint8_t c2) {
  MessageWindow& w = e.window;
  GlyphFont& font = e.glyphs.lineFont;
  // Only the size and the direction are compared. A new face or bold setting shows here once
  // something else rebuilds the line's font.
  if (font.cellWidth != w.fontWidth || font.cellHeight != w.fontHeight || font.spec.vertical != (w.vertical != 0))
    font = WindowGlyphFont(e);
  const GlyphCell& cell = CellCoverage(e, font, c1, c2);
  int shadow = 0;
  if (w.shadow) shadow = w.shadowOffsetSet ? 2 : 1;
  // The masks keep a component out of its neighbours' bits: 300 becomes 44.
  const uint32_t colour = (static_cast<uint32_t>(w.textR & 255) << 16) | (static_cast<uint32_t>(w.textG & 255) << 8) |
                          static_cast<uint32_t>(w.textB & 255);
  BlendCell(e, cell, e.screen.display, x, y, colour, true, shadow, w.shadowDX, w.shadowDY);
  // At speed 0 the glyph is already in the display surface and is just not shown from here.
  if (EffectiveTextSpeed(e) == 0) return;
  int64_t cw = w.fontWidth, ch = w.fontHeight;
  // A 24-pixel cell with a shadow offset of 2 needs a block 26 wide for the shadow to be shown
  // too.
  if (shadow == 2) {
    cw += w.shadowDX;
    ch += w.shadowDY;
  }
  ShowDisplayBlock(e, x, y, SaturateInt32(cw), SaturateInt32(ch));
}

}  // namespace zumret
