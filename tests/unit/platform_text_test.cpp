// CP932 <-> UTF-8 conversion: the Windows code page (0x5C is "\", NEC and
// IBM rows decode), and broken input that never fails.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/text/sjis.h"

namespace zumret {
namespace {

// Checks the CP932 and UTF-8 converters with tables of byte strings, then with a sweep over single
// bytes and two-byte codes, and last with four threads at once. One row type serves both
// directions: each test picks which of the two encodings it feeds in and which it expects back.
// The round-trip table has to hold either way, while the later tables are read in one direction.
// Most comparisons go through a hex dump, so that broken bytes stay readable in a failure message.
struct Case {
  const char* what;
  std::string sjis;
  std::string utf8;
};

// Each byte becomes two digits and a space, so 82 A0 prints as "82 A0 ". The loop variable has to
// be unsigned: a plain char may be negative, and c >> 4 would then index in front of the digit
// table.
std::string Hex(const std::string& s) {
  static const char* digits = "0123456789ABCDEF";
  std::string h;
  for (unsigned char c : s) {
    h += digits[c >> 4];
    h += digits[c & 15];
    h += ' ';
  }
  return h;
}

// Pairs that convert both ways unchanged.
const std::vector<Case> kRoundTrip = {
    {"empty", "", ""},
    {"ascii", "Hello, world!\r\n", "Hello, world!\r\n"},
    {"backslash and tilde stay ascii", "C:\\dir\\~x", "C:\\dir\\~x"},
    {"hiragana", "\x82\xA0\x82\xA2\x82\xA4", "あいう"},
    {"katakana with 0x5C trail", "\x83\x5C\x83\x74\x83\x67", "ソフト"},
    {"kanji", "\x8A\xBF\x8E\x9A", "漢字"},
    {"kanji with 0x5C trail", "\x95\x5C\x8E\xA6", "表示"},
    {"half-width katakana", "\xB1\xDE\xA1", "ｱﾞ｡"},
    {"ascii run longer than a word, then kana", "0123456789abcdef\x82\xA0!", "0123456789abcdef" "あ!"},
    {"full-width tilde (CP932, not the wave dash)", "\x81\x60", "\xEF\xBD\x9E"},
    {"full-width reverse solidus", "\x81\x5F", "＼"},
    {"full-width hyphen-minus", "\x81\x7C", "\xEF\xBC\x8D"},
    {"parallel to", "\x81\x61", "\xE2\x88\xA5"},
    {"full-width cent and not sign", "\x81\x91\x81\xCA", "\xEF\xBF\xA0\xEF\xBF\xA2"},
    {"NEC circled digit", "\x87\x40", "①"},
    {"NEC symbols", "\x87\x8A\x87\x82\x87\x5F\x87\x54", "㈱№㍉Ⅰ"},
    {"IBM small roman numeral", "\xFA\x40", "ⅰ"},
    {"user-defined area", "\xF0\x40", "\xEE\x80\x80"},
    {"mixed", "A\x82\xA0" "B\x8A\xBF\\n", "AあB漢\\n"},
};

TEST(SjisToUtf8, DecodesCodePage932) {
  for (const Case& c : kRoundTrip) {
    EXPECT_EQ(SjisToUtf8(c.sjis), c.utf8) << c.what;
  }
}

TEST(Utf8ToSjis, EncodesCodePage932) {
  for (const Case& c : kRoundTrip) {
    EXPECT_EQ(Hex(Utf8ToSjis(c.utf8)), Hex(c.sjis)) << c.what;
  }
}

// A row here need not hold in reverse, because several characters share a cell. U+301C encodes to
// 81 60, but kRoundTrip shows 81 60 decoding to U+FF5E, so these rows cannot move there.
TEST(Utf8ToSjis, MapsLikeWindows) {
  const std::vector<Case> cases = {
      {"wave dash goes to the full-width tilde cell", "\x81\x60", "\xE3\x80\x9C"},
      {"double vertical line goes to parallel", "\x81\x61", "\xE2\x80\x96"},
      {"minus sign goes to the full-width hyphen cell", "\x81\x7C", "\xE2\x88\x92"},
      {"NEC duplicate of a JIS symbol takes the JIS cell", "\x81\xE0", "≒"},
      {"not sign goes to the full-width not sign cell", "\x81\xCA", "\xC2\xAC"},
      {"yen sign falls back to 0x5C", "\x5C", "\xC2\xA5"},
  };
  for (const Case& c : cases) EXPECT_EQ(Hex(Utf8ToSjis(c.utf8)), Hex(c.sjis)) << c.what;
}

// How much a bad pair swallows depends on its second byte. 82 0A gives U+FFFD and keeps the line
// feed, since 0A cannot be a trail byte; 85 40 is a well-formed but unassigned pair, so both bytes
// become a single U+FFFD.
TEST(SjisToUtf8, BrokenInputBecomesReplacementCharacters) {
  const std::string R = "\xEF\xBF\xBD";
  // Literals are split after an escape, as in "\x80" "a", because a hex escape takes in every hex
  // digit that follows. Strings with a NUL need the explicit length, or they would end at it.
  const std::vector<Case> cases = {
      {"lone lead byte at the end", "A\x82", "A" + R},
      {"lone lead byte alone", "\x82", R},
      {"lead byte before a line feed keeps the line feed", "\x82\nB", R + "\nB"},
      {"lead byte before 0x7F keeps it", std::string("\x82\x7F", 2), R + "\x7F"},
      {"bytes that are never characters", "\x80" "a\xA0" "b\xFD\xFE\xFF", R + "a" + R + "b" + R + R + R},
      {"unassigned pair is one character", "\x85\x40" "x", R + "x"},
      {"unassigned pair with 0x5C trail", "\x85\x5C" "x", R + "x"},
      {"broken byte between good ones", "\x82\xA0\x80\x82\xA2", "あ" + R + "い"},
      {"NUL passes", std::string("a\0\x82\xA0", 4), std::string("a\0", 2) + "あ"},
  };
  for (const Case& c : cases) EXPECT_EQ(Hex(SjisToUtf8(c.sjis)), Hex(c.utf8)) << c.what;
}

// The count of question marks follows from where a sequence breaks. E3 81 is a valid beginning cut
// short and gives one; in C0 AF, ED A0 80 and F4 90 80 80 no valid beginning exists, so each byte
// gives its own.
TEST(Utf8ToSjis, UnencodableAndMalformedBecomeQuestionMarks) {
  const std::vector<Case> cases = {
      {"latin letter CP932 lacks", "caf?", "café"},
      {"emoji between ascii", "a?b", "a\xF0\x9F\x98\x80" "b"},
      {"truncated sequence at the end", "x?", "x\xE3\x81"},
      {"truncated sequence before ascii", "?A", "\xE3\x81" "A"},
      {"overlong slash never becomes a slash", "??", "\xC0\xAF"},
      {"encoded surrogate", "???", "\xED\xA0\x80"},
      {"above U+10FFFF", "????", "\xF4\x90\x80\x80"},
      {"stray continuation and invalid bytes", "?a??", "\x80" "a\xFE\xFF"},
      {"kanji survives around garbage", "\x8A\xBF?\x8E\x9A", "漢\xFF字"},
  };
  for (const Case& c : cases) EXPECT_EQ(Hex(Utf8ToSjis(c.utf8)), Hex(c.sjis)) << c.what;
}

// Every single byte and every two-byte code: decoding gives one character or
// one U+FFFD, and encoding a decoded character gives a code that decodes to
// the same character again (duplicates in the NEC/IBM rows map to one cell).
TEST(SjisConversion, WholeTableIsConsistent) {
  const std::string R = "\xEF\xBF\xBD";
  for (int b = 0; b < 0x100; ++b) {
    std::string s(1, static_cast<char>(b));
    std::string u = SjisToUtf8(s);
    // ASCII and the half-width katakana A1 to DF are complete in one byte. The other branch
    // includes the lead bytes, which are broken input when they stand alone.
    if (b < 0x80 || (b >= 0xA1 && b <= 0xDF)) {
      EXPECT_EQ(Utf8ToSjis(u), s) << "byte " << b;
    } else {
      EXPECT_EQ(u, R) << "byte " << b;
    }
  }
  int decoded = 0;
  for (int lead = 0x81; lead <= 0xFC; ++lead) {
    if (!IsSjisLead(static_cast<unsigned char>(lead))) continue;
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      if (!IsSjisTrail(static_cast<unsigned char>(trail))) continue;
      std::string s = {static_cast<char>(lead), static_cast<char>(trail)};
      std::string u = SjisToUtf8(s);
      // U+FFFD is itself three bytes long in UTF-8, so the size check below would not sort out
      // unassigned pairs.
      if (u == R) continue;
      ++decoded;
      // Two or three UTF-8 bytes span U+0080 to U+FFFF, so a pair decoded to ASCII or to two ASCII
      // characters plus more would need a closer look than this size.
      ASSERT_TRUE(u.size() == 2 || u.size() == 3) << Hex(s);  // one BMP character
      std::string back = Utf8ToSjis(u);
      ASSERT_EQ(back.size(), 2u) << Hex(s);
      // Characters are compared, not codes, since back may differ from s: 87 90 decodes to ≒,
      // which encodes to 81 E0.
      EXPECT_EQ(SjisToUtf8(back), u) << Hex(s) << "-> " << Hex(back);
    }
  }
  // JIS X 0208, NEC row 13, both IBM extension sets and the user area.
  EXPECT_GT(decoded, 7000 + 1880);
}

// Conversions from several threads at once (the audio thread decodes names
// while the main thread draws text).
TEST(SjisConversion, ThreadsConvertIndependently) {
  std::string sjis;
  // The 0x80 in each repetition is broken on purpose. It decodes to U+FFFD, which has no CP932
  // code, so the threads compare with back and not with sjis.
  for (int i = 0; i < 200; ++i) sjis += "\x82\xA0\x8A\xBF" "abc\x87\x40\x80";
  const std::string utf8 = SjisToUtf8(sjis);
  const std::string back = Utf8ToSjis(utf8);
  std::vector<std::thread> threads;
  // Each thread writes only its own element, and the main thread reads them after the joins, so
  // the counters need no lock.
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        if (SjisToUtf8(sjis) != utf8) ++failures[t];
        if (Utf8ToSjis(utf8) != back) ++failures[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace zumret
