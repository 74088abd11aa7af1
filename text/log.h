// The text log: the current page's text as shown, and the committed pages
// the lookback reads.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace zumret {

struct EngineState;

constexpr size_t kLogPageBytes = 4999;  // the current page's text (plus its terminator)
constexpr size_t kLogTagBytes = 255;

struct TextLog {
  int32_t logging = 1;
  std::string current;   // CP932: cells, ruby marks "(" "/" ")", line breaks
  std::string currentTag;
  int32_t changed = 0;
  std::deque<std::string> pages;  // oldest first
  std::deque<std::string> tags;
  int32_t pageLimit = 16;
};

// Appends while logging is on; text past the page's capacity is dropped.
void LogAppend(EngineState& e, std::string_view bytes);
void LogLineBreak(EngineState& e);
void CommitLogPage(EngineState& e);
void FlushLog(EngineState& e);
// Page 0 = the current page, 1 = the newest committed one; false when absent.
bool GetLogPage(const EngineState& e, int32_t page, std::string& out);
bool GetLogTag(const EngineState& e, int32_t page, std::string& out);

}  // namespace zumret
