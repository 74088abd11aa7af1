// Glyph rendering: one Shift-JIS cell (a full-width character or two
// half-width ones) drawn white on black as 8-bit coverage. The engine does
// the reduction and every blend itself; this layer only turns characters
// into coverage, the way the Windows text output of a created font would.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace zumret {

// The font as the game creates it.
struct FontSpec {
  std::string face;     // CP932 face name; a leading "@" is ignored (use `vertical`)
  int32_t height = 0;   // cell height in pixels: ascent + descent
  int32_t width = 0;    // width of a half-width character; 0 = the face's own proportions
  bool bold = false;    // weight 700 (synthesised when the face has no bold)
  bool vertical = false;  // a vertical ("@") face with escapement -900
  bool smooth = true;   // false: no anti-aliasing, coverage is 0 or 255
};

// An 8-bit target, rows top-down.
struct CoverageTarget {
  uint8_t* pixels = nullptr;
  int32_t width = 0, height = 0, stride = 0;
};

class FontRasterizer {
 public:
  virtual ~FontRasterizer() = default;

  // Draws the cell `c1 c2` (CP932: a lead byte and its follower, or two
  // single-byte characters) into `out`, taking the maximum with what is
  // there, clipped to the target. Horizontal: (x, y) is the top-left of the
  // cell, which is 2 × width wide and `height` high; a half-width character
  // takes `width`. Vertical: (x, y) is the top-right corner of the cell; the
  // line runs down, the cell spans x - height .. x - 1 across and 2 × width
  // down; full-width characters stand upright in their vertical forms
  // (punctuation moved to the upper right, brackets and long vowel marks
  // turned), half-width ones lie turned clockwise. Bytes that are not a
  // character draw nothing. Returns false when no face could be loaded.
  virtual bool DrawCell(const FontSpec& font, uint8_t c1, uint8_t c2, const CoverageTarget& out, int32_t x,
                        int32_t y) = 0;
};

// The FreeType/fontconfig rasteriser. One per process; faces are resolved
// once per name (Windows face names map to metric-compatible installed
// faces, e.g. "ＭＳ ゴシック" to IPAGothic) and sized faces are kept.
FontRasterizer& SystemFontRasterizer();

}  // namespace zumret
