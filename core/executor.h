// The statement executor, the command dispatcher and ResetGame.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/commands.h"
#include "core/script.h"  // StringHash, StringEq

namespace zumret {

struct EngineState;

constexpr int kCallStackSize = 1000;
constexpr int kDisplayLineBytes = 500;   // the gathered line (see GatherDisplayText)
constexpr int kInsertedStringBytes = 2048;

// Shared by calls (one entry: the return position, >= 0) and for loops (four
// entries: variable, limit, step, -start). Emptied by ResetGame; saved.
struct CallStack {
  int32_t entries[kCallStackSize] = {};
  int32_t depth = 0;
};

// The click and timer traps. Labels are cleared by ResetGame.
struct TrapState {
  std::string trapLabel;       // empty = off
  int32_t trapState = 0;       // 0 armed, 1 stopped, 2 fired while stopped
  int32_t trapOnSkip = 0;
  int32_t trapOnRight = 0;
  int32_t trapRightOnly = 0;
  int32_t timerTrapActive = 0;
  std::string timerTrapLabel;
  uint32_t timerTrapDeadline = 0;
  int32_t timerTrapState = 0;
};

// A command word resolved at a script position: where the word ends (after
// its blanks) and its built-in handler. Only lower-case words that name no
// user command are kept. The script is read in place (a tokenised copy would
// break self-rewriting scripts and the positions saves and read marks use);
// this memo only skips reading and looking up the same word again. It is
// emptied by defsub and whenever the script text is replaced.
struct WordMemo {
  const char* base = nullptr;  // the script text the entry belongs to
  int32_t pos = -1;
  int32_t next = 0;
  CommandFn fn = nullptr;
  StateTouch touch = StateTouch::kAny;  // what FindCommand says the command may change
};
constexpr int32_t kWordMemoSlots = 4096;

// Executor state. The definition-pass fields (subroutine labels, modes,
// user commands) live until the next definition pass; the rest is per run.
struct ExecState {
  int32_t defining = 0;
  int32_t gameStarted = 0;
  int32_t pretextDone = 0;
  int32_t savePointsOn = 0;
  int32_t newPagePending = 0;
  int32_t resetAfterWait = 0;
  std::string tagText;
  int32_t textgosubOn = 0, pretextgosubOn = 0, loadgosubOn = 0;
  std::string textgosubLabel, pretextgosubLabel, loadgosubLabel, rgosubLabel;
  int32_t rightClickMode = 0;
  int32_t rightClickEnabled = 1;  // rmode: while 0 a right click does nothing; ResetGame sets it; saved
  int32_t englishMode = 0, fullWidthBrackets = 0;
  int32_t pageTagMode = 0, linePageMode = 0, linePage2Mode = 0;
  int32_t clickStrLines = 0;  // click-string line count (clickstr)
  // The text display called the textgosub routine at a wait: `return` then
  // shows that wait ('@' click wait, '\\' page wait, 0 none).
  int32_t textCallPending = 0;
  char textCallWait = 0;
  std::vector<std::string> userCommands;  // defsub names, lower case, in order
  std::unordered_set<std::string, StringHash, StringEq> userCommandSet;
  std::string word;           // the command word being run
  uint64_t statements = 0;    // executed statements (activity for the host)
  int32_t savePointTaken = 0; // in the current iteration
  int32_t savePoints = 0;     // how many save points were taken (observable)
  uint64_t statementLimit = 0;  // tests: stop after this many statements (0 = none)
  std::vector<WordMemo> wordMemo;  // kWordMemoSlots entries once used
};

// Runs the executor: definition mode jumps to "define" and returns after
// game; run mode returns when redefineRequested or closing is set.
void StatementExecutor(EngineState& e, int defining);
// Runs one command whose word (lower case) was just read.
void CommandDispatcher(EngineState& e, std::string_view word);
void ResetGame(EngineState& e);

// Gathers the display text at pos into `line` (the executor's display-text
// statement, without the page handling and without DisplayText).
void GatherDisplayText(EngineState& e, std::string& line);
// The same; true when the line ended at a line feed or NUL (not at a wait
// mark that ends it early).
bool GatherDisplayTextInto(EngineState& e, std::string& line);

// Declares a user command (defsub); the name is lower case.
void AddUserCommand(EngineState& e, const std::string& name);
bool IsUserCommand(const EngineState& e, std::string_view word);
// Forgets the resolved command words (the script text was replaced).
void ClearWordMemo(EngineState& e);

}  // namespace zumret
