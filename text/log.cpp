/*
 * Collects the shown text in a current page and moves it, with its tag, to the end of two deques
 * on commit. Both deques are pushed, trimmed and cleared together, so one index finds a page and
 * its tag.
 */
#include "text/log.h"

#include <algorithm>

#include "core/engine_state.h"
#include "text/layout.h"

namespace zumret {

void LogAppend(EngineState& e, std::string_view bytes) {
  TextLog& l = e.log;
  if (!l.logging || bytes.empty() || l.full) return;
  // With 4990 bytes held, 9 more fit and 10 do not.
  if (l.current.size() + bytes.size() > kLogPageBytes) {
    l.full = 1;
    return;
  }
  l.current.append(bytes);
  l.changed = 1;
}

void LogLineBreak(EngineState& e) { LogAppend(e, "\n"); }

void SetLogTag(EngineState& e, std::string_view tag) {
  TextLog& l = e.log;
  if (!l.logging) return;
  // Without a NUL, find returns npos and substr takes the whole tag.
  l.currentTag.assign(tag.substr(0, tag.find('\0')));
  CutAtCharacter(l.currentTag, kLogTagBytes);
}

void CommitLogPage(EngineState& e) {
  TextLog& l = e.log;
  if (!l.logging || l.current.empty() || !l.changed) return;
  l.pages.push_back(std::move(l.current));
  l.tags.push_back(std::move(l.currentTag));
  // A moved-from string has no specified content, so it is cleared before reuse.
  l.current.clear();
  l.currentTag.clear();
  l.changed = 0;
  l.full = 0;
  // A lowered limit can drop several pages at once; a negative one counts as 0 and keeps none.
  while (l.pages.size() > static_cast<size_t>(std::clamp(l.pageLimit, 0, kMaxLogPages))) {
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
  l.changed = 0;
  l.full = 0;
}

namespace {

template <typename List>
bool Fetch(const List& list, const std::string& current, int32_t page, std::string& out) {
  if (page == 0) {
    out = current;
    return true;
  }
  if (page < 0 || static_cast<size_t>(page) > list.size()) return false;
  // Pages count back from the newest: of five, page 1 is index 4 and page 5 is index 0.
  out = list[list.size() - static_cast<size_t>(page)];
  return true;
}

}  // namespace

bool GetLogPage(const EngineState& e, int32_t page, std::string& out) {
  return Fetch(e.log.pages, e.log.current, page, out);
}

bool GetLogTag(const EngineState& e, int32_t page, std::string& out) {
  return Fetch(e.log.tags, e.log.currentTag, page, out);
}

int32_t LogPageCount(const EngineState& e) { return static_cast<int32_t>(e.log.pages.size()); }

}  // namespace zumret
