// The choice loop and the text item renderer.
#include "text/choice.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/engine_state.h"
#include "core/error.h"
#include "core/script.h"
#include "core/window.h"
#include "gfx/animation.h"
#include "gfx/compose.h"
#include "gfx/effect.h"
#include "text/glyph.h"
#include "text/layout.h"
#include "text/log.h"
#include "text/lookback.h"
#include "text/window.h"

namespace zumret {

namespace {

// Shortest gap between two arrow-key steps while a key is held. ChooseItem starts its timer this
// far in the past, so the first press acts at once.
constexpr uint32_t kArrowRepeatMs = 125;

// Blends one pixel into a surface of three bytes a pixel. The clipping is done here, so PlainCell
// can run past the screen edges with its offsets.
void PutPixel(Surface& s, int32_t x, int32_t y, uint32_t colour, uint8_t a) {
  if (a == 0 || x < 0 || y < 0 || x >= s.width || y >= s.height) return;
  uint8_t* p = s.Row(y) + x * 3;
  // Low byte first, the order of the bytes in the row: 0xFF8000 is written as 00, 80, FF.
  const uint8_t c[3] = {static_cast<uint8_t>(colour), static_cast<uint8_t>(colour >> 8),
                        static_cast<uint8_t>(colour >> 16)};
  // The 127 rounds to the nearest value. Full coverage gives the colour exactly; colour 255 at
  // coverage 128 over 0 gives 32767 / 255 = 128.
  for (int i = 0; i < 3; ++i) p[i] = static_cast<uint8_t>((c[i] * a + p[i] * (255 - a) + 127) / 255);
}

// The font and cell of an item: the window's, or the menu's in the menu
// layout.
struct ItemStyle {
  int32_t fontWidth, fontHeight, pitchX, pitchY;
  bool bold, shadow, menu;
};

// Picks the source by menuActive alone, so the flag must be right before any item is drawn. The
// values are listed in the field order of ItemStyle.
ItemStyle StyleOf(EngineState& e) {
  const MessageWindow& w = e.window;
  const MenuLayout& m = e.choices.menu;
  if (e.choices.menuActive) return {m.fontWidth, m.fontHeight, m.pitch, m.linePitch, m.bold != 0, m.shadow != 0, true};
  return {w.fontWidth, w.fontHeight, w.pitchX, w.pitchY, w.bold != 0, w.shadow != 0, false};
}

// Plain text output at 1x: the cell rendered once, blended in black at each
// offset but (1, 1), which takes the colour.
void PlainCell(EngineState& e, const ItemStyle& st, int32_t x, int32_t y, uint8_t c1, uint8_t c2, uint32_t colour,
               const std::vector<std::pair<int, int>>& offsets) {
  FontSpec spec;
  spec.face = e.window.fontName;
  spec.height = std::clamp(st.fontHeight, 1, kMaxGlyphSide);
  // A cell holds two half-width characters, so the rasterizer gets half the cell width. An odd
  // width loses a pixel: 25 gives 12, and a cell of 24.
  spec.width = std::clamp(st.fontWidth / 2, 1, kMaxGlyphSide);
  spec.bold = st.bold;
  const int32_t cw = spec.width * 2, ch = spec.height;
  std::vector<uint8_t> cov(static_cast<size_t>(cw) * ch, 0);
  CoverageTarget t{cov.data(), cw, ch, cw};
  Rasterizer(e).DrawCell(spec, c1, c2, t, 0, 0);
  Surface& d = e.screen.display;
  // The offsets are painted in list order, so (1, 1) has to come last or the black copies would
  // cover the coloured one.
  for (const auto& [dx, dy] : offsets) {
    const uint32_t col = (dx == 1 && dy == 1) ? colour : 0;
    for (int32_t yy = 0; yy < ch; ++yy)
      for (int32_t xx = 0; xx < cw; ++xx)
        PutPixel(d, x + xx + dx, y + yy + dy, col, cov[static_cast<size_t>(yy) * cw + xx]);
  }
}

void DrawCell(EngineState& e, const ItemStyle& st, int32_t x, int32_t y, uint8_t c1, uint8_t c2, uint32_t colour) {
  MessageWindow& w = e.window;
  switch (w.mojiType) {
    case 1:
      PlainCell(e, st, x, y, c1, c2, colour, {{1, 1}});
      break;
    case 2:
      // Black copies above, left, right and below the centre (1, 1) form a one-pixel outline, then
      // the coloured copy goes on top.
      PlainCell(e, st, x, y, c1, c2, colour, {{1, 0}, {0, 1}, {2, 1}, {1, 2}, {1, 1}});
      break;
    default: {
      // The cell is rebuilt first so that a highlight does not pile up on
      // the normal colour (the menu's picture is not rebuilt: it is tinted).
      if (!st.menu) {
        DirtyRect r{x, y, x + st.pitchX - 1, y + st.pitchY - 1};
        Redraw(e, &r);
      }
      // Puts the composed picture back under the cell before blending, which wipes the previous
      // glyph. In the menu this is the tinted scene made by ShowMenuBack.
      CopyToSurface(e.screen.display, x, y, st.pitchX, st.pitchY, e.screen.compose, x, y);
      GlyphFont font;
      if (st.menu) {
        font = MakeGlyphFont(w.fontName, st.fontWidth, st.fontHeight, st.bold, w.vertical != 0);
      } else {
        GlyphFont& lf = e.glyphs.lineFont;
        // The line font is shared with the text display, so it is rebuilt only when its cell size
        // or writing direction differs from the window's.
        if (lf.cellWidth != w.fontWidth || lf.cellHeight != w.fontHeight || lf.spec.vertical != (w.vertical != 0))
          lf = WindowGlyphFont(e);
        font = lf;
      }
      const GlyphCell& cell = CellCoverage(e, font, c1, c2);
      int shadow = 0;
      // 0 draws no shadow, 1 is used when the window has no offset set, and 2 goes with the
      // window's own shadowDX and shadowDY.
      if (st.shadow) shadow = w.shadowOffsetSet ? 2 : 1;
      BlendCell(e, cell, e.screen.display, x, y, colour, !st.menu, shadow, w.shadowDX, w.shadowDY);
      break;
    }
  }
  // The two extra pixels cover the plain-text offsets, which reach 2 to the right and down: a font
  // width and pitch of 26 show a block 28 wide.
  ShowDisplayBlock(e, x, y, std::max(st.fontWidth + 2, st.pitchX), std::max(st.fontHeight + 2, st.pitchY));
}

ChoiceState& C(EngineState& e) { return e.choices; }

ChoiceSoundHook gSoundHook = nullptr;

// Sounds are optional: without a hook or a name the call does nothing, so the choice loop need not
// test for either.
void PlaySound(EngineState& e, const std::string& name) {
  if (!name.empty() && gSoundHook) gSoundHook(e, name);
}

// The choice under (x, y), or -1.
int32_t ChoiceAt(EngineState& e, int32_t n, int32_t x, int32_t y) {
  const ChoiceState& c = C(e);
  const MessageWindow& w = e.window;
  if (c.menuActive) {
    if (x < c.menuLeft || x > c.menuRight) return -1;
    // Each row includes its top and excludes its bottom, so a shared edge belongs to the lower
    // row. The entry after the last row gives that row's bottom.
    for (int32_t k = 0; k < n; ++k)
      if (c.menuTops[static_cast<size_t>(k)] <= y && y < c.menuTops[static_cast<size_t>(k) + 1]) return k;
    return -1;
  }
  // Computed in 64 bits because column times pitch can exceed 32 bits.
  const int64_t x0 = w.textX + int64_t{w.pitchX} * c.startColumn;
  const int64_t x1 = w.textX + int64_t{w.pitchX} * (int64_t{c.startColumn} + c.width);
  // The left edge is outside and the right edge inside. With textX 8, pitchX 26, start column 0
  // and width 5, x from 9 to 138 hits.
  if (!(x0 < x && x <= x1)) return -1;
  for (int32_t k = 0; k < n; ++k) {
    const int64_t y0 = w.textY + int64_t{w.pitchY} * c.lines[static_cast<size_t>(k)];
    const int64_t y1 = w.textY + int64_t{w.pitchY} * c.lines[static_cast<size_t>(k) + 1];
    if (y0 <= y && y < y1) return k;
  }
  return -1;
}

// Narrows by saturating, so an extreme position stays at its far end instead of wrapping round to
// a visible one.
int32_t Clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// Where the arrow keys put the pointer for row k.
void RowPoint(EngineState& e, int32_t k, int32_t& x, int32_t& y) {
  const ChoiceState& c = C(e);
  const MessageWindow& w = e.window;
  if (c.menuActive) {
    x = c.menuLeft;
    y = c.menuTops[static_cast<size_t>(k)];
    return;
  }
  // One pixel in from the left, because ChoiceAt leaves the left edge itself out. The menu branch
  // needs no such step, as its left edge counts as inside.
  x = Clamp32(w.textX + int64_t{w.pitchX} * c.startColumn + 1);
  y = Clamp32(w.textY + int64_t{w.pitchY} * c.lines[static_cast<size_t>(k)]);
}

// Draws row k; the choice layout leaves the text position after it.
int32_t DrawRow(EngineState& e, const std::string& text, int32_t k, uint32_t colour) {
  const ChoiceState& c = C(e);
  if (c.menuActive) return DrawTextItemAt(e, text, c.menuLeft, c.menuTops[static_cast<size_t>(k)], colour);
  return DrawTextItem(e, text, c.startColumn, c.lines[static_cast<size_t>(k)], colour);
}

// The menu's picture: the scene without the message window, tinted.
void ShowMenuBack(EngineState& e) {
  MessageWindow& w = e.window;
  // The flag is cleared just for this one Redraw and then restored, so the window's own state is
  // unchanged once the menu is over.
  const int32_t saved = w.inComposition;
  w.inComposition = 0;
  Redraw(e, nullptr);
  w.inComposition = saved;
  Surface& s = e.screen.compose;
  const uint32_t tint = C(e).menu.windowColour;
  const uint8_t f[3] = {static_cast<uint8_t>(tint), static_cast<uint8_t>(tint >> 8), static_cast<uint8_t>(tint >> 16)};
  // The loop below steps through three bytes a pixel, so a surface of another depth is left
  // untinted.
  if (s.exists && s.bits == 24) {
    const int32_t width = std::min(s.width, e.screen.width), height = std::min(s.height, e.screen.height);
    for (int32_t y = 0; y < height; ++y) {
      uint8_t* p = s.Row(y);
      // i % 3 selects the tint channel that matches the byte, and AlphaTable maps the old value.
      // This changes the compose surface itself, so cells restored from it later keep the tint.
      for (int32_t i = 0; i < width * 3; ++i) p[i] = AlphaTable[f[i % 3]][p[i]];
    }
  }
  PlayEffect(e, 1, 0, {}, nullptr);
}


// Hooks of the button wait: csel choice buttons, drawn at their button.
const ButtonSlot* ChoiceButton(EngineState& e, int32_t choice) {
  // Searched from the last slot down, so if two buttons carry the same choice, the one in the
  // higher slot is used.
  for (int32_t i = e.buttons.count - 1; i >= 0; --i) {
    const ButtonSlot& b = e.buttons.slots[static_cast<size_t>(i)];
    // The choice number is stored as its bitwise complement: sourceX -1 is choice 0 and -3 is
    // choice 2.
    if (KindOf(b) == ButtonKind::Choice && ~b.sourceX == choice) return &b;
  }
  return nullptr;
}

int32_t HookChoiceLength(EngineState& e, int32_t choice) {
  if (choice < 0 || choice >= C(e).cselCount) return -1;
  // The cap keeps the length well inside int32_t.
  return static_cast<int32_t>(std::min<size_t>(C(e).cselTexts[static_cast<size_t>(choice)].size(), 1 << 20));
}

void HookDrawChoice(EngineState& e, int32_t choice, bool highlighted) {
  const ButtonSlot* b = ChoiceButton(e, choice);
  // The button may be missing or the index outside the stored csel list; in both cases nothing is
  // drawn.
  if (!b || choice < 0 || choice >= C(e).cselCount) return;
  DrawTextItemAt(e, C(e).cselTexts[static_cast<size_t>(choice)], b->left, b->top,
                 highlighted ? C(e).highlightColour : C(e).normalColour);
}

void HookEraseChoices(EngineState& e) {
  for (int32_t i = 0; i < e.buttons.count; ++i) {
    const ButtonSlot& b = e.buttons.slots[static_cast<size_t>(i)];
    if (KindOf(b) != ButtonKind::Choice) continue;
    const int32_t l = std::max(b.left, 0), t = std::max(b.top, 0);
    // The button's right and bottom are its last pixels, hence the + 1. A button from -4 to 99
    // becomes 0 to 100 after clipping, a width of 100.
    const int32_t r = std::min(b.right + 1, e.screen.width), bt = std::min(b.bottom + 1, e.screen.height);
    if (r <= l || bt <= t) continue;
    // Item text is blended into the display, so copying the composed picture over the button's
    // rectangle takes the text away.
    CopyToSurface(e.screen.display, l, t, r - l, bt - t, e.screen.compose, l, t);
    ShowDisplayBlock(e, l, t, r - l, bt - t);
  }
}

// Where an item starts: for each coordinate a pixel, or a cell of the window.
struct ItemOrigin {
  bool pixelX, pixelY;
  int64_t x, y;  // pixels, or column and line
};

// An item at a pixel position does not move the text position.
int32_t DrawItem(EngineState& e, const std::string& text, const ItemOrigin& o, uint32_t colour) {
  MessageWindow& w = e.window;
  const ItemStyle st = StyleOf(e);
  const bool absolute = o.pixelX || o.pixelY;
  int32_t l = 0, t = 0, r = e.screen.width - 1, b = e.screen.height - 1;
  // The menu may draw on the whole screen, other items only inside the window area. If there is no
  // area nothing is drawn, but the position is still counted.
  const bool area = st.menu ? (r >= 0 && b >= 0) : WindowArea(e, l, t, r, b);
  int32_t widest = 0;
  int64_t col = o.pixelX ? 0 : o.x, ln = o.pixelY ? 0 : o.y;
  int64_t px = o.pixelX ? o.x : 0;
  const size_t n = text.size();
  std::string rest;
  for (size_t i = 0; i < n;) {
    const unsigned char c1 = static_cast<unsigned char>(text[i]);
    // Blanks are skipped only where a cell would begin: "AB CD" gives the cells "AB" and "CD", but
    // "A BC" gives "A " and "BC".
    if (c1 == ' ' || c1 == '\t') {
      ++i;
      continue;
    }
    const unsigned char c2 = i + 1 < n ? static_cast<unsigned char>(text[i + 1]) : 0;
    i = std::min(i + 2, n);  // an odd last byte is a cell of its own
    const int64_t x = o.pixelX ? px : w.textX + int64_t{st.pitchX} * col;
    const int64_t y = o.pixelY ? o.y : w.textY + int64_t{st.pitchY} * ln;
    if (o.pixelX) px += st.pitchX;
    // A cell is drawn whole or not at all. One that does not fit still takes its place, so the
    // cells after it do not shift.
    if (area && x >= l && y >= t && x + st.fontWidth - 1 <= r && y + st.fontHeight - 1 <= b)
      DrawCell(e, st, static_cast<int32_t>(x), static_cast<int32_t>(y), c1, c2, colour);
    // Items with a pixel coordinate neither count columns nor wrap, and so return a width of 0.
    if (absolute) continue;
    ++col;
    widest = std::max(widest, static_cast<int32_t>(std::min<int64_t>(col, w.charsPerLine)));
    if (st.menu) continue;
    // A line-tail character is kept with its successor, a line-head one
    // with its predecessor. The count is in bytes against a count of
    // cells, so a held pair wraps a little early.
    rest.assign(text, i, std::min<size_t>(n - i, 2 * kLookAheadChars));
    const int32_t m = rest.empty() ? 0 : KinsokuBytes(e, rest);
    // Wraps only while bytes remain, so an item that exactly fills its line gets no empty line
    // after it; the test after the loop counts that line once.
    if (col + m >= w.charsPerLine && i < n) {
      col = 0;
      ++ln;
    }
  }
  // A partly filled line is closed, so the next item starts on a fresh line. An empty text leaves
  // the line number as it was.
  if (!absolute && col != 0) ++ln;
  if (!absolute) {
    w.column = 0;
    w.line = Clamp32(ln);
  }
  return widest;
}

}  // namespace

ChoiceState& Choices(EngineState& e) { return C(e); }

void ResetChoices(EngineState& e) { C(e) = ChoiceState{}; }

int32_t DrawTextItem(EngineState& e, const std::string& text, int32_t column, int32_t line, uint32_t colour) {
  return DrawItem(e, text,
                  ItemOrigin{column < 0, line < 0, column < 0 ? -int64_t{column} : column,
                             line < 0 ? -int64_t{line} : line},
                  colour);
}

int32_t DrawTextItemAt(EngineState& e, const std::string& text, int32_t x, int32_t y, uint32_t colour) {
  return DrawItem(e, text, ItemOrigin{true, true, x, y}, colour);
}

int32_t ChooseItem(EngineState& e, int32_t n, int32_t startColumn, int32_t startLine, const std::string* texts) {
  ChoiceState& c = C(e);
  MessageWindow& w = e.window;
  InputState& in = e.input;
  const bool menu = c.menuActive;
  // The limit also protects the row tables: they have kMaxChoices + 1 places, and index n is
  // written below as the end of the last row. The caller must supply at least n texts.
  n = std::clamp(n, 0, kMaxChoices);
  const uint32_t normal = menu ? c.menu.normalColour : c.normalColour;
  const uint32_t highlight = menu ? c.menu.highlightColour : c.highlightColour;
  PlaySound(e, menu ? c.menu.appearSound : c.appearSound);
  in.skipMode = 0;
  e.cursors.gosubAfterWait = 0;

  if (menu) {
    if (!c.menuBackShown) {
      c.menuBackShown = true;
      ShowMenuBack(e);
    }
    size_t maxLen = 0;
    for (int32_t k = 0; k < n; ++k) maxLen = std::max(maxLen, texts[k].size());
    // A cell is two bytes, so a text is pitch * length / 2 wide and half of that is a quarter.
    // With pitch 26 and 10 bytes half is 65, which on a screen 640 wide gives 255 to 385.
    const int64_t half = int64_t{c.menu.pitch} * static_cast<int64_t>(std::min<size_t>(maxLen, 1 << 20)) / 4;
    // Row n / 2 starts at mid-screen. Three rows of pitch 28 on a height of 480 get the tops 212,
    // 240, 268 and the end 296.
    const int64_t b = n / 2;
    c.menuLeft = Clamp32(e.screen.width / 2 - half);
    c.menuRight = Clamp32(e.screen.width / 2 + half);
    for (int32_t k = 0; k <= n; ++k)
      c.menuTops[static_cast<size_t>(k)] = Clamp32(e.screen.height / 2 - (b - k) * int64_t{c.menu.linePitch});
    for (int32_t k = 0; k < n; ++k) DrawRow(e, texts[k], k, normal);
  } else {
    // Read before shown is set below: a window that was hidden comes in with the window effect,
    // one already visible is only refreshed.
    const bool wasShown = w.shown != 0;
    w.inComposition = 1;
    Redraw(e, nullptr);
    if (wasShown)
      PlayEffect(e, 1, 0, {}, nullptr);
    else
      PlayEffect(e, e.effects.window.type, e.effects.window.duration, e.effects.window.mask, nullptr);
    w.shown = 1;
    c.startColumn = startColumn;
    c.width = 0;
    int32_t line = startLine;
    for (int32_t k = 0; k < n; ++k) {
      c.lines[static_cast<size_t>(k)] = line;
      c.width = std::max(c.width, DrawRow(e, texts[k], k, normal));
      line = w.line;
    }
    c.lines[static_cast<size_t>(n)] = line;
  }

  // Clicks and characters left over from before the list appeared are dropped, so they cannot take
  // a choice at once.
  e.queue.RemoveAll(kMsgLButtonUp);
  e.queue.RemoveAll(kMsgChar);
  in.leftClick = 0;
  in.rightClick = 0;
  // A mouse move is posted at the pointer's present place, so the choice already under it lights
  // up without the mouse being moved.
  if (!e.defs.noInitialHover) {
    int px = 0, py = 0;
    e.host->PointerPos(&px, &py);
    e.queue.Post(kMsgMouseMove, 0, MakeLParam(px, py));
  }
  // Redrawing a row moves the text position; the list keeps the one after it.
  const int32_t endColumn = w.column, endLine = w.line;
  auto draw = [&](int32_t k, uint32_t colour) {
    DrawRow(e, texts[k], k, colour);
    w.column = endColumn;
    w.line = endLine;
  };
  int32_t current = -1;
  // The subtraction may wrap below zero; the later unsigned difference still comes out as the time
  // passed.
  uint32_t lastArrow = e.host->NowMs() - kArrowRepeatMs;
  while (!e.flags.resetRequested && !e.flags.closing) {
    const bool handled = PumpOne(e, PumpSleep::None);
    if (handled) {
      const uint32_t now = e.host->NowMs();
      const bool up = e.host->KeyHeld(kVkUp), down = e.host->KeyHeld(kVkDown);
      if ((up || down) && n > 0 && now - lastArrow >= kArrowRepeatMs) {
        lastArrow = now;
        // Steps wrap at both ends, and up wins if both keys are held. With three choices, down
        // from 2 gives 0; with none lit, up gives the last and down the first.
        int32_t target = up ? current - 1 : current + 1;
        if (current < 0 && up) target = n - 1;
        if (target < 0) target = n - 1;
        if (target >= n) target = 0;
        int32_t x = 0, y = 0;
        RowPoint(e, target, x, y);
        // The keys move the real pointer and post a mouse move, so the highlight and its sound go
        // through the same hit test as the mouse.
        e.host->SetPointerPos(x, y);
        e.queue.Post(kMsgMouseMove, 0, MakeLParam(x, y));
      }
      if (e.app.lastMessage == kMsgMouseMove) {
        const int32_t k = ChoiceAt(e, n, e.app.lastParam, e.app.mouseY);
        // Acts only on a change of row, so moving within a choice neither redraws it nor repeats
        // the sound. The old row goes back to normal before the new one lights.
        if (k != current) {
          if (k >= 0) PlaySound(e, menu ? c.menu.moveSound : c.moveSound);
          if (current >= 0) draw(current, normal);
          current = k;
          if (current >= 0) draw(current, highlight);
        }
      }
    }
    if (in.leftClick) {
      // The click is used up even when no choice is lit, so a click beside the list does not take
      // the next choice pointed at.
      in.leftClick = 0;
      if (current >= 0) {
        PlaySound(e, menu ? c.menu.decideSound : c.decideSound);
        draw(current, normal);
        return current;
      }
    }
    if (!menu && handled && e.app.lastMessage == kMsgMouseWheel && e.app.lastParam > 0) ShowLookback(e);
    if (in.rightClick || e.host->KeyHeld(kVkEscape)) {
      // Escape counts once: the handler starts after it is let go.
      while (e.host->KeyHeld(kVkEscape) && !e.flags.closing) {
        e.host->PollEvents(e.queue);
        e.host->SleepMs(5);
      }
      in.rightClick = 0;
      if (menu) {
        PlaySound(e, c.menu.cancelSound);
        return -1;
      }
      if (current >= 0) draw(current, normal);
      current = -1;
      // Kept to see whether the handler moved the script. If it did, the list is given up with -1
      // so that the caller takes no choice.
      const int32_t pos = e.script.pos;
      const bool moved = RunRightClickHandler(e);
      if (moved || e.script.pos != pos || e.flags.resetRequested || e.cursors.jumpAfterWait) return -1;
      // The handler may have recomposed the screen (the window hidden until
      // a click, the lookback): plain-text items live only on the screen,
      // so they are drawn again; the choice under the pointer lights again.
      if (w.mojiType != 0)
        for (int32_t k = 0; k < n; ++k) draw(k, normal);
      if (!e.defs.noInitialHover) {
        int px = 0, py = 0;
        e.host->PointerPos(&px, &py);
        e.queue.Post(kMsgMouseMove, 0, MakeLParam(px, py));
      }
    }
    // PumpOne is told not to sleep, so the pause when there was no message keeps the loop from
    // spinning.
    if (!handled) e.host->SleepMs(5);
    if (!menu) AnimationStep(e);
  }
  // 0 is also a valid index, so callers have to test resetRequested before they use the result.
  return e.flags.resetRequested ? 0 : -1;
}

void SetChoiceSoundHook(ChoiceSoundHook hook) { gSoundHook = hook; }

void InstallChoiceHooks(EngineState& e) {
  (void)e;
  // Starts from the hooks in force and replaces just the three for choices, so hooks set elsewhere
  // stay.
  ButtonHooks h = CurrentButtonHooks();
  h.choiceLength = HookChoiceLength;
  h.drawChoice = HookDrawChoice;
  h.eraseChoices = HookEraseChoices;
  SetButtonHooks(h);
}

}  // namespace zumret
