// Shift-JIS (Windows code page 932) byte strings and their UTF-8 forms.
// Script data stays CP932 inside the engine; texts cross into UTF-8 only at
// the boundaries (error messages, menus, dialogs, file names on disk).
#pragma once

#include <string>
#include <string_view>

namespace zumret {

// Lead bytes of a two-byte CP932 character.
inline bool IsSjisLead(unsigned char c) {
  return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// Bytes that may follow a lead byte (0x7F is never one).
inline bool IsSjisTrail(unsigned char c) {
  return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC);
}

// CP932 -> UTF-8. Bytes that do not decode become U+FFFD; never fails.
// A lead byte with a valid trail byte that has no mapping gives one U+FFFD
// for the pair; a lead byte before anything else gives one for itself, so
// a following line feed or ASCII text survives.
std::string SjisToUtf8(std::string_view sjis);
// UTF-8 -> CP932. Characters CP932 lacks become "?"; never fails. Malformed
// UTF-8 gives one "?" per maximal ill-formed subsequence.
std::string Utf8ToSjis(std::string_view utf8);

// Whether `bytes` is well-formed UTF-8 that holds at least one character
// beyond ASCII. Shift-JIS Japanese text practically never is: its two-byte
// characters rarely form valid UTF-8 sequences, let alone all of them.
bool IsUtf8Text(std::string_view bytes);

// UTF-8 -> CP932 with nothing substituted. On the first malformed sequence or
// character CP932 lacks: false, `*bad` is its byte offset in `utf8` and
// `*badLength` its length in bytes (1 for a malformed byte); `out` then holds
// the conversion of everything before it. Appends to `out`.
bool Utf8ToSjisExact(std::string_view utf8, std::string& out, size_t* bad, size_t* badLength);

}  // namespace zumret
