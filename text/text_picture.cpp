#include "text/text_picture.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/engine_state.h"
#include "gfx/surface.h"
#include "platform/text/sjis.h"
#include "text/display.h"
#include "text/glyph.h"
#include "text/layout.h"
#include "text/window.h"


namespace zumret {

namespace {

FontPluginHook g_fontPlugin = nullptr;

// With no advance every character lands on the same spot; past this many the
// overdrawn coverage has long saturated.
constexpr int32_t kMaxStackedCharacters = 64;

int32_t Clamp(int64_t v, int64_t lo, int64_t hi) { return static_cast<int32_t>(std::clamp(v, lo, hi)); }

// A block of a surface that drawing is clipped to: the first cell of a text
// sprite's scratch picture, or one half of a cell of a text picture.
struct Canvas {
  Surface* s = nullptr;
  int32_t left = 0;  // first column on the surface
  int32_t width = 0, height = 0;

  bool Inside(int64_t x, int64_t y) const { return x >= 0 && y >= 0 && x < width && y < height; }
  // Pixel (x, y) of the block; the caller checked Inside.
  uint8_t* At(int64_t x, int64_t y) const {
    return s->Row(static_cast<int32_t>(y)) + (static_cast<size_t>(left) + static_cast<size_t>(x)) * 3;
  }
  // Whether a box of w × h at (x, y), widened by `margin` on every side,
  // touches the block.
  bool Touches(int64_t x, int64_t y, int64_t w, int64_t h, int64_t margin) const {
    return x + w + margin > 0 && y + h + margin > 0 && x - margin < width && y - margin < height;
  }
  void Fill(uint32_t rgb) const {
    for (int32_t y = 0; y < height; ++y) {
      uint8_t* p = At(0, y);
      for (int32_t x = 0; x < width; ++x, p += 3) {
        p[0] = static_cast<uint8_t>(rgb);
        p[1] = static_cast<uint8_t>(rgb >> 8);
        p[2] = static_cast<uint8_t>(rgb >> 16);
      }
    }
  }
};

void SetPixel(uint8_t* p, uint32_t rgb) {
  p[0] = static_cast<uint8_t>(rgb);
  p[1] = static_cast<uint8_t>(rgb >> 8);
  p[2] = static_cast<uint8_t>(rgb >> 16);
}

// The vertical glyph font of the text sprites and text pictures keeps the
// horizontal size: height 3 × cell height, width 3 × cell width / 2.
GlyphFont UnswappedGlyphFont(const std::string& face, int32_t width, int32_t height, bool bold, bool vertical) {
  GlyphFont f = MakeGlyphFont(face, width, height, bold, vertical);
  f.spec.height = SaturateInt32(3 * int64_t{f.cellHeight});
  f.spec.width = SaturateInt32(3 * int64_t{f.cellWidth} / 2);
  return f;
}

// ---- ":s" pictures ----

enum ShadowKind { kNoShadow = 0, kRightShadow = 1, kOffsetShadow = 2 };

// The smoothed blend of one cell: c = min(255, T[c][255 - a] + T[colour][a]).
// The right-hand shadow darkens each covered pixel's right neighbour after it
// is blended; the offset shadow is a pass of its own before the text.
void BlendInto(const Canvas& cv, const GlyphCell& cell, int64_t x, int64_t y, uint32_t colour, int shadow,
               int64_t dx, int64_t dy) {
  if (shadow == kOffsetShadow) {
    for (int32_t i = 0; i < cell.height; ++i) {
      const uint8_t* a = cell.alpha.data() + static_cast<size_t>(i) * cell.width;
      for (int32_t j = 0; j < cell.width; ++j) {
        const int64_t px = x + j + dx, py = y + i + dy;
        if (!a[j] || !cv.Inside(px, py)) continue;
        uint8_t* p = cv.At(px, py);
        const uint8_t* inv = AlphaTable[255 - a[j]];
        for (int c = 0; c < 3; ++c) p[c] = inv[p[c]];
      }
    }
  }
  const uint8_t* tc[3] = {AlphaTable[colour & 0xFF], AlphaTable[colour >> 8 & 0xFF], AlphaTable[colour >> 16 & 0xFF]};
  for (int32_t i = 0; i < cell.height; ++i) {
    const int64_t py = y + i;
    if (py < 0 || py >= cv.height) continue;
    const uint8_t* a = cell.alpha.data() + static_cast<size_t>(i) * cell.width;
    for (int32_t j = 0; j < cell.width; ++j) {
      const int64_t px = x + j;
      if (!a[j] || px < 0 || px >= cv.width) continue;
      uint8_t* p = cv.At(px, py);
      const uint8_t* inv = AlphaTable[255 - a[j]];
      for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(std::min(255, inv[p[c]] + tc[c][a[j]]));
      if (shadow == kRightShadow && px + 1 < cv.width)
        for (int c = 3; c < 6; ++c) p[c] = inv[p[c]];
    }
  }
}

// Plain text output: every pixel the font covers takes the colour. A
// monochrome rasteriser answers 0 or 255; one that smooths anyway is cut at
// half coverage, as a one-bit rendering of the same outline would be.
constexpr uint8_t kPlainThreshold = 128;

void PaintPlain(const Canvas& cv, const std::vector<uint8_t>& cov, int32_t cw, int32_t ch, int64_t x, int64_t y,
                uint32_t rgb) {
  for (int32_t i = 0; i < ch; ++i)
    for (int32_t j = 0; j < cw; ++j)
      if (cov[static_cast<size_t>(i) * cw + j] >= kPlainThreshold && cv.Inside(x + j, y + i))
        SetPixel(cv.At(x + j, y + i), rgb);
}

struct TextImageLayout {
  TextPictureFont font;  // final width, height, advance
  int32_t type = 0;
  int32_t cellWidth = 0, cellHeight = 0;
  int shadow = kNoShadow;
  int32_t dx = 0, dy = 0;
};

TextImageLayout LayoutOf(const EngineState& e, const TextImageSpec& spec, size_t textBytes) {
  TextImageLayout l;
  l.font = DefaultTextPictureFont(e);
  int64_t advance = l.font.advance;
  if (spec.hasSize) {
    l.font.width = spec.fontWidth;
    l.font.height = spec.fontHeight;
    advance = int64_t{spec.fontWidth} + spec.spacing;
  }
  l.font.width = Clamp(l.font.width, 0, kMaxTextPictureFont);
  l.font.height = Clamp(l.font.height, 0, kMaxTextPictureFont);
  // A negative advance would walk the pen out of the cell at once; it draws
  // every character at the start instead, and the picture is one cell wide.
  l.font.advance = Clamp(advance, 0, kMaxSurfaceSide);
  l.type = spec.hasType ? spec.type : e.window.mojiType;
  if (l.type < 0 || l.type > 3) l.type = 0;  // unknown types draw smoothed

  const int64_t W = l.font.width, adv = l.font.advance;
  int64_t w = static_cast<int64_t>(textBytes / 2) * adv + (adv < W ? W - adv : 0);
  int64_t h = l.font.height;
  if (l.font.shadow) {
    if (!e.window.shadowOffsetSet) {
      l.shadow = kRightShadow;
      w += 1;
    } else {
      l.shadow = kOffsetShadow;
      l.dx = Clamp(e.window.shadowDX, -kMaxTextPictureFont, kMaxTextPictureFont);
      l.dy = Clamp(e.window.shadowDY, -kMaxTextPictureFont, kMaxTextPictureFont);
      // The tag's own size takes the offset as it is, even negative; the
      // window's size only grows.
      if (spec.hasSize || l.dx > 0) w += l.dx;
      if (spec.hasSize || l.dy > 0) h += l.dy;
    }
  }
  if (l.type == 2) {
    w += 2;
    h += 2;
  }
  const int64_t colours = std::max<int64_t>(1, static_cast<int64_t>(spec.colours.size()));
  l.cellWidth = Clamp(w, 1, kMaxSurfaceSide / (2 * colours));
  l.cellHeight = Clamp(h, 1, kMaxSurfaceSide);
  return l;
}

uint32_t Black() { return 0; }
uint32_t White() { return 0xFFFFFF; }

// Draws the characters of a text picture into its mask and colour halves.
class TextImagePainter {
 public:
  TextImagePainter(EngineState& e, const TextImageLayout& l, const std::vector<uint32_t>& colours, Canvas mask,
                   std::vector<Canvas> cells)
      : e_(e), l_(l), colours_(colours), mask_(mask), cells_(std::move(cells)) {
    smooth_ = MakeGlyphFont(l.font.face, l.font.width, l.font.height, l.font.bold, false);
    plain_.face = l.font.face;
    plain_.height = l.font.height;
    plain_.width = l.font.width / 2;
    plain_.bold = l.font.bold;
    plain_.smooth = false;
  }

  void Draw(uint8_t c1, uint8_t c2, int64_t x, int64_t y) {
    const int64_t margin = 2 + std::max(std::abs(l_.dx), std::abs(l_.dy));
    if (!mask_.Touches(x, y, l_.font.width, l_.font.height, margin)) return;
    switch (l_.type) {
      case 1: DrawPlain(c1, c2, x, y, false); break;
      case 2: DrawPlain(c1, c2, x, y, true); break;
      case 3: DrawPlugin(c1, c2, x, y); break;
      default: DrawSmooth(c1, c2, x, y, true, colours_.size()); break;
    }
  }

 private:
  // Type 0: the mask is the text in black on white, each cell the text in
  // its colour on black. `withMask` false and a single cell `only` serve
  // the plug-in's fallback.
  void DrawSmooth(uint8_t c1, uint8_t c2, int64_t x, int64_t y, bool withMask, size_t only) {
    const GlyphCell& cell = CellCoverage(e_, smooth_, c1, c2);
    if (withMask) BlendInto(mask_, cell, x, y, Black(), l_.shadow, l_.dx, l_.dy);
    for (size_t k = 0; k < cells_.size(); ++k)
      if (only == colours_.size() || only == k) BlendInto(cells_[k], cell, x, y, colours_[k], l_.shadow, l_.dx, l_.dy);
  }

  // Types 1 and 2: the font at 1× size without smoothing; type 2 first draws
  // the character in black one pixel left, right, up and down.
  void DrawPlain(uint8_t c1, uint8_t c2, int64_t x, int64_t y, bool outline) {
    const int32_t cw = std::max(l_.font.width, 2 * plain_.width), ch = l_.font.height;
    if (cw <= 0 || ch <= 0) return;
    coverage_.assign(static_cast<size_t>(cw) * ch, 0);
    Rasterizer(e_).DrawCell(plain_, c1, c2, CoverageTarget{coverage_.data(), cw, ch, cw}, 0, 0);
    if (outline) {
      static constexpr int kOffsets[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
      for (const auto& o : kOffsets) {
        PaintPlain(mask_, coverage_, cw, ch, x + o[0], y + o[1], Black());
        for (const Canvas& c : cells_) PaintPlain(c, coverage_, cw, ch, x + o[0], y + o[1], Black());
      }
    }
    PaintPlain(mask_, coverage_, cw, ch, x, y, Black());
    for (size_t k = 0; k < cells_.size(); ++k) PaintPlain(cells_[k], coverage_, cw, ch, x, y, colours_[k]);
  }

  // Type 3: the font plug-in draws each character once per colour; the first
  // colour's coverage makes the mask. Pixels it leaves uncovered stay as
  // they are, so neighbouring characters may overlap.
  void DrawPlugin(uint8_t c1, uint8_t c2, int64_t x, int64_t y) {
    const int32_t w = l_.font.width, h = l_.font.height;
    if (!g_fontPlugin || w <= 0 || h <= 0) {
      DrawSmooth(c1, c2, x, y, true, colours_.size());
      return;
    }
    for (size_t k = 0; k < cells_.size(); ++k) {
      const uint32_t rgb = colours_[k];
      plugin_.assign(static_cast<size_t>(w) * h * 4, 0);
      const bool ok = g_fontPlugin(e_, c1, c2, plugin_.data(), w, h, static_cast<int32_t>(rgb >> 16 & 0xFF),
                                   static_cast<int32_t>(rgb >> 8 & 0xFF), static_cast<int32_t>(rgb & 0xFF),
                                   l_.font.face);
      if (!ok) {
        DrawSmooth(c1, c2, x, y, k == 0, k);
        continue;
      }
      for (int32_t i = 0; i < h; ++i)
        for (int32_t j = 0; j < w; ++j) {
          const uint8_t* q = plugin_.data() + (static_cast<size_t>(i) * w + j) * 4;
          if (!q[0] || !cells_[k].Inside(x + j, y + i)) continue;
          uint8_t* p = cells_[k].At(x + j, y + i);
          p[0] = q[3];
          p[1] = q[2];
          p[2] = q[1];
          if (k == 0) {
            uint8_t* m = mask_.At(x + j, y + i);
            const uint8_t v = static_cast<uint8_t>(std::min<int>(m[0], 255 - q[0]));
            m[0] = m[1] = m[2] = v;
          }
        }
    }
  }

  EngineState& e_;
  const TextImageLayout& l_;
  const std::vector<uint32_t>& colours_;
  Canvas mask_;
  std::vector<Canvas> cells_;
  GlyphFont smooth_;
  FontSpec plain_;
  std::vector<uint8_t> coverage_;
  std::vector<uint8_t> plugin_;
};

// ---- the text sprites' pictures (RenderTextPicture) ----

class PictureWriter {
 public:
  PictureWriter(EngineState& e, Surface& target, const std::string& text, uint32_t colour, bool mask)
      : e_(e), w_(e.window), colour_(colour), mask_(mask) {
    canvas_ = Canvas{&target, 0, std::min(CellWidth(target), target.width), target.height};
    begin_ = text.data();
    end_ = begin_ + std::min(text.size(), text.find('\0'));
    vertical_ = w_.vertical != 0;
    fontW_ = Clamp(w_.fontWidth, 0, kMaxTextPictureFont);
    fontH_ = Clamp(w_.fontHeight, 0, kMaxTextPictureFont);
    pitchX_ = w_.pitchX;
    pitchY_ = w_.pitchY;
    font_ = UnswappedGlyphFont(w_.fontName, fontW_, fontH_, w_.bold != 0, vertical_);
    shadow_ = w_.shadow != 0;
    shadowDX_ = w_.shadowOffsetSet ? Clamp(w_.shadowDX, -kMaxSurfaceSide, kMaxSurfaceSide) : 1;
    shadowDY_ = w_.shadowOffsetSet ? Clamp(w_.shadowDY, -kMaxSurfaceSide, kMaxSurfaceSide) : 0;

    const TextState& t = e.text;
    rubyW_ = Clamp(t.rubyWidth == -1 ? fontW_ / 2 : t.rubyWidth, 0, kMaxTextPictureFont);
    rubyH_ = Clamp(t.rubyHeight == -1 ? fontH_ / 2 : t.rubyHeight, 0, kMaxTextPictureFont);
    rubyLayout_ = !e.exec.englishMode &&
                  (t.rubyOn || (t.rubyOn2 && std::find(begin_, end_, '(') != end_));
    const std::string& rubyFace = t.rubyFont.empty() ? w_.fontName : t.rubyFont;
    // Ruby is always weight 700; the extra draw follows the window's bold.
    rubyFont_ = UnswappedGlyphFont(rubyFace, rubyW_, rubyH_, true, vertical_);
    rubyFont_.doubleDraw = w_.bold != 0;

    if (vertical_) {
      x_ = pitchX_ * (int64_t{w_.charsPerLine} - 1);
      if (rubyLayout_) x_ += fontW_ - pitchX_;
      lineStep_ = pitchX_;
      lineLimit_ = w_.charsPerLine;
    } else {
      if (rubyLayout_) y_ += pitchY_ - fontH_;
      if (rubyLayout_ && t.rubyOn2) y_ += rubyH_;
      lineStep_ = pitchY_ + (rubyLayout_ && t.rubyOn2 ? rubyH_ : 0);
      lineLimit_ = w_.lineCount;
    }
  }

  void Run() {
    if (canvas_.width <= 0 || canvas_.height <= 0) return;
    canvas_.Fill(mask_ ? White() : colour_);
    const char* p = begin_;
    while (p < end_ && !stopped_) {
      const unsigned char c = static_cast<unsigned char>(*p);
      if (c == '\r' || c == '\n' || c == '\\') {
        p += (c == '\r' && p + 1 < end_ && p[1] == '\n') ? 2 : 1;
        LineBreak();
      } else if (ruby_ == kInReading) {
        if (c == ')') {
          ruby_ = kNoRuby;
          Move(excess_ - excess_ / 2);
          DrawReading(readingBegin_, p);
          ++p;
        } else {
          p += IsSjisLead(c) && p + 1 < end_ ? 2 : 1;
        }
      } else if (ruby_ == kInBase && c == '/') {
        ruby_ = kInReading;
        readingBegin_ = ++p;
      } else if (ruby_ == kNoRuby && c == '(' && !e_.exec.englishMode && StartRuby(p)) {
        ++p;
      } else {
        if (p + 1 >= end_) break;  // the pair runs into the end of the text
        const uint8_t c2 = static_cast<uint8_t>(p[1]);
        p += 2;
        PrintCell(c, c2, p);
      }
    }
  }

 private:
  enum RubyState { kNoRuby, kInBase, kInReading };

  void Move(int64_t d) { (vertical_ ? y_ : x_) += d; }

  // The next line, automatic or by a line break; the picture holds
  // lineCount lines (charsPerLine when vertical) and nothing after them.
  void NextLine() {
    if (++line_ >= lineLimit_) {
      stopped_ = true;
      return;
    }
    if (vertical_) {
      y_ = 0;
      x_ -= lineStep_;
    } else {
      x_ = 0;
      y_ += lineStep_;
    }
  }
  void Wrap() {
    NextLine();
    justWrapped_ = true;
  }
  // A line break right after an automatic wrap is the same line end.
  void LineBreak() {
    if (!justWrapped_) NextLine();
    justWrapped_ = false;
  }

  // Paints a reduced cell: the mask takes min(current, 255 - a) at each
  // covered pixel and at its shadow; the colour picture keeps its fill where
  // the mask makes the shape, blackens the shadow pixels and recolours each
  // covered pixel that has a zero channel with the premultiplied colour.
  void Paint(const GlyphCell& cell, int64_t x, int64_t y) {
    const Canvas& cv = canvas_;
    if (mask_) {
      for (int32_t i = 0; i < cell.height; ++i)
        for (int32_t j = 0; j < cell.width; ++j) {
          const uint8_t a = cell.alpha[static_cast<size_t>(i) * cell.width + j];
          if (!a) continue;
          const auto darken = [&](int64_t px, int64_t py) {
            if (!cv.Inside(px, py)) return;
            uint8_t* q = cv.At(px, py);
            for (int c = 0; c < 3; ++c) q[c] = static_cast<uint8_t>(std::min<int>(q[c], 255 - a));
          };
          darken(x + j, y + i);
          if (shadow_) darken(x + j + shadowDX_, y + i + shadowDY_);
        }
      return;
    }
    if (shadow_)
      for (int32_t i = 0; i < cell.height; ++i)
        for (int32_t j = 0; j < cell.width; ++j) {
          const int64_t px = x + j + shadowDX_, py = y + i + shadowDY_;
          if (cell.alpha[static_cast<size_t>(i) * cell.width + j] && cv.Inside(px, py)) SetPixel(cv.At(px, py), 0);
        }
    const uint8_t* tc[3] = {AlphaTable[colour_ & 0xFF], AlphaTable[colour_ >> 8 & 0xFF],
                            AlphaTable[colour_ >> 16 & 0xFF]};
    for (int32_t i = 0; i < cell.height; ++i)
      for (int32_t j = 0; j < cell.width; ++j) {
        const uint8_t a = cell.alpha[static_cast<size_t>(i) * cell.width + j];
        if (!a || !cv.Inside(x + j, y + i)) continue;
        uint8_t* q = cv.At(x + j, y + i);
        if (q[0] && q[1] && q[2]) continue;
        for (int c = 0; c < 3; ++c) q[c] = tc[c][a];
      }
  }

  void DrawCell(const GlyphFont& font, uint8_t c1, uint8_t c2, int64_t x, int64_t y) {
    const int64_t margin = 1 + std::max(std::abs(shadowDX_), std::abs(shadowDY_));
    if (font.cellWidth <= 0 || font.cellHeight <= 0 ||
        !canvas_.Touches(x, y, font.cellWidth, font.cellHeight, margin))
      return;
    Paint(CellCoverage(e_, font, c1, c2), x, y);
  }

  // A cell, then the look-ahead, kinsoku and wrap test of the text engine
  // against the picture's own line length.
  void PrintCell(uint8_t c1, uint8_t c2, const char* next) {
    DrawCell(font_, c1, c2, x_, y_);
    justWrapped_ = false;
    bool waitFollows = false;
    const std::string lookAhead = ScanLookAhead(e_, next, end_, &waitFollows);
    const int64_t m = e_.text.kinsokuOff ? 0 : KinsokuBytes(e_, lookAhead);
    if (vertical_) {
      y_ += pitchY_;
      if (pitchY_ * (int64_t{w_.lineCount} - 1) < y_ + (m / 2) * pitchY_) Wrap();
    } else {
      x_ += pitchX_;
      if (pitchX_ * (int64_t{w_.charsPerLine} - 1) < x_ + (m / 2) * pitchX_) Wrap();
    }
  }

  // '(' base '/' reading ')': centres the base under a wider reading, wraps
  // first when the whole ruby does not fit the line. False when no '/'
  // follows: the '(' is then text.
  bool StartRuby(const char* open) {
    const char* slash = open + 1;
    while (slash < end_ && *slash != '/') slash += IsSjisLead(static_cast<unsigned char>(*slash)) ? 2 : 1;
    if (slash >= end_) return false;
    const char* close = slash + 1;
    while (close < end_ && *close != ')') close += IsSjisLead(static_cast<unsigned char>(*close)) ? 2 : 1;
    close = std::min(close, end_);
    const int64_t baseBytes = slash - (open + 1), readingBytes = close - (slash + 1);
    const int64_t bases = baseBytes / 2;
    excess_ = 0;
    if (vertical_) {
      const int64_t width = readingBytes / 2 * rubyH_;
      if (bases * fontH_ < width) excess_ = width - bases * fontH_;
    } else {
      const int64_t width = readingBytes / 2 * rubyW_;
      const int64_t lineEnd = pitchX_ * w_.charsPerLine;
      if (bases * pitchX_ < width) {
        if (x_ + pitchX_ + width >= lineEnd) Wrap();
        excess_ = width - bases * fontW_;
      } else if (x_ + pitchX_ * (bases + 1) >= lineEnd) {
        Wrap();
      }
      if (stopped_) return true;
    }
    baseX_ = x_;
    baseY_ = y_;
    baseWidth_ = excess_ + ((baseBytes + 1) * pitchX_) / 2;
    Move(excess_ / 2);
    ruby_ = kInBase;
    return true;
  }

  // The reading above the base (right of it when vertical), spread over the
  // base's width.
  void DrawReading(const char* begin, const char* end) {
    const int64_t bytes = end - begin;
    if (bytes < 2 || rubyW_ <= 0 || rubyH_ <= 0) return;
    int64_t step, indent, x, y;
    if (vertical_) {
      step = std::max<int64_t>(baseWidth_ / (bytes / 2) / 2, rubyH_);
      indent = step > rubyH_ ? (step - rubyH_) / 2 : 0;
      x = baseX_ + fontW_;
      y = baseY_ + indent;
    } else {
      step = 2 * baseWidth_ / (bytes + 1);
      indent = step > rubyW_ ? (step - rubyW_) / 2 : 0;
      x = baseX_ + indent;
      y = baseY_ - rubyH_;
    }
    for (const char* p = begin; p + 1 < end; p += 2) {
      DrawCell(rubyFont_, static_cast<uint8_t>(p[0]), static_cast<uint8_t>(p[1]), x, y);
      (vertical_ ? y : x) += step;
    }
  }

  EngineState& e_;
  const MessageWindow& w_;
  uint32_t colour_;
  bool mask_;
  Canvas canvas_;
  const char* begin_ = nullptr;
  const char* end_ = nullptr;
  bool vertical_ = false;
  int32_t fontW_ = 0, fontH_ = 0;
  int64_t pitchX_ = 0, pitchY_ = 0;
  GlyphFont font_;
  bool shadow_ = false;
  int64_t shadowDX_ = 1, shadowDY_ = 0;
  int32_t rubyW_ = 0, rubyH_ = 0;
  bool rubyLayout_ = false;
  GlyphFont rubyFont_;

  int64_t x_ = 0, y_ = 0;
  int64_t lineStep_ = 0;
  int64_t line_ = 0, lineLimit_ = 0;
  bool justWrapped_ = false;
  bool stopped_ = false;

  RubyState ruby_ = kNoRuby;
  int64_t excess_ = 0;
  int64_t baseX_ = 0, baseY_ = 0, baseWidth_ = 0;
  const char* readingBegin_ = nullptr;
};

}  // namespace

TextPictureFont DefaultTextPictureFont(const EngineState& e) {
  const MessageWindow& w = e.window;
  TextPictureFont f;
  const SpriteFont& sf = e.sprites.font;
  if (sf.set) {
    f.face = sf.face;
    f.width = sf.width;
    f.height = sf.height;
    f.advance = sf.advanceX;
    f.bold = sf.bold != 0;
    f.shadow = sf.shadow != 0;
    return f;
  }
  f.face = w.fontName;
  f.width = w.fontWidth;
  f.height = w.fontHeight;
  f.advance = w.pitchX;
  f.bold = w.bold != 0;
  f.shadow = w.shadow != 0;
  return f;
}

void SetFontPluginHook(FontPluginHook hook) { g_fontPlugin = hook; }

void BuildTextImage(EngineState& e, const TextImageSpec& spec, Surface& out) {
  ReleaseSurface(out);
  if (spec.colours.empty()) return;
  const size_t colourCount = std::min<size_t>(spec.colours.size(), kMaxTextImageColours);
  const std::vector<uint32_t> colours(spec.colours.begin(), spec.colours.begin() + colourCount);
  const std::string& text = spec.text;
  const size_t bytes = std::min(text.size(), text.find('\0'));
  const TextImageLayout l = LayoutOf(e, spec, bytes);
  const int32_t w = l.cellWidth, h = l.cellHeight;
  CreateSurface(out, 2 * w * static_cast<int32_t>(colourCount), h, 24);

  const Canvas mask{&out, w, w, h};
  mask.Fill(White());
  std::vector<Canvas> cells;
  for (size_t k = 0; k < colourCount; ++k) cells.push_back(Canvas{&out, static_cast<int32_t>(2 * k) * w, w, h});
  TextImagePainter painter(e, l, colours, mask, cells);

  // Blanks and tabs are skipped without moving the pen; the outline of type
  // 2 needs a pixel on each side.
  const int64_t start = l.type == 2 ? 1 : 0;
  int64_t x = start;
  int32_t stacked = 0;
  for (size_t i = 0; i < bytes;) {
    const char c = text[i];
    if (c == ' ' || c == '\t') {
      ++i;
      continue;
    }
    if (i + 1 >= bytes) break;  // a half-width character paired with the end
    if (x >= w) break;          // the pen left the cell
    if (l.font.advance == 0 && ++stacked > kMaxStackedCharacters) break;
    painter.Draw(static_cast<uint8_t>(c), static_cast<uint8_t>(text[i + 1]), x, start);
    i += 2;
    x += l.font.advance;
  }

  // The mask is drawn once and stands beside every colour.
  for (size_t k = 1; k < colourCount; ++k)
    for (int32_t y = 0; y < h; ++y)
      std::memcpy(out.Row(y) + static_cast<size_t>(2 * k + 1) * w * 3, out.Row(y) + static_cast<size_t>(w) * 3,
                  static_cast<size_t>(w) * 3);
}

void InstallTextPictures(EngineState& e) { e.images.buildTextImage = &BuildTextImage; }

void RenderTextPicture(EngineState& e, Surface& target, const std::string& text, uint32_t colour, bool mask) {
  if (!target.exists || target.bits != 24 || target.width <= 0 || target.height <= 0) return;
  PictureWriter(e, target, text, colour, mask).Run();
}

}  // namespace zumret
