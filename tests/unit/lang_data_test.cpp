// The data commands: moves and arithmetic with limits, the random generator,
// trigonometry, string conversion and slicing, splitting, tags, date, time
// and the timer, the queries, and every wrong-target error.
#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>

#include "core/commands.h"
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

class DataTest : public ::testing::Test {
 protected:
  EngineState& e = NewEngine();

  // Runs one command per line as the dispatcher would, and checks that each
  // command read its arguments to the end of its line.
  void Do(std::string_view lines) {
    while (!lines.empty()) {
      size_t end = lines.find('\n');
      std::string line(lines.substr(0, end));
      lines.remove_prefix(end == std::string_view::npos ? lines.size() : end + 1);
      SetScript(e, line);
      std::string word;
      ReadToken(e, word);
      CommandFn fn = FindCommand(word);
      ASSERT_NE(fn, nullptr) << line;
      fn(e);
      EXPECT_EQ(e.script.pos, e.script.length) << "arguments left unread: " << line;
    }
  }
  std::optional<FatalScriptError> Fails(std::string_view lines) {
    return CatchFatal([&] { Do(lines); });
  }
  // Variables, limits and arrays as a definition pass leaves them.
  void FreshVars() {
    ResetVarDefinitions(e.vars);
    ClearVariables(e.vars, 0, kVarCount);
  }
  int32_t& N(int n) { return e.vars.numeric[n]; }
  std::string& S(int n) { return e.vars.str[n]; }
};

TEST_F(DataTest, ArithmeticWrapsAndIsClampedByLimits) {
  struct Case {
    const char* script;
    int var;
    int32_t expected;
  } cases[] = {
      {"mov %0,5", 0, 5},
      {"mov %0,7\nadd %0,-10", 0, -3},
      {"mov %0,7\nsub %0,10", 0, -3},
      {"mov %0,-7\nmul %0,6", 0, -42},
      {"mov %0,-7\ndiv %0,2", 0, -3},
      {"mov %0,-7\nmod %0,2", 0, -1},
      {"mov %0,7\nmod %0,-2", 0, 1},
      {"mov %%1,9", 4, 9},  // %1 holds 4 (set below)
      // 32-bit wrapping, without undefined behaviour.
      {"mov %0,2147483647\ninc %0", 0, INT32_MIN},
      {"mov %0,-2147483647\ndec %0\ndec %0", 0, INT32_MAX},
      {"mov %0,2147483647\nadd %0,1", 0, INT32_MIN},
      {"mov %0,-2147483647-1\nsub %0,1", 0, INT32_MAX},
      {"mov %0,65536\nmul %0,65536", 0, 0},
      {"mov %0,-2147483647-1\nmul %0,-1", 0, INT32_MIN},
      {"mov %0,-2147483647-1\ndiv %0,-1", 0, INT32_MIN},
      {"mov %0,-2147483647-1\nmod %0,-1", 0, 0},
      {"mov %0,-2147483647-1\nmod %0,7", 0, -2},
      // Limits, applied after every store of these commands.
      {"intlimit 10,0,100\nmov %10,150", 10, 100},
      {"intlimit 10,0,100\nmov %10,150\nmov %10,-5", 10, 0},
      {"intlimit 3,50,10\nmov %3,0", 3, 50},  // a lower limit above the upper one wins
      {"intlimit 10,0,100\nmov %10,50\nadd %10,51", 10, 100},
      {"intlimit 10,0,100\nmov %10,50\nsub %10,60", 10, 0},
      {"intlimit 10,0,100\nmov %10,50\nmul %10,3", 10, 100},
      {"intlimit 10,5,100\nmov %10,50\ndiv %10,20", 10, 5},
      {"intlimit 10,5,100\nmov %10,50\nmod %10,7", 10, 5},
      {"intlimit 10,0,100\nmov %10,100\ninc %10", 10, 100},
      {"intlimit 10,0,100\nmov %10,0\ndec %10", 10, 0},
      {"intlimit 10,0,2\nmov3 %9,7,7,7", 10, 2},
  };
  for (const Case& c : cases) {
    FreshVars();
    N(1) = 4;
    Do(c.script);
    EXPECT_EQ(N(c.var), c.expected) << c.script;
  }
}

// Which commands apply the limits (to every limited variable, not only
// their target): %5 is above its limit when the command runs.
TEST_F(DataTest, OnlyTheMarkedCommandsApplyLimits) {
  struct Case {
    const char* command;
    bool applies;
  } cases[] = {
      {"mov %0,1", true},          {"mov $0,\"a\"", false},   {"add $0,\"a\"", false},
      {"add %0,1", true},          {"mov3 %0,1,2,3", true},   {"rnd %0,10", true},
      {"rnd2 %0,1,2", true},       {"sin %0,30", true},       {"gettimer %0", true},
      {"getversion %0", true},     {"getret %0", true},       {"getret $0", false},
      {"len %0,\"ab\"", false},    {"atoi %0,\"3\"", false},  {"cmp %0,\"a\",\"b\"", false},
      {"split \"1\",\",\",%0", false}, {"date %0,%1,%2", false}, {"itoa $0,1", false},
      {"getjoypad %0,%1,%2,%3,%4,%6,%7,%8,%9,%11", false},
  };
  for (const Case& c : cases) {
    FreshVars();
    N(5) = 50;
    Do("intlimit 5,0,10");
    Do(c.command);
    EXPECT_EQ(N(5), c.applies ? 10 : 50) << c.command;
  }
}

TEST_F(DataTest, DivisionByZeroIsFatal) {
  struct Case {
    const char* script;
    const char* message;
  } cases[] = {
      {"mov %0,5\ndiv %0,0", "０で除算しました。"},
      {"mov %0,5\nmod %0,1-1", "０で剰余演算しました。"},
  };
  for (const Case& c : cases) {
    auto f = Fails(c.script);
    ASSERT_TRUE(f) << c.script;
    EXPECT_EQ(f->title, "０除算エラー");
    EXPECT_EQ(f->message, c.message);
  }
}

TEST_F(DataTest, MovNFillsConsecutiveVariablesInOrder) {
  Do("mov3 %0,1,%0+1,%1+1");  // each value is stored before the next is read
  EXPECT_EQ(N(0), 1);
  EXPECT_EQ(N(1), 2);
  EXPECT_EQ(N(2), 3);
  Do("mov10 %4086,1,2,3,4,5,6,7,8,9,10");
  EXPECT_EQ(N(4086), 1);
  EXPECT_EQ(N(4095), 10);

  N(4087) = N(4095) = 0;
  auto f = Fails("mov10 %4087,1,2,3,4,5,6,7,8,9,10");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->title, "エラー");
  EXPECT_EQ(f->message, "変数番号4096は範囲外です（0～4095）。");
  EXPECT_EQ(N(4087), 0);  // refused before anything was stored
  EXPECT_EQ(N(4095), 0);
}

TEST_F(DataTest, MovlFillsOneRow) {
  Do("dim ?0[1][2]\ndim ?1[2]");
  Do("movl ?0[1],7,8,9\nmovl ?1,4,5,6");
  const std::vector<int32_t> row0 = {0, 0, 0, 7, 8, 9};
  const std::vector<int32_t> row1 = {4, 5, 6};
  EXPECT_EQ(FindArray(e, 0)->elements, row0);
  EXPECT_EQ(FindArray(e, 1)->elements, row1);

  struct Case {
    const char* script;
    const char* title;
    const char* message;
  } cases[] = {
      {"movl ?0[1],7,8", "エラー", "movlの値の数が違います（3個必要です）。"},
      {"movl ?0[1],1,2,3,4", "エラー", "movlの値の数が違います（3個必要です）。"},
      {"movl ?0[0][0],1", "エラー", "配列変数指定が間違っています。"},  // an element, not a row
      {"movl ?0[2],1,2,3", "エラー",
       "配列の添字が宣言された範囲を超えています（第1次元 最大値1 指定値2）"},
      {"movl %0,1", "エラー", "movlの第一引数は?数字です。"},
  };
  for (const Case& c : cases) {
    auto f = Fails(c.script);
    ASSERT_TRUE(f) << c.script;
    EXPECT_EQ(f->title, c.title) << c.script;
    EXPECT_EQ(f->message, c.message) << c.script;
  }
}

TEST_F(DataTest, ArrayAndStringMoves) {
  Do("dim ?3[4]\nmov ?3[2],-8\nmov $1,\"a\"\nmov $1,$1+\"b\"+$1\nadd $1,$1");
  EXPECT_EQ(FindArray(e, 3)->elements[2], -8);
  EXPECT_EQ(S(1), "abaaba");
}

// The generator's sequence from a known seed, worked out from the formula:
// state 1 -> 1 * 214013 + 2531011 = 2745024, and 2745024 >> 16 = 41; the
// next states give 18467, 6334, 26500, 19169.
TEST_F(DataTest, RandomSequenceFromASeed) {
  e.randomState = 1;
  Do("rnd %0,32768");
  EXPECT_EQ(e.randomState, 2745024u);
  EXPECT_EQ(N(0), 41);
  const int32_t next[] = {18467, 6334, 26500, 19169};
  for (int32_t v : next) {
    Do("rnd %0,32768");
    EXPECT_EQ(N(0), v);
  }

  e.randomState = 1;
  Do("rnd %0,100\nrnd2 %1,10,20\nrnd2 %2,-5,-1");
  EXPECT_EQ(N(0), 41);            // 41 mod 100
  EXPECT_EQ(N(1), 10 + 18467 % 11);
  EXPECT_EQ(N(2), -5 + 6334 % 5);

  for (int i = 0; i < 20; ++i) {
    Do("rnd2 %0,5,5\nrnd %1,1");
    EXPECT_EQ(N(0), 5);
    EXPECT_EQ(N(1), 0);
  }

  // No divisor: rnd with 0 stores 0, rnd2 with b = a - 1 (or the whole
  // 32-bit range) stores a; the generator advances all the same.
  e.randomState = 1;
  Do("rnd %0,0\nrnd2 %1,5,4\nrnd2 %2,-2147483647-1,2147483647\nrnd %3,32768");
  EXPECT_EQ(N(0), 0);
  EXPECT_EQ(N(1), 5);
  EXPECT_EQ(N(2), INT32_MIN);
  EXPECT_EQ(N(3), 26500);
}

TEST_F(DataTest, TrigonometryInThousandthsRoundedHalfAwayFromZero) {
  struct Case {
    const char* command;
    int32_t expected;
  } cases[] = {
      {"sin %0,30", 500},    // 500.0000067
      {"cos %0,60", 500},    // 499.99998: truncating would give 499
      {"sin %0,-30", -500},
      {"tan %0,45", 1000},
      {"sin %0,113", 921},   // 920.50484
      {"sin %0,293", -921},  // -920.50482
      {"sin %0,-2", -35},    // -34.899
      {"cos %0,0", 1000},
      {"sin %0,0", 0},
      {"tan %0,90", INT32_MIN},  // -4.3e10 saturates
      {"tan %0,-90", INT32_MAX},
  };
  for (const Case& c : cases) {
    Do(c.command);
    EXPECT_EQ(N(0), c.expected) << c.command;
  }
}

TEST_F(DataTest, StringConversionAndSlicing) {
  S(1) = "xyz";
  struct Case {
    std::string command;
    std::string expected;
  } cases[] = {
      {"itoa $0,-105", "-105"},
      {"itoa $0,-2147483647-1", "-2147483648"},
      {"itoa2 $0,-105", "\x81\x7C\x82\x50\x82\x4F\x82\x54"},  // －１０５
      {"itoa2 $0,0", "\x82\x4F"},
      {"itoa2 $0,-2147483647-1", Sjis("－２１４７４８３６４８")},
      {"mid $0,\"abc\",5,2", ""},
      {"mid $0,\"abcdef\",1,3", "bcd"},
      {"mid $0,\"abc\",1,10", "bc"},
      {"mid $0,\"abc\",3,1", ""},
      {"mid $0,\"abc\",0,0", ""},
      {"mid $0,\"abc\",-1,2", ""},   // a negative start names no bytes
      {"mid $0,\"abc\",1,-1", ""},   // nor does a negative length
      {"mid $0,$1,1,1", "y"},
      {"mid $0,\"" + Sjis("あい") + "\",1,2", Sjis("あい").substr(1, 2)},  // bytes, not characters
  };
  for (const Case& c : cases) {
    Do(c.command);
    EXPECT_EQ(S(0), c.expected) << c.command;
  }
}

TEST_F(DataTest, NumbersFromTexts) {
  struct Case {
    std::string command;
    int32_t expected;
  } cases[] = {
      {"atoi %0,\"  -12x\"", -12},
      {"atoi %0,\"\t+7\"", 7},
      {"atoi %0,\"abc\"", 0},
      {"atoi %0,\"\"", 0},
      {"atoi %0,\"- 5\"", 0},
      {"atoi %0,\"4294967297\"", 1},  // wraps
      {"len %0,\"" + Sjis("あ") + "a\"", 3},
      {"len %0,\"\"", 0},
      {"cmp %0,\"a\",\"b\"", -1},
      {"cmp %0,\"b\",\"a\"", 1},
      {"cmp %0,\"ab\",\"ab\"", 0},
      {"cmp %0,\"a\",\"ab\"", -1},
      {"cmp %0,\"" + Sjis("あ") + "\",\"z\"", 1},  // bytes compare unsigned
  };
  for (const Case& c : cases) {
    N(0) = 99;
    Do(c.command);
    EXPECT_EQ(N(0), c.expected) << c.command;
  }
}

TEST_F(DataTest, SplitCutsAtTheDelimiterByte) {
  S(4) = "old";
  Do("split \"a,b,,c\",\",\",$0,$1,$2,$3,$4");
  EXPECT_EQ(S(0), "a");
  EXPECT_EQ(S(1), "b");
  EXPECT_EQ(S(2), "");
  EXPECT_EQ(S(3), "c");
  EXPECT_EQ(S(4), "");

  N(3) = 99;
  Do("split \"10,x,-3\",\",\",%0,%1,%2,%3");
  EXPECT_EQ(N(0), 10);
  EXPECT_EQ(N(1), 0);
  EXPECT_EQ(N(2), -3);
  EXPECT_EQ(N(3), 0);

  // "－" is 81 7C: its trail byte is no delimiter "|".
  const std::string dash = "a\x81\x7C" "b";
  S(9) = dash + "|c";
  Do("split $9,\"|\",$9,$8");
  EXPECT_EQ(S(9), dash);
  EXPECT_EQ(S(8), "c");

  Do("splitnum \"1:2:3\",\":\",99,%0,%1");
  EXPECT_EQ(N(0), 1);
  EXPECT_EQ(N(1), 2);

  const char* delimiter = "splitの分割文字は一文字です";
  const char* target = "splitに指定できるのは数字変数か文字変数です（配列は現在のところ不可）";
  struct Case {
    const char* script;
    const char* message;
  } cases[] = {
      {"split \"a,b\",\",,\",$0", delimiter},
      {"split \"a,b\",\"\",$0", delimiter},
      {"dim ?0[1]\nsplit \"a,b\",\",\",$0,?0[0]", target},
      {"splitnum \"a\",\",\",0,1", target},
  };
  for (const Case& c : cases) {
    FreshVars();
    auto f = Fails(c.script);
    ASSERT_TRUE(f) << c.script;
    EXPECT_EQ(f->title, "エラー");
    EXPECT_EQ(f->message, c.message) << c.script;
  }
}

// gettag reads the tag whose "[" the top of the call stack points at, as the
// executor leaves it for the pretext routine; the return position then moves
// past the closing bracket (or brackets).
class GettagTest : public DataTest {
 protected:
  // The script is the command line, then the tagged line. `bracket` is the
  // offset of the saved "[" in the tagged line (1 for a doubled bracket).
  int32_t Gettag(const std::string& args, const std::string& tagged, int32_t bracket = 0,
                 int32_t depth = 1) {
    std::string script = "gettag " + args + "\n";
    int32_t line = static_cast<int32_t>(script.size());
    SetScript(e, script + tagged);
    e.stack.depth = depth;
    e.stack.entries[0] = line + bracket;
    std::string word;
    ReadToken(e, word);
    FindCommand(word)(e);
    EXPECT_EQ(e.script.Cur(), '\n') << args;
    return e.stack.entries[0] - line;  // the return position in the tagged line
  }
};

TEST_F(GettagTest, FieldsNumbersAndBrackets) {
  EXPECT_EQ(Gettag("$0,%1,$2", "[Alice/12/x]rest"), 12);
  EXPECT_EQ(S(0), "Alice");
  EXPECT_EQ(N(1), 12);
  EXPECT_EQ(S(2), "x");

  S(2) = "old";
  N(3) = 9;
  EXPECT_EQ(Gettag("$0,%1,$2,%3", "[[Bob/3]]rest", 1), 9);  // both "]" are passed
  EXPECT_EQ(S(0), "Bob");
  EXPECT_EQ(N(1), 3);
  EXPECT_EQ(S(2), "");  // after "]" the remaining targets are empty and 0
  EXPECT_EQ(N(3), 0);

  EXPECT_EQ(Gettag("$0", "[a/b/c]rest"), 7);  // fewer targets than fields
  EXPECT_EQ(S(0), "a");

  EXPECT_EQ(Gettag("$0,%1", "[a / 5 ]x"), 8);  // blanks around separators are skipped
  EXPECT_EQ(S(0), "a ");
  EXPECT_EQ(N(1), 5);

  // "ゾ" is 83 5D: its trail byte does not end the field.
  std::string zo = Sjis("ゾ");
  ASSERT_EQ(zo, "\x83\x5D");
  EXPECT_EQ(Gettag("$0,$1", "[" + zo + "/" + zo + "]]]x"), 9);
  EXPECT_EQ(S(0), zo);
  EXPECT_EQ(S(1), zo);

  // A tag cut off by the end of the script stops at the NUL.
  EXPECT_EQ(Gettag("$0,$1", "[abc"), 4);
  EXPECT_EQ(S(0), "abc");
  EXPECT_EQ(S(1), "");
}

TEST_F(GettagTest, NoTagGivesEmptyTargets) {
  struct Case {
    const char* name;
    int32_t bracket, depth;
  } cases[] = {
      {"saved position not at a bracket", 1, 1},
      {"empty call stack", 0, 0},
  };
  for (const Case& c : cases) {
    S(0) = "old";
    N(1) = 9;
    EXPECT_EQ(Gettag("$0,%1", "[a/1]", c.bracket, c.depth), c.bracket) << c.name;
    EXPECT_EQ(S(0), "") << c.name;
    EXPECT_EQ(N(1), 0) << c.name;
  }
  // A for-loop frame on top holds a negative entry.
  SetScript(e, "gettag $0\n[a]");
  e.stack.depth = 1;
  e.stack.entries[0] = -3;
  Do("gettag $0");
  EXPECT_EQ(e.stack.entries[0], -3);

  auto f = Fails("gettag ?0");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->title, "エラー");
  EXPECT_EQ(f->message, "gettag指定が間違っています。");
}

// A host whose local date and time the test sets.
class DatedHost : public test::FakeHost {
 public:
  DateTime when;
  DateTime LocalDateTime() override { return when; }
};

TEST_F(DataTest, DateAndTimeFromTheHost) {
  DatedHost host;
  e.host = &host;
  host.when = DateTime{2007, 3, 9, 13, 5, 59};
  Do("date %0,%1,%2\ntime %3,%4,%5");
  EXPECT_EQ(N(0), 7);
  EXPECT_EQ(N(1), 3);
  EXPECT_EQ(N(2), 9);
  EXPECT_EQ(N(3), 13);
  EXPECT_EQ(N(4), 5);
  EXPECT_EQ(N(5), 59);

  host.when.year = 2100;
  Do("date %10+1,%12,%13");  // the variable numbers are expressions
  EXPECT_EQ(N(11), 0);
  EXPECT_EQ(N(12), 3);
  host.when.year = 1999;
  Do("date %0,%1,%2");
  EXPECT_EQ(N(0), 99);
  e.host = &test::Host();
}

TEST_F(DataTest, TimerOnTheVirtualClock) {
  test::FakeHost& host = test::Host();
  host.now = 1000;
  Do("resettimer");
  host.now = 1250;
  Do("gettimer %0");
  EXPECT_EQ(N(0), 250);

  host.events.push_back({1300, Message{kMsgMouseMove, 0, MakeLParam(5, 6)}});
  Do("waittimer 500");
  EXPECT_EQ(host.now, 1500u);  // slept exactly up to the deadline
  EXPECT_TRUE(host.events.empty());
  EXPECT_TRUE(e.queue.Empty());  // the wait pumped the message

  Do("waittimer 100");  // passed already
  EXPECT_EQ(host.now, 1500u);

  e.flags.closing = 1;
  Do("waittimer 5000");
  EXPECT_EQ(host.now, 1500u);
  e.flags.closing = 0;

  // The difference wraps like the clock.
  host.now = 0xFFFFFFF0u;
  Do("resettimer");
  host.now = 0x10;
  Do("gettimer %0");
  EXPECT_EQ(N(0), 32);
}

TEST_F(DataTest, Queries) {
  e.pluginResults.intResult = -7;
  e.pluginResults.stringResult = Sjis("結果");
  for (int i = 0; i < 12; ++i) N(i) = 5;
  Do("getversion %1+1\ndim ?0[2]\ngetret %0\ngetret $0\ngetret ?0[1]");
  EXPECT_EQ(N(2), 282);
  EXPECT_EQ(N(0), -7);
  EXPECT_EQ(S(0), Sjis("結果"));
  EXPECT_EQ(FindArray(e, 0)->elements[1], -7);

  Do("getjoypad %3,%4,%5,%6,%7,%8,%9,%10,%11,%1+0");
  for (int i = 1; i < 12; ++i) EXPECT_EQ(N(i), i == 2 ? 282 : 0) << i;
}

TEST_F(DataTest, TestfuncReportsLengthAndLabels) {
  std::string script = "*a\n*b\ntestfunc\n";
  SetScript(e, script, true);
  e.script.pos = 6;
  std::string word;
  ReadToken(e, word);
  auto f = CatchFatal([&] { FindCommand(word)(e); });
  ASSERT_TRUE(f);
  EXPECT_EQ(f->title, "testfunc");
  EXPECT_EQ(f->message, "スクリプトの長さ15バイト、ラベルの数2");
}

TEST_F(DataTest, WrongTargets) {
  const std::string syntax = "構文エラー";
  struct Case {
    const char* script;
    const char* message;
  } cases[] = {
      {"mov 1,2", "movの第一引数は数字／文字変数／配列です。"},
      {"mov3 $0,1,2,3", "mov3の第一引数は数字変数です。"},
      {"mov4 $0", "mov4の第一引数は数字変数です。"},
      {"mov5 $0", "mov5の第一引数は数字変数です。"},
      {"mov6 $0", "mov6の第一引数は数字変数です。"},
      {"mov7 $0", "mov7の第一引数は数字変数です。"},
      {"mov8 $0", "mov8の第一引数は数字変数です。"},
      {"mov9 $0", "mov9の第一引数は数字変数です。"},
      {"mov10 ?0", "mov10の第一引数は数字変数です。"},
      {"add ?0[0],1", "addの第一引数は数字／文字変数です。"},
      {"sub $0,1", "subの第一引数は数字変数です。"},
      {"mul $0,1", "mulの第一引数は数字変数です。"},
      {"div $0,1", "divの第一引数は数字変数です。"},
      {"mod $0,1", "modの第一引数は数字変数です。"},
      {"inc $0", "incの引数は数字変数です。"},
      {"dec 0", "decの引数は数字変数です。"},
      {"rnd $0,1", "rndの第一引数は数字変数です。"},
      {"rnd2 $0,1,2", "rnd2の第一引数は数字変数です。"},
      {"sin $0,1", "sinの第一引数は数字変数です。"},
      {"cos $0,1", "cosの第一引数は数字変数です。"},
      {"tan $0,1", "tanの第一引数は数字変数です。"},
      {"itoa %0,1", "itoaの第一引数は文字変数です。"},
      {"itoa2 %0,1", "itoaの第一引数は文字変数です。"},
      {"atoi $0,\"1\"", "atoiの第一引数は数字変数です。"},
      {"len $0,\"a\"", "lenの第一引数は数字変数です。"},
      {"mid %0,\"a\",0,1", "midの第一引数は文字変数です。"},
      {"cmp $0,\"a\",\"b\"", "cmpの第一引数は数字変数です。"},
      {"date $0,%1,%2", "dateの第一引数は数字変数です。"},
      {"date %0,$1,%2", "dateの第ニ引数は数字変数です。"},
      {"date %0,%1,2", "dateの第ニ引数は数字変数です。"},
      {"time $0,%1,%2", "timeの第一引数は数字変数です。"},
      {"time %0,%1,$2", "timeの第ニ引数は数字変数です。"},
      {"gettimer $0", "gettimerの引数は数字変数です。"},
      {"getversion $0", "getversionの第一引数は数字変数です。"},
      {"getret 1", "getretの第一引数は数字／文字変数／配列です。"},
      {"getjoypad $0", "getjoypadの第一引数は数字変数です。"},
      {"getjoypad %0,%1,$2", "getjoypadの第三引数は数字変数です。"},
      {"getjoypad %0,%1,%2,%3,%4,%5,%6,%7,%8,$9", "getjoypadの第十引数は数字変数です。"},
  };
  for (const Case& c : cases) {
    auto f = Fails(c.script);
    ASSERT_TRUE(f) << c.script;
    EXPECT_EQ(f->title, syntax) << c.script;
    EXPECT_EQ(f->message, c.message) << c.script;
  }
}

}  // namespace
}  // namespace zumret
