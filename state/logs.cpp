/*
 * Remembers which names and which script positions the game has already met. Names are folded by
 * LogKey both when recorded and when decoded, so a lookup in a NameLog has to fold its name the
 * same way. Decoding adds to the log it is given without clearing it. Read marks are a separate
 * bit table, which this code neither creates nor grows.
 */
#include "state/logs.h"

#include <algorithm>
#include <cstring>

#include "core/engine_state.h"
#include "platform/fs/fs.h"
#include "platform/text/sjis.h"

namespace zumret {

namespace {

// The one byte no stored entry may hold: it would scramble into the quote
// that ends the entry.
constexpr unsigned char kUnstorable = '"' ^ kLogScramble;

void ReadLog(EngineState& e, const char* fileName, NameLog& log) {
  std::string data;
  if (fs::ReadFile(InSaveDir(e, fileName), data)) DecodeLog(data, log);
}

}  // namespace

bool NameLog::insert(const std::string& key) {
  // Tested before the set is touched, so order_ and set_ hold the same keys even when the log is
  // full.
  if (order_.size() >= kMaxLogEntries) return false;
  if (!set_.insert(key).second) return false;
  order_.push_back(key);
  return true;
}

void NameLog::clear() {
  order_.clear();
  set_.clear();
}

std::string LogKey(std::string_view name) {
  std::string key(name);
  for (size_t i = 0; i < key.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(key[i]);
    // A trail byte can have the value of a lower-case letter: folding the 0x61 of 0x83 0x61 would
    // make it another character.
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

std::string EncodeLog(const NameLog& log) {
  std::string body;
  size_t count = 0;
  for (const std::string& entry : log.entries()) {
    // Skipped entries stay out of the count too, since the decoder stops after that many.
    if (entry.size() > kLogEntryBytes || entry.find(static_cast<char>(kUnstorable)) != std::string::npos) continue;
    body += '"';
    for (char c : entry) body += static_cast<char>(static_cast<unsigned char>(c) ^ kLogScramble);
    body += '"';
    ++count;
  }
  return std::to_string(count) + "\n" + body;
}

void DecodeLog(std::string_view data, NameLog& log) {
  size_t p = 0;
  uint64_t count = 0;
  while (p < data.size() && data[p] == ' ') ++p;
  while (p < data.size() && data[p] >= '0' && data[p] <= '9') {
    // Capped after every digit, so a long run of digits cannot overflow: 10000 grows to at most
    // 100009 and is cut back.
    count = std::min<uint64_t>(count * 10 + static_cast<uint64_t>(data[p] - '0'), kMaxLogEntries);
    ++p;
  }
  while (p < data.size() && (data[p] == '\r' || data[p] == '\n')) ++p;
  std::string entry;
  for (uint64_t i = 0; i < count && p < data.size() && data[p] == '"'; ++i) {
    ++p;
    const size_t close = data.find('"', p);
    const size_t end = close == std::string_view::npos ? data.size() : close;
    // Only the copy is cut; p still moves past the real closing quote, so the next entry is found.
    entry.assign(data.data() + p, std::min(end - p, kLogEntryBytes));
    for (char& c : entry) c = static_cast<char>(static_cast<unsigned char>(c) ^ kLogScramble);
    if (!entry.empty()) log.insert(LogKey(entry));
    if (close == std::string_view::npos) break;
    p = close + 1;
  }
}

void ReadLogs(EngineState& e) {
  LogState& l = e.logs;
  if (l.fileLogOn) ReadLog(e, kFileLogName, l.fileLog);
  if (l.labelLogOn) ReadLog(e, kLabelLogName, l.labelLog);
}

bool IsRead(const EngineState& e, int32_t p) {
  const std::vector<uint8_t>& marks = e.logs.readMarks;
  if (p < 0) return false;
  // Position 19 is bit 3 of byte 2.
  const size_t byte = static_cast<uint32_t>(p) / 8;
  return byte < marks.size() && (marks[byte] & (1u << (p % 8))) != 0;
}

void MarkRead(EngineState& e, int32_t p) {
  std::vector<uint8_t>& marks = e.logs.readMarks;
  if (p < 0) return;
  const size_t byte = static_cast<uint32_t>(p) / 8;
  // Positions past the table are ignored, so an empty table stays empty.
  if (byte < marks.size()) marks[byte] |= static_cast<uint8_t>(1u << (p % 8));
}

}  // namespace zumret
