// The file log, the label log and the read-mark table, as the executor and
// the readers consult them, and the two log files that keep the logs
// ("Zumrflog.dat", "Zumrllog.dat").
//
// The entry points other folders call for the save and global files
// (TakeSavePoint, SaveGlobalFiles, ...) are declared in state/save.h and
// state/global.h, which this header includes for them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace zumret {

struct EngineState;

constexpr size_t kMaxLogEntries = 10000;
// An entry is read into a 512-byte buffer: longer ones are cut there.
constexpr size_t kLogEntryBytes = 511;
// Every byte of a log entry is stored combined with this value by exclusive
// or. 0xDD maps the quote that ends an entry to 0xFF, a byte that no CP932
// text holds, so a stored entry never ends early.
constexpr uint8_t kLogScramble = 0xDD;

constexpr const char* kFileLogName = "Zumrflog.dat";
constexpr const char* kLabelLogName = "Zumrllog.dat";

// Names seen, in the order they were first seen, at most kMaxLogEntries
// (later ones are not kept). Keys are LogKey forms.
class NameLog {
 public:
  // False when the key was there already or the log is full.
  bool insert(const std::string& key);
  size_t count(const std::string& key) const { return set_.count(key); }
  size_t size() const { return order_.size(); }
  const std::vector<std::string>& entries() const { return order_; }
  void clear();

 private:
  std::vector<std::string> order_;
  std::unordered_set<std::string> set_;
};

// The switches live for the process once the definition block set them;
// the logs fill from start-up to the end of the run; the read-mark table
// exists from kidokuskip to the end.
struct LogState {
  int32_t fileLogOn = 0;   // filelog
  int32_t labelLogOn = 0;  // labellog
  NameLog fileLog;         // upper case, "\" separators
  NameLog labelLog;        // upper case
  std::vector<uint8_t> readMarks;  // one bit per script byte; empty = off
};

// Names are compared after folding to upper case with "/" turned into "\".
std::string LogKey(std::string_view name);
void RecordLabelLog(EngineState& e, std::string_view name);
void RecordFileLog(EngineState& e, std::string_view name);

// The log file format: the count in decimal and a line break, then each
// entry between double quotes, its bytes scrambled. Decoding reads what a
// damaged file holds up to where it breaks off, at most kMaxLogEntries
// entries of at most kLogEntryBytes bytes, and never trusts the count for
// more than the file holds.
std::string EncodeLog(const NameLog& log);
void DecodeLog(std::string_view data, NameLog& log);

// Reads the log files of the logs that are on (start-up, after the
// definition block); writes them (the global-file write).
void ReadLogs(EngineState& e);
void WriteLogs(EngineState& e);

// The read-mark table: whether the statement at byte p has been executed.
bool IsRead(const EngineState& e, int32_t p);
void MarkRead(EngineState& e, int32_t p);

}  // namespace zumret

#include "state/global.h"
#include "state/save.h"
