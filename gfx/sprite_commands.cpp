// The sprite commands: loading, clearing, showing and moving both kinds of
// sprite, cells and animation waits, text sprites, the gradient recolouring,
// the sprite font and the mouse cursor.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "archive/archive.h"
#include "core/commands.h"
#include "core/engine_state.h"
#include "core/error.h"
#include "gfx/image.h"
#include "gfx/sprite.h"
#include "lang/readers.h"
#include "lang/targets.h"
#include "lang/vars.h"
#include "platform/fs/fs.h"
#include "text/display.h"
#include "text/wait.h"
#include "text/window.h"

namespace zumret {

namespace {

// Text sprites: more colours than this are read and ignored, and the picture
// is held to this many pixels, so a script cannot ask for gigabytes.
constexpr size_t kMaxTextSpriteColours = 64;
constexpr int64_t kMaxTextSpritePixels = int64_t{1} << 24;

// Takes the comma in front of an optional argument and tells whether there was one. Anything else
// is left for the next reader.
bool Optional(EngineState& e) {
  if (SkipBlanks(e) != ',') return false;
  ReadComma(e);
  return true;
}

// ErrorReport does not come back, so a number returned from here lies in 0 to count - 1 and can
// index the table directly. With kSpriteCount, 999 passes and 1000 is an error.
int32_t CheckedNumber(EngineState& e, int32_t n, int32_t count) {
  if (n < 0 || n >= count) {
    char message[96];
    std::snprintf(message, sizeof message, "スプライト番号%dは範囲外です。", static_cast<int>(n));
    ErrorReport(e, "エラー", message);
  }
  return n;
}

SpriteSlot& Sprite(EngineState& e, int32_t n) {
  return e.sprites.sprites[static_cast<size_t>(CheckedNumber(e, n, kSpriteCount))];
}
Sprite2Slot& Sprite2(EngineState& e, int32_t n) {
  return e.sprites.sprites2[static_cast<size_t>(CheckedNumber(e, n, kSprite2Count))];
}

int32_t ReadSpriteNumber(EngineState& e) { return CheckedNumber(e, ReadInteger(e), kSpriteCount); }
int32_t ReadSprite2Number(EngineState& e) { return CheckedNumber(e, ReadInteger(e), kSprite2Count); }

// The format must hold exactly one %d, which takes n. Callers rely on this never returning and go
// on to use the slot without an else branch.
[[noreturn]] void Undefined(EngineState& e, const char* format, int32_t n) {
  char message[128];
  std::snprintf(message, sizeof message, format, static_cast<int>(n));
  ErrorReport(e, "エラー", message);
}

int32_t ClampOpacity(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, 0, 255)); }

// Brought back once: 800 becomes 440.
int32_t WrapAngleOnce(int64_t a) {
  // Only one turn is added or taken off, so the result can still lie outside 0 to 359: -800
  // becomes -440.
  if (a >= 360) a -= 360;
  else if (a < 0) a += 360;
  return static_cast<int32_t>(std::clamp<int64_t>(a, INT32_MIN, INT32_MAX));
}

// Saturates at the int32_t limits, so repeated relative moves or huge spacings from a script stop
// at the edge of the range rather than overflow.
int32_t Add(int32_t a, int32_t b) {
  return static_cast<int32_t>(std::clamp<int64_t>(int64_t{a} + b, INT32_MIN, INT32_MAX));
}

void HideStep(EngineState& e) { HideWindowForSceneChange(e, false); }

// ---- lsp family ----

void LoadSprite(EngineState& e, bool show) {
  HideStep(e);
  const int32_t n = ReadSpriteNumber(e);
  ReadComma(e);
  std::string spec;
  ReadString(e, spec);
  SpriteSlot& s = Sprite(e, n);
  int32_t x = s.x, y = s.y;
  // A "*" layer specification is not followed by coordinates, so the slot keeps the position it
  // had; an empty specification still needs both numbers.
  if (spec.empty() || spec[0] != '*') {
    ReadComma(e);
    x = ReadInteger(e);
    ReadComma(e);
    y = ReadInteger(e);
  }
  bool hasOpacity = Optional(e);
  const int32_t opacity = hasOpacity ? ReadInteger(e) : 0;
  // The area of the old picture must be marked while name, surface and position are still the old
  // ones, because MarkSprite reads them from the slot. The new area is marked at the end.
  if (s.visible) MarkSprite(e, n);
  s.name = spec;
  GuardPicture(e, spec, [&] { LoadImage(e, s.surface, spec); });
  s.x = x;
  s.y = y;
  s.visible = show ? 1 : 0;
  // Applied after the load, to the new picture. When the script gives no opacity, whatever the
  // load left in the surface stays.
  if (hasOpacity) s.surface.opacity = opacity;
  if (show) MarkSprite(e, n);
}

void LoadSprite2(EngineState& e, bool show, bool additive) {
  HideStep(e);
  const int32_t n = ReadSprite2Number(e);
  ReadComma(e);
  std::string spec;
  ReadString(e, spec);
  // In order: centre x, centre y, horizontal scale, vertical scale, angle. Unlike the
  // corner-placed sprites, these are read for every specification, layers included.
  int32_t v[5];
  for (int32_t& k : v) {
    ReadComma(e);
    k = ReadInteger(e);
  }
  // Here a missing opacity means 255, fully opaque, and is written to the surface in any case.
  const int32_t opacity = Optional(e) ? ReadInteger(e) : 255;
  Sprite2Slot& s = Sprite2(e, n);
  if (s.visible) MarkSprite2(e, n);
  s.x = v[0];
  s.y = v[1];
  s.scaleX = v[2];
  s.scaleY = v[3];
  s.angle = v[4];
  s.name = spec;
  GuardPicture(e, spec, [&] { LoadImage(e, s.surface, spec); });
  s.surface.opacity = opacity;
  s.additive = additive ? 1 : 0;
  s.visible = show ? 1 : 0;
  if (show) MarkSprite2(e, n);
}

// Shared by both tables, with the matching mark function passed in. The area is marked before the
// surface is reset, since its size is gone afterwards. An unnamed slot is skipped altogether. With
// `all` the position goes to -1000 as well; a single clear keeps it, so a layer loaded later into
// the slot still finds the old coordinates.
template <typename Slot>
void ClearOne(EngineState& e, Slot& s, int32_t n, void (*mark)(EngineState&, int32_t), bool all) {
  if (s.name.empty()) return;
  if (s.visible) mark(e, n);
  s.name.clear();
  ResetSurface(s.surface);
  if (all) s.x = s.y = -1000;
}

// ---- text sprites ----

// The message window's font fields, put back when a text sprite is done.
class SavedWindowFont {
 public:
  // Copies the fields by value, and the destructor puts them back on every way out of the scope. A
  // command that overwrites a further window field must have it added to F, Fields and the
  // destructor, or the sprite's value stays in the message window.
  explicit SavedWindowFont(MessageWindow& w) : w_(w), saved_(Fields(w)) {}
  ~SavedWindowFont() {
    w_.fontWidth = saved_.fontWidth;
    w_.fontHeight = saved_.fontHeight;
    w_.pitchX = saved_.pitchX;
    w_.pitchY = saved_.pitchY;
    w_.bold = saved_.bold;
    w_.shadow = saved_.shadow;
    w_.charsPerLine = saved_.charsPerLine;
    w_.lineCount = saved_.lineCount;
    w_.fontName = saved_.fontName;
  }
  SavedWindowFont(const SavedWindowFont&) = delete;
  SavedWindowFont& operator=(const SavedWindowFont&) = delete;

 private:
  struct F {
    int32_t fontWidth, fontHeight, pitchX, pitchY, bold, shadow, charsPerLine, lineCount;
    std::string fontName;
  };
  // F is filled by position, so this order must match the order of its members; the eight integers
  // would swap without any diagnostic.
  static F Fields(const MessageWindow& w) {
    return F{w.fontWidth, w.fontHeight, w.pitchX, w.pitchY, w.bold, w.shadow, w.charsPerLine, w.lineCount,
             w.fontName};
  }
  MessageWindow& w_;
  F saved_;
};

// ", #rrggbb" groups after the fixed arguments; none is white.
std::vector<uint32_t> ReadColours(EngineState& e) {
  std::vector<uint32_t> colours;
  while (Optional(e)) {
    ScriptImage& s = e.script;
    uint32_t c = 0;
    if (SkipBlanks(e) == '#') {
      // ReadColour gets the text behind the "#". The position then moves over seven characters,
      // the "#" and its six digits.
      c = ReadColour(e, s.text.c_str() + s.pos + 1);
      s.pos += 7;
      SkipBlanks(e);
    } else {
      std::string text;
      ReadString(e, text);
      // Anything but "#" and six hex digits is the colour error.
      c = ReadColour(e, !text.empty() && text[0] == '#' ? text.c_str() + 1 : "");
    }
    // Surplus colours are still read, so the position ends behind the whole command; they are just
    // not kept.
    if (colours.size() < kMaxTextSpriteColours) colours.push_back(c);
  }
  // The list is never empty, which MakeTextSprite needs: it divides by the number of colours.
  if (colours.empty()) colours.push_back(0xFFFFFF);
  return colours;
}

struct TextSpriteArgs {
  int32_t n = 0, x = 0, y = 0;
  std::string text;
  std::vector<uint32_t> colours;
};

// Reads the part shared by the text sprite commands: number, text, x, y. Colours are left to the
// caller, because some commands have more numbers in front of them.
void ReadTextHead(EngineState& e, TextSpriteArgs& a) {
  HideStep(e);
  a.n = ReadSpriteNumber(e);
  ReadComma(e);
  ReadString(e, a.text);
  ReadComma(e);
  a.x = ReadInteger(e);
  ReadComma(e);
  a.y = ReadInteger(e);
}

// Renders with the window's font fields as they stand (the caller has put
// the sprite's values in them).
void MakeTextSprite(EngineState& e, const TextSpriteArgs& a, bool show) {
  SpriteSlot& s = Sprite(e, a.n);
  const MessageWindow& w = e.window;
  // Marks the old place before the position changes, as in LoadSprite.
  if (s.visible) MarkSprite(e, a.n);
  s.x = a.x;
  s.y = a.y;
  s.name = "bklg";

  const int64_t W = w.fontWidth, H = w.fontHeight, advX = w.pitchX, advY = w.pitchY;
  // When the advance is smaller than the glyph, the last glyph sticks out and the difference is
  // added. Ten characters of width 20 need 10 * 22 = 220 at advance 22, and 10 * 18 + 2 = 182 at
  // advance 18.
  int64_t width = int64_t{w.charsPerLine} * advX + (advX < W ? W - advX : 0);
  int64_t height = int64_t{w.lineCount} * advY + (advY < H ? H - advY : 0);
  if (w.shadow) {
    // A set shadow offset widens the picture by its size in both directions, whatever its sign;
    // without one the shadow takes one more column.
    if (w.shadowOffsetSet) {
      width += std::abs(int64_t{w.shadowDX});
      height += std::abs(int64_t{w.shadowDY});
    } else {
      width += 1;
    }
  }
  width += 2;
  height += 2;
  const int64_t cells = static_cast<int64_t>(a.colours.size());
  // Each colour needs two cells side by side, picture and mask, so the width limit is shared among
  // 2 * cells. The height follows from the width already limited, hence this order: 4 colours at
  // width 512 make rows of 4096 pixels, and 2^24 / 4096 allows 4096 rows at most.
  width = std::clamp<int64_t>(width, 1, kMaxSurfaceSide / (2 * cells));
  height = std::clamp<int64_t>(height, 1, std::min<int64_t>(kMaxSurfaceSide,
                                                            kMaxTextSpritePixels / (2 * cells * width)));
  const int32_t cw = static_cast<int32_t>(width), ch = static_cast<int32_t>(height);

  Surface mask, colour;
  Surface& out = s.surface;
  ResetSurface(out);
  GuardPicture(e, "", [&] {
    CreateSurface(mask, cw, ch, 24);
    CreateSurface(colour, cw, ch, 24);
    CreateSurface(out, static_cast<int32_t>(2 * width * cells), ch, 24);
  });
  // The mask depends on the text alone, so it is drawn once and copied behind every colour.
  RenderTextPicture(e, mask, a.text, 0, true);
  for (int64_t k = 0; k < cells; ++k) {
    RenderTextPicture(e, colour, a.text, a.colours[static_cast<size_t>(k)], false);
    // Colour k starts at 2 * k * width and its mask one cell further: at width 100, the second
    // colour lies at 200 and its mask at 300.
    CopyToSurface(out, static_cast<int32_t>(2 * k * width), 0, cw, ch, colour, 0, 0);
    CopyToSurface(out, static_cast<int32_t>((2 * k + 1) * width), 0, cw, ch, mask, 0, 0);
  }
  out.name = "bklg";
  out.mode = kAlpha;
  out.cellCount = static_cast<int32_t>(cells);
  out.currentCell = 0;
  // The cells are colours to choose from, not frames. A cell time of 16777215 ms, over four and a
  // half hours, holds the chosen one, and the cell command switches between them.
  out.cellTime = 0xFFFFFF;
  out.cellTimes.clear();
  out.animationKind = 3;
  out.opacity = 255;
  out.animationStart = e.host ? e.host->NowMs() : 0;
  // Marked even for a hidden sprite, and only now, because the mark needs the new surface size.
  MarkSprite(e, a.n);
  s.visible = show ? 1 : 0;
}

// Takes only the face from the sprite font. Size, advance, bold and shadow come from the command
// or the message window.
void UseSpriteFace(EngineState& e) {
  if (e.sprites.font.set) e.window.fontName = e.sprites.font.face;
}

void StrSprite(EngineState& e, bool show) {
  TextSpriteArgs a;
  ReadTextHead(e, a);
  // In order: characters per line, lines, font width, font height, horizontal and vertical
  // spacing, bold, shadow.
  int32_t v[8];
  for (int32_t& k : v) {
    ReadComma(e);
    k = ReadInteger(e);
  }
  a.colours = ReadColours(e);
  MessageWindow& w = e.window;
  // Must stand before the first assignment to w, since it saves what it finds. It lives until the
  // function ends, so the rendering still sees the sprite's values.
  SavedWindowFont saved(w);
  w.charsPerLine = v[0];
  w.lineCount = v[1];
  w.fontWidth = v[2];
  w.fontHeight = v[3];
  // The script gives the gap between characters, while the window stores the advance: width 24
  // with gap 2 is stored as 26.
  w.pitchX = Add(v[2], v[4]);
  w.pitchY = Add(v[3], v[5]);
  w.bold = v[6];
  w.shadow = v[7];
  UseSpriteFace(e);
  MakeTextSprite(e, a, show);
}

// Uses the message window's present size, spacing and line layout unchanged. The fields are saved
// all the same, because the sprite face may replace the font name.
void LogSprite(EngineState& e, bool show) {
  TextSpriteArgs a;
  ReadTextHead(e, a);
  a.colours = ReadColours(e);
  SavedWindowFont saved(e.window);
  UseSpriteFace(e);
  MakeTextSprite(e, a, show);
}

void LogSprite2(EngineState& e, bool show) {
  TextSpriteArgs a;
  ReadTextHead(e, a);
  // In order: font width, font height, horizontal and vertical spacing. Characters per line,
  // lines, bold and shadow stay those of the message window.
  int32_t v[4];
  for (int32_t& k : v) {
    ReadComma(e);
    k = ReadInteger(e);
  }
  a.colours = ReadColours(e);
  MessageWindow& w = e.window;
  SavedWindowFont saved(w);
  w.fontWidth = v[0];
  w.fontHeight = v[1];
  w.pitchX = Add(v[0], v[2]);
  w.pitchY = Add(v[1], v[3]);
  UseSpriteFace(e);
  MakeTextSprite(e, a, show);
}

// A bare word at the read position that is not a string alias: returns it
// (folded to lower case) and leaves the position behind it. Otherwise the
// position is kept and the result is empty.
std::string BareWord(EngineState& e) {
  const unsigned char c = SkipBlanks(e);
  if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_')) return std::string();
  const int32_t pos = e.script.pos;
  std::string word;
  ReadToken(e, word);
  // A string alias is a string argument, not a keyword, so the position goes back in front of it
  // and the caller's ReadString can read it.
  if (e.aliases.stringIndex.count(word) != 0) {
    e.script.pos = pos;
    return std::string();
  }
  return word;
}

void WaitOne(EngineState& e, int32_t ms) { WaitTime(e, ms, false); }

// Checked on every round of the wait loops, so that closing or a reset ends them even if the
// awaited cell never comes.
bool Stopped(EngineState& e) { return e.flags.closing || e.flags.resetRequested; }

// Looks the time up as StepCellAnimation does: one time for all cells, or the table with the cell
// number held inside it. An empty table gives 0, meaning no wait.
int32_t CellTimeOf(const Surface& s, int32_t cell) {
  if (s.cellTime != -1) return s.cellTime;
  if (s.cellTimes.empty()) return 0;
  return s.cellTimes[static_cast<size_t>(std::clamp<int64_t>(cell, 0, int64_t(s.cellTimes.size()) - 1))];
}

}  // namespace

void cmd_lsp(EngineState& e) { LoadSprite(e, true); }
void cmd_lsph(EngineState& e) { LoadSprite(e, false); }
void cmd_lsp2(EngineState& e) { LoadSprite2(e, true, false); }
void cmd_lsph2(EngineState& e) { LoadSprite2(e, false, false); }
void cmd_lsp2add(EngineState& e) { LoadSprite2(e, true, true); }
void cmd_lsph2add(EngineState& e) { LoadSprite2(e, false, true); }

void cmd_csp(EngineState& e) {
  HideStep(e);
  // Read without the range check, because -1 means every sprite. Any other number is checked by
  // Sprite below.
  const int32_t n = ReadInteger(e);
  if (n == -1) {
    for (int32_t i = 0; i < kSpriteCount; ++i) ClearOne(e, e.sprites.sprites[size_t(i)], i, MarkSprite, true);
    return;
  }
  ClearOne(e, Sprite(e, n), n, MarkSprite, false);
}

void cmd_csp2(EngineState& e) {
  HideStep(e);
  const int32_t n = ReadInteger(e);
  if (n == -1) {
    for (int32_t i = 0; i < kSprite2Count; ++i) ClearOne(e, e.sprites.sprites2[size_t(i)], i, MarkSprite2, true);
    return;
  }
  ClearOne(e, Sprite2(e, n), n, MarkSprite2, false);
}

void cmd_vsp(EngineState& e) {
  HideStep(e);
  const int32_t n = ReadSpriteNumber(e);
  ReadComma(e);
  // Brought to 0 or 1 so that it can be compared with the stored flag: 5 on a shown sprite changes
  // nothing and marks nothing.
  const int32_t v = ReadInteger(e) != 0 ? 1 : 0;
  SpriteSlot& s = Sprite(e, n);
  if (s.name.empty() || s.visible == v) return;
  s.visible = v;
  MarkSprite(e, n);
}

void cmd_vsp2(EngineState& e) {
  HideStep(e);
  const int32_t n = ReadSprite2Number(e);
  ReadComma(e);
  const int32_t v = ReadInteger(e) != 0 ? 1 : 0;
  Sprite2Slot& s = Sprite2(e, n);
  if (s.name.empty() || s.visible == v) return;
  s.visible = v;
  MarkSprite2(e, n);
}

namespace {

// msp and amsp: `relative` adds to the position and opacity.
void MoveSprite(EngineState& e, bool relative) {
  HideStep(e);
  const int32_t n = ReadSpriteNumber(e);
  ReadComma(e);
  const int32_t x = ReadInteger(e);
  ReadComma(e);
  const int32_t y = ReadInteger(e);
  const bool hasOpacity = Optional(e);
  const int32_t opacity = hasOpacity ? ReadInteger(e) : 0;
  SpriteSlot& s = Sprite(e, n);
  if (s.name.empty()) Undefined(e, "定義されていないスプライト%dを使おうとしました。", n);
  // A shown sprite is marked at its old place here and at its new place below; without the first
  // mark the old image would stay on the screen.
  if (s.visible) MarkSprite(e, n);
  s.x = relative ? Add(s.x, x) : x;
  s.y = relative ? Add(s.y, y) : y;
  if (hasOpacity) {
    Surface& f = s.surface;
    // An opacity of -1 counts as 255 when a relative change starts from it, so -1 changed by -55
    // gives 200, not 0.
    if (relative && f.opacity == -1) f.opacity = 255;
    f.opacity = ClampOpacity(relative ? int64_t{f.opacity} + opacity : opacity);
  }
  if (s.visible) MarkSprite(e, n);
}

void MoveSprite2(EngineState& e, bool relative) {
  HideStep(e);
  const int32_t n = ReadSprite2Number(e);
  // In order: x, y, horizontal scale, vertical scale, angle. The relative form adds to each of
  // them.
  int32_t v[5];
  for (int32_t& k : v) {
    ReadComma(e);
    k = ReadInteger(e);
  }
  const bool hasOpacity = Optional(e);
  const int32_t opacity = hasOpacity ? ReadInteger(e) : 0;
  Sprite2Slot& s = Sprite2(e, n);
  if (s.name.empty()) Undefined(e, "定義されていないスプライト２%dを使おうとしました。", n);
  if (s.visible) MarkSprite2(e, n);
  s.x = relative ? Add(s.x, v[0]) : v[0];
  s.y = relative ? Add(s.y, v[1]) : v[1];
  s.scaleX = relative ? Add(s.scaleX, v[2]) : v[2];
  s.scaleY = relative ? Add(s.scaleY, v[3]) : v[3];
  // Absolute angles are wrapped as well: 400 is stored as 40.
  s.angle = WrapAngleOnce(relative ? int64_t{s.angle} + v[4] : v[4]);
  if (hasOpacity) {
    Surface& f = s.surface;
    if (relative && f.opacity == -1) f.opacity = 255;
    f.opacity = ClampOpacity(relative ? int64_t{f.opacity} + opacity : opacity);
  }
  if (s.visible) MarkSprite2(e, n);
}

}  // namespace

void cmd_msp(EngineState& e) { MoveSprite(e, true); }
void cmd_amsp(EngineState& e) { MoveSprite(e, false); }
void cmd_msp2(EngineState& e) { MoveSprite2(e, true); }
void cmd_amsp2(EngineState& e) { MoveSprite2(e, false); }

void cmd_cell(EngineState& e) {
  const int32_t n = ReadSpriteNumber(e);
  ReadComma(e);
  SetSpriteCell(e, n, ReadInteger(e));
}

void cmd_getspsize(EngineState& e) {
  const int32_t n = ReadSpriteNumber(e);
  ReadComma(e);
  const int32_t vw = ReadNumTarget(e, "getspsizeの第ニ引数は数字変数です。");
  ReadComma(e);
  const int32_t vh = ReadNumTarget(e, "getspsizeの第三引数は数字変数です。");
  // -1 means that the cell count was not asked for. All targets are read before any variable is
  // written.
  const int32_t vc = Optional(e) ? ReadNumTarget(e, "getspsizeの第四引数は数字変数です。") : -1;
  const Surface& s = Sprite(e, n).surface;
  // The width of one cell, not of the whole picture, which can hold several cells and their masks.
  NumVar(e, vw) = CellWidth(s);
  NumVar(e, vh) = s.height;
  if (vc >= 0) NumVar(e, vc) = s.cellCount;
}

void cmd_getspmode(EngineState& e) {
  const int32_t v = ReadNumTarget(e, "getspmodeの第一引数は数字変数です。");
  ReadComma(e);
  NumVar(e, v) = Sprite(e, ReadSpriteNumber(e)).visible;
}

void cmd_spreload(EngineState& e) {
  const int32_t n = ReadInteger(e);
  // -1 means the background picture of the message window.
  Surface& s = n == -1 ? e.window.backImage : Sprite(e, n).surface;
  // Has to be a copy: the surface's own name is cleared before the load, and for -1 that name is
  // the one to load.
  const std::string name = n == -1 ? s.name : Sprite(e, n).name;
  if (name.empty()) return;
  // The loader keeps a surface whose name is unchanged; forget it first.
  s.name.clear();
  GuardPicture(e, name, [&] { LoadImage(e, s, name); });
  if (n == -1) {
    int32_t l, t, r, b;
    if (WindowArea(e, l, t, r, b)) MarkDirty(e, l, t, r + 1, b + 1);
  } else if (Sprite(e, n).visible) {
    MarkSprite(e, n);
  }
}

// An animation that cannot reach the awaited cell (no cells, kind 3, or a
// sprite that is not animating) returns at once instead of waiting forever.
void cmd_spwait(EngineState& e) {
  SpriteSlot& sp = Sprite(e, ReadSpriteNumber(e));
  Surface& s = sp.surface;
  const int32_t kind = s.animationKind;
  if (sp.name.empty() || !sp.visible || s.cellCount <= 1 || kind < 0 || kind > 2) return;
  const int32_t last = s.cellCount - 1;
  // Kinds 0 and 2 first run to cell 0, so a wait begun in mid-cycle does not end early. With 4
  // cells, kind 0 waits for cell 0 and then for cell 3. The cell moves on during WaitOne; the loop
  // only watches it.
  if (kind != 1)
    while (s.currentCell != 0 && !Stopped(e)) WaitOne(e, 1);
  const int32_t awaited = kind == 2 ? 0 : last;
  while (s.currentCell != awaited && !Stopped(e)) WaitOne(e, 1);
  if (Stopped(e)) return;
  const int32_t time = CellTimeOf(s, s.currentCell);
  if (kind == 1) {
    // Kind 1 stays on its last cell by itself, so the plain wait needs no hold.
    WaitOne(e, time);
    return;
  }
  // Held on the awaited cell for one cell time, then due at once.
  const int32_t saved = s.cellTime;
  // The per-cell table is consulted only when cellTime is -1, so this one value replaces the table
  // too and keeps the animation step from leaving the cell during the wait.
  s.cellTime = 99999;
  WaitOne(e, time);
  s.cellTime = saved;
  s.animationStart = 0;
}

void cmd_strsp(EngineState& e) { StrSprite(e, true); }
void cmd_strsph(EngineState& e) { StrSprite(e, false); }
void cmd_logsp(EngineState& e) { LogSprite(e, true); }
void cmd_logsph(EngineState& e) { LogSprite(e, false); }
void cmd_logsp2(EngineState& e) { LogSprite2(e, true); }
void cmd_logsph2(EngineState& e) { LogSprite2(e, false); }

// Key-coloured pixels of the first cell take a vertical gradient from the
// first colour (topmost key row) to the second (bottommost); the pixel one
// cell width to the right gets the mask value when the picture has it.
void cmd_sp_rgb_gradation(EngineState& e) {
  const int32_t n = ReadInteger(e);
  // 0 to 2 are the first colour, 3 to 5 the second, 6 to 8 the key colour, each as red, green,
  // blue; 9 is the mask value.
  int32_t v[10];
  for (int32_t& k : v) {
    ReadComma(e);
    k = ReadInteger(e);
  }
  Surface& s = n == -1 ? e.window.backImage : Sprite(e, n).surface;
  // The code below steps three bytes per pixel, so other depths and empty surfaces are left alone.
  if (!s.exists || s.bits != 24 || s.pixels.empty()) return;
  const int32_t cw = std::min(CellWidth(s), s.width);
  // Pixels are stored blue, green, red. Only the low byte of each key number counts, so 256
  // matches 0.
  const auto isKey = [&](const uint8_t* p) {
    return p[2] == (v[6] & 0xFF) && p[1] == (v[7] & 0xFF) && p[0] == (v[8] & 0xFF);
  };
  // A first pass finds the topmost and bottommost key rows, since the blend needs their distance
  // before the first pixel changes. One key pixel settles a row, hence the break.
  int32_t top = -1, bottom = -1;
  for (int32_t y = 0; y < s.height; ++y) {
    const uint8_t* row = s.Row(y);
    for (int32_t x = 0; x < cw; ++x) {
      if (!isKey(row + 3 * x)) continue;
      if (top < 0) top = y;
      bottom = y;
      break;
    }
  }
  if (top >= 0) {
    // A single key row takes the first colour.
    const int64_t J = bottom - top;
    // Integer blend by distance from the top key row. From 0 to 200 over rows 10 to 14, J is 4 and
    // row 11 gets (0 * 3 + 200 * 1) / 4 = 50. Row 14 gets exactly the second colour.
    const auto mix = [J](int64_t a, int64_t b, int64_t k) {
      return static_cast<uint8_t>(J == 0 ? a : (a * (J - k) + b * k) / J);
    };
    const uint8_t mask = static_cast<uint8_t>(v[9]);
    for (int32_t y = top; y <= bottom; ++y) {
      uint8_t* row = s.Row(y);
      const int64_t k = y - top;
      for (int32_t x = 0; x < cw; ++x) {
        uint8_t* p = row + 3 * x;
        // Tested before the pixel is overwritten. Each pixel is visited once, so a blended colour
        // that equals the key is not blended again.
        if (!isKey(p)) continue;
        p[2] = mix(v[0], v[3], k);
        p[1] = mix(v[1], v[4], k);
        p[0] = mix(v[2], v[5], k);
        // With a cell width of 100 in a picture 200 wide, the mask of column 5 is column 105. A
        // picture just one cell wide has no such column and gets no mask.
        if (int64_t{x} + CellWidth(s) < s.width) {
          uint8_t* m = row + 3 * (x + CellWidth(s));
          m[0] = m[1] = m[2] = mask;
        }
      }
    }
  }
  if (n == -1) {
    int32_t l, t, r, b;
    if (WindowArea(e, l, t, r, b)) MarkDirty(e, l, t, r + 1, b + 1);
  } else {
    MarkSprite(e, n);
  }
}

void cmd_spfont(EngineState& e) {
  SpriteFont& f = e.sprites.font;
  const std::string word = BareWord(e);
  if (!word.empty()) {
    if (word != "clear") ErrorReport(e, "エラー", "spfontの引数は、文字列もしくはclearです。");
    // "clear" returns to the unset font, after which text sprites use the message window's face
    // again.
    f = SpriteFont{};
    return;
  }
  std::string face;
  ReadString(e, face);
  const MessageWindow& w = e.window;
  // Built aside and assigned at the end, so the font in use stays whole until every argument has
  // been read.
  SpriteFont next;
  next.set = true;
  next.face = face;
  if (Optional(e)) {
    int32_t v[6];
    v[0] = ReadInteger(e);
    for (int i = 1; i < 6; ++i) {
      ReadComma(e);
      v[i] = ReadInteger(e);
    }
    next.width = v[0];
    next.height = v[1];
    // Stored as an advance, as in the message window: size plus the gap from the script.
    next.advanceX = Add(v[0], v[2]);
    next.advanceY = Add(v[1], v[3]);
    next.bold = v[4];
    next.shadow = v[5];
  } else {
    // Without numbers the window's present values are copied, so later changes to the window's
    // font do not reach the sprite font.
    next.width = w.fontWidth;
    next.height = w.fontHeight;
    next.advanceX = w.pitchX;
    next.advanceY = w.pitchY;
    next.bold = w.bold;
    next.shadow = w.shadow;
  }
  f = next;
}

// The host has no cursor interface yet: the file is checked and remembered,
// and the window keeps the system arrow.
void cmd_mousecursor(EngineState& e) {
  const std::string word = BareWord(e);
  if (!word.empty()) {
    if (word != "off") ErrorReport(e, "エラー", "mousecursorのパラメータは、offかファイル名です。");
    e.sprites.cursorFile.clear();
    return;
  }
  std::string name;
  ReadString(e, name);
  // A file on disk is preferred. Otherwise the archive is tried, and the extracted copy only
  // proves that the file is there, so it is deleted again.
  if (!fs::Exists(name)) {
    std::string temp;
    if (!ExtractToTemp(e, name, &temp)) ErrorReport(e, "エラー", "カーソルファイルが見つかりません。");
    std::error_code ec;
    // The error_code form does not throw on a failed deletion, and the result is ignored: a
    // leftover temporary file does not stop the game.
    std::filesystem::remove(std::filesystem::u8path(temp), ec);
  }
  e.sprites.cursorFile = name;
}

namespace {
const CommandEntry kRows[] = {
    {"lsp", cmd_lsp},
    {"lsph", cmd_lsph},
    {"lsp2", cmd_lsp2},
    {"lsph2", cmd_lsph2},
    {"lsp2add", cmd_lsp2add},
    {"lsph2add", cmd_lsph2add},
    {"csp", cmd_csp},
    {"csp2", cmd_csp2},
    {"vsp", cmd_vsp},
    {"vsp2", cmd_vsp2},
    {"msp", cmd_msp},
    {"amsp", cmd_amsp},
    {"msp2", cmd_msp2},
    {"amsp2", cmd_amsp2},
    {"cell", cmd_cell},
    {"getspsize", cmd_getspsize},
    {"getspmode", cmd_getspmode},
    {"spreload", cmd_spreload},
    {"spwait", cmd_spwait},
    {"strsp", cmd_strsp},
    {"strsph", cmd_strsph},
    {"logsp", cmd_logsp},
    {"logsph", cmd_logsph},
    {"logsp2", cmd_logsp2},
    {"logsph2", cmd_logsph2},
    {"sp_rgb_gradation", cmd_sp_rgb_gradation},
    {"spfont", cmd_spfont},
    {"mousecursor", cmd_mousecursor},
};
}  // namespace

// The explicit extern is needed because a const object at namespace scope is otherwise local to
// its source file, and the table could not be linked from elsewhere.
extern const CommandTable kSpriteCommandTable = MakeTable("gfx/sprite_commands.cpp", kRows);

}  // namespace zumret
