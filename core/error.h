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

// Composes the text ErrorReport shows (message, "%d.txt line:%d", excerpt).
std::string ComposeErrorText(EngineState& e, std::string_view messageUtf8);

// CP932 -> UTF-8 for inserting script text into a message.
std::string Sj(std::string_view sjis);

// Ends the process with `code` (or throws EngineExit in test mode). Only the
// destroy handling calls this.
[[noreturn]] void ExitProcess(EngineState& e, int code);

}  // namespace zumret
