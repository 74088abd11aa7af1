#include "text/log.h"

#include <algorithm>

#include "core/engine_state.h"

namespace zumret {

void LogAppend(EngineState& e, std::string_view bytes) {
  TextLog& l = e.log;
  if (!l.logging || bytes.empty()) return;
  const size_t room = kLogPageBytes - std::min(kLogPageBytes, l.current.size());
  l.current.append(bytes.substr(0, room));
  l.changed = 1;
}

void LogLineBreak(EngineState& e) { LogAppend(e, "\n"); }

void CommitLogPage(EngineState& e) {
  TextLog& l = e.log;
  if (!l.logging || l.current.empty() || !l.changed) return;
  l.pages.push_back(std::move(l.current));
  l.tags.push_back(std::move(l.currentTag));
  l.current.clear();
  l.currentTag.clear();
  l.changed = 0;
  while (l.pages.size() > static_cast<size_t>(std::max(l.pageLimit, 0))) {
    l.pages.pop_front();
    l.tags.pop_front();
  }
}

void FlushLog(EngineState& e) {
  TextLog& l = e.log;
  l.pages.clear();
  l.tags.clear();
  l.current.clear();
  l.currentTag.clear();
}

bool GetLogPage(const EngineState& e, int32_t page, std::string& out) {
  const TextLog& l = e.log;
  if (page == 0) {
    out = l.current;
    return true;
  }
  if (page < 0 || static_cast<size_t>(page) > l.pages.size()) return false;
  out = l.pages[l.pages.size() - static_cast<size_t>(page)];
  return true;
}

bool GetLogTag(const EngineState& e, int32_t page, std::string& out) {
  const TextLog& l = e.log;
  if (page == 0) {
    out = l.currentTag;
    return true;
  }
  if (page < 0 || static_cast<size_t>(page) > l.tags.size()) return false;
  out = l.tags[l.tags.size() - static_cast<size_t>(page)];
  return true;
}

}  // namespace zumret
