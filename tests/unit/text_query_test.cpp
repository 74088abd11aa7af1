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
    // The last cell drawn is the one before the text position.
    w.drawnColumn = c.column > 0 ? c.column - 1 : 0, w.drawnLine = c.line;
    NumVar(e(), 7) = NumVar(e(), 8) = -99;
    Do(c.word, "%7, %7+1");  // the variable number is an expression
    EXPECT_EQ(Var(7), c.x);
    EXPECT_EQ(Var(8), c.y);
  }
}

TEST_F(QueryTest, PositionsAfterShownText) {
  DisplayText(e(), Sjis("あいう/"));  // '/': the row goes on
  ASSERT_EQ(e().window.column, 3);
  Do("getcursorpos2", "%1,%2");
  Do("getcursorpos", "%3,%4");
  EXPECT_EQ(Var(1), 21 + 26 * 2);  // the third character
  EXPECT_EQ(Var(2), 16);
  EXPECT_EQ(Var(3), 21 + 26 * 3);  // the cell after it
  EXPECT_EQ(Var(4), 16);
  // A line that ends without a wait moves the next cell to the next line.
  DisplayText(e(), Sjis("え"));
  Do("getcursorpos", "%3,%4");
  Do("getnextline", "%5,%6");
  EXPECT_EQ(Var(3), 21);
  EXPECT_EQ(Var(4), 16 + 28);
  EXPECT_EQ(Var(5), 21);
  EXPECT_EQ(Var(6), 16 + 56);
  // The last character drawn stays where it was after the line break.
  Do("getcursorpos2", "%1,%2");
  EXPECT_EQ(Var(1), 21 + 26 * 3);
  EXPECT_EQ(Var(2), 16);
  ClearPage(e());
  Do("getcursorpos", "%3,%4");
  EXPECT_EQ(Var(3), 21);
  EXPECT_EQ(Var(4), 16);
}

TEST_F(QueryTest, PointerAndScreen) {
  test::Host().pointerX = -5;  // left of the window
  test::Host().pointerY = 700;
  Do("getmousepos", "%1,%2");
  EXPECT_EQ(Var(1), -5);
  EXPECT_EQ(Var(2), 700);
  Do("movemousecursor", "30+3, 44");
  EXPECT_EQ(test::Host().pointerX, 33);
  EXPECT_EQ(test::Host().pointerY, 44);
  Do("getmousepos", "%1,%2");
  EXPECT_EQ(Var(1), 33);
  EXPECT_EQ(Var(2), 44);
  e().screen.width = 800;
  e().screen.height = 600;
  Do("getwindowsize", "%1,%2");
  EXPECT_EQ(Var(1), 800);
  EXPECT_EQ(Var(2), 600);
}

TEST_F(QueryTest, MinimizeLeavesFullScreen) {
  EnterFullScreen(e());
  ASSERT_TRUE(test::Host().fullScreen);
  Do("minimizewindow", "");
  EXPECT_FALSE(e().app.fullScreen);
  EXPECT_FALSE(test::Host().fullScreen);
  EXPECT_EQ(test::Host().minimized, 1);
  Do("minimizewindow", "");  // windowed: nothing to give back, minimised again
  EXPECT_FALSE(test::Host().fullScreen);
  EXPECT_EQ(test::Host().minimized, 2);
}

TEST_F(QueryTest, CheckpageCountsCommittedPages) {
  for (int i = 0; i < 2; ++i) {
    LogAppend(e(), Sjis("あ"));
    CommitLogPage(e());
  }
  ASSERT_EQ(LogPageCount(e()), 2);
  const std::pair<const char*, int32_t> cases[] = {
      {"0", 1}, {"1", 1}, {"1+1", 1}, {"3", 0}, {"-1", 0},
  };
  for (const auto& [page, want] : cases) {
    NumVar(e(), 4) = -7;
    Do("checkpage", std::string("%4,") + page);
    EXPECT_EQ(Var(4), want) << page;
  }
  FlushLog(e());
  Do("checkpage", "%4,0");  // the current page exists even when empty
  EXPECT_EQ(Var(4), 1);
}

TEST_F(QueryTest, KeySwitchesSetTheirBitsAndBtndefClearsThem) {
  const std::pair<const char*, uint32_t> cases[] = {
      {"getpageup", kKeyRetPageUp}, {"getpage", kKeyRetPage},     {"getinsert", kKeyRetInsert},
      {"getzxc", kKeyRetZxc},       {"getcursor", kKeyRetCursor}, {"getfunction", kKeyRetFunction},
      {"gettab", kKeyRetTab},       {"getenter", kKeyRetEnter},   {"getskipoff", kKeyRetSkipOff},
      {"spclclk", kKeyRetSpecialClick},
  };
  uint32_t all = 0;
  for (const auto& [word, bit] : cases) {
    e().buttons.keyReturns = 0;
    Do(word, "");
    EXPECT_EQ(e().buttons.keyReturns, bit) << word;
    all |= bit;
  }
  // The switches add up; btndef takes every one of them back.
  for (const auto& [word, bit] : cases) Do(word, "");
  EXPECT_EQ(e().buttons.keyReturns, all);
  test::SetScript(e(), "\"\"\n");
  FindCommand("btndef")(e());
  EXPECT_EQ(e().buttons.keyReturns, 0u);
  // Enter and F10 stay with the script for the rest of the run.
  EXPECT_EQ(e().input.enterIsKey, 1);
  EXPECT_EQ(e().input.functionKeysOwned, 1);
}

TEST_F(QueryTest, GetpageMakesBtnwaitReportPageDown) {
  test::SetScript(e(), "\"\"\n");
  FindCommand("btndef")(e());
  Do("getpage", "");
  test::Host().held[kVkNext] = true;
  test::Host().events.push_back({e().host->NowMs() + 10, Message{kMsgMouseMove, 0, MakeLParam(1, 1)}});
  test::SetScript(e(), "%3\n");
  FindCommand("btnwait")(e());
  EXPECT_EQ(Var(3), -13);
}

TEST_F(QueryTest, ArgumentErrors) {
  struct Case {
    const char* word;
    const char* args;
    const char* message;
  };
  const char* kPos = "getcurposの第１，２引数は数字変数です。";
  const char* kPos2 = "getcurpos2の第１，２引数は数字変数です。";
  const char* kNext = "getnextlineの第１，２引数は数字変数です。";
  const Case cases[] = {
      {"getcursorpos", "$1,%2", kPos},
      {"getcursorpos", "%1,2", kPos},
      {"getcursorpos2", "1,%2", kPos2},
      {"getcursorpos2", "%1,?0[0]", kPos2},
      {"getnextline", "$1,%2", kNext},
      {"getnextline", "%1,$2", kNext},
      {"getmousepos", "$1,%2", "getmouseposの第一引数は数字変数です。"},
      {"getmousepos", "%1,$2", "getmouseposの第ニ引数は数字変数です。"},
      {"getwindowsize", "1,%2", "getwindowsizeの第一引数は数字変数です。"},
      {"getwindowsize", "%1,2", "getwindowsizeの第ニ引数は数字変数です。"},
      {"checkpage", "$1,0", "checkpageの第一引数は数字変数です。"},
  };
  for (const Case& c : cases) {
    auto err = CatchFatal([&] { Do(c.word, c.args); });
    ASSERT_TRUE(err) << c.word << " " << c.args;
    EXPECT_EQ(err->title, "構文エラー") << c.word << " " << c.args;
    EXPECT_EQ(err->message, c.message) << c.word << " " << c.args;
  }
}

}  // namespace
}  // namespace zumret
