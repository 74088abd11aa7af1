/*
 * Keeps the glyphs of the current page as a colour layer with a coverage mask, and composes
 * background, shadow and text from them into the screen's compose surface. Showing, hiding and
 * clearing first change flags in MessageWindow, then call Redraw, then play an effect over the
 * changed rectangle. DrawWindow paints the background through DrawWindowBack, which also sets
 * shown, and blends the text inside the bounds that ClearTextLayer resets. NewLine and WrapLine
 * move the text cell and raise an error once the page is full. ShowDisplayBlock copies finished
 * pixels to the frame buffer and presents them.
 */
#include "text/window.h"

#include <algorithm>
#include <cstring>

#include "core/engine_state.h"
#include "core/error.h"
#include "gfx/compose.h"
#include "gfx/effect.h"
#include "gfx/sprite.h"
#include "text/display.h"
#include "text/log.h"

namespace zumret {

namespace {

// floor(a * b / 255) without the table, so that row loops vectorise; equal
// to AlphaTable[a][b] for every a, b in 0..255.
inline uint8_t Mul255(uint32_t a, uint32_t b) {
  // Example: 200 * 128 = 25600, and (25600 + 1 + 100) >> 8 = 100, the floor of 100.39. At the top
  // end 255 * 255 gives 65280 >> 8 = 255, so full coverage loses nothing.
  const uint32_t t = a * b;
  return static_cast<uint8_t>((t + 1 + (t >> 8)) >> 8);
}

int HexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // The terminating zero of a string also ends up here, which is how ReadColour notices a colour
  // that is too short.
  return -1;
}

DirtyRect WindowRectPlus(const MessageWindow& w, int32_t extra) {
  // The sum is formed in 64 bits and then saturated, because a right or bottom edge near the int32
  // limit would overflow in 32 bits.
  return DirtyRect{w.left, w.top, SaturateInt32(int64_t{w.right} + extra), SaturateInt32(int64_t{w.bottom} + extra)};
}

void PlayWindowEffect(EngineState& e, const DirtyRect& r) {
  const EffectEntry& w = e.effects.window;
  PlayEffect(e, w.type, w.duration, w.mask, &r);
}

// The clipped rectangle of the whole window is redrawn and shown instantly.
void RedrawWindowInstant(EngineState& e) {
  const DirtyRect r = WindowRectPlus(e.window, 2);
  Redraw(e, &r);
  PlayEffect(e, 1, 0, "", &r);
}

void CheckPageRoom(EngineState& e) {
  const MessageWindow& w = e.window;
  const int32_t lines = w.vertical ? w.charsPerLine : w.lineCount;
  if (w.line >= lines) ErrorReport(e, "エラー", "文字が枠をはみ出してしまいました。");
}

}  // namespace

uint32_t ReadColour(EngineState& e, const char* p) {
  uint32_t v = 0;
  for (int i = 0; i < 6; ++i) {
    const int d = HexValue(static_cast<unsigned char>(p[i]));
    // The code after this counts on ErrorReport not returning: it would otherwise add -1 as an
    // unsigned number and read on past the end of a short string.
    if (d < 0)
      ErrorReport(e, "構文エラー", "カラー指定が間違っています。HTMLと同じ形式（例：#75fe1b）で指定してください。");
    v = v * 16 + static_cast<uint32_t>(d);
  }
  return v;
}

void CreateTextLayer(EngineState& e) {
  MessageWindow& w = e.window;
  CreateSurface(w.textLayer, e.screen.width, e.screen.height, 24);
  // These sizes must be set before ClearTextLayer, which computes the length of the mask from
  // them.
  w.maskWidth = e.screen.width;
  w.maskHeight = e.screen.height;
  ClearTextLayer(e);
}

void ClearTextLayer(EngineState& e) {
  MessageWindow& w = e.window;
  const size_t size = static_cast<size_t>(w.maskWidth) * w.maskHeight;
  // The quick clear is valid only if layer and mask have the size that maskWidth and maskHeight
  // give. Otherwise the written bounds mean nothing, so the mask is rebuilt and an existing layer
  // is zeroed as a whole.
  const bool sized = w.textLayer.exists && w.mask.size() == size && w.textLayer.width == w.maskWidth &&
                     w.textLayer.height == w.maskHeight;
  if (!sized) {
    if (w.textLayer.exists) std::fill(w.textLayer.pixels.begin(), w.textLayer.pixels.end(), 0);
    w.mask.assign(size, 0);
  } else if (w.layerLeft <= w.layerRight) {
    // Only the written part can hold anything.
    const size_t n = static_cast<size_t>(w.layerRight - w.layerLeft + 1);
    // Whoever draws glyphs must widen the layer bounds to cover them, or old text survives this
    // clear. The bounds are inclusive: columns 21 to 46 are 26 mask bytes and 78 layer bytes per
    // row.
    for (int32_t y = w.layerTop; y <= w.layerBottom; ++y) {
      std::memset(w.mask.data() + static_cast<size_t>(y) * w.maskWidth + w.layerLeft, 0, n);
      std::memset(w.textLayer.Row(y) + static_cast<size_t>(w.layerLeft) * 3, 0, n * 3);
    }
  }
  // Right below left marks the layer as empty, so DrawWindow stops after the background and the
  // next clear skips the loop.
  w.layerLeft = w.layerTop = 0;
  w.layerRight = w.layerBottom = -1;
}

bool WindowArea(const EngineState& e, int32_t& left, int32_t& top, int32_t& right, int32_t& bottom) {
  const MessageWindow& w = e.window;
  left = std::max(w.left, 0);
  top = std::max(w.top, 0);
  // The edges are inclusive, so the reset value right = 640 on a 640-pixel screen becomes 639. The
  // four outputs are written even when the result is false.
  right = std::min(w.right, e.screen.width - 1);
  bottom = std::min(w.bottom, e.screen.height - 1);
  return left <= right && top <= bottom;
}

void ShowWindow(EngineState& e) {
  MessageWindow& w = e.window;
  if (w.shown) return;
  // Redraw draws the window only while this flag is set, so it must come first. The shown flag is
  // not set here; DrawWindowBack sets it when the background is painted.
  w.inComposition = 1;
  Redraw(e, nullptr);
  int32_t l, t, r, b;
  if (!WindowArea(e, l, t, r, b)) return;
  PlayWindowEffect(e, DirtyRect{l, t, r + 2, b + 2});
}

void HideWindow(EngineState& e, bool force) {
  MessageWindow& w = e.window;
  if (!w.shown) return;
  // With eraseMode 0 the window stays up for ordinary hides. Commands that must take it off, such
  // as textoff, pass force.
  if (w.eraseMode == 0 && !force) return;
  w.inComposition = 0;
  w.shown = 0;
  MarkDirty(e, w.left, w.top, w.right, w.bottom);
  // The rectangle is copied before Redraw, so the effect covers the same area whatever happens to
  // the dirty state in between. The flags are already cleared, which keeps the window out of that
  // redraw.
  const DirtyRect r = e.screen.dirty;
  Redraw(e, &r);
  PlayWindowEffect(e, r);
}

void HideWindowForSceneChange(EngineState& e, bool standing) {
  if (standing && e.window.keepOnStanding) return;
  // No force is passed, so eraseMode 0 still keeps the window in both kinds of scene change.
  HideWindow(e);
}

void ClearPage(EngineState& e) {
  MessageWindow& w = e.window;
  w.column = 0;
  w.line = 0;
  ++e.text.pagesCleared;
  ForgetLinks(e);
  e.text.skipToPageEnd = 0;
  ClearTextLayer(e);
  // A face chosen by the font command waits in pendingFontName until a page is cleared, so the
  // text already on a page is not mixed with a new face.
  w.fontName = e.settings.pendingFontName;
  if (w.shown) {
    RedrawWindowInstant(e);
    // Both flags are set again after the redraw, so a window that was visible before the clear
    // still counts as visible, whatever the redraw did to them.
    w.shown = 1;
    w.inComposition = 1;
  }
}

void DrawWindowBack(EngineState& e, int32_t left, int32_t top, int32_t right, int32_t bottom, Surface& target) {
  MessageWindow& w = e.window;
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, e.screen.width - 1);
  bottom = std::min(bottom, e.screen.height - 1);
  right = std::min(right, target.width - 1);
  bottom = std::min(bottom, target.height - 1);
  // An empty rectangle or an unfit target returns before shown is set, so a window wholly outside
  // the screen does not count as shown.
  if (left > right || top > bottom || !target.exists || target.bits != 24) return;
  w.shown = 1;
  if (w.backColour == -1) {
    const DirtyRect clip{left, top, right + 2, bottom + 2};
    DrawSurface(e, w.backImage, target, &clip, w.left, w.top);
    return;
  }
  const uint32_t c = static_cast<uint32_t>(w.backColour) & 0xFFFFFF;
  // Multiplying by 255 leaves each byte as it is, so a white tint needs no work. The window
  // already counts as shown by then.
  if (c == 0xFFFFFF) return;
  // One row of per-byte factors (blue, green, red repeating), so the loop
  // below is a plain element-wise product.
  const int32_t n = (right - left + 1) * 3;
  uint8_t factors[3] = {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c >> 16)};
  std::vector<uint8_t> f(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) f[static_cast<size_t>(i)] = factors[i % 3];
  const uint8_t* fp = f.data();
  for (int32_t y = top; y <= bottom; ++y) {
    uint8_t* p = target.Row(y) + static_cast<size_t>(left) * 3;
    // The tint multiplies what is already in the target, so painting twice darkens twice. With
    // 0x999999 the factor is 153, and a byte of 200 becomes 200 * 153 / 255 = 120.
    for (int32_t i = 0; i < n; ++i) p[i] = Mul255(fp[i], p[i]);
  }
}

void DrawWindow(EngineState& e, const DirtyRect* clip) {
  MessageWindow& w = e.window;
  // In text mode 0 nothing is drawn, not even the background, and shown is left as it was.
  if (w.textMode == 0) return;
  int32_t l = w.left, t = w.top, r = w.right, b = w.bottom;
  if (clip) {
    l = std::max(l, clip->left);
    t = std::max(t, clip->top);
    r = std::min(r, clip->right);
    b = std::min(b, clip->bottom);
  }
  l = std::max(l, 0);
  t = std::max(t, 0);
  r = std::min(r, e.screen.width - 1);
  b = std::min(b, e.screen.height - 1);
  if (l > r || t > b) return;
  Surface& target = e.screen.compose;
  DrawWindowBack(e, l, t, r, b, target);
  if (e.text.lookbackShown || w.textHidden) return;
  // The mask rows below are stepped by the target's width, so a layer of another size would be
  // read at the wrong places.
  if (!w.textLayer.exists || w.maskWidth != target.width || w.maskHeight != target.height) return;
  r = std::min(r, target.width - 1);
  b = std::min(b, target.height - 1);
  // Outside the written part of the layer there is nothing to compose.
  l = std::max(l, w.layerLeft);
  t = std::max(t, w.layerTop);
  r = std::min(r, w.layerRight);
  b = std::min(b, w.layerBottom);
  if (l > r || t > b) return;

  const int32_t tw = target.width, th = target.height;
  // Shadow 1 falls one pixel to the right; shadow 2 uses the distance set by shadedistance.
  const int shadow = w.shadow ? (w.shadowOffsetSet ? 2 : 1) : 0;
  // A shifted shadow can land on rows above or below its glyph, so all of it is laid down before
  // any text is blended. Done row by row, it would darken letters already drawn.
  if (shadow == 2) {
    for (int32_t y = t; y <= b; ++y) {
      const int64_t sy = int64_t{y} + w.shadowDY;
      if (sy < 0 || sy >= th) continue;
      const uint8_t* m = w.mask.data() + static_cast<size_t>(y) * tw;
      uint8_t* row = target.Row(static_cast<int32_t>(sy));
      for (int32_t x = l; x <= r; ++x) {
        const uint8_t a = m[x];
        const int64_t sx = int64_t{x} + w.shadowDX;
        if (!a || sx < 0 || sx >= tw) continue;
        uint8_t* p = row + sx * 3;
        const uint8_t inv = static_cast<uint8_t>(255 - a);
        p[0] = Mul255(p[0], inv);
        p[1] = Mul255(p[1], inv);
        p[2] = Mul255(p[2], inv);
      }
    }
  }
  for (int32_t y = t; y <= b; ++y) {
    const uint8_t* m = w.mask.data() + static_cast<size_t>(y) * tw;
    const uint8_t* layer = w.textLayer.Row(y);
    uint8_t* row = target.Row(y);
    // Rows without text are the common case: find the covered span first.
    int32_t x0 = l, x1 = r;
    while (x0 <= r && !m[x0]) ++x0;
    // Going on from here means at least one pixel is covered, which is what stops the next loop
    // before it runs off the left end.
    if (x0 > r) continue;
    while (!m[x1]) --x1;
    if (shadow == 1) {
      // Each covered pixel darkens its right neighbour after being blended;
      // that neighbour is then blended itself. Darkening first by the
      // left neighbour's coverage and blending next gives the same bytes.
      const int32_t end = std::min(x1 + 1, tw - 1);
      for (int32_t x = end; x > x0; --x) {
        const uint8_t inv = static_cast<uint8_t>(255 - m[x - 1]);
        uint8_t* p = row + static_cast<size_t>(x) * 3;
        p[0] = Mul255(p[0], inv);
        p[1] = Mul255(p[1], inv);
        p[2] = Mul255(p[2], inv);
      }
    }
    for (int32_t x = x0; x <= x1; ++x) {
      const uint8_t inv = static_cast<uint8_t>(255 - m[x]);
      uint8_t* p = row + static_cast<size_t>(x) * 3;
      const uint8_t* s = layer + static_cast<size_t>(x) * 3;
      // The layer colour is already multiplied by its coverage, so it is added without another
      // product. White at coverage 128 over a byte of 100 gives 49 + 128 = 177. The min catches
      // sums above 255, which would wrap in a byte.
      p[0] = static_cast<uint8_t>(std::min(255, Mul255(p[0], inv) + s[0]));
      p[1] = static_cast<uint8_t>(std::min(255, Mul255(p[1], inv) + s[1]));
      p[2] = static_cast<uint8_t>(std::min(255, Mul255(p[2], inv) + s[2]));
    }
  }
}

void NewLine(EngineState& e) {
  MessageWindow& w = e.window;
  // The break is logged before the room check, so it is in the log even when the page turns out to
  // be full.
  LogLineBreak(e);
  w.line = SaturateInt32(int64_t{w.line} + 1);
  w.column = 0;
  CheckPageRoom(e);
}

void WrapLine(EngineState& e) {
  MessageWindow& w = e.window;
  w.line = SaturateInt32(int64_t{w.line} + 1);
  w.column = 0;
  CheckPageRoom(e);
  // Without an indent an automatic wrap leaves no trace in the log; with one, the break and the
  // leading spaces are logged so the log shows the same shape.
  if (w.indent > 0) {
    w.column = w.indent;
    LogLineBreak(e);
    std::string spaces;
    // The two bytes are one full-width space in CP932. The cap limits the logged text to 1000
    // spaces, while the column takes the full indent.
    for (int32_t i = 0; i < w.indent && i < 1000; ++i) spaces += "\x81\x40";
    LogAppend(e, spaces);
  }
}

void ShowDisplayBlock(EngineState& e, int32_t x, int32_t y, int32_t width, int32_t height) {
  const Surface& d = e.screen.display;
  FrameBuffer& fb = e.screen.window;
  if (!d.exists || d.bits != 24) return;
  if (fb.width != d.width || fb.height != d.height) {
    fb.Resize(d.width, d.height);
    // After a resize the whole picture is copied, since the block below may cover just a part and
    // the rest of the new buffer would not match the display.
    if (fb.pixels.size() == d.pixels.size()) std::memcpy(fb.pixels.data(), d.pixels.data(), d.pixels.size());
  }
  int64_t l = std::max<int64_t>(x, 0), t = std::max<int64_t>(y, 0);
  // Here right and bottom are exclusive, but the Rect for Present is inclusive, hence the - 1
  // later. With x = -10 and width 100, columns 0 to 89 are copied and presented.
  int64_t r = std::min<int64_t>(int64_t{x} + width, d.width), b = std::min<int64_t>(int64_t{y} + height, d.height);
  if (l >= r || t >= b) return;
  for (int64_t row = t; row < b; ++row)
    std::memcpy(fb.At(static_cast<int>(l), static_cast<int>(row)), d.Row(static_cast<int32_t>(row)) + l * 3,
                static_cast<size_t>(r - l) * 3);
  const Rect dirty{static_cast<int>(l), static_cast<int>(t), static_cast<int>(r - 1), static_cast<int>(b - 1)};
  e.host->Present(fb, &dirty);
}

// The chips are sprite numbers; their visible flags live with the sprites,
// which set them through this point once they exist.
void SetWindowChipsVisible(EngineState& e, bool visible) {
  for (int32_t n : e.window.chips) SetSpriteVisible(e, n, visible);
}

void ResetMessageWindow(EngineState& e) {
  MessageWindow& w = e.window;
  w.textX = 21;
  w.textY = 16;
  w.charsPerLine = 23;
  w.lineCount = 16;
  w.fontWidth = w.fontHeight = 26;
  w.pitchX = 26;
  w.pitchY = 28;
  w.textSpeed = 20;
  w.bold = 1;
  w.shadow = 1;
  w.backColour = 0x999999;
  ReleaseSurface(w.backImage);
  w.left = 0;
  w.top = 0;
  // This is one past the last column; the clipping in WindowArea and DrawWindow brings it back
  // onto the screen.
  w.right = e.screen.width;
  w.bottom = e.screen.height;
  w.shown = 0;
  w.inComposition = 0;
  w.textHidden = 0;
  w.textMode = 1;
  w.eraseMode = 1;
  w.indent = 0;
  w.column = 0;
  w.line = 0;
  w.drawnColumn = w.drawnLine = 0;
  w.textR = w.textG = w.textB = 255;
  // The surface is allocated anew only if it is absent or the screen size changed; otherwise a
  // clear of the written part is enough.
  if (!w.textLayer.exists || w.maskWidth != e.screen.width || w.maskHeight != e.screen.height)
    CreateTextLayer(e);
  else
    ClearTextLayer(e);
  w.fontName = e.settings.pendingFontName;
  LoadClickCursors(e);
}

void TakeDefaultFont(EngineState& e) {
  // Both names are set, so the default face is used at once and the next page clear does not bring
  // back an older pending one.
  e.settings.pendingFontName = e.settings.defaultFontName;
  e.window.fontName = e.settings.defaultFontName;
}

}  // namespace zumret
