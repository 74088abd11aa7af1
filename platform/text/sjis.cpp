#include "platform/text/sjis.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace zumret {
namespace {

// glibc's "CP932" is the Windows table: 0x5C is "\", 0x7E is "~", and the
// NEC and IBM extension rows decode. "SHIFT_JIS" would turn 0x5C into a yen
// sign and reject the extensions.
constexpr const char* kCodePage = "CP932";

// One pair of conversion handles for the process, opened at first use and
// never closed, so that a conversion from an exit handler still works. An
// iconv_t keeps state and must not be used by two threads at once: the lock
// is held for the whole conversion (the ASCII-only fast path takes none).
struct Converters {
  std::mutex mutex;
  iconv_t toUtf8 = iconv_open("UTF-8", kCodePage);
  iconv_t toSjis = iconv_open(kCodePage, "UTF-8");
};

Converters& Shared() {
  static Converters* c = new Converters;
  return *c;
}

bool Usable(iconv_t cd) { return cd != reinterpret_cast<iconv_t>(-1); }

// Length of the leading run of bytes below 0x80.
size_t AsciiPrefix(std::string_view s) {
  const char* p = s.data();
  size_t n = s.size(), i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    if (w & 0x8080808080808080ull) break;
  }
  while (i < n && static_cast<unsigned char>(p[i]) < 0x80) ++i;
  return i;
}

// Length of the UTF-8 sequence at s (1-4) when it is well formed, otherwise
// minus the length of its maximal ill-formed prefix (at least 1).
int Utf8SequenceLength(const unsigned char* s, size_t n) {
  unsigned char c = s[0];
  int len;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;  // overlong
    if (c == 0xED) hi = 0x9F;  // surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;  // overlong
    if (c == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    return -1;
  }
  for (int i = 1; i < len; ++i) {
    if (static_cast<size_t>(i) >= n) return -i;
    unsigned char b = s[i];
    bool ok = i == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
    if (!ok) return -i;
  }
  return len;
}

// Runs iconv over `in`, appending to `out`. On a byte sequence it cannot
// convert it calls skip(rest, restLen), which returns how many input bytes
// to drop, and appends `replacement` in their place.
template <typename Skip>
void Convert(iconv_t cd, std::string_view in, std::string& out, size_t outGuess,
             std::string_view replacement, Skip skip) {
  size_t base = out.size();
  out.resize(base + outGuess + 8);
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  size_t used = base;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  while (srcLeft > 0) {
    char* dst = out.data() + used;
    size_t dstLeft = out.size() - used;
    size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    used = static_cast<size_t>(dst - out.data());
    if (r != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) {
      out.resize(out.size() * 2 + 16);
      continue;
    }
    // EILSEQ, or EINVAL for a sequence cut off at the end.
    size_t drop = skip(reinterpret_cast<const unsigned char*>(src), srcLeft);
    if (drop == 0 || drop > srcLeft) drop = srcLeft;
    src += drop;
    srcLeft -= drop;
    if (out.size() - used < replacement.size()) out.resize(out.size() * 2 + 16);
    std::memcpy(out.data() + used, replacement.data(), replacement.size());
    used += replacement.size();
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  out.resize(used);
}

}  // namespace

std::string SjisToUtf8(std::string_view sjis) {
  size_t ascii = AsciiPrefix(sjis);
  std::string out(sjis.substr(0, ascii));
  if (ascii == sjis.size()) return out;
  std::string_view rest = sjis.substr(ascii);
  Converters& conv = Shared();
  std::lock_guard<std::mutex> lock(conv.mutex);
  iconv_t cd = conv.toUtf8;
  constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  if (!Usable(cd)) {
    // No converter on this system: keep ASCII, mark everything else.
    for (unsigned char c : rest) {
      if (c < 0x80) out += static_cast<char>(c);
      else out += kReplacement;
    }
    return out;
  }
  // Every input byte gives at most three output bytes (U+FFFD for one byte,
  // a half-width kana for one, a kanji for two).
  Convert(cd, rest, out, rest.size() * 3, kReplacement,
          [](const unsigned char* s, size_t n) -> size_t {
            return (IsSjisLead(s[0]) && n >= 2 && IsSjisTrail(s[1])) ? 2 : 1;
          });
  return out;
}

std::string Utf8ToSjis(std::string_view utf8) {
  size_t ascii = AsciiPrefix(utf8);
  std::string out(utf8.substr(0, ascii));
  if (ascii == utf8.size()) return out;
  std::string_view rest = utf8.substr(ascii);
  Converters& conv = Shared();
  std::lock_guard<std::mutex> lock(conv.mutex);
  iconv_t cd = conv.toSjis;
  auto skip = [](const unsigned char* s, size_t n) -> size_t {
    int len = Utf8SequenceLength(s, n);
    return static_cast<size_t>(len < 0 ? -len : len);
  };
  if (!Usable(cd)) {
    for (size_t i = 0; i < rest.size();) {
      unsigned char c = static_cast<unsigned char>(rest[i]);
      if (c < 0x80) {
        out += static_cast<char>(c);
        ++i;
      } else {
        out += '?';
        i += skip(reinterpret_cast<const unsigned char*>(rest.data()) + i, rest.size() - i);
      }
    }
    return out;
  }
  // A CP932 character never takes more bytes than its UTF-8 form.
  Convert(cd, rest, out, rest.size(), "?", skip);
  return out;
}

bool IsUtf8Text(std::string_view bytes) {
  bool wide = false;
  size_t i = AsciiPrefix(bytes);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  while (i < bytes.size()) {
    if (p[i] < 0x80) {
      i += AsciiPrefix(bytes.substr(i));
      continue;
    }
    const int len = Utf8SequenceLength(p + i, bytes.size() - i);
    if (len < 0) return false;
    wide = true;
    i += static_cast<size_t>(len);
  }
  return wide;
}

bool Utf8ToSjisExact(std::string_view utf8, std::string& out, size_t* bad, size_t* badLength) {
  // The malformed sequence, if any, bounds what iconv is given: iconv then
  // stops only at characters CP932 lacks.
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  size_t valid = 0, malformed = 0;
  while (valid < utf8.size()) {
    if (p[valid] < 0x80) {
      ++valid;
      continue;
    }
    const int len = Utf8SequenceLength(p + valid, utf8.size() - valid);
    if (len < 0) {
      malformed = static_cast<size_t>(-len);
      break;
    }
    valid += static_cast<size_t>(len);
  }
  const std::string_view convertible = utf8.substr(0, valid);
  const size_t ascii = AsciiPrefix(convertible);
  out.append(convertible.data(), ascii);
  size_t stop = valid;  // where conversion stopped
  size_t stopLength = malformed;
  if (ascii < convertible.size()) {
    Converters& conv = Shared();
    std::lock_guard<std::mutex> lock(conv.mutex);
    iconv_t cd = conv.toSjis;
    const std::string_view rest = convertible.substr(ascii);
    if (!Usable(cd)) {
      stop = ascii;
      stopLength = static_cast<size_t>(Utf8SequenceLength(p + ascii, utf8.size() - ascii));
    } else {
      // Convert() replaces what it cannot convert; this skip records the
      // first such place and drops everything from there on.
      bool failed = false;
      const unsigned char* restStart = reinterpret_cast<const unsigned char*>(rest.data());
      Convert(cd, rest, out, rest.size(), "", [&](const unsigned char* s, size_t n) -> size_t {
        if (!failed) {
          failed = true;
          stop = ascii + static_cast<size_t>(s - restStart);
          const int len = Utf8SequenceLength(s, n);
          stopLength = static_cast<size_t>(len < 0 ? -len : len);
        }
        return n;
      });
    }
  }
  if (stop >= utf8.size()) return true;
  if (bad != nullptr) *bad = stop;
  if (badLength != nullptr) *badLength = stopLength;
  return false;
}

}  // namespace zumret
