#include "state/logs.h"

#include "core/engine_state.h"
#include "platform/text/sjis.h"

namespace zumret {

std::string LogKey(std::string_view name) {
  std::string key(name);
  for (size_t i = 0; i < key.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(key[i]);
    if (IsSjisLead(c) && i + 1 < key.size()) { ++i; continue; }  // trail bytes stay
    if (c == '/') key[i] = '\\';
    else if (c >= 'a' && c <= 'z') key[i] = static_cast<char>(c - 'a' + 'A');
  }
  return key;
}

void RecordLabelLog(EngineState& e, std::string_view name) {
  if (e.logs.labelLogOn) e.logs.labelLog.insert(LogKey(name));
}

void RecordFileLog(EngineState& e, std::string_view name) {
  if (e.logs.fileLogOn) e.logs.fileLog.insert(LogKey(name));
}

// Save points, save slots and the global-variable file are written by the
// save-file code; until a game can be saved these keep only the counters
// that show a save point was reached.
void TakeSavePoint(EngineState& e) { ++e.exec.savePoints; }
bool LoadGlobalVariables(EngineState& e) { return false; }
void SaveGlobalFiles(EngineState& e) {}
void SaveGameForError(EngineState& e) {}

}  // namespace zumret
