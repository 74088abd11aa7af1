// The wait commands: click waits and timed waits, the cursors and wait
// voices, skip, auto mode and autoclick, the queries, and the click and
// timer traps that the executor polls between statements.
#include <string>

#include "core/commands.h"
#include "core/engine_state.h"
#include "core/error.h"
#include "core/executor.h"
#include "core/script.h"
#include "core/window.h"
#include "gfx/animation.h"
#include "gfx/image.h"
#include "lang/readers.h"
#include "lang/targets.h"
#include "lang/vars.h"
#include "text/layout.h"
#include "text/wait.h"
#include "ui/menu.h"

namespace zumret {

namespace {

constexpr char kTrapError[] = "trap命令のパラメータは、offもしくは*ラベル名もしくはstopもしくはresumeです。";
constexpr char kTimerTrapError[] =
    "timertrap命令の第一パラメータは、offもしくは*ラベル名もしくはstopもしくはresumeです。";

// Both callers of this reader pass limits named in bytes, so CutAtCharacter gets a byte count and
// not a character count.
void ReadCutString(EngineState& e, std::string& out, size_t limit) {
  ReadString(e, out);
  CutAtCharacter(out, limit);
}

// A label may be written directly with '*', or come from a string expression that starts with a
// quote or a '$' variable. Any other first character sends the argument to TrapWord as a bare
// word.
bool StartsLabel(unsigned char c) { return c == '*' || c == '"' || c == '$'; }

// off, stop and resume of both kinds of trap. A trap that fired while it
// was stopped jumps on resume.
void TrapWord(EngineState& e, std::string& label, int32_t& state, const char* error) {
  std::string word;
  ReadToken(e, word);
  if (word == "off") {
    // Clearing the label is what disarms the trap here; state keeps its value. That is why resume
    // also checks that the label is not empty before it jumps.
    label.clear();
  } else if (word == "stop") {
    state = 1;
  } else if (word == "resume") {
    // State 0 is running, 1 is stopped, and 2 is taken as having fired while stopped. It must be
    // read before the next line sets it back to 0.
    const bool fired = state == 2 && !label.empty();
    state = 0;
    if (fired) {
      // The target is copied because the label is cleared before the jump; passing label itself
      // would hand over an empty string. Clearing it makes the trap fire once.
      const std::string target = label;
      label.clear();
      JumpToLabel(e, target);
    }
  } else {
    ErrorReport(e, "エラー", error);
  }
}

// Which clicks fire the click trap; a field a command does not name keeps
// its value (trap2 keeps the right-click setting of the trap before it).
enum class Triggers { Left, LeftRight, LeftRightSkip, AddSkip, RightOnly };

// Left is the one case that resets all three flags. The others build on what is there: after
// lr_trap, trap2 adds skip and right clicks still fire, and a later lr_trap leaves trapOnSkip at
// 1.
void SetTriggers(TrapState& t, Triggers k) {
  switch (k) {
    case Triggers::Left:
      t.trapOnSkip = t.trapOnRight = t.trapRightOnly = 0;
      break;
    case Triggers::LeftRight:
      t.trapOnRight = 1;
      t.trapRightOnly = 0;
      break;
    case Triggers::LeftRightSkip:
      t.trapOnRight = 1;
      t.trapOnSkip = 1;
      t.trapRightOnly = 0;
      break;
    case Triggers::AddSkip:
      t.trapOnSkip = 1;
      break;
    case Triggers::RightOnly:
      t.trapRightOnly = 1;
      t.trapOnRight = 0;
      break;
  }
}

// The triggers are set before the argument is looked at, so the off, stop and resume forms change
// them too. "lr_trap resume", for example, also turns right clicks on.
void ClickTrap(EngineState& e, Triggers k) {
  TrapState& t = e.traps;
  SetTriggers(t, k);
  if (StartsLabel(SkipBlanks(e))) {
    std::string label;
    ReadLabel(e, label);
    t.trapLabel = label;
    t.trapState = 0;
    // Arming a click trap switches the timer trap off, but its label and state stay as they were.
    // The timertrap command does not do the reverse.
    t.timerTrapActive = 0;
    // A click already on its way does not fire the new trap.
    e.queue.RemoveAll(kMsgLButtonUp);
    e.queue.RemoveAll(kMsgChar);
    return;
  }
  TrapWord(e, t.trapLabel, t.trapState, kTrapError);
}

// All arguments are read into locals before the cursor entry changes. The number is checked first
// because it indexes cursors[]. The setcursor and abssetcursor commands differ just in the
// relative flag stored here.
void SetCursor(EngineState& e, bool relative) {
  const int32_t n = ReadInteger(e);
  if (n < 0 || n > 1) ErrorReport(e, "エラー", "カーソルは０（通常）と１（クリック消去用）です。");
  ReadComma(e);
  std::string spec;
  ReadCutString(e, spec, kCursorSpecBytes);
  ReadComma(e);
  const int32_t x = ReadInteger(e);
  ReadComma(e);
  const int32_t y = ReadInteger(e);
  ClickCursor& k = e.cursors.cursors[n];
  k.spec = spec;
  k.relative = relative ? 1 : 0;
  k.offsetX = x;
  k.offsetY = y;
  LoadImage(e, k.surface, k.spec);
}

void cmd_click(EngineState& e) { WaitClick(e, kNoCursor); }

void cmd_lrclick(EngineState& e) {
  InputState& in = e.input;
  // Clicks made before the command must not count, so both flags are cleared before the loop and
  // again after it, where the click that ended the wait is used up.
  in.leftClick = 0;
  in.rightClick = 0;
  // The value -1 means no click came. When closing or a reset ends the loop, it stays -1 and the
  // results of an earlier lrclick are left alone.
  int32_t result = -1;
  while (!e.flags.closing && !e.flags.resetRequested) {
    // Left is tested first, so it wins if both flags are set after one pumped message. Each round
    // without a click runs an animation step, which keeps the picture moving during the wait.
    if (PumpOne(e, PumpSleep::IfEmpty5) && in.leftClick) {
      result = 1;
      break;
    }
    if (in.rightClick) {
      result = 0;
      break;
    }
    AnimationStep(e);
  }
  in.leftClick = 0;
  in.rightClick = 0;
  if (result >= 0) {
    e.cursors.lrclickResult = result;
    e.pluginResults.intResult = result;
  }
}

// Both targets are parsed before the wait, and the position is copied after it, so the variables
// receive the click that ended this wait.
void cmd_clickpos(EngineState& e) {
  const int32_t vx = ReadNumTarget(e, "clickposの第一引数は数字変数です。");
  ReadComma(e);
  const int32_t vy = ReadNumTarget(e, "clickposの第ニ引数は数字変数です。");
  WaitClick(e, kNoCursor);
  NumVar(e, vx) = e.input.clickX;
  NumVar(e, vy) = e.input.clickY;
}

void cmd_clickclear(EngineState& e) {
  // No point on the screen has the coordinate -1, so a script can tell it from a real click
  // position.
  e.input.clickX = -1;
  e.input.clickY = -1;
}

void cmd_wait(EngineState& e) { WaitTime(e, ReadInteger(e), false); }

// The wait and delay commands parse the same argument and differ only in the last flag given to
// WaitTime.
void cmd_delay(EngineState& e) { WaitTime(e, ReadInteger(e), true); }

void cmd_setcursor(EngineState& e) { SetCursor(e, true); }

void cmd_abssetcursor(EngineState& e) { SetCursor(e, false); }

void cmd_clickvoice(EngineState& e) {
  CursorState& c = e.cursors;
  // Both names are read into locals first, so the two fields change together once the whole
  // argument list has been parsed.
  std::string click, page;
  ReadCutString(e, click, kWaitVoiceBytes);
  ReadComma(e);
  ReadCutString(e, page, kWaitVoiceBytes);
  c.clickVoice = click;
  c.pageVoice = page;
}

void cmd_clickskippage(EngineState& e) { e.cursors.clickSkipPage = 1; }

void cmd_automode(EngineState& e) { e.defs.autoModeEnabled = 1; }

void cmd_automode_time(EngineState& e) { e.cursors.autoTime = ReadInteger(e); }

// The script order is minimum, time, maximum: the current time is the middle argument, not the
// first.
void cmd_automode_time2(EngineState& e) {
  CursorState& c = e.cursors;
  const int32_t low = ReadInteger(e);
  ReadComma(e);
  const int32_t time = ReadInteger(e);
  ReadComma(e);
  const int32_t high = ReadInteger(e);
  c.autoSliderMin = low;
  c.autoTime = time;
  c.autoSliderMax = high;
}

// autoclick puts the display back to one wait at a time: page mode and
// automatic clicks do not go together.
void cmd_autoclick(EngineState& e) {
  const int32_t ms = ReadInteger(e);
  CheckMenuItem(e, kCmdDefaultMode, true);
  CheckMenuItem(e, kCmdPageMode, false);
  e.settings.pageMode = 0;
  e.cursors.autoClickTime = ms;
  // A time of 0 turns automatic clicks off, yet the menu and pageMode have already gone back to
  // the default mode. With 500, autoClickTime is 500 and autoClick is 1.
  e.input.autoClick = ms != 0 ? 1 : 0;
}

void cmd_skipoff(EngineState& e) {
  e.input.skipMode = 0;
  e.input.autoMode = 0;
}

void cmd_isskip(EngineState& e) {
  const int32_t v = ReadNumTarget(e, "isskipの引数は数字変数です。");
  // Auto mode is tested first, so the answer is 2 even when skipMode is set as well; 1 means skip
  // alone and 0 neither.
  NumVar(e, v) = e.input.autoMode ? 2 : e.input.skipMode ? 1 : 0;
}

void cmd_ispage(EngineState& e) {
  const int32_t v = ReadNumTarget(e, "ispageの引数は数字変数です。");
  NumVar(e, v) = e.exec.textCallWait == '\\' ? 1 : 0;
}

void cmd_isfull(EngineState& e) {
  const int32_t v = ReadNumTarget(e, "isfullの引数は数字変数です。");
  NumVar(e, v) = e.app.fullScreen ? 1 : 0;
}

void cmd_trap(EngineState& e) { ClickTrap(e, Triggers::Left); }

void cmd_lr_trap(EngineState& e) { ClickTrap(e, Triggers::LeftRight); }

void cmd_lr_trap2(EngineState& e) { ClickTrap(e, Triggers::LeftRightSkip); }

void cmd_trap2(EngineState& e) { ClickTrap(e, Triggers::AddSkip); }

void cmd_r_trap(EngineState& e) { ClickTrap(e, Triggers::RightOnly); }

void cmd_timertrap(EngineState& e) {
  TrapState& t = e.traps;
  if (StartsLabel(SkipBlanks(e))) {
    std::string label;
    ReadLabel(e, label);
    ReadComma(e);
    const int32_t ms = ReadInteger(e);
    t.timerTrapLabel = label;
    // The deadline is an absolute time on the host's clock: 3000 read at clock value 10000 gives
    // 13000. The label and the time are both parsed before the clock is read, so parsing does not
    // shorten the wait.
    t.timerTrapDeadline = e.host->NowMs() + static_cast<uint32_t>(ms);
    t.timerTrapState = 0;
    t.timerTrapActive = 1;
    return;
  }
  TrapWord(e, t.timerTrapLabel, t.timerTrapState, kTimerTrapError);
}

void cmd_lr_trap_value(EngineState& e) {
  static constexpr char kError[] = "getclick命令の引数は数字変数です";
  InputState& in = e.input;
  if (SkipBlanks(e) == '%') {
    const int32_t v = ReadNumTarget(e, kError, "エラー");
    // The variable is set to 0 when the trap is armed, so a value from an earlier click cannot be
    // taken for a new one. Its number, not its value, is kept in clickValueVar.
    NumVar(e, v) = 0;
    in.clickValueVar = v;
    in.clickValueArmed = 1;
    return;
  }
  std::string word;
  ReadToken(e, word);
  // Without a '%' variable the one accepted word is off, which disarms the value but leaves
  // clickValueVar as it was.
  if (word != "off") ErrorReport(e, "エラー", kError);
  in.clickValueArmed = 0;
}

constexpr CommandEntry kRows[] = {
    {"click", cmd_click},
    {"lrclick", cmd_lrclick},
    {"clickpos", cmd_clickpos},
    {"clickclear", cmd_clickclear},
    {"wait", cmd_wait},
    {"delay", cmd_delay},
    {"setcursor", cmd_setcursor},
    {"abssetcursor", cmd_abssetcursor},
    {"clickvoice", cmd_clickvoice},
    {"clickskippage", cmd_clickskippage},
    {"automode", cmd_automode},
    {"automode_time", cmd_automode_time},
    {"automode_time2", cmd_automode_time2},
    {"autoclick", cmd_autoclick},
    {"skipoff", cmd_skipoff},
    {"isskip", cmd_isskip},
    {"ispage", cmd_ispage},
    {"isfull", cmd_isfull},
    {"trap", cmd_trap},
    {"lr_trap", cmd_lr_trap},
    {"lr_trap2", cmd_lr_trap2},
    {"trap2", cmd_trap2},
    {"r_trap", cmd_r_trap},
    {"timertrap", cmd_timertrap},
    {"lr_trap_value", cmd_lr_trap_value},
};

}  // namespace

// A const object at namespace scope has internal linkage in C++, so extern is needed here for
// other translation units to link to the table.
extern const CommandTable kWaitCommandTable = MakeTable("text/wait_commands.cpp", kRows);

}  // namespace zumret
