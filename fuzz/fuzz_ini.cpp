// libFuzzer target: the profile ("INI") lookup of getini on arbitrary text.
//
// The input is "section\0key\0text"; without two NULs it is all text, and
// the section and key are the first ones the text names. Besides surviving
// any text, a lookup must give a value of at most 255 bytes that does not
// end inside a two-byte character, and the same answer when the text has
// CR LF line ends, when comments, blank lines and lines before the first
// section are added in front, and when the names are asked for with blanks
// around them or in the other letter case.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "lang/ini.h"
#include "platform/text/sjis.h"

namespace {

using namespace zumret;

std::string_view Line(std::string_view text, size_t& pos) {
  size_t end = text.find('\n', pos);
  if (end == std::string_view::npos) end = text.size();
  std::string_view line = text.substr(pos, end - pos);
  pos = end + 1;
  return line;
}

// The first "[name]" of the text and the first "key=" after it.
void NamesFromText(std::string_view text, std::string& section, std::string& key) {
  size_t pos = 0;
  bool inSection = false;
  while (pos < text.size()) {
    std::string_view line = Line(text, pos);
    while (!line.empty() && (line[0] == ' ' || line[0] == '\t')) line.remove_prefix(1);
    if (!inSection && !line.empty() && line[0] == '[') {
      const size_t close = line.find(']');
      if (close == std::string_view::npos) continue;
      section = std::string(line.substr(1, close - 1));
      inSection = true;
    } else if (inSection) {
      const size_t eq = line.find('=');
      if (eq != std::string_view::npos && !line.empty() && line[0] != ';') {
        key = std::string(line.substr(0, eq));
        return;
      }
    }
  }
}

// ASCII letters in the other case; second bytes of two-byte characters stay.
std::string SwapCase(std::string_view s) {
  std::string out(s);
  for (size_t i = 0; i < out.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(out[i]);
    if (IsSjisLead(c)) {
      ++i;
    } else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') {
      out[i] = static_cast<char>(c ^ 0x20);
    }
  }
  return out;
}

std::string WithCrLf(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

bool EndsInsideCharacter(std::string_view v) {
  size_t i = 0;
  while (i < v.size()) i += (IsSjisLead(static_cast<unsigned char>(v[i])) && i + 1 < v.size()) ? 2 : 1;
  return i != v.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string section, key;
  std::string_view text = input;
  const size_t a = input.find('\0'), b = a == std::string_view::npos ? a : input.find('\0', a + 1);
  if (b != std::string_view::npos) {
    section = std::string(input.substr(0, a));
    key = std::string(input.substr(a + 1, b - a - 1));
    text = input.substr(b + 1);
  } else {
    NamesFromText(text, section, key);
  }

  std::string value;
  const bool found = ProfileLookup(text, section, key, &value);
  if (!found && !value.empty()) std::abort();
  if (value.size() > kMaxProfileValue || EndsInsideCharacter(value)) std::abort();

  // Blank lines, comments and lines before the first section change nothing;
  // neither do CR LF line ends.
  const std::string variants[] = {
      WithCrLf(text),
      "\n; comment [x]\n  \t\nkey=before any section\n=\n[unclosed\n" + std::string(text),
  };
  for (const std::string& t : variants) {
    std::string v;
    if (ProfileLookup(t, section, key, &v) != found || v != value) std::abort();
  }
  // Nor do blanks around the names or the other letter case (a name that
  // holds a NUL or line feed cannot come from a line of the text anyway).
  std::string v;
  if (ProfileLookup(text, " \t" + section + " ", "\t" + key + " ", &v) != found || v != value) std::abort();
  if (section.find_first_of(std::string("\0\n", 2)) == std::string::npos &&
      key.find_first_of(std::string("\0\n", 2)) == std::string::npos) {
    if (ProfileLookup(text, SwapCase(section), SwapCase(key), &v) != found || v != value) std::abort();
  }
  return 0;
}
