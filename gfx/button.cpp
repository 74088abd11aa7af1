// The button table, hover highlighting, extended button strings and the
// button wait.
//
// The wait pumps one message per pass and sleeps 5 ms through the host when
// the queue is empty, so a headless run is deterministic.
#include "gfx/button.h"

#include <algorithm>
#include <string>

#include "core/engine_state.h"
#include "core/error.h"
#include "core/window.h"
#include "gfx/animation.h"
#include "gfx/compose.h"
#include "gfx/effect.h"
#include "gfx/sprite.h"
#include "lang/readers.h"
#include "platform/text/sjis.h"
#include "state/logs.h"
#include "text/display.h"
#include "text/glyph.h"
#include "text/window.h"

namespace zumret {

namespace {

// Set as a whole by SetButtonHooks. Each call in this file tests its hook first, so a hook that is
// not set just drops that step: no choice is drawn, no sound starts and no voice counts as
// playing.
ButtonHooks gHooks;

constexpr uint32_t kGlobalWriteMs = 1000;
constexpr uint32_t kKeyRepeatMs = 125;

// Ctrl alone is enough unless ctrlAltSkip is set; then Alt must be held as well.
bool SkipKeyHeld(EngineState& e) {
  if (!e.host->KeyHeld(kVkControl)) return false;
  return !e.defs.ctrlAltSkip || e.host->KeyHeld(kVkMenu);
}

// The difference is taken modulo 2^32, so it stays right when the clock wraps: start 0xFFFFFFF0
// and now 0x10 give 32 ms.
uint32_t Since(EngineState& e, uint32_t start) { return static_cast<uint32_t>(e.host->NowMs() - start); }

// Instant show of what has been marked.
void ShowMarked(EngineState& e) {
  // A copy, so that Redraw and PlayEffect get the same rectangle whatever becomes of the screen's
  // own one in between.
  const DirtyRect r = e.screen.dirty;
  if (r.Empty()) return;
  Redraw(e, &r);
  PlayEffect(e, 1, 0, "", &r);
}

// Null for a number out of range as well as for a slot without a name, so callers need only this
// one test before they touch a sprite.
SpriteSlot* NamedSprite(EngineState& e, int32_t n) {
  if (n < 0 || n >= kSpriteCount) return nullptr;
  SpriteSlot& s = e.sprites.sprites[static_cast<size_t>(n)];
  return s.name.empty() ? nullptr : &s;
}

// ---- text buttons ----

int32_t TextButtonCount(const EngineState& e, bool enabled) {
  return enabled ? static_cast<int32_t>(e.text.links.size()) : 0;
}

// The borders themselves do not count. With textX 100, pitchX 20 and 10 characters a line, lineEnd
// is 299; a link from x 240 to endX 140 has wrapped (endX < x) and is hit at 241-298 on its first
// line and 101-139 on the next. The sums are 64-bit so that large script values cannot overflow.
bool InsideTextButton(const EngineState& e, const TextLink& l, int32_t mx, int32_t my) {
  const MessageWindow& w = e.window;
  const int64_t lineEnd = int64_t{w.textX} + int64_t{w.pitchX} * w.charsPerLine - 1;
  const int64_t top = l.y, next = int64_t{l.y} + w.pitchY;
  if (l.endX >= l.x) return l.x < mx && mx < l.endX && top < my && my < next;
  // Wrapped onto a second line.
  if (l.x < mx && mx < lineEnd && top < my && my < next) return true;
  return w.textX < mx && mx < l.endX && next < my && my < next + w.pitchY;
}

// Draws the link's text over itself in `colour`, wrapping as the text did,
// and shows the rows it covers.
void DrawTextButton(EngineState& e, const TextLink& l, uint32_t colour) {
  MessageWindow& w = e.window;
  // DrawGlyph is given no colour, so the link's colour is put into the window's text colour for
  // the loop and the old one restored after it. Without that, later text would keep the link
  // colour.
  const int32_t sr = w.textR, sg = w.textG, sb = w.textB;
  w.textR = static_cast<int32_t>((colour >> 16) & 255);
  w.textG = static_cast<int32_t>((colour >> 8) & 255);
  w.textB = static_cast<int32_t>(colour & 255);
  const int64_t lineEnd = int64_t{w.textX} + int64_t{w.pitchX} * w.charsPerLine;
  int64_t x = l.x, y = l.y;
  // Each character is two bytes. An odd last byte is left out, and a zero in either byte ends the
  // text.
  for (size_t i = 0; i + 1 < l.text.size(); i += 2) {
    const uint8_t c1 = static_cast<uint8_t>(l.text[i]);
    const uint8_t c2 = static_cast<uint8_t>(l.text[i + 1]);
    if (c1 == 0 || c2 == 0) break;
    // A cell that ends exactly at lineEnd still fits: with textX 100 and lineEnd 300, x 280 is
    // drawn there and x 300 wraps to 100. The test against textX keeps a glyph already at the line
    // start from dropping a row when the line is narrower than one cell.
    if (x + w.pitchX > lineEnd && x != w.textX) {
      x = w.textX;
      y += w.pitchY;
    }
    DrawGlyph(e, static_cast<int32_t>(x), static_cast<int32_t>(y), c1, c2);
    x += w.pitchX;
  }
  w.textR = sr;
  w.textG = sg;
  w.textB = sb;
  // Once the text has wrapped, the block takes the full line width, since the first row runs to
  // the right end and the last begins at the left. Its height is one pitchY for each row drawn.
  const int64_t left = y > l.y ? w.textX : l.x;
  const int64_t right = y > l.y ? lineEnd : x;
  const int64_t height = y - l.y + w.pitchY;
  ShowDisplayBlock(e, static_cast<int32_t>(std::clamp<int64_t>(left, INT32_MIN, INT32_MAX)), l.y,
                   static_cast<int32_t>(std::clamp<int64_t>(right - left, 0, INT32_MAX)),
                   static_cast<int32_t>(std::clamp<int64_t>(height, 0, INT32_MAX)));
}

// ---- hover ----

// Hovered: an index into the table, a text button, or nothing.
struct Hover {
  // -1 means none. FindHover sets at most one of the two indexes.
  int32_t slot = -1;
  int32_t link = -1;
  bool operator==(const Hover&) const = default;
  bool None() const { return slot < 0 && link < 0; }
};

// True only when the pixel is known to be see-through. Whatever cannot be judged (no sprite, not
// 24-bit, a point outside the cell, another mode) counts as solid, so the button's rectangle still
// reacts there.
bool TransparentAt(EngineState& e, const ButtonSlot& b, int32_t mx, int32_t my) {
  SpriteSlot* sp = NamedSprite(e, ButtonSprite(b));
  if (!sp) return false;
  const Surface& s = sp->surface;
  if (!s.exists || s.bits != 24 || s.pixels.empty()) return false;
  const int32_t cells = std::max(s.cellCount, 1);
  const int32_t cell = std::clamp(s.currentCell, 0, cells - 1);
  const int32_t cw = CellWidth(s);
  const int64_t dx = int64_t{mx} - sp->x, dy = int64_t{my} - sp->y;
  if (dx < 0 || dy < 0 || dx >= cw || dy >= s.height) return false;
  const int32_t px = static_cast<int32_t>(dx), py = static_cast<int32_t>(dy);
  // Column in the whole strip: a 300 pixel wide surface with 3 cells, cell 1 showing and px 10
  // gives 110.
  const int32_t sx = cell * (s.width / cells) + px;
  auto pixel = [&](int32_t x, int32_t y) {
    const uint8_t* p = s.Row(y) + static_cast<size_t>(x) * 3;
    return static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
  };
  switch (s.mode) {
    case kCopy: return false;
    case kAlpha: {
      // The mask pixel lies one CellWidth to the right of the colour pixel, in the same row. A
      // mask column beyond the surface counts as solid; blue values from 241 up count as
      // transparent.
      if (sx + cw >= s.width) return false;
      const uint8_t* p = s.Row(py) + static_cast<size_t>(sx + cw) * 3;
      return p[0] > 240;
    }
    // The key is the corner pixel of the whole surface, not of the cell showing, so all cells
    // share one key colour.
    case kLeftUp: return pixel(sx, py) == pixel(0, 0);
    case kRightUp: return pixel(sx, py) == pixel(s.width - 1, 0);
    case kColorKey: {
      const uint32_t key = static_cast<uint32_t>(s.keyRed & 255) << 16 |
                           static_cast<uint32_t>(s.keyGreen & 255) << 8 | static_cast<uint32_t>(s.keyBlue & 255);
      return pixel(sx, py) == key;
    }
    default: return false;
  }
}

Hover FindHover(EngineState& e, int32_t mx, int32_t my, int32_t textCount) {
  const ButtonState& bs = e.buttons;
  Hover h;
  // The loop does not stop at the first hit: where buttons overlap, the one added last wins, and a
  // text button found below wins over any table entry.
  for (int32_t i = 0; i < bs.count; ++i) {
    const ButtonSlot& b = bs.slots[static_cast<size_t>(i)];
    // Values up to the mask are out of play. With the default mask of -1, a button of value 0
    // still reacts and one of value -1 does not.
    if (b.value <= bs.mask) continue;
    if (mx < b.left || mx > b.right || my < b.top || my > b.bottom) continue;
    const ButtonKind k = KindOf(b);
    if (bs.transparent && (k == ButtonKind::Sprite || k == ButtonKind::ExtSprite) && TransparentAt(e, b, mx, my))
      continue;
    h.slot = i;
  }
  for (int32_t i = 0; i < textCount; ++i) {
    const TextLink& l = e.text.links[static_cast<size_t>(i)];
    if (l.number <= bs.mask) continue;
    if (InsideTextButton(e, l, mx, my)) h = Hover{-1, i};
  }
  return h;
}

void Unhighlight(EngineState& e, const Hover& h) {
  ButtonState& bs = e.buttons;
  if (h.link >= 0 && h.link < static_cast<int32_t>(e.text.links.size())) {
    DrawTextButton(e, e.text.links[static_cast<size_t>(h.link)], e.text.linkColour);
    return;
  }
  // The default Hover ends here, so the wait can call this before anything has been lit.
  if (h.slot < 0 || h.slot >= bs.count) return;
  const ButtonSlot& b = bs.slots[static_cast<size_t>(h.slot)];
  switch (KindOf(b)) {
    case ButtonKind::ExtSprite:
      SetSpriteCell(e, ButtonSprite(b), 0);
      ApplyExtString(e, bs.defaultExt);
      ShowMarked(e);
      break;
    case ButtonKind::Sprite:
      SetSpriteCell(e, ButtonSprite(b), 0);
      ShowMarked(e);
      break;
    case ButtonKind::Image: {
      const Surface& c = e.screen.compose;
      // The composed screen is copied back over the button's rectangle, which removes the lit
      // picture from the display without a new Redraw.
      if (c.exists) CopyToSurface(e.screen.display, b.left, b.top, b.width, b.height, c, b.left, b.top);
      ShowDisplayBlock(e, b.left, b.top, b.width, b.height);
      break;
    }
    case ButtonKind::Choice:
      // The choice number is stored as its complement to keep sourceX negative: -1 is choice 0, -3
      // is choice 2.
      if (gHooks.drawChoice) gHooks.drawChoice(e, ~b.sourceX, false);
      break;
  }
}

void Highlight(EngineState& e, const Hover& h) {
  ButtonState& bs = e.buttons;
  if (h.link >= 0 && h.link < static_cast<int32_t>(e.text.links.size())) {
    const TextLink& l = e.text.links[static_cast<size_t>(h.link)];
    DrawTextButton(e, l, bs.activeLinkColour);
    if (!l.value.empty()) {
      // Copied first, because ApplyExtString can call the sound hook with the whole engine state,
      // and the string must outlast whatever that does to the links.
      const std::string own = l.value;
      ApplyExtString(e, bs.defaultExt);
      ApplyExtString(e, own);
      ShowMarked(e);
    }
    return;
  }
  if (h.slot < 0 || h.slot >= bs.count) return;
  const ButtonSlot& b = bs.slots[static_cast<size_t>(h.slot)];
  switch (KindOf(b)) {
    case ButtonKind::ExtSprite: {
      const int32_t n = ButtonSprite(b);
      SpriteSlot* sp = NamedSprite(e, n);
      if (sp && sp->surface.cellCount > 1) SetSpriteCell(e, n, 1);
      const std::string own = b.ext;
      // The default string goes first and the button's own second, so that the own one has the
      // last word on sprites both of them name. ShowMarked then shows both changes in one step.
      ApplyExtString(e, bs.defaultExt);
      ApplyExtString(e, own);
      ShowMarked(e);
      break;
    }
    case ButtonKind::Sprite:
      // A one-cell sprite also goes to cell 1; the blitter shows its last cell.
      SetSpriteCell(e, ButtonSprite(b), 1);
      ShowMarked(e);
      break;
    case ButtonKind::Image:
      if (bs.picture.exists)
        CopyToSurface(e.screen.display, b.left, b.top, b.width, b.height, bs.picture, b.sourceX, b.sourceY);
      ShowDisplayBlock(e, b.left, b.top, b.width, b.height);
      break;
    case ButtonKind::Choice:
      if (gHooks.drawChoice) gHooks.drawChoice(e, ~b.sourceX, true);
      break;
  }
}

// Every button in its resting look (step 3 of the wait).
void ShowResting(EngineState& e, int32_t textCount) {
  ButtonState& bs = e.buttons;
  // The default string is applied only if a text button or an extended sprite button is in play.
  // It comes after the loop that shows the sprites, so it can hide or move them again.
  bool extended = textCount > 0;
  for (int32_t i = 0; i < bs.count; ++i) {
    const ButtonSlot& b = bs.slots[static_cast<size_t>(i)];
    const ButtonKind k = KindOf(b);
    if (k != ButtonKind::Sprite && k != ButtonKind::ExtSprite) continue;
    if (k == ButtonKind::ExtSprite) extended = true;
    const int32_t n = ButtonSprite(b);
    if (!NamedSprite(e, n)) continue;
    SetSpriteCell(e, n, 0);
    SetSpriteVisible(e, n, true);
    MarkSprite(e, n);
  }
  for (int32_t i = 0; i < textCount; ++i) DrawTextButton(e, e.text.links[static_cast<size_t>(i)], e.text.linkColour);
  if (extended) ApplyExtString(e, bs.defaultExt);
  // The whole screen, so that an image button lit by an earlier wait goes out.
  Redraw(e, nullptr);
  PlayEffect(e, 1, 0, "", nullptr);
}

// ---- keys ----

// A key that ends the wait returns once it is let go or 125 ms have passed.
int32_t KeyResult(EngineState& e, int vk, int32_t value) {
  const uint32_t start = e.host->NowMs();
  while (e.host->KeyHeld(vk) && Since(e, start) < kKeyRepeatMs && !e.flags.closing) e.host->SleepMs(5);
  // Characters the held key left in the queue would otherwise reach the next reader.
  e.queue.RemoveAll(kMsgChar);
  return value;
}

struct KeyRow {
  int vk;
  // One set bit is enough: Page Up is reported with either of its two flags, Page Down only with
  // kKeyRetPage.
  uint32_t flag;
  int32_t value;
};

// The key returns, in the order they are looked at.
constexpr KeyRow kKeyRows[] = {
    {kVkPrior, kKeyRetPage | kKeyRetPageUp, -12}, {kVkNext, kKeyRetPage, -13},
    {kVkTab, kKeyRetTab, -20},                    {kVkUp, kKeyRetCursor, -40},
    {kVkRight, kKeyRetCursor, -41},               {kVkDown, kKeyRetCursor, -42},
    {kVkLeft, kKeyRetCursor, -43},                {kVkInsert, kKeyRetInsert, -50},
    {'Z', kKeyRetZxc, -51},                       {'X', kKeyRetZxc, -52},
    {'C', kKeyRetZxc, -53},
};

// Moves the pointer to the next (step 1) or previous (-1) button.
void MoveToButton(EngineState& e, Hover& h, int step) {
  ButtonState& bs = e.buttons;
  if (bs.count <= 0) return;
  // With no table button hovered, a step forward lands on entry 0 and a step back on the last one.
  int32_t i = h.slot >= 0 ? h.slot : (step > 0 ? -1 : 0);
  for (int32_t tries = 0; tries < bs.count; ++tries) {
    // The second modulo is there because % keeps the sign: from 0 back among 5 buttons, -1 % 5 is
    // -1, plus 5 gives 4. Masked buttons are passed over, and after one full round the pointer
    // stays where it is.
    i = ((i + step) % bs.count + bs.count) % bs.count;
    const ButtonSlot& b = bs.slots[static_cast<size_t>(i)];
    if (b.value <= bs.mask) continue;
    int32_t x = b.left, y = b.top;
    const ButtonKind k = KindOf(b);
    if (bs.transparent && (k == ButtonKind::Sprite || k == ButtonKind::ExtSprite)) {
      // The first opaque pixel the pointer can reach: the scan keeps to the screen.
      const int32_t top = std::max(b.top, 0), bottom = std::min(b.bottom, e.screen.height - 1);
      const int32_t left = std::max(b.left, 0), right = std::min(b.right, e.screen.width - 1);
      // If no opaque pixel turns up, x and y keep the button's top left corner.
      bool found = false;
      for (int32_t yy = top; yy <= bottom && !found; ++yy)
        for (int32_t xx = left; xx <= right && !found; ++xx)
          if (!TransparentAt(e, b, xx, yy)) { x = xx; y = yy; found = true; }
    }
    e.host->SetPointerPos(x, y);
    // The hover itself is not changed here; the posted move lets the wait find and light the
    // button as it does for the mouse.
    e.queue.Post(kMsgMouseMove, 0, MakeLParam(x, y));
    return;
  }
}

}  // namespace

// The kind is coded in the signs of the source position: sourceY -1000 and below is an extended
// sprite, -1 to -999 a plain one. From 0 up, a negative sourceX marks a choice and anything else
// an image.
ButtonKind KindOf(const ButtonSlot& b) {
  if (b.sourceY < -999) return ButtonKind::ExtSprite;
  if (b.sourceY < 0) return ButtonKind::Sprite;
  return b.sourceX < 0 ? ButtonKind::Choice : ButtonKind::Image;
}

// Undoes the coding KindOf reads: sourceY -1005 is extended sprite 5, and -6 is plain sprite 5
// (~-6). The result means nothing for image and choice buttons.
int32_t ButtonSprite(const ButtonSlot& b) {
  return b.sourceY < -999 ? static_cast<int32_t>(-1000 - int64_t{b.sourceY}) : ~b.sourceY;
}

void SetButtonHooks(const ButtonHooks& hooks) { gHooks = hooks; }
const ButtonHooks& CurrentButtonHooks() { return gHooks; }

void ShowMarkedNow(EngineState& e) { ShowMarked(e); }

// Nothing is removed: each link is drawn again in its normal colour and stays in the list.
void EraseTextButtons(EngineState& e) {
  for (const TextLink& l : e.text.links) DrawTextButton(e, l, e.text.linkColour);
}

void ClearButtonTable(EngineState& e) {
  ButtonState& bs = e.buttons;
  for (int32_t i = 0; i < bs.count; ++i) bs.slots[static_cast<size_t>(i)] = ButtonSlot{};
  bs.count = 0;
}

void ResetWaitSettings(EngineState& e) {
  ButtonState& bs = e.buttons;
  bs.defaultExt.clear();
  bs.textButtons = true;
  bs.timer = -1;
  // Low equal to high is still a range for the wait, but it holds only -1, and a button of that
  // value is never hovered while the mask is -1.
  bs.overLow = bs.overHigh = -1;
  bs.area = 0;
  bs.pressMode = 0;
  bs.escCursor = false;
  bs.escX = bs.escY = 0;
  bs.mask = -1;
  bs.transparent = false;
  bs.keyReturns = 0;
}

void ResetButtons(EngineState& e) {
  ClearButtonTable(e);
  ResetWaitSettings(e);
  ReleaseSurface(e.buttons.picture);
  e.buttons.timerVoice = false;
  e.buttons.lastElapsed = 0;
  e.buttons.lastTextButton = -1;
  e.buttons.activeLinkColour = 0x88FFFF;
}

void AddButton(EngineState& e, const ButtonSlot& b) {
  ButtonState& bs = e.buttons;
  // ErrorReport does not return (ExtError, marked noreturn, relies on that), so the count goes no
  // further than the limit.
  if (bs.count >= kButtonOverflowAt)
    ErrorReport(e, "エラー", "ボタン定義がオーバーフローしました。btndef命令は適切に使われていますか？");
  ButtonSlot& s = bs.slots[static_cast<size_t>(bs.count++)];
  s = b;
  // The edges are inclusive and replace those passed in: left 10 with width 100 gives right 109. A
  // width of 0 puts right before left, so the pointer can never be inside.
  s.right = static_cast<int32_t>(std::clamp<int64_t>(int64_t{b.left} + b.width - 1, INT32_MIN, INT32_MAX));
  s.bottom = static_cast<int32_t>(std::clamp<int64_t>(int64_t{b.top} + b.height - 1, INT32_MIN, INT32_MAX));
}

// ---- extended strings ----

namespace {

[[noreturn]] void ExtError(EngineState& e, const std::string& s) {
  ErrorReport(e, "エラー", "拡張ボタン指定が間違っています：" + Sj(s));
}

// Holds references only, so the string must outlive the reader. The position p only moves forward.
struct ExtReader {
  EngineState& e;
  const std::string& s;
  size_t p = 0;

  void Blanks() {
    while (p < s.size() && (s[p] == ' ' || s[p] == '\t')) ++p;
  }
  bool Digit() const { return p < s.size() && s[p] >= '0' && s[p] <= '9'; }
  // Reads unsigned decimals; a sign is an error, which leaves '-' free as the range mark of the C
  // command. Too many digits, leading zeros included, stop with an error, and larger values are
  // cut to INT32_MAX.
  int32_t Number() {
    Blanks();
    if (!Digit()) ExtError(e, s);
    int64_t v = 0;
    int digits = 0;
    while (Digit()) {
      if (++digits > kMaxNumberDigits) ErrorReport(e, "構文エラー", "数字が長すぎます。:" + Sj(s));
      v = v * 10 + (s[p++] - '0');
    }
    return static_cast<int32_t>(std::min<int64_t>(v, INT32_MAX));
  }
  bool Take(char c) {
    Blanks();
    if (p < s.size() && s[p] == c) { ++p; return true; }
    return false;
  }
};

void HideIfShown(EngineState& e, int32_t n) {
  SpriteSlot* sp = NamedSprite(e, n);
  if (!sp || !sp->visible) return;
  sp->visible = 0;
  MarkSprite(e, n);
}

}  // namespace

// Runs the commands from left to right: "C1-3P5,1M6,10,20" hides sprites 1 to 3, shows sprite 5 in
// cell 1 and shows sprite 6 at 10,20. Sprites are only marked here; the caller shows the result.
// Commands before a faulty one have already taken effect.
void ApplyExtString(EngineState& e, const std::string& s) {
  ExtReader r{e, s};
  for (;;) {
    r.Blanks();
    if (r.p >= s.size() || s[r.p] == '\0') return;
    // Setting bit 0x20 folds capitals to small letters, so both forms work.
    const char c = static_cast<char>(s[r.p++] | 0x20);
    if (c == 'c') {
      const int32_t n = r.Number();
      if (r.Take('-')) {
        const int32_t m = r.Number();
        // The bound on kSpriteCount keeps a huge end number from running through empty numbers. A
        // range whose end lies below its start does nothing.
        for (int32_t i = n; i <= m && i < kSpriteCount; ++i) HideIfShown(e, i);
      } else {
        HideIfShown(e, n);
      }
    } else if (c == 'm') {
      const int32_t n = r.Number();
      if (!r.Take(',')) ExtError(e, s);
      const int32_t x = r.Number();
      if (!r.Take(',')) ExtError(e, s);
      const int32_t y = r.Number();
      if (SpriteSlot* sp = NamedSprite(e, n)) {
        sp->visible = 1;
        // Marked before and after the move, so that both the old place and the new one are
        // redrawn.
        MarkSprite(e, n);
        sp->x = x;
        sp->y = y;
        MarkSprite(e, n);
      }
    } else if (c == 'p') {
      const int32_t n = r.Number();
      int32_t cell = 0;
      if (r.Take(',')) cell = r.Number();
      if (SpriteSlot* sp = NamedSprite(e, n)) {
        // Nothing is marked when the sprite already shows this cell, which saves a redraw on
        // repeated hovers.
        const bool change = !sp->visible || sp->surface.currentCell != cell;
        sp->surface.currentCell = cell;
        sp->visible = 1;
        if (change) MarkSprite(e, n);
      }
    } else if (c == 's') {
      const int32_t ch = r.Number();
      if (!r.Take(',') || !r.Take('(')) ExtError(e, s);
      std::string file;
      while (r.p < s.size() && s[r.p] != ')') {
        // A name over the limit is cut, but reading goes on to the closing bracket so that the
        // next command starts in the right place. A missing bracket ends the name at the end of
        // the string.
        if (file.size() < kExtSoundNameBytes) file += s[r.p];
        ++r.p;
      }
      if (r.p < s.size()) ++r.p;
      if (gHooks.playChannel) gHooks.playChannel(e, ch, file);
    } else {
      ExtError(e, s);
    }
    r.Take(',');
  }
}

// ---- the wait ----

int32_t ButtonWait(EngineState& e, ButtonWaitMode mode) {
  ButtonState& bs = e.buttons;
  InputState& in = e.input;
  const bool textMode = mode == ButtonWaitMode::TextButtons;
  const bool select = mode == ButtonWaitMode::Select;
  const int32_t textCount = TextButtonCount(e, bs.textButtons && mode != ButtonWaitMode::Plain);

  // 1. The window goes, and skip mode, unless the text stays in play.
  if (!bs.noWindowErase && !select && !textMode) HideWindow(e);
  if (!textMode || select) in.skipMode = 0;

  // 2. Input from before the wait does not count.
  if (select) {
    e.queue.RemoveFirst(kMsgCommand);
  } else if (textMode) {
    // In a text wait, a click already in the queue still stops skip and auto mode, so this must
    // look before the lines below throw it away.
    if (e.queue.Has(kMsgLButtonUp) || e.queue.Has(kMsgRButtonUp)) in.skipMode = in.autoMode = 0;
  }
  e.queue.RemoveAll(kMsgLButtonUp);
  e.queue.RemoveAll(kMsgRButtonUp);
  e.queue.RemoveAll(kMsgChar);
  PumpOne(e, PumpSleep::None);
  // Cleared after the pump, which may itself have taken a click from before the wait.
  in.leftClick = in.rightClick = 0;

  // 3. Every button at rest.
  ShowResting(e, textCount);

  // 4. Skip in a text wait.
  if (textMode && ((in.skipMode && !in.autoClick) || SkipKeyHeld(e))) return 0;

  // 5. Choices in their normal colour, and the button under the pointer lit at once.
  for (int32_t i = 0; i < bs.count; ++i) {
    const ButtonSlot& b = bs.slots[static_cast<size_t>(i)];
    if (KindOf(b) == ButtonKind::Choice && gHooks.drawChoice) gHooks.drawChoice(e, ~b.sourceX, false);
  }
  int32_t mx = 0, my = 0;
  e.host->PointerPos(&mx, &my);
  // The posted move sends the resting pointer through the normal hover test. With noInitialHover
  // nothing lights until the mouse really moves.
  if (!e.defs.noInitialHover) e.queue.Post(kMsgMouseMove, 0, MakeLParam(mx, my));

  const uint32_t start = e.host->NowMs();
  const int32_t skipAtStart = in.skipMode, autoAtStart = in.autoMode;
  bool globalsWritten = false;
  bool enterReleased = false;
  // An Escape press that moved the pointer to the escape point is done with
  // until the key is let go: held, it neither moves the pointer again nor
  // ends the wait.
  bool escapeUsed = false;
  // Set back by one repeat period so that the first key press acts at once. An unsigned wrap does
  // no harm, since Since wraps the same way.
  uint32_t lastMove = start - kKeyRepeatMs;
  uint32_t lastCopy = start - kKeyRepeatMs;
  Hover hover;

  // Only click results pass through here; keys, the wheel, a right click and the hover range
  // return directly and leave the choices and lastElapsed as they are.
  auto finishClick = [&](int32_t value) {
    if (!select && gHooks.eraseChoices) gHooks.eraseChoices(e);
    bs.lastElapsed = Since(e, start);
    return value;
  };
  auto clickResult = [&]() -> int32_t {
    if (hover.slot >= 0) return finishClick(bs.slots[static_cast<size_t>(hover.slot)].value);
    if (hover.link >= 0) {
      bs.lastTextButton = hover.link;
      return finishClick(e.text.links[static_cast<size_t>(hover.link)].number);
    }
    return finishClick(0);
  };

  for (;;) {
    if (e.flags.closing) return 0;
    if (bs.keyReturns & kKeyRetSkipOff) {
      // Any change from the state at the start counts, whether the mode went on or off.
      if (in.skipMode != skipAtStart) return -60;
      if (in.autoMode != autoAtStart) return -61;
    }
    if (textMode && !select && (in.skipMode || SkipKeyHeld(e))) return 0;
    if (e.flags.resetRequested) return 0;
    // Done at most once per wait and only after a full second, so quick clicks through buttons do
    // not write files each time.
    if (!globalsWritten && Since(e, start) >= kGlobalWriteMs) {
      globalsWritten = true;
      SaveGlobalFiles(e);
    }
    // With timerVoice set, a voice still playing holds back the timeout; it then comes in the
    // first pass after the voice ends.
    if (bs.timer >= 0 && Since(e, start) > static_cast<uint32_t>(bs.timer) &&
        !(bs.timerVoice && gHooks.voicePlaying && gHooks.voicePlaying(e))) {
      SaveGlobalFiles(e);
      bs.lastElapsed = static_cast<uint32_t>(bs.timer);
      // When the wheel is reported, -2 already means wheel up, so the timeout takes -5.
      return e.defs.wheelReported ? -5 : -2;
    }
    if (textMode && !select) {
      const bool voice = gHooks.voicePlaying && gHooks.voicePlaying(e);
      // A negative autoTime is a time per character cell: -50 with 20 cells on the line waits 1000
      // ms.
      const int64_t autoMs = e.cursors.autoTime >= 0 ? e.cursors.autoTime
                                                     : -int64_t{e.cursors.autoTime} * std::max(e.text.lineCells, 0);
      if (in.autoMode && !voice && int64_t{Since(e, start)} >= autoMs) return 0;
      if (in.autoClick && Since(e, start) >= static_cast<uint32_t>(std::max(e.cursors.autoClickTime, 0))) return 0;
    }

    // Enter held since before the wait does not count until it is let go.
    if (!enterReleased && !e.host->KeyHeld(kVkReturn)) enterReleased = true;
    if (escapeUsed && !e.host->KeyHeld(kVkEscape)) escapeUsed = false;
    const bool handled = PumpOne(e, PumpSleep::IfEmpty5);
    const uint32_t msg = handled ? e.app.lastMessage : 0;
    // For these messages lastParam holds the pointer's x. The wheel is left out because its
    // lastParam gives the direction instead.
    if (msg == kMsgMouseMove || msg == kMsgLButtonDown || msg == kMsgLButtonUp || msg == kMsgRButtonDown ||
        msg == kMsgRButtonUp) {
      mx = e.app.lastParam;
      my = e.app.mouseY;
    }
    if (handled) {
      if (msg == kMsgMouseMove) {
        // A positive area is a strip at the top, a negative one at the bottom: 50 reacts on rows
        // above 50, -400 on rows below 400.
        if ((bs.area > 0 && my < bs.area) || (bs.area < 0 && int64_t{my} > -int64_t{bs.area})) {
          if (!bs.noWindowErase) {
            const DirtyRect whole{0, 0, e.screen.width - 1, e.screen.height - 1};
            PlayEffect(e, 1, 0, "", &whole);
          }
          if (gHooks.eraseChoices) gHooks.eraseChoices(e);
          return -4;
        }
        const Hover now = FindHover(e, mx, my, textCount);
        // Moves within the same button change nothing, so its string is not run and its sound not
        // started again. The old button is put to rest first, or its default string would undo the
        // new one's look.
        if (!(now == hover)) {
          Unhighlight(e, hover);
          hover = now;
          Highlight(e, hover);
        }
      }

      // Keys, only while the window is in front.
      if (e.host->HasFocus()) {
        const bool cursorKeys = bs.keyReturns & kKeyRetCursor;
        if (!cursorKeys && (e.host->KeyHeld(kVkUp) || e.host->KeyHeld(kVkDown))) {
          if (Since(e, lastMove) >= kKeyRepeatMs) {
            lastMove = e.host->NowMs();
            MoveToButton(e, hover, e.host->KeyHeld(kVkUp) ? -1 : 1);
          }
        }
        if (e.host->KeyHeld(kVkShift) && e.host->KeyHeld('C') && Since(e, lastCopy) >= kKeyRepeatMs) {
          // The page's text for the clipboard: at most one log page, so
          // the copy is bounded by the log's own limit.
          lastCopy = e.host->NowMs();
          std::string page;
          GetLogPage(e, 0, page);
          e.host->SetClipboardText(SjisToUtf8(page + "\n"));
          e.queue.RemoveAll(kMsgChar);
        } else {
          for (const KeyRow& k : kKeyRows)
            if ((bs.keyReturns & k.flag) && e.host->KeyHeld(k.vk)) return KeyResult(e, k.vk, k.value);
        }
        // F1 gives -21 and so on up to F12 with -32.
        if (bs.keyReturns & kKeyRetFunction)
          for (int f = 0; f < 12; ++f)
            if (e.host->KeyHeld(kVkF1 + f)) return KeyResult(e, kVkF1 + f, -21 - f);
        if ((bs.keyReturns & kKeyRetEnter) && enterReleased && e.host->KeyHeld(kVkReturn))
          return KeyResult(e, kVkReturn, -19);
        if (e.defs.escSpaceReported) {
          if (!(bs.keyReturns & kKeyRetSpecialClick) && e.host->KeyHeld(kVkSpace)) return KeyResult(e, kVkSpace, -11);
          if (!escapeUsed && e.host->KeyHeld(kVkEscape)) {
            // With escCursor, Escape over a button only moves the pointer to the escape point;
            // with nothing hovered it ends the wait.
            if (!bs.escCursor || hover.None()) return KeyResult(e, kVkEscape, -10);
            escapeUsed = true;
            e.host->SetPointerPos(bs.escX, bs.escY);
            e.queue.Post(kMsgMouseMove, 0, MakeLParam(bs.escX, bs.escY));
          }
        }
      }

      if (bs.pressMode != 0 && msg == kMsgLButtonDown) {
        // A press mode other than 0 answers on the press instead of the release. -9999 does so
        // only beside the buttons; on a button it still waits for the release.
        if (bs.pressMode != -9999) return clickResult();
        if (hover.None()) return finishClick(0);
      }
      if (in.leftClick) {
        in.leftClick = 0;
        return clickResult();
      }
      if (e.defs.wheelReported && msg == kMsgMouseWheel) return e.app.lastParam > 0 ? -2 : -3;
      if (in.rightClick) {
        in.rightClick = 0;
        return -1;
      }
    }
    // Looked at in every pass, message or not: hovering a button whose value lies in the range
    // ends the wait without a click.
    if (hover.slot >= 0 && bs.overLow <= bs.overHigh) {
      const int32_t v = bs.slots[static_cast<size_t>(hover.slot)].value;
      if (v >= bs.overLow && v <= bs.overHigh) return v;
    }
    AnimationStep(e);
  }
}

}  // namespace zumret
