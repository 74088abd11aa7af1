// The argument readers: blanks, commas, tokens, numeric and string values.
#include <gtest/gtest.h>

#include <string>

#include "core/engine_state.h"
#include "lang/readers.h"
#include "lang/vars.h"
#include "tests/unit/test_support.h"

namespace zumret {
namespace {

using test::CatchFatal;
using test::NewEngine;
using test::SetScript;
using test::Sjis;

// gtest builds a new fixture object for every TEST_F, so e comes from a fresh NewEngine call each
// time. The readers take their input from e.script and leave their position there, which is why
// most tests check both the value and where reading stopped.
class ReadersTest : public ::testing::Test {
 protected:
  EngineState& e = NewEngine();

  // The index entry stores the table size before push_back, which is the slot the new alias is
  // about to take, so the two statements must keep this order. Give names in lower case: the
  // lookup uses the folded token, as "MAX" finding "max" shows below.
  void DefineNumAlias(const std::string& name, int32_t value) {
    e.aliases.numericIndex.emplace(name, static_cast<int32_t>(e.aliases.numeric.size()));
    e.aliases.numeric.push_back(NumAlias{name, value});
  }
  void DefineStrAlias(const std::string& name, const std::string& value) {
    e.aliases.stringIndex.emplace(name, static_cast<int32_t>(e.aliases.strings.size()));
    e.aliases.strings.push_back(StrAlias{name, value});
  }
  // The script position is left where ReadString stopped, so a test can look at e.script.Cur()
  // right after the call.
  std::string ReadStr(std::string_view script) {
    SetScript(e, script);
    std::string out;
    ReadString(e, out);
    return out;
  }
};

TEST_F(ReadersTest, BlanksCommasAndTokens) {
  SetScript(e, " \t\n");
  EXPECT_EQ(SkipBlanks(e), '\n');  // a line feed is never a blank
  EXPECT_EQ(e.script.pos, 2);

  // Blanks go on both sides of the comma: two before it, a space and a tab after it. That puts the
  // position at 5, and the character found there is the return value.
  SetScript(e, "  , \tx");
  EXPECT_EQ(ReadComma(e), 'x');
  EXPECT_EQ(e.script.pos, 5);

  struct Case {
    const char* script;
    const char* token;
    int32_t pos;
  };
  // pos counts the bytes consumed, trailing blanks included: two blanks, seven name bytes and two
  // blanks give 11 in the first row. Where no name can start, the position stays at 0.
  const Case cases[] = {
      {"  Bg_Map2  ,", "bg_map2", 11},
      {"lsp", "lsp", 3},
      {"9abc", "", 0},        // a digit cannot start a name
      {"a9 b", "a9", 3},
      {"\x82\xa0", "", 0},    // CP932 text is no name byte
      {"", "", 0},
  };
  for (const Case& c : cases) {
    SetScript(e, c.script);
    // A leftover value in name shows that ReadToken empties its output when it finds no token.
    std::string name = "old";
    ReadToken(e, name);
    EXPECT_EQ(name, c.token) << c.script;
    EXPECT_EQ(e.script.pos, c.pos) << c.script;
  }
}

TEST_F(ReadersTest, TokenLengthLimit) {
  std::string name;
  // 254 bytes is the longest name accepted.
  SetScript(e, std::string(254, 'A') + " ,");
  ReadToken(e, name);
  EXPECT_EQ(name, std::string(254, 'a'));
  EXPECT_EQ(e.script.Cur(), ',');

  // The token is far over the limit, yet the message quotes just its first 254 bytes, so the error
  // text stays bounded however long the input is.
  SetScript(e, std::string(100000, 'x'));
  auto err = CatchFatal([&] { ReadToken(e, name); });
  ASSERT_TRUE(err);
  EXPECT_EQ(err->title, "命令エラー");
  EXPECT_EQ(err->message, "長すぎるトークンです:" + std::string(254, 'x'));
}

TEST_F(ReadersTest, NumericValues) {
  // These four values form two chains: %0 leads to %7, which holds 42, and %3 leads to %5, which
  // holds -9. %10 is left unset, so "%max" reads 0.
  e.vars.numeric[0] = 7;
  e.vars.numeric[7] = 42;
  e.vars.numeric[3] = 5;
  e.vars.numeric[5] = -9;
  DefineNumAlias("max", 10);
  DefineNumAlias("neg", -3);

  struct Case {
    const char* script;
    int32_t value;
    int32_t pos;
  };
  // Blanks after a plain number are consumed, so "123 ," ends at 4, on the comma. "- 5" consumes
  // the sign and the blank and gives 0, leaving the 5 unread. Eighteen digits are still accepted,
  // and the result keeps the low 32 bits: 4294967297 is 2^32 + 1 and reads as 1.
  const Case cases[] = {
      {"123 ,", 123, 4},
      {"  -5\t;", -5, 5},
      {"+5", 5, 2},
      {"- 5", 0, 2},  // the sign takes digits only right after it
      {"007x", 7, 3},
      {"%3 ", 5, 3},
      {"%%0", 42, 3},    // %0 = 7 names %7
      {"% % 3", -9, 5},  // %3 = 5 names %5
      {"%max", 0, 4},    // %10
      {"[1+2] ", 3, 5},  // no blanks skipped after "]"
      {"[%3*2]", 10, 6},
      {"MAX ,", 10, 4},
      {"neg", -3, 3},
      {"999999999999999999", static_cast<int32_t>(999999999999999999ULL & 0xFFFFFFFFu), 18},
      {"-2147483648", INT32_MIN, 11},
      {"4294967297", 1, 10},
  };
  for (const Case& c : cases) {
    SetScript(e, c.script);
    EXPECT_EQ(ReadNumber(e), c.value) << c.script;
    EXPECT_EQ(e.script.pos, c.pos) << c.script;
  }
}

// Percent signs do not count towards the nesting limit that brackets and question marks run into
// in DeepNestingIsAnErrorNotACrash, so a chain of 200000 must resolve in constant stack space.
TEST_F(ReadersTest, ChainedPercentSignsResolveWithoutRecursion) {
  // %0 = 0, so any number of percent signs ends at %0 again.
  SetScript(e, std::string(200000, '%') + "0");
  EXPECT_EQ(ReadNumber(e), 0);
  EXPECT_EQ(e.script.pos, 200001);
}

TEST_F(ReadersTest, StringValues) {
  e.vars.str[1] = "AB";
  e.vars.str[2] = Sjis("です");
  e.vars.numeric[4] = 2;
  DefineStrAlias("title", Sjis("題名"));

  EXPECT_EQ(ReadStr("$1 + \"abc\" + $2"), "AB" + std::string("abc") + Sjis("です"));
  EXPECT_EQ(e.script.Cur(), '\0');
  // The variable number is itself a numeric value: %4 holds 2, so $%4 is $2. The plus sign after
  // it joins strings and is not taken as part of the number.
  EXPECT_EQ(ReadStr("$%4+$1,"), Sjis("です") + "AB");
  EXPECT_EQ(e.script.Cur(), ',');
  EXPECT_EQ(ReadStr("\"\"+Title"), Sjis("題名"));
  // No escape character; CP932 trail bytes such as 0x5C stay as they are.
  EXPECT_EQ(ReadStr(Sjis("\"表\" x")), Sjis("表"));
  EXPECT_EQ(e.script.Cur(), 'x');

  SetScript(e, "\"a\" + \"b\"");
  std::string term;
  // The blank after the term is consumed as well, so the position is on the plus sign and not on
  // the space before it.
  ReadStringTerm(e, term);  // one term only
  EXPECT_EQ(term, "a");
  EXPECT_EQ(e.script.Cur(), '+');
}

TEST_F(ReadersTest, ReadConditionals) {
  // The script spells the file with a slash and a capital, while the log entry below uses a
  // backslash and lower case. Both must reduce to the same key for "yes" to be chosen.
  const char* fileScript = "(\"bgm/A.wav\") \"yes\" \"no\",";
  EXPECT_EQ(ReadStr(fileScript), "no");
  e.logs.fileLog.insert(LogKey("bgm\\a.wav"));
  EXPECT_EQ(ReadStr(fileScript), "yes");
  EXPECT_EQ(e.script.Cur(), ',');

  // The star is not part of the logged key. The joined "!" belongs to the whole conditional and
  // not to its second string: with the label logged the result is "seen!", not "seen".
  const char* labelScript = "[*Scene1]\"seen\" \"new\"+\"!\"";
  EXPECT_EQ(ReadStr(labelScript), "new!");
  e.logs.labelLog.insert(LogKey("scene1"));
  EXPECT_EQ(ReadStr(labelScript), "seen!");
}

// A joined string holds at most 2047 bytes. Terms past that are cut silently, unlike a single
// quoted literal, which fails when it is too long.
TEST_F(ReadersTest, JoinedStringIsCutOnCharacterBoundary) {
  e.vars.str[0] = std::string(2046, 'a');
  // The two-byte character would end at byte 2048: it is dropped whole.
  std::string out = ReadStr(Sjis("$0+\"あい\"+\"z\" ,"));
  // Once a character has been dropped nothing more is added: the "z" would have fitted as byte
  // 2047 but is left out too.
  EXPECT_EQ(out, std::string(2046, 'a'));
  EXPECT_EQ(e.script.Cur(), ',');  // every term was still read

  // One byte less in front lets the first two-byte character end exactly at 2047, and the second
  // one is dropped.
  e.vars.str[0] = std::string(2045, 'a');
  EXPECT_EQ(ReadStr(Sjis("$0+\"あい\"")), std::string(2045, 'a') + Sjis("あ"));
  e.vars.str[0] = std::string(3000, 'b');
  EXPECT_EQ(ReadStr("$0"), std::string(2047, 'b'));
}

TEST_F(ReadersTest, QuotedStringLimit) {
  std::string out;
  // 2046 bytes between the quotes is the longest literal accepted; a longer one is an error that
  // quotes its first 2046 bytes.
  SetScript(e, "\"" + std::string(2046, 'q') + "\"");
  ReadStringTerm(e, out);
  EXPECT_EQ(out.size(), 2046u);

  SetScript(e, "\"" + std::string(5000, 'q') + "\"");
  auto err = CatchFatal([&] { ReadStringTerm(e, out); });
  ASSERT_TRUE(err);
  EXPECT_EQ(err->title, "構文エラー");
  EXPECT_EQ(err->message, "文字列が長すぎます。:" + std::string(2046, 'q'));
}

TEST_F(ReadersTest, Errors) {
  // Makes "%%1" ask for variable 5000, so the range check is shown to cover numbers that come out
  // of a variable and not just written ones.
  e.vars.numeric[1] = 5000;
  struct Case {
    const char* script;
    int reader;  // 0 ReadComma, 1 ReadNumber, 2 ReadString
    const char* title;
    const char* message;
  };
  // Number length is counted in digits as written: nineteen fail, and so do twenty zeros, although
  // their value would fit. The message quotes the first eighteen without the sign. A line feed is
  // no blank, so "\n," has no comma where one is needed, and a plus sign must be followed by
  // another string.
  const Case cases[] = {
      {"  x", 0, "構文エラー", "コンマが必要なところにコンマが有りません。"},
      {"\n,", 0, "構文エラー", "コンマが必要なところにコンマが有りません。"},
      {"nothing", 1, "構文エラー", "数字がくるべきところに数字がありません。"},
      {"#", 1, "構文エラー", "数字がくるべきところに数字がありません。"},
      {"", 1, "構文エラー", "数字がくるべきところに数字がありません。"},
      {"1234567890123456789", 1, "構文エラー", "数字が長すぎます。:123456789012345678"},
      {"-00000000000000000000", 1, "構文エラー", "数字が長すぎます。:000000000000000000"},
      {"[1+2;", 1, "エラー", "数値の記述に間違いがあります"},
      {"[1 2]", 1, "エラー", "数値の記述に間違いがあります"},
      {"%4096", 1, "エラー", "変数番号4096は範囲外です（0～4095）。"},
      {"%-1", 1, "エラー", "変数番号-1は範囲外です（0～4095）。"},
      {"%%1", 1, "エラー", "変数番号5000は範囲外です（0～4095）。"},
      {"\"abc\ndef\"", 2, "構文エラー", "文字列中に改行が有ります。"},
      {"\"runs off the end", 2, "構文エラー", "文字列中に改行が有ります。"},
      {"$4096", 2, "エラー", "変数番号4096は範囲外です（0～4095）。"},
      {"unknown", 2, "構文エラー", "文字列が来るべきところに文字列がありません。"},
      {"\"a\"+", 2, "構文エラー", "文字列が来るべきところに文字列がありません。"},
      {"123", 2, "構文エラー", "文字列が来るべきところに文字列がありません。"},
      {"(\"a.bmp\" \"x\" \"y\"", 2, "エラー", "ファイル文字列指定は(\"ファイル名\")という形式です。"},
      {"[*start \"x\" \"y\"", 2, "エラー", "ファイル文字列指定は(\"ファイル名\")という形式です。"},
      {"[start]", 2, "構文エラー", "ラベル名が来るべきところにラベル名が来ませんでした。"},
  };
  for (const Case& c : cases) {
    SetScript(e, c.script);
    // A new output string for every row keeps text from a failed read out of the next one.
    auto err = CatchFatal([&] {
      std::string s;
      if (c.reader == 0) ReadComma(e);
      else if (c.reader == 1) ReadNumber(e);
      else ReadString(e, s);
    });
    ASSERT_TRUE(err) << c.script;
    EXPECT_EQ(err->title, c.title) << c.script;
    EXPECT_EQ(err->message, c.message) << c.script;
  }
}

TEST_F(ReadersTest, DeepNestingIsAnErrorNotACrash) {
  const std::string deep[] = {
      std::string(100000, '['),
      std::string(100000, '?'),
      std::string(100000, '('),
      "$" + std::string(100000, '?'),
  };
  for (int i = 0; i < 4; ++i) {
    SetScript(e, deep[i]);
    auto err = CatchFatal([&] {
      std::string s;
      // Entries 2 and 3 begin a string value. In entry 3 the depth builds up in the variable
      // number after the "$", so numeric nesting reached through a string is limited as well.
      if (i == 2 || i == 3) ReadString(e, s);
      else ReadNumber(e);
    });
    ASSERT_TRUE(err) << i;
    EXPECT_EQ(err->title, "エラー");
    EXPECT_EQ(err->message, "式の入れ子が深すぎます。");
  }
  // The nesting count is back to zero after the errors.
  std::string nested = std::string(kMaxReaderNesting - 1, '[') + "4" + std::string(kMaxReaderNesting - 1, ']');
  // Four reads have just been abandoned deep inside brackets on this same engine. Any count left
  // over from them would push this expression, one short of the limit, over it.
  SetScript(e, nested);
  EXPECT_EQ(ReadNumber(e), 4);
}

TEST_F(ReadersTest, ValueTraces) {
  e.vars.numeric[3] = 5;
  e.vars.str[2] = Sjis("値");
  DefineNumAlias("max", 10);
  // Traces are collected only while this window is open; the last part of the test closes it and
  // expects no text.
  e.diag.window.open = true;
  SetScript(e, "%3+max+[2]");
  ReadInteger(e);
  SetScript(e, "$2");
  std::string s;
  ReadStringTerm(e, s);
  // The text holds the traces of both reads, so each is searched for instead of compared whole.
  // The string variable was stored through Sjis, but its trace matches the plain literal of this
  // source file.
  const std::string& shown = e.diag.window.text;
  EXPECT_NE(shown.find("数字変数%3へアクセス：値5"), std::string::npos) << shown;
  EXPECT_NE(shown.find("エイリアスmaxへアクセス：値10"), std::string::npos) << shown;
  EXPECT_NE(shown.find("[]内の式の値2"), std::string::npos) << shown;
  EXPECT_NE(shown.find("文字列変数$2へアクセス：値\"値\""), std::string::npos) << shown;

  e.diag.window.open = false;
  e.diag.window.text.clear();
  SetScript(e, "%3");
  ReadNumber(e);
  EXPECT_EQ(e.diag.window.text, "");
}

}  // namespace
}  // namespace zumret
