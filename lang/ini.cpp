#include "lang/ini.h"

#include "platform/text/sjis.h"

namespace zumret {
namespace {

// 0x1A (the old end-of-file mark) counts as white space, as in profile
// files copied from old media that end with one.
bool IsProfileSpace(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f' || c == 0x1A;
}

std::string_view Trim(std::string_view s) {
  // A trail byte is never white space, so trimming from the end is safe.
  while (!s.empty() && IsProfileSpace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && IsProfileSpace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

unsigned char FoldAscii(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  bool trail = false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char ca = static_cast<unsigned char>(a[i]);
    unsigned char cb = static_cast<unsigned char>(b[i]);
    if (trail) {
      if (ca != cb) return false;
      trail = false;
      continue;
    }
    if (FoldAscii(ca) != FoldAscii(cb)) return false;
    trail = IsSjisLead(ca);
  }
  return true;
}

// Position of the last "]" of a "[" line that is no second byte of a
// two-byte character ("[ゼ]" ends in 0x5D 0x5D), or npos.
size_t ClosingBracket(std::string_view line) {
  size_t found = std::string_view::npos;
  for (size_t i = 1; i < line.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(line[i]);
    if (c == ']') found = i;
    else if (IsSjisLead(c)) ++i;
  }
  return found;
}

}  // namespace

void CutSjis(std::string& text, size_t maxBytes) {
  size_t i = 0;
  while (i < text.size()) {
    size_t len = (IsSjisLead(static_cast<unsigned char>(text[i])) && i + 1 < text.size()) ? 2 : 1;
    if (i + len > maxBytes) break;
    i += len;
  }
  text.resize(i);
}

bool ProfileLookup(std::string_view text, std::string_view section, std::string_view key,
                   std::string* value) {
  value->clear();
  section = Trim(section);
  key = Trim(key);
  bool inSection = false;
  size_t pos = 0;
  while (pos < text.size()) {
    // LF, "=" and ";" never occur as the second byte of a character.
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = Trim(text.substr(pos, end - pos));
    pos = end + 1;
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      size_t close = ClosingBracket(line);
      if (close == std::string_view::npos) continue;
      if (inSection) return false;  // only the first section of the name counts
      inSection = SameName(Trim(line.substr(1, close - 1)), section);
      continue;
    }
    if (!inSection) continue;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos || !SameName(Trim(line.substr(0, eq)), key)) continue;
    std::string_view v = Trim(line.substr(eq + 1));
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
      v = v.substr(1, v.size() - 2);
    value->assign(v);
    CutSjis(*value, kMaxProfileValue);
    return true;
  }
  return false;
}

}  // namespace zumret
