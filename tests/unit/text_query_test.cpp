// Input queries: positions of the text cursor, the pointer and the screen,
// log pages, the key switches of the button wait, and the argument errors.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/commands.h"
#include "core/engine_state.h"
#include "core/window.h"
#include "gfx/button.h"
#include "text/display.h"
#include "text/log.h"
#include "text/window.h"
#include "tests/unit/test_support.h"

namespace zumret {

extern const CommandTable kQueryCommandTable;

namespace {

using test::CatchFatal;
using test::Sjis;

// The handler from this folder's own table, so the tests do not depend on
// the dispatcher's registration.
CommandFn Query(std::string_view word) {
  for (size_t i = 0; i < kQueryCommandTable.count; ++i)
    if (word == kQueryCommandTable.rows[i].word) return kQueryCommandTable.rows[i].fn;
  return nullptr;
}

class QueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    e_ = &test::NewEngine();
    ResetMessageWindow(*e_);
    ResetTextDisplay(*e_);
    e_->window.textSpeed = 0;
  }
  void Do(const char* word, const std::string& args) {
    test::SetScript(*e_, args + "\n");
    CommandFn fn = Query(word);
    ASSERT_NE(fn, nullptr) << word;
    fn(*e_);
  }
  EngineState& e() { return *e_; }
  int32_t Var(int n) { return NumVar(*e_, n); }
  EngineState* e_ = nullptr;
};

TEST_F(QueryTest, TextPositionsFollowTheWritingDirection) {
  struct Case {
    const char* word;
    int vertical, column, line;
    int32_t x, y;
  };
  // textX 10, textY 20, pitch 26 × 28, 23 lines when vertical.
  const Case cases[] = {
      {"getcursorpos", 0, 0, 0, 10, 20},
      {"getcursorpos", 0, 3, 2, 10 + 78, 20 + 56},
      {"getcursorpos2", 0, 3, 2, 10 + 52, 20 + 56},
      {"getcursorpos2", 0, 0, 0, 10, 20},
      {"getnextline", 0, 5, 2, 10, 20 + 84},
      {"getcursorpos", 1, 0, 0, 10 + 26 * 22, 20},  // the rightmost column
      {"getcursorpos", 1, 4, 1, 10 + 26 * 21, 20 + 112},
      {"getcursorpos2", 1, 4, 1, 10 + 26 * 21, 20 + 84},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.word << " v" << c.vertical << " " << c.column << "," << c.line);
    MessageWindow& w = e().window;
    w.textX = 10, w.textY = 20, w.pitchX = 26, w.pitchY = 28, w.charsPerLine = 23;
    w.vertical = c.vertical, w.column = c.column, w.line = c.line;
    NumVar(e(), 7) = NumVar(e(), 8) = -99;
    Do(c.word, "%7, %7+1");  // the variable number is an expression
    EXPECT_EQ(Var(7), c.x);
    EXPECT_EQ(Var(8), c.y);
  }
}

TEST_F(QueryTest, PositionsAfterShownText) {
  DisplayText(e(), Sjis("あいう"));
  printf("col %d line %d\n", e().window.column, e().window.line);
}

}  // namespace
}  // namespace zumret
