// Integer expressions: values, where reading stops, and the errors.
#include <gtest/gtest.h>

#include <string>

#include "core/engine_state.h"
#include "lang/readers.h"
#include "tests/unit/test_support.h"

namespace zumret {
namespace {

using test::CatchFatal;
using test::NewEngine;
using test::SetScript;

class ExprTest : public ::testing::Test {
 protected:
  EngineState& e = NewEngine();
};

TEST_F(ExprTest, ValuesAndEndPositions) {
  e.vars.numeric[0] = INT32_MIN;
  e.vars.numeric[1] = -1;
  e.vars.numeric[2] = 6;
  struct Case {
    const char* script;
    int32_t value;
    int32_t pos;  // where the expression ended
  };
  const Case cases[] = {
      {"2+3*4", 14, 5},
      {"(2+3)*4", 20, 7},
      {"8/2*2", 8, 5},
      {"1*2+3*4-5", 9, 9},
      {"10-4-3", 3, 6},
      {"7 mod 3", 1, 7},
      {"7 MoD\t3", 1, 7},
      {"7 mod\n3", 1, 7},    // an expression may go on after "mod" and a line feed
      {"-7/2", -3, 4},
      {"-7 mod 2", -1, 8},
      {"-2*3", -6, 4},
      {"2*-3", -3, 4},       // 2*0-3
      {"4--2", 2, 4},        // 4-0-2
      {"+5", 5, 2},          // a leading plus reads as 0 + 5
      {"2*+3", 3, 4},        // 2*0+3, like the minus
      {"7 mod(3)", 7, 2},    // "mod" needs a blank after it: ends after 7
      {"1 2", 1, 2},         // leaves the 2 for the executor
      {"%2 *%2,x", 36, 6},
      {"()1", 1, 3},
      {"1+()2", 3, 5},
      {"(1+2", 3, 4},        // open at the end of the script: no parenthesis error
      {"((((7", 7, 5},
      {"(1)+(2)*(3) ;", 7, 12},
      {"2147483647+1", INT32_MIN, 12},
      {"2147483647*2", -2, 12},
      {"0-2147483648-1", INT32_MAX, 14},
      {"4294967297+1", 2, 12},   // a literal wraps as it is read
      {"%0*%1", INT32_MIN, 5},  // -2147483648 * -1 wraps
      {"65536*65536+3", 3, 13},
      {"%0/%1", INT32_MIN, 5},
      {"%0 mod %1", 0, 9},
      {"%0 mod 7", -2, 8},
      {"-%2*2", -12, 5},
      {"2modx", 2, 1},        // "modx" is no operator (and not read at all here)
  };
  for (const Case& c : cases) {
    SetScript(e, c.script);
    EXPECT_EQ(ReadInteger(e), c.value) << c.script;
    EXPECT_EQ(e.script.pos, c.pos) << c.script;
  }
}

TEST_F(ExprTest, Errors) {
  struct Case {
    const char* script;
    const char* title;
    const char* message;
  };
  const char* bad = "式が間違っています";
  const char* parens = "式のカッコの対応が間違っています";
  const Case cases[] = {
      {"2*()3", "エラー", bad},
      {"*3", "エラー", bad},
      {"1+*3", "エラー", bad},
      {"/3", "エラー", bad},
      {"mod 3", "エラー", bad},
      {"1 mod mod 2", "エラー", bad},
      {"", "エラー", bad},
      {"()", "エラー", bad},
      {"1+", "エラー", bad},       // the operator lacks its right operand at the end
      {"1)", "エラー", bad},       // a stray ")" at the end of the script
      {"(1+2\n", "エラー", parens},
      {"1)\n", "エラー", parens},
      {"(1)(2)", "エラー", parens},
      {"1+\n", "構文エラー", "数字がくるべきところに数字がありません。"},
      {"1/0", "０除算エラー", "０で除算しました。"},
      {"5 mod (2-2)", "０除算エラー", "０で剰余演算しました。"},
      {"1/-1", "０除算エラー", "０で除算しました。"},       // 1/0 - 1: the sign reads as "0 -"
      {"7 mod -2", "０除算エラー", "０で剰余演算しました。"},  // 7 mod 0 - 2
  };
  for (const Case& c : cases) {
    SetScript(e, c.script);
    auto err = CatchFatal([&] { ReadInteger(e); });
    ASSERT_TRUE(err) << c.script;
    EXPECT_EQ(err->title, c.title) << c.script;
    EXPECT_EQ(err->message, c.message) << c.script;
  }
}

TEST_F(ExprTest, NulInTheMiddleEndsTheExpression) {
  SetScript(e, std::string("1+\0" "2", 4));
  auto err = CatchFatal([&] { ReadInteger(e); });
  ASSERT_TRUE(err);
  EXPECT_EQ(err->message, "式が間違っています");
  SetScript(e, std::string("(3\0)", 4));
  EXPECT_EQ(ReadInteger(e), 3);
  EXPECT_EQ(e.script.pos, 2);
}

TEST_F(ExprTest, DeepAndLongExpressions) {
  const int n = 100000;
  SetScript(e, std::string(n, '(') + "5" + std::string(n, ')') + "*2");
  EXPECT_EQ(ReadInteger(e), 10);
  EXPECT_EQ(e.script.pos, 2 * n + 3);

  SetScript(e, std::string(n, '(') + "5");  // open at the end of the script
  EXPECT_EQ(ReadInteger(e), 5);

  SetScript(e, std::string(n, '(') + "5\n");
  auto err = CatchFatal([&] { ReadInteger(e); });
  ASSERT_TRUE(err);
  EXPECT_EQ(err->message, "式のカッコの対応が間違っています");

  // 1 +3*(2-1) mod 2+1 +3*(2-1) mod 2+1 ... +3*(2-1): far beyond the inline
  // lists; mod binds to the 3 before it.
  std::string sum = "1";
  for (int i = 1; i < 20000; ++i) sum += i % 2 ? "+3*(2-1)" : " mod 2+1";
  SetScript(e, sum);
  EXPECT_EQ(ReadInteger(e), 1 + 9999 * (1 + 1) + 3);
  EXPECT_EQ(e.script.Cur(), '\0');
}

}  // namespace
}  // namespace zumret
