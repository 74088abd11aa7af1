// Variables, arrays, limits and aliases, and the commands that declare them.
#include <gtest/gtest.h>

#include <algorithm>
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

// Commands and readers are called directly on a fresh engine, without a definition block or the
// executor. State builds up within one test, so later steps often rely on declarations made
// earlier in it.
class VarsTest : public ::testing::Test {
 protected:
  EngineState& e = NewEngine();

  // Runs one command with its arguments, as the dispatcher would.
  void Run(const char* word, std::string_view args) {
    // The script holds the arguments alone, so the position starts where it would be just after
    // the command word.
    SetScript(e, args);
    CommandFn fn = FindCommand(word);
    // A failed ASSERT returns from Run only, not from the calling test. That is enough to keep a
    // null fn from being called.
    ASSERT_NE(fn, nullptr) << word;
    fn(e);
  }
  int32_t Number(std::string_view script) {
    SetScript(e, script);
    return ReadNumber(e);
  }
  // The result is empty when the command succeeds, so callers assert on it before they look at the
  // message.
  std::optional<FatalScriptError> Fails(const char* word, std::string_view args) {
    return CatchFatal([&] { Run(word, args); });
  }
};

TEST_F(VarsTest, ArraysAreRowMajor) {
  // The numbers in brackets are the highest valid indices, not sizes: [2][3] makes 3 rows of 4,
  // which is 12 elements.
  Run("dim", " ?0[2][3]");
  const ArrayVar* a = FindArray(e, 0);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->dimensions, 2);
  EXPECT_EQ(a->elementCount, 12);
  ASSERT_EQ(a->elements.size(), 12u);

  ArrayRef ref;
  ref.number = 0;
  ref.count = 2;
  // The last index varies fastest: 2 * 4 + 3 = 11.
  ref.index[0] = 2;
  ref.index[1] = 3;
  SetElement(e, ref, 99);
  EXPECT_EQ(FindArray(e, 0)->elements[11], 99);  // the last of 12
  // Row 1, column 0 is at 1 * 4 + 0 = 4.
  ref.index[0] = 1;
  ref.index[1] = 0;
  SetElement(e, ref, 7);
  EXPECT_EQ(FindArray(e, 0)->elements[4], 7);
  EXPECT_EQ(GetElement(e, ref), 7);

  e.vars.numeric[5] = 2;
  // An index can be any numeric expression: %5 is 2 and 1+2 is 3, so this reads element 11, which
  // was set to 99.
  EXPECT_EQ(Number("?0[%5][1+2] ,"), 99);
  EXPECT_EQ(e.script.Cur(), ' ');  // nothing skipped after the last "]"
  EXPECT_EQ(Number("?0[1][0]"), 7);

  // A row reference (one index fewer) names the row's first element.
  SetScript(e, "0[1]");  // what follows the "?"
  ArrayRef row;
  // Row mode accepts the missing last index, which then counts as 0, so the position is 1 * 4 = 4.
  // Read as an ordinary number, "?0[1]" is an error, as ArrayErrors shows.
  ReadArrayRef(e, ArrayRefMode::Row, row);
  EXPECT_EQ(row.count, 1);
  EXPECT_EQ(ElementPosition(*FindArray(e, 0), row), 4);
}

TEST_F(VarsTest, ArrayWithoutBracketsHasOneElement) {
  Run("dim", "?5");
  const ArrayVar* a = FindArray(e, 5);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->dimensions, 0);
  EXPECT_EQ(a->elementCount, 1);
  // count is left at its default, which must be 0 to match an array without dimensions.
  ArrayRef ref;
  ref.number = 5;
  SetElement(e, ref, -4);
  EXPECT_EQ(Number("?5"), -4);

  Run("dim", "?-3[1]");  // any integer names an array
  EXPECT_NE(FindArray(e, -3), nullptr);
}

TEST_F(VarsTest, ArrayErrors) {
  // Array 0 takes indices up to 2 and 3, array 1 up to 4. The table below reads outside these
  // bounds, and it aims its failing new declarations at number 2 so that one check can cover them
  // afterwards.
  Run("dim", "?0[2][3]");
  Run("dim", "?1[4]");
  struct Case {
    const char* word;  // nullptr: read as a number
    const char* args;
    const char* message;
  };
  // [4096][4095] means 4097 * 4096 = 16781312 elements, just over the 16777216 that
  // ArraysTogetherHoldAtMost256MiB declares for one array. Three times [2147483647] would be 2^93
  // elements, more than 64 bits can hold, so the size has to be refused before the product can
  // wrap round to something small.
  const Case cases[] = {
      {nullptr, "?0[3][0]", "配列の添字が宣言された範囲を超えています（第1次元 最大値2 指定値3）"},
      {nullptr, "?0[0][4]", "配列の添字が宣言された範囲を超えています（第2次元 最大値3 指定値4）"},
      {nullptr, "?0[0][-1]", "配列の添字が宣言された範囲を超えています（第2次元 最大値3 指定値-1）"},
      {nullptr, "?0[1]", "配列変数指定が間違っています。"},
      {nullptr, "?0[1][1][1]", "配列変数指定が間違っています。"},
      {nullptr, "?9[0]", "配列変数指定が間違っています。"},
      {nullptr, "?1[1", "配列の添字指定が間違っています。"},
      {nullptr, "?1[1 x]", "配列の添字指定が間違っています。"},
      {"dim", "%0[1]", "Dim文の第一引数は~数字です。"},
      {"dim", "?1[9]", "配列変数の二重宣言です。"},
      {"dim", "?2[-1]", "配列の添字指定が間違っています。"},
      {"dim", "?2[3][-5]", "配列の添字指定が間違っています。"},
      {"dim", "?2[4096][4095]", "配列が大きすぎます。"},
      {"dim", "?2[2147483647][2147483647][2147483647]", "配列が大きすぎます。"},
      {"dim", "?2[1][1][1][1][1][1][1][1][1][1][1][1][1][1][1][1][1][1][1][1][1]",
       "配列の次元が多すぎます（最大20）。"},
  };
  for (const Case& c : cases) {
    auto err = c.word ? Fails(c.word, c.args) : CatchFatal([&] { Number(c.args); });
    ASSERT_TRUE(err) << c.args;
    EXPECT_EQ(err->title, "エラー") << c.args;
    EXPECT_EQ(err->message, c.message) << c.args;
  }
  EXPECT_EQ(FindArray(e, 2), nullptr);  // failed declarations leave nothing behind

  // Every dimension has two elements, so 20 of them give 2^20 = 1048576, well inside the size
  // limit. The number 2 is still free because none of the failed attempts took it.
  Run("dim", "?2[1][1][1][1][1][1][1][1][1][1][1][1][1][1][1][1][1][1][1][1]");  // 20 is fine
  EXPECT_EQ(FindArray(e, 2)->elementCount, 1 << 20);

  // This reference is built by hand and never passes through ReadArrayRef, so the errors must come
  // from GetElement and SetElement themselves.
  ArrayRef ref;
  ref.number = 77;
  auto err = CatchFatal([&] { GetElement(e, ref); });
  ASSERT_TRUE(err);
  EXPECT_EQ(err->message, "未宣言の配列変数を使いました。");
  err = CatchFatal([&] { SetElement(e, ref, 1); });
  ASSERT_TRUE(err);
  EXPECT_EQ(err->message, "未宣言の配列変数を使いました。");
  ref.number = 1;
  ref.count = 1;
  // The count matches the declaration, so only the range check can fail here: 5 is above the
  // highest index, 4.
  ref.index[0] = 5;
  err = CatchFatal([&] { SetElement(e, ref, 1); });  // checked here too, not only when read
  ASSERT_TRUE(err);
  EXPECT_EQ(err->message, "配列の添字が宣言された範囲を超えています（第1次元 最大値4 指定値5）");
}

TEST_F(VarsTest, ArrayCountLimit) {
  for (int i = 0; i < kMaxArrays; ++i) Run("dim", "?" + std::to_string(i));
  // -1 is a number not yet declared, so the count limit is what stops it and not the check for
  // double declaration.
  auto err = Fails("dim", "?-1");
  ASSERT_TRUE(err);
  EXPECT_EQ(err->message, "配列変数が多すぎます。");
  ResetVarDefinitions(e.vars);
  EXPECT_EQ(FindArray(e, 0), nullptr);
  // Declaring 0 again works only because the reset removed the old array; otherwise this would be
  // a double declaration.
  Run("dim", "?0");
}

// Arrays together hold at most 256 MiB of elements: one more is a clear
// error, not memory running out; a new definition pass starts from zero.
TEST_F(VarsTest, ArraysTogetherHoldAtMost256MiB) {
  // [16777215] gives 16777216 elements of 4 bytes, which is 64 MiB, so four arrays reach the limit
  // exactly and are still accepted.
  for (int i = 0; i < 4; ++i) Run("dim", "?" + std::to_string(i) + "[16777215]");  // 64 MiB each
  // A single element needs 4 bytes, which the message rounds up to 1 MiB.
  auto err = Fails("dim", "?4[0]");
  ASSERT_TRUE(err);
  EXPECT_EQ(err->title, "zumret");
  EXPECT_EQ(err->message, "zumret: dim ?4 (1 MiB) would take the arrays past 256 MiB in all (declared so far: 256 MiB)");
  EXPECT_EQ(FindArray(e, 4), nullptr);
  ResetVarDefinitions(e.vars);
  // Array 4 was refused above, so its number is free, and the total it is measured against has
  // gone back to zero.
  Run("dim", "?4[16777215]");
  EXPECT_EQ(FindArray(e, 4)->elementCount, 16777216);
}

TEST_F(VarsTest, IntLimits) {
  // The arguments are the variable, its lower limit and its upper limit. Setting a variable does
  // not clamp it in this test; the limits take effect when ApplyIntLimits runs.
  Run("intlimit", "10,0,100");
  e.vars.numeric[10] = 150;
  ApplyIntLimits(e);
  EXPECT_EQ(e.vars.numeric[10], 100);
  e.vars.numeric[10] = -5;
  ApplyIntLimits(e);
  EXPECT_EQ(e.vars.numeric[10], 0);

  // All three values end at 50, which is what clamping to the upper limit first and the lower
  // limit second gives: 99 becomes 10 and then 50. The opposite order would give 10.
  Run("intlimit", "3, 50, 10");  // a lower limit above the upper one wins
  for (int32_t v : {-7, 30, 99}) {
    e.vars.numeric[3] = v;
    ApplyIntLimits(e);
    EXPECT_EQ(e.vars.numeric[3], 50);
  }

  e.vars.numeric[1] = 7;
  // The first argument is an ordinary expression whose value is the variable number, so the limits
  // go to variable 7 and not to variable 1.
  Run("intlimit", "%1,1+1,2*2");  // %1 names variable 7
  EXPECT_EQ(e.vars.lowerLimit[7], 2);
  EXPECT_EQ(e.vars.upperLimit[7], 4);
  Run("intlimit", "7,0,5");  // set twice, listed once
  // limited lists the variables that have limits. A second intlimit replaces the bounds 2 and 4
  // without adding another entry.
  EXPECT_EQ(std::count(e.vars.limited.begin(), e.vars.limited.end(), 7), 1);

  e.vars.numeric[7] = 9;
  e.vars.numeric[8] = -1000;  // no limits: never clamped
  ApplyIntLimits(e);
  EXPECT_EQ(e.vars.numeric[7], 5);
  EXPECT_EQ(e.vars.numeric[8], -1000);

  // Besides lifting the bounds, this must take 7 off the list, which the count below checks.
  Run("intlimit", "7,0,-1");  // an upper limit of -1 means no limits
  e.vars.numeric[7] = 9;
  ApplyIntLimits(e);
  EXPECT_EQ(e.vars.numeric[7], 9);
  EXPECT_EQ(std::count(e.vars.limited.begin(), e.vars.limited.end(), 7), 0);

  ResetVarDefinitions(e.vars);
  EXPECT_TRUE(e.vars.limited.empty());
  EXPECT_EQ(e.vars.upperLimit[10], -1);
  EXPECT_EQ(e.vars.lowerLimit[10], -1);

  // The first number past each end of the table, so an off-by-one in either comparison would show.
  for (auto [args, number] : {std::pair{"4096,0,1", "4096"}, std::pair{"-1,0,1", "-1"}}) {
    auto err = Fails("intlimit", args);
    ASSERT_TRUE(err) << args;
    EXPECT_EQ(err->message, std::string("変数番号") + number + "は範囲外です（0～4095）。");
  }
}

TEST_F(VarsTest, Aliases) {
  Run("numalias", "Max, 10");
  // The whole expression is evaluated when the alias is defined, so neg stores -6.
  Run("numalias", "neg,-2*3");
  SetScript(e, "max*2");
  EXPECT_EQ(ReadInteger(e), 20);
  EXPECT_EQ(Number("neg"), -6);

  e.vars.str[3] = "C";
  // The joined text, including the current value of $3, is stored as the alias value.
  Run("stralias", "name,\"a\"+\"b\"+$3");
  // A string alias can be used in the definition of a later one: name gives "abC", and the literal
  // is added to it.
  Run("stralias", "greeting, name + " + Sjis("\"です\""));
  SetScript(e, "greeting");
  std::string s;
  ReadString(e, s);
  EXPECT_EQ(s, "abC" + Sjis("です"));

  EXPECT_EQ(FindNumericAlias(e, "max")->value, 10);
  EXPECT_EQ(FindNumericAlias(e, "name"), nullptr);  // the two kinds are apart
  EXPECT_EQ(FindStringAlias(e, "max"), nullptr);

  struct Case {
    const char* word;
    const char* args;
    const char* message;
  };
  // Names are folded to lower case before the lookup, so MAX collides with max, and the message
  // shows the folded form.
  const Case cases[] = {
      {"numalias", "MAX,1", "数字エイリアスmaxが二重定義されています。"},
      {"stralias", "name,\"x\"", "文字列エイリアスnameが二重定義されています。"},
      {"numalias", "other 1", "コンマが必要なところにコンマが有りません。"},
  };
  for (const Case& c : cases) {
    auto err = Fails(c.word, c.args);
    ASSERT_TRUE(err) << c.args;
    EXPECT_EQ(err->message, c.message) << c.args;
  }
  // The refused second definition must not have overwritten the first value.
  EXPECT_EQ(FindNumericAlias(e, "max")->value, 10);

  e.aliases.Clear();
  EXPECT_EQ(FindNumericAlias(e, "max"), nullptr);
  EXPECT_EQ(FindStringAlias(e, "name"), nullptr);
}

TEST_F(VarsTest, AliasCountLimits) {
  // Both kinds are filled side by side, so the loop gets through only if each kind is counted
  // against the limit on its own.
  for (int i = 0; i < kMaxAliases; ++i) {
    Run("numalias", "n" + std::to_string(i) + "," + std::to_string(i));
    Run("stralias", "s" + std::to_string(i) + ",\"v\"");
  }
  // Looks up a late entry while the table is full, so a name that was accepted but cannot be found
  // would show here.
  EXPECT_EQ(Number("n9999"), 9999);
  auto err = Fails("numalias", "extra,1");
  ASSERT_TRUE(err);
  EXPECT_EQ(err->message, "数字エイリアスが多すぎます。");
  err = Fails("stralias", "extra,\"x\"");
  ASSERT_TRUE(err);
  EXPECT_EQ(err->message, "文字列エイリアスが多すぎます。");
}

TEST_F(VarsTest, ClearingVariables) {
  for (int i = 0; i < kVarCount; ++i) {
    // Storing i + 1 keeps every value above zero, so a 0 read later can only come from clearing.
    e.vars.numeric[i] = i + 1;
    e.vars.str[i] = "x";
  }
  // The end is exclusive: 199 is cleared, while 200 keeps its 201.
  ClearVariables(e.vars, 0, 200);
  EXPECT_EQ(e.vars.numeric[199], 0);
  EXPECT_EQ(e.vars.str[199], "");
  EXPECT_EQ(e.vars.numeric[200], 201);
  EXPECT_EQ(e.vars.str[200], "x");
  ClearVariables(e.vars, 4000, 100000);  // clamped to the table
  EXPECT_EQ(e.vars.numeric[3999], 4000);
  EXPECT_EQ(e.vars.numeric[4095], 0);
  // A range wholly below zero has nothing to clear and must not write in front of the table.
  ClearVariables(e.vars, -50, -1);
  EXPECT_EQ(e.vars.numeric[200], 201);

  // Valid numbers run from 0 to kVarCount - 1, so kVarCount itself is the first one refused.
  auto err = CatchFatal([&] { NumVar(e, kVarCount); });
  ASSERT_TRUE(err);
  EXPECT_EQ(err->message, "変数番号4096は範囲外です（0～4095）。");
  err = CatchFatal([&] { StrVar(e, INT32_MIN); });
  ASSERT_TRUE(err);
  EXPECT_EQ(err->message, "変数番号-2147483648は範囲外です（0～4095）。");
}


// The commands as a script's definition block uses them, through the
// executor and the dispatcher.
TEST(VarsScriptTest, DefinitionBlock) {
  EngineState& e = NewEngine();
  // Each line builds on earlier ones: slot is 10 * 2 = 20, so dim declares array 20 with [10][2],
  // which is 11 * 3 = 33 elements, and intlimit gives variable 20 the range 0 to 10.
  auto r = test::RunScript(e,
                           "*define\n"
                           "numalias max, 10\n"
                           "numalias slot, max*2\n"
                           "stralias title, \"T\" + \"1\"\n"
                           "dim ?slot[max][2]\n"
                           "intlimit slot, 0, max\n"
                           "game\n"
                           "*start\n"
                           "end\n");
  ASSERT_FALSE(r.fatal) << r.fatal->message;
  EXPECT_EQ(FindNumericAlias(e, "slot")->value, 20);
  EXPECT_EQ(FindStringAlias(e, "title")->value, "T1");
  ASSERT_NE(FindArray(e, 20), nullptr);
  EXPECT_EQ(FindArray(e, 20)->elementCount, 33);
  EXPECT_EQ(e.vars.upperLimit[20], 10);

  // The failing script gets an engine of its own, so the only earlier definition it can collide
  // with is its own "a".
  EngineState& e2 = NewEngine();
  r = test::RunScript(e2, "*define\nnumalias a,1\nnumalias A,2\ngame\n*start\nend\n");
  ASSERT_TRUE(r.fatal);
  EXPECT_EQ(r.fatal->title, "エラー");
  EXPECT_EQ(r.fatal->message, "数字エイリアスaが二重定義されています。");
}

}  // namespace
}  // namespace zumret
