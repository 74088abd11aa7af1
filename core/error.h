// The one error routine. Every error a script causes is fatal: ErrorReport
// composes the message with the script file, line and excerpt, shows it,
// runs the destroy handling and ends the process with status 1.
//
// Titles and messages are UTF-8 in the source; Shift-JIS pieces that go into
// a message (names, values) are converted with Sj() where they are inserted.
#pragma once

#include <string>
#include <string_view>

namespace zumret {

struct EngineState;

// Thrown instead of exiting while test mode is on (tests only).
struct FatalScriptError {
  std::string title;  // UTF-8
  std::string text;   // UTF-8, the composed text (message, location, excerpt)
  std::string message;  // UTF-8, the message alone
};
// Thrown instead of exiting the process while test mode is on.
struct EngineExit {
  int code;
};

// In test mode the fatal exit and the process exit become the exceptions
// above, so an in-process test can run a script through the real engine.
void SetTestMode(bool on);
bool TestMode();

[[noreturn]] void ErrorReport(EngineState& e, std::string_view titleUtf8,
                              std::string_view messageUtf8);

// A fatal error of this program's own rather than of the script language
// (no script at all, a script file that cannot be converted, memory
// exhausted). Shown like a script error under the title "zumret"; the text
// is shown as given. Before the first definition pass has read the global
// files there is nothing to write back, so the process then ends without
// the destroy handling (which would overwrite the player's files with
// defaults).
[[noreturn]] void FatalError(EngineState& e, std::string_view textUtf8);

// Composes the text ErrorReport shows (message, "%d.txt line:%d", excerpt).
std::string ComposeErrorText(EngineState& e, std::string_view messageUtf8);

// Where a script position lies, as the error report names it: "3.txt line:12".
// A position past the last script file (the end of the script) is named by
// the last file read and its last line.
std::string ScriptPositionText(EngineState& e, int32_t pos);

// CP932 -> UTF-8 for inserting script text into a message.
std::string Sj(std::string_view sjis);

// Ends the process with `code` (or throws EngineExit in test mode). Only the
// destroy handling calls this.
[[noreturn]] void ExitProcess(EngineState& e, int code);

// The front end may turn the status the process ends with into another (the
// headless host fails a run whose pictures could not be written, or that
// timed out). Consulted by ExitProcess after the host's Shutdown.
using ExitStatusFilter = int (*)(int code);
void SetExitStatusFilter(ExitStatusFilter filter);

}  // namespace zumret
