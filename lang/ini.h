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
#include <cstdint>
#include <string>
#include <string_view>

namespace zumret {

// The value buffer holds 256 bytes with the terminator.
constexpr size_t kMaxProfileValue = 255;
// Profile files larger than this are taken as missing: a profile is a few
// lines, and the lookup holds the whole text in memory.
constexpr int64_t kMaxProfileFileBytes = int64_t{16} << 20;

// kWindows: the rules above, for CP932 texts. kExactUtf8: for the engine's
// own UTF-8 entries, names compare byte for byte, no byte is taken as the
// lead of a two-byte character and values are not cut.
enum class ProfileMode { kWindows, kExactUtf8 };

// The value of `key` in `section` (both trimmed before the lookup), cut to
// kMaxProfileValue bytes without splitting a two-byte character. False, with
// `value` empty, when the section or the key is missing.
bool ProfileLookup(std::string_view text, std::string_view section, std::string_view key,
                   std::string* value, ProfileMode mode = ProfileMode::kWindows);

// Sets `key` to `value` in `text` the way the lookup finds it again: the
// first entry of the key in the first section of the name is replaced, else
// a new entry follows the last line of that section that is not blank, else
// the section is added at the end. Every other line stays as it was, byte for byte. The key
// and the value must hold no line break and the key no "=".
void ProfileSet(std::string& text, std::string_view section, std::string_view key, std::string_view value,
                ProfileMode mode = ProfileMode::kWindows);

// Cuts a CP932 text to at most `maxBytes` bytes, dropping a two-byte
// character that would not fit whole.
void CutSjis(std::string& text, size_t maxBytes);

}  // namespace zumret
