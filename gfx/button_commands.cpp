// Button and button-wait commands.
#include <algorithm>
#include <cctype>
#include <string>

#include "core/commands.h"
#include "core/engine_state.h"
#include "core/error.h"
#include "gfx/button.h"
#include "gfx/image.h"
#include "gfx/sprite.h"
#include "lang/readers.h"
#include "lang/targets.h"
#include "lang/vars.h"
#include "text/display.h"

namespace zumret {

namespace {

// The sum is formed in 64 bits and pinned to the int32 range, so an edge far off the screen
// saturates instead of wrapping to the other side. For instance 2147483647 + 9 stays 2147483647.
int64_t Add(int64_t a, int64_t b) { return std::clamp<int64_t>(a + b, INT32_MIN, INT32_MAX); }

// The bare word "clear" (not a string) at the read position.
bool TakeClearWord(EngineState& e) {
  // On a false return only blanks have been consumed, so the caller can still read a string
  // expression from the same place.
  SkipBlanks(e);
  const ScriptImage& s = e.script;
  static const char kWord[] = "clear";
  // Letter case is ignored, and the loop stops at the first byte that differs.
  for (int i = 0; i < 5; ++i)
    if (std::tolower(s.At(s.pos + i)) != kWord[i]) return false;
  // The word must end here: "clear2" or "clear_x" is a longer identifier and is left unread for
  // ReadString.
  const unsigned char after = s.At(s.pos + 5);
  if (std::isalnum(after) || after == '_') return false;
  e.script.pos += 5;
  SkipBlanks(e);
  return true;
}

// Gives null for a number outside the table and for a slot without a name. Callers drop the button
// silently in both cases.
SpriteSlot* NamedSprite(EngineState& e, int32_t n) {
  if (n < 0 || n >= kSpriteCount) return nullptr;
  SpriteSlot& s = e.sprites.sprites[static_cast<size_t>(n)];
  return s.name.empty() ? nullptr : &s;
}

// Takes position and size from the sprite as it is now, so later moves of the sprite do not reach
// the entry. Right and bottom stay 0 here; AddButton or the replacing caller has to fill them.
ButtonSlot SpriteButton(const SpriteSlot& s, int32_t n, int32_t value, bool extended) {
  ButtonSlot b;
  b.value = value;
  b.left = s.x;
  b.top = s.y;
  // The width of one cell, since a picture with several cells shows one at a time.
  b.width = CellWidth(s.surface);
  b.height = s.surface.height;
  b.sourceX = 0;
  // Both forms are negative even for sprite 0, which keeps them apart from the 0 of a choice
  // button. Sprite 5 is stored as -6, or as -1005 when extended.
  b.sourceY = extended ? -1000 - n : ~n;
  return b;
}

// spbtn and its relatives: sprite and value, added when `ok` accepts the sprite.
void AddSpriteButton(EngineState& e, bool replace, bool (*ok)(const SpriteSlot&)) {
  // Both arguments are read before the sprite is checked, so a refused sprite still leaves the
  // read position behind the whole command.
  const int32_t n = ReadInteger(e);
  ReadComma(e);
  const int32_t value = ReadInteger(e);
  SpriteSlot* s = NamedSprite(e, n);
  if (!s || (ok && !ok(*s))) return;
  const ButtonSlot b = SpriteButton(*s, n, value, false);
  ButtonState& bs = e.buttons;
  // Replacing keeps the entry's index and touches only the first one with this value. When none
  // matches, the button is appended as usual.
  if (replace) {
    for (int32_t i = 0; i < bs.count; ++i) {
      ButtonSlot& old = bs.slots[static_cast<size_t>(i)];
      if (old.value != value) continue;
      old = b;
      // This path bypasses AddButton, so the inclusive edges must be worked out here: left 100 and
      // width 50 give right 149.
      old.right = static_cast<int32_t>(Add(b.left, int64_t{b.width} - 1));
      old.bottom = static_cast<int32_t>(Add(b.top, int64_t{b.height} - 1));
      return;
    }
  }
  AddButton(e, b);
}

// minCells is the least number of cells the sprite needs: 0 lets every named sprite through, 2
// asks for a second cell. The arguments are read in full before that test.
void AddExtButton(EngineState& e, int32_t minCells) {
  const int32_t n = ReadInteger(e);
  ReadComma(e);
  const int32_t value = ReadInteger(e);
  ReadComma(e);
  std::string ext;
  ReadString(e, ext);
  SpriteSlot* s = NamedSprite(e, n);
  if (!s || s->surface.cellCount < minCells) return;
  ButtonSlot b = SpriteButton(*s, n, value, true);
  b.ext = ext;
  AddButton(e, b);
}

void StoreWaitResult(EngineState& e, int32_t var, ButtonWaitMode mode) {
  // The wait runs to its end before NumVar is asked for the variable, so no reference into the
  // variables is held while it runs.
  const int32_t r = ButtonWait(e, mode);
  NumVar(e, var) = r;
}

// Needs '#' and six hex digits; characters after the seventh are ignored. `out` is written only on
// success, so a caller's preset value survives a bad string.
bool HexColour(const std::string& s, uint32_t& out) {
  if (s.size() < 7 || s[0] != '#') return false;
  uint32_t v = 0;
  for (int i = 1; i < 7; ++i) {
    const int c = static_cast<unsigned char>(s[static_cast<size_t>(i)]);
    if (!std::isxdigit(c)) return false;
    // Each digit shifts the earlier ones up by four bits. 'f' counts as 102 - 97 + 10 = 15, and
    // "#FF8000" ends as 0xFF8000, red in the high byte.
    v = v * 16 + static_cast<uint32_t>(std::isdigit(c) ? c - '0' : std::tolower(c) - 'a' + 10);
  }
  out = v;
  return true;
}

bool OkAlways(const SpriteSlot&) { return true; }
bool OkCells(const SpriteSlot& s) { return s.surface.cellCount > 1; }

}  // namespace

void cmd_btndef(EngineState& e) {
  ButtonState& bs = e.buttons;
  // The bare word makes no call to release the button picture, whereas an empty string further
  // down does. Table and wait settings are reset either way.
  if (TakeClearWord(e)) {
    ClearButtonTable(e);
    ResetWaitSettings(e);
    return;
  }
  std::string spec;
  ReadString(e, spec);
  ClearButtonTable(e);
  ResetWaitSettings(e);
  if (spec.empty())
    ReleaseSurface(bs.picture);
  else
    LoadImage(e, bs.picture, spec);
}

void cmd_btn(EngineState& e) {
  ButtonSlot b;
  b.value = ReadInteger(e);
  ReadComma(e);
  b.left = ReadInteger(e);
  ReadComma(e);
  b.top = ReadInteger(e);
  ReadComma(e);
  b.width = ReadInteger(e);
  ReadComma(e);
  b.height = ReadInteger(e);
  ReadComma(e);
  b.sourceX = ReadInteger(e);
  ReadComma(e);
  b.sourceY = ReadInteger(e);
  AddButton(e, b);
}

void cmd_spbtn(EngineState& e) { AddSpriteButton(e, false, OkAlways); }
void cmd_spbtn2(EngineState& e) { AddSpriteButton(e, true, OkAlways); }
void cmd_cellcheckspbtn(EngineState& e) { AddSpriteButton(e, false, OkCells); }
void cmd_existspbtn(EngineState& e) { AddSpriteButton(e, false, OkAlways); }
void cmd_exbtn(EngineState& e) { AddExtButton(e, 0); }
void cmd_cellcheckexbtn(EngineState& e) { AddExtButton(e, 2); }

void cmd_exbtn_d(EngineState& e) { ReadString(e, e.buttons.defaultExt); }

void cmd_textexbtn(EngineState& e) {
  const int32_t n = ReadInteger(e);
  ReadComma(e);
  std::string ext;
  ReadString(e, ext);
  // Several links may carry the same number and all of them get the string. With no match nothing
  // changes.
  for (TextLink& l : e.text.links)
    if (l.number == n) l.value = ext;
}

void cmd_cselbtn(EngineState& e) {
  const int32_t choice = ReadInteger(e);
  ReadComma(e);
  ButtonSlot b;
  b.value = ReadInteger(e);
  ReadComma(e);
  b.left = ReadInteger(e);
  ReadComma(e);
  b.top = ReadInteger(e);
  const ButtonHooks& h = CurrentButtonHooks();
  // A missing hook and a negative length both count as 0, which gives a button without extent
  // along the text direction.
  const int64_t length = h.choiceLength ? std::max(h.choiceLength(e, choice), 0) : 0;
  const MessageWindow& w = e.window;
  // The length is in bytes, and two bytes take one full character pitch: 10 bytes at a pitch of 24
  // give 10 * 24 / 2 = 120. The product is 64-bit, so a large length is clamped rather than
  // overflowing.
  if (w.vertical) {
    b.width = w.pitchX;
    b.height = static_cast<int32_t>(std::clamp<int64_t>(length * w.pitchY / 2, INT32_MIN, INT32_MAX));
  } else {
    b.width = static_cast<int32_t>(std::clamp<int64_t>(length * w.pitchX / 2, INT32_MIN, INT32_MAX));
    b.height = w.pitchY;
  }
  // The complement makes choice 0 negative as well (-1); choice 3 becomes -4.
  b.sourceX = ~choice;
  b.sourceY = 0;
  AddButton(e, b);
}

void cmd_delbtn(EngineState& e) {
  const int32_t value = ReadInteger(e);
  ButtonState& bs = e.buttons;
  // Each entry with this value is changed, not just the first. Entries stay in the table with
  // their right edge as it was, so count and the indexes of the others do not move.
  for (int32_t i = 0; i < bs.count; ++i)
    if (bs.slots[static_cast<size_t>(i)].value == value) bs.slots[static_cast<size_t>(i)].left = 999;
}

// Drops the newest n entries. Zero or a negative n drops nothing, and an n beyond the count
// empties the table: with 5 entries, 2 keeps 3 and 8 keeps 0.
void cmd_btncancel(EngineState& e) {
  const int32_t n = ReadInteger(e);
  ButtonState& bs = e.buttons;
  const int32_t keep = n <= 0 ? bs.count : std::max(bs.count - n, 0);
  // Dropped slots go back to defaults, which also frees their extended strings.
  for (int32_t i = keep; i < bs.count; ++i) bs.slots[static_cast<size_t>(i)] = ButtonSlot{};
  bs.count = keep;
}

void cmd_btnwait(EngineState& e) {
  const int32_t var = ReadNumTarget(e, "btnwaitの第一引数は数字変数です。");
  const int32_t r = ButtonWait(e, ButtonWaitMode::Plain);
  NumVar(e, var) = r;
  // A result of 1 or more uses up the buttons and their picture. With 0 or a negative result both
  // stay, so the script can wait again on the same table; btnwait2 keeps them whatever the result.
  if (r >= 1) {
    ClearButtonTable(e);
    ReleaseSurface(e.buttons.picture);
  }
}

void cmd_btnwait2(EngineState& e) {
  StoreWaitResult(e, ReadNumTarget(e, "btnwaitの第一引数は数字変数です。"), ButtonWaitMode::Plain);
}
void cmd_textbtnwait(EngineState& e) {
  StoreWaitResult(e, ReadNumTarget(e, "textbtnwaitの第一引数は数字変数です。"), ButtonWaitMode::TextButtons);
}
void cmd_selectbtnwait(EngineState& e) {
  StoreWaitResult(e, ReadNumTarget(e, "textbtnwaitの第一引数は数字変数です。"), ButtonWaitMode::Select);
}

void cmd_tbtnwait(EngineState& e) {
  const int32_t var = ReadNumTarget(e, "tbtnwaitの第一引数は数字変数です。");
  NumVar(e, var) = 0;
  ForgetLinks(e);
}

void cmd_btntime(EngineState& e) {
  e.buttons.timer = ReadInteger(e);
  // btndef leaves timerVoice alone, so without this line an earlier btntime2 would still affect
  // the new time.
  e.buttons.timerVoice = false;
}
void cmd_btntimer(EngineState& e) { cmd_btntime(e); }
void cmd_btntime2(EngineState& e) {
  e.buttons.timer = ReadInteger(e);
  e.buttons.timerVoice = true;
}

void cmd_getbtntimer(EngineState& e) {
  const int32_t var = ReadNumTarget(e, "getbtntimerの第一引数は数字変数です。");
  // The elapsed time is unsigned; the cap keeps a huge value from reaching the script as a
  // negative number.
  NumVar(e, var) = static_cast<int32_t>(std::min<uint32_t>(e.buttons.lastElapsed, INT32_MAX));
}

void cmd_btnarea(EngineState& e) { e.buttons.area = ReadInteger(e); }
void cmd_btndown(EngineState& e) { e.buttons.pressMode = ReadInteger(e); }
// Shares pressMode with btndown, so whichever of the two ran last wins.
void cmd_btn0down(EngineState& e) { e.buttons.pressMode = -9999; }

void cmd_escoutcursor(EngineState& e) {
  ButtonState& bs = e.buttons;
  bs.escX = ReadInteger(e);
  ReadComma(e);
  bs.escY = ReadInteger(e);
  bs.escCursor = true;
}

void cmd_maskbtn(EngineState& e) { e.buttons.mask = ReadInteger(e); }
void cmd_transbtn(EngineState& e) { e.buttons.transparent = true; }

void cmd_getmouseover(EngineState& e) {
  ButtonState& bs = e.buttons;
  bs.overLow = ReadInteger(e);
  ReadComma(e);
  bs.overHigh = ReadInteger(e);
}

void cmd_btnnowindowerase(EngineState& e) { e.buttons.noWindowErase = true; }

void cmd_isdown(EngineState& e) {
  const int32_t var = ReadNumTarget(e, "isdownの引数は数字変数です。");
  // Focus is tested first: a button held down while another window has the focus reads as 0.
  NumVar(e, var) = e.host->HasFocus() && e.host->KeyHeld(kVkLButton) ? 1 : 0;
}

// A colour of linkcolor: "#rrggbb" written in the script, or a string
// expression holding one; anything else is `error`.
uint32_t ReadLinkColour(EngineState& e, const char* error) {
  ScriptImage& s = e.script;
  std::string text;
  if (SkipBlanks(e) == '#') {
    // Takes at most seven bytes and stops at the end of the script. A text cut short there is then
    // refused by HexColour.
    for (int32_t i = 0; i < 7 && s.pos + i < s.length; ++i) text.push_back(static_cast<char>(s.At(s.pos + i)));
    // Moves on by what was really taken, which can be fewer than seven bytes.
    s.pos += static_cast<int32_t>(text.size());
    SkipBlanks(e);
  } else {
    ReadString(e, text);
  }
  uint32_t colour = 0;
  if (!HexColour(text, colour)) ErrorReport(e, "エラー", error);
  return colour;
}

void cmd_linkcolor(EngineState& e) {
  const uint32_t n = ReadLinkColour(e, "linkcolor命令の第一引数はリンク部分の#カラー指定です。");
  ReadComma(e);
  const uint32_t a = ReadLinkColour(e, "linkcolor命令の第ニ引数はアクティブ時の#カラー指定です。");
  // Both colours are read before either is stored. The normal one lives in the text state, the
  // active one in the button state.
  e.text.linkColour = n;
  e.buttons.activeLinkColour = a;
}

void cmd_textbtnstart(EngineState& e) {
  e.text.linkBase = ReadInteger(e);
  e.text.nextLink = e.text.linkBase;
}

void cmd_textbtnoff(EngineState& e) { e.buttons.textButtons = false; }

void cmd_erasetextbtn(EngineState& e) { EraseTextButtons(e); }

void cmd_gettextbtnstr(EngineState& e) {
  const int32_t var = ReadStrTarget(e, "gettextbtnstrの第１引数は文字変数です。");
  ReadComma(e);
  const int32_t n = ReadInteger(e);
  std::string text;
  // The first link with this number supplies the text, unlike textexbtn, which changes all of
  // them. Without a match the variable receives an empty string.
  for (const TextLink& l : e.text.links)
    if (l.number == n) {
      text = l.text;
      break;
    }
  StrVar(e, var) = text;
}

void cmd_spstr(EngineState& e) {
  std::string s;
  ReadString(e, s);
  // The string has to be applied first, because ShowMarkedNow shows only what the sprite changes
  // have marked.
  ApplyExtString(e, s);
  ShowMarkedNow(e);
}

namespace {
// A new command needs its row here as well as its function; MakeTable sees nothing but these rows.
const CommandEntry rows[] = {
    {"btndef", cmd_btndef},
    {"btn", cmd_btn},
    {"spbtn", cmd_spbtn},
    {"spbtn2", cmd_spbtn2},
    {"cellcheckspbtn", cmd_cellcheckspbtn},
    {"existspbtn", cmd_existspbtn},
    {"exbtn", cmd_exbtn},
    {"cellcheckexbtn", cmd_cellcheckexbtn},
    {"exbtn_d", cmd_exbtn_d},
    {"textexbtn", cmd_textexbtn},
    {"cselbtn", cmd_cselbtn},
    {"delbtn", cmd_delbtn},
    {"btncancel", cmd_btncancel},
    {"btnwait", cmd_btnwait},
    {"btnwait2", cmd_btnwait2},
    {"textbtnwait", cmd_textbtnwait},
    {"selectbtnwait", cmd_selectbtnwait},
    {"tbtnwait", cmd_tbtnwait},
    {"btntime", cmd_btntime},
    {"btntimer", cmd_btntimer},
    {"btntime2", cmd_btntime2},
    {"getbtntimer", cmd_getbtntimer},
    {"btnarea", cmd_btnarea},
    {"btndown", cmd_btndown},
    {"btn0down", cmd_btn0down},
    {"escoutcursor", cmd_escoutcursor},
    {"maskbtn", cmd_maskbtn},
    {"transbtn", cmd_transbtn},
    {"getmouseover", cmd_getmouseover},
    {"btnnowindowerase", cmd_btnnowindowerase},
    {"isdown", cmd_isdown},
    {"linkcolor", cmd_linkcolor},
    {"textbtnstart", cmd_textbtnstart},
    {"textbtnoff", cmd_textbtnoff},
    {"erasetextbtn", cmd_erasetextbtn},
    {"gettextbtnstr", cmd_gettextbtnstr},
    {"spstr", cmd_spstr},
};
}  // namespace

// A const at namespace scope is private to its file by default; extern lets other files refer to
// the table.
extern const CommandTable kButtonCommandTable = MakeTable("gfx/button_commands.cpp", rows);

}  // namespace zumret
