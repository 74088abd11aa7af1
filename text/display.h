// The text display entry points the executor calls.
#pragma once

#include <string>
#include <vector>

namespace zumret {

struct EngineState;

constexpr size_t kKeptDisplayLines = 256;

// What the text path has been given, newest last (bounded); tests read it.
struct TextState {
  std::vector<std::string> displayed;
  uint64_t displayCount = 0;
  uint64_t pagesCleared = 0;
};

// Shows one gathered display line (CP932).
void DisplayText(EngineState& e, const std::string& line);
// Page start: commit the page to the lookback log and clear the window.
void CommitLogPage(EngineState& e);
void ClearPage(EngineState& e);
// After the textgosub routine returns: the wait the text stopped at.
void ShowPendingTextWait(EngineState& e);

}  // namespace zumret
