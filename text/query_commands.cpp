// Input queries: positions of the text cursor, the mouse and the screen, log
// pages, and the switches that make the button wait report keys.
#include <cstdint>

#include "core/commands.h"
#include "core/engine_state.h"
#include "core/window.h"
#include "gfx/button.h"
#include "lang/readers.h"
#include "lang/targets.h"
#include "text/log.h"
#include "text/window.h"

namespace zumret {

namespace {

// A "%v" target whose variable number is an integer expression ("%i+1").
int32_t ReadQueryTarget(EngineState& e, const char* message) {
  return ReadTarget(e, kTargetNum, "構文エラー", message, true).number;
}

// Two numeric targets, each with its own message.
void ReadTwoTargets(EngineState& e, const char* first, const char* second, int32_t& a, int32_t& b) {
  a = ReadQueryTarget(e, first);
  ReadComma(e);
  b = ReadQueryTarget(e, second);
}

int32_t Clamp32(int64_t v) {
  return static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
}

// The top-left pixel of the cell at (column, line) of the page, in the
// page's writing direction.
void CellPosition(const MessageWindow& w, int32_t column, int32_t line, int32_t& x, int32_t& y) {
  if (!w.vertical) {
    x = Clamp32(int64_t{w.textX} + int64_t{w.pitchX} * column);
    y = Clamp32(int64_t{w.textY} + int64_t{w.pitchY} * line);
  } else {
    x = Clamp32(int64_t{w.textX} + int64_t{w.pitchX} * (int64_t{w.charsPerLine} - line - 1));
    y = Clamp32(int64_t{w.textY} + int64_t{w.pitchY} * column);
  }
}

void StorePair(EngineState& e, int32_t a, int32_t b, int32_t va, int32_t vb) {
  NumVar(e, a) = va;
  NumVar(e, b) = vb;
}

void SetKeyReturn(EngineState& e, uint32_t bit) { e.buttons.keyReturns |= bit; }

}  // namespace

void cmd_getcursorpos(EngineState& e) {
  const char* kMessage = "getcurposの第１，２引数は数字変数です。";
  int32_t a, b;
  ReadTwoTargets(e, kMessage, kMessage, a, b);
  int32_t x, y;
  CellPosition(e.window, e.window.column, e.window.line, x, y);
  StorePair(e, a, b, x, y);
}

// The cell of the last drawn character. The text engine keeps no record of
// it, so it is taken as the cell before the next one on the same line (the
// first cell of the line when nothing precedes it there).
void cmd_getcursorpos2(EngineState& e) {
  const char* kMessage = "getcurpos2の第１，２引数は数字変数です。";
  int32_t a, b;
  ReadTwoTargets(e, kMessage, kMessage, a, b);
  const MessageWindow& w = e.window;
  int32_t x, y;
  CellPosition(w, w.drawnColumn, w.drawnLine, x, y);
  StorePair(e, a, b, x, y);
}

void cmd_getnextline(EngineState& e) {
  const char* kMessage = "getnextlineの第１，２引数は数字変数です。";
  int32_t a, b;
  ReadTwoTargets(e, kMessage, kMessage, a, b);
  const MessageWindow& w = e.window;
  StorePair(e, a, b, w.textX, Clamp32(int64_t{w.textY} + int64_t{w.pitchY} * (int64_t{w.line} + 1)));
}

// Screen coordinates of the pointer; outside the window they run negative
// or past the screen size.
void cmd_getmousepos(EngineState& e) {
  int32_t a, b;
  ReadTwoTargets(e, "getmouseposの第一引数は数字変数です。", "getmouseposの第ニ引数は数字変数です。", a, b);
  int x = 0, y = 0;
  e.host->PointerPos(&x, &y);
  StorePair(e, a, b, x, y);
}

void cmd_getwindowsize(EngineState& e) {
  int32_t a, b;
  ReadTwoTargets(e, "getwindowsizeの第一引数は数字変数です。", "getwindowsizeの第ニ引数は数字変数です。", a,
                 b);
  StorePair(e, a, b, e.screen.width, e.screen.height);
}

// Page 0 is the current page and always exists; a negative page never does.
void cmd_checkpage(EngineState& e) {
  const int32_t v = ReadQueryTarget(e, "checkpageの第一引数は数字変数です。");
  ReadComma(e);
  const int32_t page = ReadInteger(e);
  NumVar(e, v) = page >= 0 && page <= LogPageCount(e) ? 1 : 0;
}

void cmd_movemousecursor(EngineState& e) {
  const int32_t x = ReadInteger(e);
  ReadComma(e);
  const int32_t y = ReadInteger(e);
  e.host->SetPointerPos(x, y);
}

// The host cannot minimise the window; what remains is giving the display
// back, which here means leaving full screen.
void cmd_minimizewindow(EngineState& e) {
  if (e.app.fullScreen) LeaveFullScreen(e);
  e.host->MinimizeWindow();
}

void cmd_getpageup(EngineState& e) { SetKeyReturn(e, kKeyRetPageUp); }
void cmd_getpage(EngineState& e) { SetKeyReturn(e, kKeyRetPage); }
void cmd_getinsert(EngineState& e) { SetKeyReturn(e, kKeyRetInsert); }
void cmd_getzxc(EngineState& e) { SetKeyReturn(e, kKeyRetZxc); }
void cmd_getcursor(EngineState& e) { SetKeyReturn(e, kKeyRetCursor); }

// F10 is kept from the window's menu handling from now on.
void cmd_getfunction(EngineState& e) {
  SetKeyReturn(e, kKeyRetFunction);
  e.input.functionKeysOwned = 1;
}

void cmd_gettab(EngineState& e) { SetKeyReturn(e, kKeyRetTab); }

// Enter stops counting as a click from now on.
void cmd_getenter(EngineState& e) {
  SetKeyReturn(e, kKeyRetEnter);
  e.input.enterIsKey = 1;
}

void cmd_getskipoff(EngineState& e) { SetKeyReturn(e, kKeyRetSkipOff); }
void cmd_spclclk(EngineState& e) { SetKeyReturn(e, kKeyRetSpecialClick); }

namespace {
const CommandEntry rows[] = {
    {"getcursorpos", cmd_getcursorpos},
    {"getcursorpos2", cmd_getcursorpos2},
    {"getnextline", cmd_getnextline},
    {"getmousepos", cmd_getmousepos},
    {"getwindowsize", cmd_getwindowsize},
    {"checkpage", cmd_checkpage},
    {"movemousecursor", cmd_movemousecursor},
    {"minimizewindow", cmd_minimizewindow},
    {"getpageup", cmd_getpageup},
    {"getpage", cmd_getpage},
    {"getinsert", cmd_getinsert},
    {"getzxc", cmd_getzxc},
    {"getcursor", cmd_getcursor},
    {"getfunction", cmd_getfunction},
    {"gettab", cmd_gettab},
    {"getenter", cmd_getenter},
    {"getskipoff", cmd_getskipoff},
    {"spclclk", cmd_spclclk},
};
}  // namespace

extern const CommandTable kQueryCommandTable = MakeTable("text/query_commands.cpp", rows);

}  // namespace zumret
