// The file log, the label log and the read-mark table, as the executor and
// the readers consult them; the global files load and store them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace zumret {

struct EngineState;

struct LogState {
  int32_t fileLogOn = 0;
  int32_t labelLogOn = 0;
  std::unordered_set<std::string> fileLog;   // upper case, "\" separators
  std::unordered_set<std::string> labelLog;  // upper case
  std::vector<uint8_t> readMarks;            // one bit per script byte; empty = off
};

// Names are compared after folding to upper case with "/" turned into "\".
std::string LogKey(std::string_view name);
void RecordLabelLog(EngineState& e, std::string_view name);
void RecordFileLog(EngineState& e, std::string_view name);

// Save points and the global-variable file.
void TakeSavePoint(EngineState& e);
// False when there is no global-variable file.
bool LoadGlobalVariables(EngineState& e);
void SaveGlobalFiles(EngineState& e);
// errorsave: the game saved into slot 999 before an error ends the process.
void SaveGameForError(EngineState& e);

}  // namespace zumret
