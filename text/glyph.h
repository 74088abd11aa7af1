// Characters into pictures: the glyph font of a line, the 3 × 3 reduced
// coverage of a cell (cached, so drawing a character costs a blend), and the
// blends into DisplaySurface and the text layer.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/fonts/rasterizer.h"

namespace zumret {

struct EngineState;
struct Surface;

// A cell's coverage after the reduction: width × height bytes, rows top-down.
struct GlyphCell {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> alpha;
  // Per row, the covered columns [first, end); empty vectors = every column.
  std::vector<int32_t> first, end;
  std::vector<uint8_t> alpha3;  // each coverage byte three times (blue, green, red)
};

// The font a line draws with ("created once per display line and after each
// wait"): the glyph font is three times the cell size.
struct GlyphFont {
  FontSpec spec;           // the 3× font handed to the rasteriser
  int32_t cellWidth = 0;   // output cell (fontWidth × fontHeight)
  int32_t cellHeight = 0;
  bool doubleDraw = false; // bold: drawn a second time one scratch pixel right
};

struct GlyphState {
  FontRasterizer* rasterizer = nullptr;  // null: the system rasteriser
  // Reduced cells by font and character; bounded, dropped wholesale when full.
  std::unordered_map<std::string, GlyphCell> cache;
  size_t cacheBytes = 0;
  GlyphCell uncached;  // a cell too large to keep
  std::vector<uint8_t> scratch;  // 3× coverage of one cell
  GlyphFont lineFont;            // the font of the line being shown
  std::vector<uint8_t> colour3, layerScratch;  // blend rows
};

constexpr int32_t kMaxGlyphSide = 1024;
constexpr size_t kGlyphCacheLimit = 16384;          // cells
constexpr size_t kGlyphCacheBytes = 32u << 20;        // coverage bytes
constexpr size_t kGlyphCachedCellBytes = 256 * 256;   // larger cells are not kept

FontRasterizer& Rasterizer(EngineState& e);

// The glyph font of the window (horizontal or vertical), for a cell of the
// window's font size with its current face and bold setting.
GlyphFont WindowGlyphFont(const EngineState& e);
// The same for any cell size and face: a vertical font swaps height and
// width and turns the text.
GlyphFont MakeGlyphFont(const std::string& face, int32_t cellWidth, int32_t cellHeight, bool bold, bool vertical);

// The reduced coverage of one two-byte cell: rendered white on black at
// three times the size, each output pixel the 1 2 1 / 2 4 2 / 1 2 1 weighted
// sum of its 3 × 3 block divided by 16. Cached.
const GlyphCell& CellCoverage(EngineState& e, const GlyphFont& font, uint8_t c1, uint8_t c2);

// The window's character drawing: the cell at (x, y) in the current text
// colour into DisplaySurface and the text layer, with the window's shadow,
// then shown unless the text speed is 0.
void DrawGlyph(EngineState& e, int32_t x, int32_t y, uint8_t c1, uint8_t c2);

// Blends a reduced cell into `target` at (x, y) in colour 0xRRGGBB:
// c = min(255, T[c][255 - a] + T[colour][a]); when `layer` is given the
// premultiplied colour and the coverage go into the text layer too.
// `shadow`: 0 none, 1 the pixel to the right of each covered pixel is
// darkened after it is blended, 2 an earlier pass darkens the pixels at
// (dx, dy), 3 the ruby form (right neighbour divided by 4 where a > 64).
void BlendCell(EngineState& e, const GlyphCell& cell, Surface& target, int32_t x, int32_t y, uint32_t colour,
               bool layer, int shadow, int32_t dx, int32_t dy);

}  // namespace zumret
