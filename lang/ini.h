// Windows private-profile ("INI") lookups over a text in memory, as
// GetPrivateProfileString does them for getini (and for the file that stands
// in for the registry, see getreg):
// - "[name]" starts a section; the name is what lies between "[" and the
//   last "]" of the line, blanks around it trimmed;
// - "key=value" lines belong to the section above them; blanks around the
//   key and the value are trimmed; a value wrapped in matching double or
//   single quotes loses them;
// - lines whose first non-blank byte is ";" are comments; lines before the
//   first section, lines without "=" and "[" lines without "]" are ignored;
// - section and key names compare without regard to ASCII letter case
//   (never folding the second byte of a two-byte character); the first
//   section of the name is the only one searched, and its first entry of
//   the key wins;
// - lines end at LF; a CR before it is trailing white space.
// Bytes stay as they are (CP932).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zumret {

// The value buffer holds 256 bytes with the terminator.
constexpr size_t kMaxProfileValue = 255;

// The value of `key` in `section` (both trimmed before the lookup), cut to
// kMaxProfileValue bytes without splitting a two-byte character. False, with
// `value` empty, when the section or the key is missing.
bool ProfileLookup(std::string_view text, std::string_view section, std::string_view key,
                   std::string* value);

// Cuts a CP932 text to at most `maxBytes` bytes, dropping a two-byte
// character that would not fit whole.
void CutSjis(std::string& text, size_t maxBytes);

}  // namespace zumret
