#include "text/display.h"

#include "core/engine_state.h"
#include "platform/text/sjis.h"
#include "text/wait.h"

namespace zumret {

// The message window and the character-by-character display build on this.
// Until they exist a line is kept (bounded) so that runs can be inspected,
// printed with --trace, and its waits "@" and "\\" wait for a click ("\\"
// also ends the page).
void DisplayText(EngineState& e, const std::string& line) {
  TextState& t = e.text;
  if (t.displayed.size() >= kKeptDisplayLines) t.displayed.erase(t.displayed.begin());
  t.displayed.push_back(line);
  ++t.displayCount;
  if (e.diag.traceToStderr && e.host) e.host->WriteDiagnostic("text: " + SjisToUtf8(line) + "\n");
  for (size_t i = 0; i < line.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(line[i]);
    if (IsSjisLead(c)) {
      ++i;
    } else if (c == '@' || c == '\\') {
      WaitClick(e);
      if (c == '\\') e.exec.newPagePending = 1;
    }
  }
}

void CommitLogPage(EngineState& e) {}

void ClearPage(EngineState& e) {
  e.window.column = 0;
  e.window.line = 0;
  ++e.text.pagesCleared;
}

}  // namespace zumret

namespace zumret {

void ShowPendingTextWait(EngineState& e) {
  ExecState& x = e.exec;
  if (!x.textCallPending) return;
  x.textCallPending = 0;
  char kind = x.textCallWait;
  x.textCallWait = 0;
  if (kind == '@' || kind == '\\') {
    WaitClick(e);
    if (kind == '\\') x.newPagePending = 1;
  }
}

}  // namespace zumret
