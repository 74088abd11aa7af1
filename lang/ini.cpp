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

bool SameName(std::string_view a, std::string_view b, ProfileMode mode) {
  if (a.size() != b.size()) return false;
  if (mode == ProfileMode::kExactUtf8) return a == b;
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
size_t ClosingBracket(std::string_view line, ProfileMode mode) {
  if (mode == ProfileMode::kExactUtf8) {
    size_t found = line.rfind(']');
    return found == 0 ? std::string_view::npos : found;
  }
  size_t found = std::string_view::npos;
  for (size_t i = 1; i < line.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(line[i]);
    if (c == ']') found = i;
    else if (IsSjisLead(c)) ++i;
  }
  return found;
}

// One line of a profile text: [begin, end) without the LF; next is where
// the following line begins.
struct Line {
  size_t begin, end, next;
};

Line LineAt(std::string_view text, size_t pos) {
  size_t end = text.find('\n', pos);
  if (end == std::string_view::npos) return Line{pos, text.size(), text.size()};
  return Line{pos, end, end + 1};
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
                   std::string* value, ProfileMode mode) {
  value->clear();
  section = Trim(section);
  key = Trim(key);
  bool inSection = false;
  for (size_t pos = 0; pos < text.size();) {
    // LF, "=" and ";" never occur as the second byte of a character.
    const Line l = LineAt(text, pos);
    pos = l.next;
    std::string_view line = Trim(text.substr(l.begin, l.end - l.begin));
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      size_t close = ClosingBracket(line, mode);
      if (close == std::string_view::npos) continue;
      if (inSection) return false;  // only the first section of the name counts
      inSection = SameName(Trim(line.substr(1, close - 1)), section, mode);
      continue;
    }
    if (!inSection) continue;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos || !SameName(Trim(line.substr(0, eq)), key, mode)) continue;
    std::string_view v = Trim(line.substr(eq + 1));
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
      v = v.substr(1, v.size() - 2);
    value->assign(v);
    if (mode == ProfileMode::kWindows) CutSjis(*value, kMaxProfileValue);
    return true;
  }
  return false;
}

void ProfileSet(std::string& text, std::string_view section, std::string_view key, std::string_view value,
                ProfileMode mode) {
  section = Trim(section);
  key = Trim(key);
  // New lines end as the text's lines do.
  const char* eol = text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
  const std::string entry = std::string(key) + "=" + std::string(value);
  bool inSection = false;
  size_t insertAt = std::string::npos;  // after the section's last line that is not blank
  for (size_t pos = 0; pos < text.size();) {
    const Line l = LineAt(text, pos);
    pos = l.next;
    std::string_view line = Trim(std::string_view(text).substr(l.begin, l.end - l.begin));
    if (line.empty()) continue;
    if (line[0] == '[' && ClosingBracket(line, mode) != std::string_view::npos) {
      if (inSection) break;
      inSection = SameName(Trim(line.substr(1, ClosingBracket(line, mode) - 1)), section, mode);
      if (inSection) insertAt = l.next;
      continue;
    }
    if (!inSection) continue;
    insertAt = l.next;  // a new entry goes after the section's last line
    size_t eq = line.find('=');
    if (line[0] == ';' || eq == std::string_view::npos) continue;
    if (SameName(Trim(line.substr(0, eq)), key, mode)) {
      // The line's own CR stays, so a CR LF file keeps its line ends.
      size_t end = l.end;
      if (end > l.begin && text[end - 1] == '\r') --end;
      text.replace(l.begin, end - l.begin, entry);
      return;
    }
    insertAt = l.next;
  }
  if (insertAt != std::string::npos) {
    // The section's last line may be the text's last, without a line break.
    if (insertAt == text.size() && !text.empty() && text.back() != '\n') {
      text += eol;
      insertAt = text.size();
    }
    text.insert(insertAt, entry + eol);
    return;
  }
  if (!text.empty() && text.back() != '\n') text += eol;
  text += "[" + std::string(section) + "]" + eol + entry + eol;
}

}  // namespace zumret
