// The message window's commands.
#include <algorithm>
#include <string>

#include "core/commands.h"
#include "core/engine_state.h"
#include "core/error.h"
#include "core/window.h"
#include "gfx/compose.h"
#include "gfx/effect.h"
#include "gfx/image.h"
#include "lang/readers.h"
#include "text/log.h"
#include "text/window.h"

namespace zumret {

namespace {

// A colour argument: "#rrggbb" written in the script, or a string
// expression holding one.
uint32_t ReadColourArg(EngineState& e) {
  // In the literal form the six digits are read straight from the script text and the position
  // moves by 7, the '#' and its digits. In the string form, characters after the sixth digit are
  // ignored.
  ScriptImage& s = e.script;
  if (SkipBlanks(e) == '#') {
    const uint32_t c = ReadColour(e, s.text.c_str() + s.pos + 1);
    s.pos += 7;
    SkipBlanks(e);
    return c;
  }
  std::string text;
  ReadString(e, text);
  if (text.empty() || text[0] != '#')
    ErrorReport(e, "構文エラー", "カラー指定が間違っています。HTMLと同じ形式（例：#75fe1b）で指定してください。");
  return ReadColour(e, text.c_str() + 1);
}

int32_t IntThenComma(EngineState& e) {
  const int32_t v = ReadInteger(e);
  ReadComma(e);
  return v;
}

// Callers that go on to read e.screen.dirty, as setwindow2 does, must mark the window first.
void MarkWindow(EngineState& e) {
  const MessageWindow& w = e.window;
  MarkDirty(e, w.left, w.top, w.right, w.bottom);
}

// The window rectangle grown by `extra` at the right and the bottom.
DirtyRect WindowRectPlus(const MessageWindow& w, int32_t extra) {
  return DirtyRect{w.left, w.top, SaturateInt32(int64_t{w.right} + extra), SaturateInt32(int64_t{w.bottom} + extra)};
}

// The old window is taken off and its page cleared before any argument is read, while the old
// geometry still says which area to redraw. Hiding is forced, so erasetextwindow 0 does not keep
// it.
void SetWindow(EngineState& e, bool flushLog) {
  MessageWindow& w = e.window;
  HideWindow(e, true);
  ClearPage(e);
  if (flushLog) FlushLog(e);
  int32_t v[11];
  // All eleven numbers are followed by a comma, because the background, a colour or a picture,
  // comes next in both forms.
  for (int32_t& x : v) x = IntThenComma(e);
  w.textX = ClampCoordinate(v[0]);
  w.textY = ClampCoordinate(v[1]);
  // Only the upper end is limited here, so a negative count survives to reach the error check
  // below.
  w.charsPerLine = std::min(v[2], kMaxCoordinate);
  w.lineCount = std::min(v[3], kMaxCoordinate);
  // Sizes and pitches are held like positions, so that the text engine's
  // sums and differences of them stay in range.
  w.fontWidth = ClampCoordinate(v[4]);
  w.fontHeight = ClampCoordinate(v[5]);
  // The script gives the gap between cells, and the window keeps the distance from cell to cell:
  // height 26 with gap 2 gives a pitch of 28. The sum is made in 64 bits before it is clamped.
  w.pitchX = ClampCoordinate(int64_t{v[4]} + v[6]);
  w.pitchY = ClampCoordinate(int64_t{v[5]} + v[7]);
  w.textSpeed = v[8];
  w.bold = v[9];
  w.shadow = v[10];
  if (w.charsPerLine < 0 || w.lineCount < 0)
    ErrorReport(e, "エラー", "setwindowの縦横文字数指定が間違っています。");
  if (SkipBlanks(e) == '#') {
    w.backColour = static_cast<int32_t>(ReadColourArg(e));
    ReadComma(e);
    w.left = ClampCoordinate(IntThenComma(e));
    w.top = ClampCoordinate(IntThenComma(e));
    w.right = ClampCoordinate(IntThenComma(e));
    w.bottom = ClampCoordinate(ReadInteger(e));
    // A colour tint no longer needs the picture, so its surface is given up.
    ReleaseSurface(w.backImage);
  } else {
    std::string spec;
    ReadString(e, spec);
    ReadComma(e);
    GuardPicture(e, spec, [&] { LoadImage(e, w.backImage, spec); });
    w.backColour = -1;
    w.left = ClampCoordinate(IntThenComma(e));
    w.top = ClampCoordinate(ReadInteger(e));
    // With a picture the script gives just the top-left corner and the size comes from the image.
    // Edges are inclusive: left 0 and a cell width of 640 give right 639.
    w.right = w.left + CellWidth(w.backImage) - 1;
    w.bottom = w.top + w.backImage.height - 1;
  }
  PaintWindow(e);
}

void RedrawWindowWithEffect(EngineState& e, int32_t extra) {
  const DirtyRect r = WindowRectPlus(e.window, extra);
  Redraw(e, &r);
  const EffectEntry& fx = e.effects.window;
  PlayEffect(e, fx.type, fx.duration, fx.mask, &r);
}

}  // namespace

void cmd_setwindow(EngineState& e) { SetWindow(e, true); }
// Unlike setwindow, this form does not flush the log, though it clears the page in the same way.
void cmd_setwindow3(EngineState& e) { SetWindow(e, false); }

void cmd_setwindow2(EngineState& e) {
  MessageWindow& w = e.window;
  // The scene is first recomposed without the window. The tint multiplies the pixels under it, so
  // drawing over the old window would darken the area twice.
  w.inComposition = 0;
  w.shown = 0;
  MarkWindow(e);
  DirtyRect r = e.screen.dirty;
  Redraw(e, &r);
  if (SkipBlanks(e) == '#') {
    w.backColour = static_cast<int32_t>(ReadColourArg(e));
    ReleaseSurface(w.backImage);
  } else {
    std::string spec;
    ReadString(e, spec);
    GuardPicture(e, spec, [&] { LoadImage(e, w.backImage, spec); });
    w.backColour = -1;
  }
  // The window is drawn directly into the composed scene; geometry and page text are untouched, so
  // the current text reappears on the new background.
  DrawWindow(e, nullptr);
  w.inComposition = 1;
  w.shown = 1;
  MarkWindow(e);
  r = e.screen.dirty;
  PlayEffect(e, 1, 0, "", &r);
  PaintWindow(e);
}

void cmd_font(EngineState& e) {
  std::string name;
  ReadString(e, name);
  // The cut is made by bytes, so a name longer than 255 bytes may end inside a two-byte character.
  if (name.size() > kFontNameBytes) name.resize(kFontNameBytes);
  // The page in progress keeps its face; ClearPage, textclear and the reset copy this name into
  // the window.
  e.settings.pendingFontName = name;
}

void cmd_defaultfont(EngineState& e) {
  std::string name;
  ReadString(e, name);
  if (name.size() > kFontNameBytes) name.resize(kFontNameBytes);
  // The window does not change yet. TakeDefaultFont makes this name current at the end of the
  // definition block.
  e.settings.defaultFontName = name;
}

void cmd_textcolor(EngineState& e) {
  const uint32_t c = ReadColourArg(e);
  // Red is the high byte: #75fe1b gives 117, 254 and 27.
  e.window.textR = static_cast<int32_t>(c >> 16 & 255);
  e.window.textG = static_cast<int32_t>(c >> 8 & 255);
  e.window.textB = static_cast<int32_t>(c & 255);
}

void cmd_setcolor(EngineState& e) {
  const int32_t n = IntThenComma(e);
  const uint32_t c = ReadColourArg(e);
  // The number is checked before it is used as an index, since colourTable has exactly 256
  // entries.
  if (n < 0 || n > 255) ErrorReport(e, "エラー", "setcolorの番号は0-255です");
  e.window.colourTable[static_cast<size_t>(n)] = c;
}

void cmd_shadedistance(EngineState& e) {
  MessageWindow& w = e.window;
  // This moves DrawWindow from the one-pixel shadow to the given distance. The shadow setting of
  // setwindow must still be nonzero for either to be drawn.
  w.shadowOffsetSet = 1;
  w.shadowDX = ClampCoordinate(IntThenComma(e));
  w.shadowDY = ClampCoordinate(ReadInteger(e));
}

void cmd_windowback(EngineState& e) { e.window.behindSprites = 1; }

void cmd_erasetextwindow(EngineState& e) {
  MessageWindow& w = e.window;
  const int32_t n = ReadInteger(e);
  w.eraseMode = n;
  w.keepOnStanding = 0;
  // Value 2 is split in two: eraseMode 1 lets the window go for ordinary scene changes, and
  // keepOnStanding holds it for the standing-picture ones. Any other value clears keepOnStanding.
  if (n == 2) {
    w.eraseMode = 1;
    w.keepOnStanding = 1;
  }
}

void cmd_textoff(EngineState& e) {
  // The chips are switched before HideWindow, whose redraw comes after. If the window is not
  // shown, HideWindow returns at once and no redraw happens here.
  SetWindowChipsVisible(e, false);
  HideWindow(e, true);
}

void cmd_texton(EngineState& e) {
  SetWindowChipsVisible(e, true);
  // Unlike ShowWindow, this does not check shown, so the redraw and the effect run even if the
  // window is already up.
  e.window.inComposition = 1;
  Redraw(e, nullptr);
  const DirtyRect r = WindowRectPlus(e.window, 1);
  const EffectEntry& fx = e.effects.window;
  PlayEffect(e, fx.type, fx.duration, fx.mask, &r);
}

void cmd_texthide(EngineState& e) {
  // The text layer is kept, so textshow can bring the same page back without drawing its glyphs
  // again.
  e.window.textHidden = 1;
  RedrawWindowWithEffect(e, 1);
}

void cmd_textshow(EngineState& e) {
  e.window.textHidden = 0;
  RedrawWindowWithEffect(e, 1);
}

// Like a page clear, but the page is committed to the log first and the
// inline links are kept.
void cmd_textclear(EngineState& e) {
  MessageWindow& w = e.window;
  // The page must go to the log before the position and the layer are cleared.
  CommitLogPage(e);
  w.column = 0;
  w.line = 0;
  ClearTextLayer(e);
  w.fontName = e.settings.pendingFontName;
  if (w.shown) {
    const DirtyRect r = WindowRectPlus(w, 2);
    Redraw(e, &r);
    PlayEffect(e, 1, 0, "", &r);
    w.shown = 1;
    w.inComposition = 1;
  }
}

void cmd_textmode(EngineState& e) {
  const int32_t n = ReadInteger(e);
  // The window is hidden under the old mode and without force, so erasetextwindow 0 leaves it up.
  // The new mode then decides whether DrawWindow draws.
  if (e.window.shown) HideWindow(e);
  e.window.textMode = n;
}

void cmd_tateyoko(EngineState& e) {
  MessageWindow& w = e.window;
  w.verticalPending = ReadInteger(e);
  // The direction changes at once only on an empty page; otherwise it waits in verticalPending, so
  // one page never mixes both directions.
  if (w.line == 0 && w.column == 0) w.vertical = w.verticalPending;
}

void cmd_indent(EngineState& e) { e.window.indent = ReadInteger(e); }
void cmd_mojitype(EngineState& e) { e.window.mojiType = ReadInteger(e); }
void cmd_underline(EngineState& e) { SetStandingBaseline(e, ClampCoordinate(ReadInteger(e))); }
void cmd_noteraseman(EngineState& e) { e.window.keepStandingOnSpriteHide = 1; }

void cmd_windowchip(EngineState& e) {
  const int32_t n = ReadInteger(e);
  std::vector<int32_t>& chips = e.window.chips;
  // Numbers beyond the limit are dropped without an error, and a number given twice is stored
  // twice.
  if (static_cast<int32_t>(chips.size()) < kMaxWindowChips) chips.push_back(n);
}

namespace {
// The names font and setfont share one handler, so a change to cmd_font affects both.
const CommandEntry rows[] = {
    {"setwindow", cmd_setwindow},
    {"setwindow3", cmd_setwindow3},
    {"setwindow2", cmd_setwindow2},
    {"font", cmd_font},
    {"setfont", cmd_font},
    {"defaultfont", cmd_defaultfont},
    {"textcolor", cmd_textcolor},
    {"setcolor", cmd_setcolor},
    {"shadedistance", cmd_shadedistance},
    {"windowback", cmd_windowback},
    {"erasetextwindow", cmd_erasetextwindow},
    {"textoff", cmd_textoff},
    {"texton", cmd_texton},
    {"texthide", cmd_texthide},
    {"textshow", cmd_textshow},
    {"textclear", cmd_textclear},
    {"textmode", cmd_textmode},
    {"tateyoko", cmd_tateyoko},
    {"indent", cmd_indent},
    {"mojitype", cmd_mojitype},
    {"underline", cmd_underline},
    {"noteraseman", cmd_noteraseman},
    {"windowchip", cmd_windowchip},
};
}  // namespace

extern const CommandTable kWindowCommandTable = MakeTable("text/window_commands.cpp", rows);

}  // namespace zumret
