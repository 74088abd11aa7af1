// Choices: select, selgosub and selnum picked by the pointer, keys and clicks
// at fixed virtual times; the highlight colours; the three item forms; the
// csel family; the right click during a choice; the errors.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/commands.h"
#include "core/engine_state.h"
#include "gfx/button.h"
#include "lang/vars.h"
#include "tests/unit/test_support.h"
#include "text/choice.h"
#include "text/log.h"

namespace zumret {
namespace {

using test::CatchFatal;
using test::SetScript;
using test::Sjis;

class InputHost : public test::ScheduledHost {
 public:
  void Click(uint32_t at, int x, int y) {
    Move(at, x, y);
    Post(at, Message{kMsgLButtonUp, 0, MakeLParam(x, y)});
  }
  void Key(uint32_t at, int vk, uint32_t ms = 50) {
    SetKey(at, vk, true);
    SetKey(at + ms, vk, false);
    Post(at, Message{kMsgKeyDown, static_cast<uint32_t>(vk), 0});
  }
};

std::vector<std::string> g_sounds;
void RecordSound(EngineState&, const std::string& name) { g_sounds.push_back(name); }

uint32_t Pixel(const Surface& s, int x, int y) {
  const uint8_t* p = s.Row(y) + x * 3;
  return static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
}

// Window defaults: text at (21, 16), cells 26 × 28. Line k of choices spans
// y 16 + 28k .. 16 + 28(k + 1) - 1.
int RowY(int line) { return 16 + 28 * line + 10; }
constexpr int kItemX = 30;

class ChoiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    e_ = &test::NewEngine();
    host_ = std::make_unique<InputHost>();
    e_->host = host_.get();
    g_sounds.clear();
    SetChoiceSoundHook(RecordSound);
  }
  void TearDown() override {
    SetChoiceSoundHook(nullptr);
    e_->host = &test::Host();
  }

  // Runs `word` with its arguments at the start of `script` (labels built).
  void Run(const char* word, const std::string& script) {
    SetScript(*e_, script, true);
    CommandFn fn = FindCommand(word);
    ASSERT_NE(fn, nullptr) << word;
    fn(*e_);
  }
  int32_t LabelPos(const char* name) {
    const int32_t i = FindLabel(*e_, name);
    EXPECT_GE(i, 0) << name;
    return i < 0 ? -1 : e_->labels.entries[static_cast<size_t>(i)].position;
  }
  EngineState& e() { return *e_; }
  InputHost& host() { return *host_; }

 private:
  EngineState* e_ = nullptr;
  std::unique_ptr<InputHost> host_;
};

const char kThree[] = "\"one\",*a,\"\",*b,\n  \"three\",*c\n*a\n;\n*b\n;\n*c\n;\n";

TEST_F(ChoiceTest, SelectJumpsToTheLabelOfTheChoiceClicked) {
  struct Case {
    const char* what;
    int line;
    const char* label;
  };
  // The empty middle text is dropped: the second row is the third entry.
  const Case cases[] = {{"first row", 0, "a"}, {"second row", 1, "c"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host().Click(host().now + 100, kItemX, RowY(c.line));
    Run("select", kThree);
    EXPECT_EQ(e().script.pos, LabelPos(c.label));
    EXPECT_EQ(e().choices.count, 2);
  }
}

TEST_F(ChoiceTest, AClickOutsideEveryChoiceDoesNothing) {
  const uint32_t t = host().now;
  host().Click(t + 100, kItemX, RowY(5));        // below the list
  host().Click(t + 200, 21 + 26 * 10, RowY(0));  // right of the widest choice
  host().Click(t + 300, kItemX, RowY(0));
  Run("select", kThree);
  EXPECT_EQ(e().script.pos, LabelPos("a"));
  EXPECT_GE(host().now, t + 300);
}

TEST_F(ChoiceTest, ALongChoiceWrapsAndItsSecondLineIsClickable) {
  e().window.charsPerLine = 4;
  // "abcdefghij" is five cells: four on line 0, one on line 1.
  host().Click(host().now + 100, kItemX, RowY(1));
  Run("select", "\"abcdefghij\",*a,\"x\",*b\n*a\n;\n*b\n;\n");
  EXPECT_EQ(e().script.pos, LabelPos("a"));
  EXPECT_EQ(e().choices.lines[1], 2);
}

TEST_F(ChoiceTest, SelgosubPushesTheReturnPosition) {
  host().Click(host().now + 100, kItemX, RowY(1));
  const std::string script = "\"one\",*a,\"two\",*b:;after\n*a\n;\n*b\n;\n";
  Run("selgosub", script);
  EXPECT_EQ(e().script.pos, LabelPos("b"));
  ASSERT_EQ(e().stack.depth, 1);
  EXPECT_EQ(script.substr(static_cast<size_t>(e().stack.entries[0]), 7), ":;after");
}

TEST_F(ChoiceTest, SelnumStoresTheIndexAndCommitsThePage) {
  e().log.current = "page text";
  e().log.changed = 1;
  const size_t pages = e().log.pages.size();
  host().Click(host().now + 100, kItemX, RowY(2));
  Run("selnum", "%7,\"a\",\"b\",\n\"c\"\n");
  EXPECT_EQ(NumVar(e(), 7), 2);
  ASSERT_EQ(e().log.pages.size(), pages + 1);
  EXPECT_EQ(e().log.pages.back().substr(0, 9), "page text");
  EXPECT_EQ(e().window.column, 0);
  EXPECT_EQ(e().window.line, 0);  // the page was cleared
}

TEST_F(ChoiceTest, SelectCommitsTheLogPageBeforeItsJump) {
  e().log.current = "before";
  e().log.changed = 1;
  host().Click(host().now + 100, kItemX, RowY(0));
  Run("select", kThree);
  ASSERT_FALSE(e().log.pages.empty());
  EXPECT_EQ(e().log.pages.back().substr(0, 6), "before");
}

TEST_F(ChoiceTest, HighlightUsesTheSelectColoursOnTheItemsPixels) {
  Run("selectcolor", "#FF0000,#0000FF\n");
  Run("selectvoice", "\"in.wav\",\"move.wav\",\"take.wav\"\n");
  // Inside the first half-width character of row 0 and of row 1.
  const int cx = 21 + 6, y0 = 16 + 13, y1 = 16 + 28 + 13;
  std::vector<std::pair<uint32_t, uint32_t>> seen;  // (row 0, row 1) at 150 and 250
  const uint32_t t = host().now;
  host().probe = [&](uint32_t now) {
    if ((now == t + 150 || now == t + 250) && seen.size() < 2)
      seen.push_back({Pixel(e().screen.display, cx, y0), Pixel(e().screen.display, cx, y1)});
  };
  host().Move(t + 100, kItemX, RowY(0));
  host().Move(t + 200, kItemX, RowY(1));
  host().Click(t + 300, kItemX, RowY(1));
  Run("select", "\"ab\",*a,\"cd\",*b\n*a\n;\n*b\n;\n");
  host().probe = nullptr;
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].first, 0xFF0000u);
  EXPECT_EQ(seen[0].second, 0x0000FFu);
  EXPECT_EQ(seen[1].first, 0x0000FFu);
  EXPECT_EQ(seen[1].second, 0xFF0000u);
  // Taken: drawn back in the normal colour before the page is cleared.
  EXPECT_EQ(e().script.pos, LabelPos("b"));
  const std::vector<std::string> sounds = {"in.wav", "move.wav", "move.wav", "take.wav"};
  EXPECT_EQ(g_sounds, sounds);
}

TEST_F(ChoiceTest, LeavingTheChoicesRemovesTheHighlightAndTheClickDoesNothing) {
  Run("selectcolor", "#FF0000,#0000FF\n");
  const uint32_t t = host().now;
  uint32_t atCheck = 0;
  host().probe = [&](uint32_t now) {
    if (now == t + 250) atCheck = Pixel(e().screen.display, 21 + 6, 16 + 13);
  };
  host().Move(t + 100, kItemX, RowY(0));
  host().Click(t + 200, 400, 400);
  host().Click(t + 300, kItemX, RowY(1));
  Run("select", "\"ab\",*a,\"cd\",*b\n*a\n;\n*b\n;\n");
  host().probe = nullptr;
  EXPECT_EQ(atCheck, 0x0000FFu);
  EXPECT_EQ(e().script.pos, LabelPos("b"));
}

TEST_F(ChoiceTest, ArrowKeysMoveThePointerAndWrap) {
  const uint32_t t = host().now;
  host().Key(t + 100, kVkDown);  // row 0
  host().Key(t + 300, kVkDown);  // row 1
  host().Key(t + 500, kVkDown);  // wraps to row 0
  host().Key(t + 700, kVkUp);    // wraps to row 1
  host().Post(t + 900, Message{kMsgLButtonUp, 0, 0});
  Run("select", "\"ab\",*a,\"cd\",*b\n*a\n;\n*b\n;\n");
  EXPECT_EQ(e().script.pos, LabelPos("b"));
  EXPECT_EQ(host().pointerY, 16 + 28);
  EXPECT_EQ(host().pointerX, 21 + 1);
}

TEST_F(ChoiceTest, RightClickRunsTheHandlerAndAGosubEndsTheChoice) {
  e().exec.rightClickMode = 2;
  e().exec.rgosubLabel = "menu";
  host().Post(host().now + 100, Message{kMsgRButtonUp, 0, 0});
  Run("select", "\"ab\",*a,\"cd\",*b\n*a\n;\n*b\n;\n*menu\n;\n");
  EXPECT_EQ(e().script.pos, LabelPos("menu"));
  EXPECT_EQ(e().stack.depth, 1);
}

TEST_F(ChoiceTest, SelnumInterruptedByAGosubKeepsThePageAndTheVariable) {
  e().exec.rightClickMode = 2;
  e().exec.rgosubLabel = "menu";
  NumVar(e(), 4) = 77;
  e().window.line = 3;
  host().Post(host().now + 100, Message{kMsgRButtonUp, 0, 0});
  Run("selnum", "%4,\"a\",\"b\"\n*menu\n;\n");
  EXPECT_EQ(e().script.pos, LabelPos("menu"));
  EXPECT_EQ(NumVar(e(), 4), 77);
  EXPECT_NE(e().window.line, 0);
}

TEST_F(ChoiceTest, RightClickWithoutAJumpKeepsTheChoiceGoing) {
  e().exec.rightClickMode = -2;  // roff
  const uint32_t t = host().now;
  host().Post(t + 100, Message{kMsgRButtonUp, 0, 0});
  host().Post(t + 150, Message{kMsgMouseWheel, static_cast<uint32_t>(static_cast<uint16_t>(-120)) << 16,
                               0});  // backward: no lookback
  host().Click(t + 200, kItemX, RowY(1));
  Run("select", "\"ab\",*a,\"cd\",*b\n*a\n;\n*b\n;\n");
  EXPECT_EQ(e().script.pos, LabelPos("b"));
  EXPECT_EQ(e().stack.depth, 0);
}

// In the default right-click mode a right click (or Escape) takes the window
// and its choices off the screen until a click; that click only brings them
// back, in every item form, and the next one chooses.
TEST_F(ChoiceTest, RightClickInTheDefaultModeHidesTheWindowUntilAClick) {
  struct Case {
    const char* what;
    int mojiType;
    bool escape;
  };
  const Case cases[] = {{"right click", 0, false}, {"Escape", 0, true}, {"plain text items", 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Run("selectcolor", "#FF0000,#0000FF\n");
    e().window.mojiType = c.mojiType;
    e().exec.rightClickMode = 0;
    const int cx = 21 + 6, cy = 16 + 28 + 13;  // inside the first character of row 1
    const uint32_t t = host().now;
    const uint32_t at[3] = {t + 50, t + 250, t + 450};  // before, during and after the hiding
    std::vector<uint32_t> seen;
    host().probe = [&](uint32_t now) {
      if (seen.size() < 3 && now >= at[seen.size()]) seen.push_back(Pixel(e().screen.display, cx, cy));
    };
    if (c.escape)
      host().Key(t + 100, kVkEscape);
    else
      host().Post(t + 100, Message{kMsgRButtonUp, 0, 0});
    host().Click(t + 300, kItemX, RowY(0));  // brings the window back only
    host().Click(t + 500, kItemX, RowY(1));
    Run("select", "\"ab\",*a,\"cd\",*b\n*a\n;\n*b\n;\n");
    host().probe = nullptr;
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], 0x0000FFu);  // shown
    EXPECT_NE(seen[1], 0x0000FFu);  // hidden
    EXPECT_NE(seen[1], 0xFF0000u);
    EXPECT_EQ(seen[2], 0x0000FFu);  // back, and the click that restored it chose nothing
    EXPECT_EQ(e().script.pos, LabelPos("b"));
    EXPECT_EQ(e().window.inComposition, 1);
    host().now += 100;
  }
}

TEST_F(ChoiceTest, AForwardWheelOpensTheLookback) {
  e().log.pages.push_back("old page");
  e().log.tags.push_back("");
  bool opened = false;
  host().probe = [&](uint32_t) { opened = opened || e().text.lookbackShown; };
  const uint32_t t = host().now;
  host().Post(t + 100, Message{kMsgMouseWheel, 120u << 16, 0});
  host().Click(t + 200, 300, 300);  // closes the viewer only
  host().Click(t + 400, kItemX, RowY(1));
  Run("select", "\"ab\",*a,\"cd\",*b\n*a\n;\n*b\n;\n");
  host().probe = nullptr;
  EXPECT_TRUE(opened);
  EXPECT_EQ(e().script.pos, LabelPos("b"));
}

// The menu layout: three two-byte items centred on 640 × 480 span x 307 ..
// 333 and rows from y 212 in steps of 28.
TEST_F(ChoiceTest, TheMenuLayoutCentresTheListAndCancelsOnARightClick) {
  const std::string texts[3] = {"ab", "cd", "ef"};
  e().choices.menuActive = true;
  e().choices.menu.decideSound = "ok.wav";
  e().choices.menu.cancelSound = "no.wav";
  struct Case {
    const char* what;
    std::function<void(uint32_t)> input;
    int32_t expected;
    const char* sound;
  };
  const Case cases[] = {
      {"click on row 1", [&](uint32_t t) { host().Click(t + 100, 310, 245); }, 1, "ok.wav"},
      {"left of the list, then row 2",
       [&](uint32_t t) {
         host().Click(t + 100, 300, 245);
         host().Click(t + 200, 333, 268);
       },
       2, "ok.wav"},
      {"Up wraps to the last row",
       [&](uint32_t t) {
         host().Key(t + 100, kVkUp);
         host().Post(t + 300, Message{kMsgLButtonUp, 0, 0});
       },
       2, "ok.wav"},
      {"right click",
       [&](uint32_t t) {
         host().Post(t + 100, Message{kMsgRButtonUp, 0, 0});
       },
       -1, "no.wav"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_sounds.clear();
    e().choices.menuBackShown = false;
    c.input(host().now);
    EXPECT_EQ(ChooseItem(e(), 3, 0, 0, texts), c.expected);
    ASSERT_FALSE(g_sounds.empty());
    EXPECT_EQ(g_sounds.back(), c.sound);
  }
  EXPECT_EQ(host().pointerX, 307);
  EXPECT_EQ(host().pointerY, 268);
}

TEST_F(ChoiceTest, TheThreeItemFormsDraw) {
  struct Case {
    int type;
    uint32_t corner;  // (101, 101): in the cell, off the glyph
    int64_t outline;  // (104, 110): the outline's left column in form 2; -1 not looked at
  };
  // Form 0 rebuilds the cell from the (black) composition first; forms 1
  // and 2 draw over what is there.
  const Case cases[] = {{0, 0x000000, -1}, {1, 0x808080, 0x808080}, {2, 0x808080, 0x000000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    FillSurface(e().screen.display, 0, 0, e().screen.width, e().screen.height, 0x808080);
    e().window.mojiType = c.type;
    const int32_t w = DrawTextItem(e(), Sjis("あ"), -100, -100, 0x00FF00);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(Pixel(e().screen.display, 113, 113), 0x00FF00u);
    EXPECT_EQ(Pixel(e().screen.display, 101, 101), c.corner);
    if (c.outline >= 0) {
      EXPECT_EQ(Pixel(e().screen.display, 104, 110), static_cast<uint32_t>(c.outline));
    }
    EXPECT_EQ(Pixel(e().screen.display, 100 + 30, 113), 0x808080u) << "right of the cell";
  }
}

TEST_F(ChoiceTest, DrawTextItemAdvancesTheLineAndReportsItsWidth) {
  e().window.charsPerLine = 3;
  EXPECT_EQ(DrawTextItem(e(), "ab cd", 1, 2, 0xFFFFFF), 3);  // cells "ab", "cd": columns 1, 2
  EXPECT_EQ(e().window.line, 3);
  EXPECT_EQ(DrawTextItem(e(), "abcdefgh", 0, 3, 0xFFFFFF), 3);  // four cells over two lines
  EXPECT_EQ(e().window.line, 5);
  EXPECT_EQ(e().window.column, 0);
  // A line-tail bracket goes to the next line with the character after it.
  e().text.lineTail = Sjis("「");
  e().text.lineHead.clear();
  EXPECT_EQ(DrawTextItem(e(), Sjis("あい「う"), 0, 0, 0xFFFFFF), 2);
  EXPECT_EQ(e().window.line, 2);
  e().text.kinsokuOff = 1;
  EXPECT_EQ(DrawTextItem(e(), Sjis("あい「う"), 0, 0, 0xFFFFFF), 3);
}

TEST_F(ChoiceTest, CselStoresTheChoicesAndCselgotoJumps) {
  const std::string script = "\"a\",*a,\"b\",*b,\"c\",*c,\"d\",*d\n*customsel\n;\n*a\n;\n*b\n;\n*c\n;\n*d\n;\n";
  e().exec.savePointsOn = 1;
  Run("csel", script);
  EXPECT_EQ(e().script.pos, LabelPos("customsel"));
  EXPECT_EQ(e().exec.savePointsOn, 0);
  Run("getcselnum", "%3\n" + script.substr(script.find('\n') + 1));
  EXPECT_EQ(NumVar(e(), 3), 4);
  Run("csel", script);
  Run("getcselstr", "$1,2\n");
  EXPECT_EQ(StrVar(e(), 1), "c");
  e().log.current = "x";
  e().log.changed = 1;
  Run("csel", script);
  SetScript(e(), "1\n" + script.substr(script.find('\n') + 1), true);
  FindCommand("cselgoto")(e());
  EXPECT_EQ(e().script.pos, LabelPos("b"));
  EXPECT_FALSE(e().log.pages.empty());
}

TEST_F(ChoiceTest, CselButtonsDrawTheirTextThroughTheHooks) {
  Run("selectcolor", "#FF0000,#0000FF\n");
  Run("csel", "\"ab\",*a,\"cd\",*b\n*customsel\n;\n*a\n;\n*b\n;\n");
  const ButtonHooks& h = CurrentButtonHooks();
  ASSERT_NE(h.choiceLength, nullptr);
  EXPECT_EQ(h.choiceLength(e(), 1), 2);
  EXPECT_LT(h.choiceLength(e(), 2), 0);
  // The text stands at the button, whatever its position (0 and the most
  // negative too), and the text position of the window stays.
  struct Case {
    int32_t left, top;
    bool onScreen;
  };
  const Case cases[] = {{200, 100, true}, {0, 100, true}, {0, 0, true}, {INT32_MIN, INT32_MIN, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.left) + "," + std::to_string(c.top));
    ClearButtonTable(e());
    FillSurface(e().screen.display, 0, 0, e().screen.width, e().screen.height, 0);
    e().window.column = 3;
    e().window.line = 4;
    ButtonSlot b;
    b.value = 1;
    b.left = c.left;
    b.top = c.top;
    b.width = 26;
    b.height = 28;
    b.sourceX = ~1;
    AddButton(e(), b);
    const int x = c.onScreen ? c.left + 6 : 6, y = c.onScreen ? c.top + 13 : 13;
    h.drawChoice(e(), 1, true);
    EXPECT_EQ(Pixel(e().screen.display, x, y), c.onScreen ? 0xFF0000u : 0u);
    h.drawChoice(e(), 1, false);
    EXPECT_EQ(Pixel(e().screen.display, x, y), c.onScreen ? 0x0000FFu : 0u);
    EXPECT_EQ(e().window.column, 3);
    EXPECT_EQ(e().window.line, 4);
    h.eraseChoices(e());
    if (c.onScreen) {
      EXPECT_EQ(Pixel(e().screen.display, x, y), Pixel(e().screen.compose, x, y));
    }
  }
}

// Choices listed from the far end of the text positions lie off the screen:
// nothing is drawn or hit, nothing overflows, and a right click still ends
// the choice.
TEST_F(ChoiceTest, ChoicesFromTheEndsOfTheTextPositions) {
  struct Case {
    int32_t column, line;
  };
  const Case cases[] = {{INT32_MAX, INT32_MAX}, {INT32_MAX, 0}, {0, INT32_MAX}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.column) + "," + std::to_string(c.line));
    e().window.column = c.column;
    e().window.line = c.line;
    e().exec.rightClickMode = 2;
    e().exec.rgosubLabel = "menu";
    e().stack.depth = 0;
    const uint32_t t = host().now;
    host().Move(t + 100, kItemX, RowY(0));
    host().Click(t + 150, kItemX, RowY(0));
    host().Post(t + 200, Message{kMsgRButtonUp, 0, 0});
    auto fatal = CatchFatal([&] { Run("select", "\"ab\",*a,\"cd\",*b\n*a\n;\n*b\n;\n*menu\n;\n"); });
    ASSERT_FALSE(fatal) << fatal->title << ": " << fatal->message;
    EXPECT_EQ(e().script.pos, LabelPos("menu"));
  }
}

TEST_F(ChoiceTest, NextcselLooksAtTheReturnPosition) {
  struct Case {
    const char* after;
    int32_t expected;
  };
  const Case cases[] = {
      {"  \n; a comment\n\tcsel \"a\",*a\n", 1},
      {"cselgoto 0\n", 0},
      {"select \"a\",*a\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.after);
    const std::string script = std::string("%2\n") + c.after;
    SetScript(e(), script);
    e().stack.depth = 1;
    e().stack.entries[0] = 3;
    FindCommand("nextcsel")(e());
    EXPECT_EQ(NumVar(e(), 2), c.expected);
  }
  e().stack.depth = 0;
  SetScript(e(), "%2\n");
  FindCommand("nextcsel")(e());
  EXPECT_EQ(NumVar(e(), 2), 0);
}

TEST_F(ChoiceTest, Errors) {
  struct Case {
    const char* word;
    const char* args;
    const char* title;
    const char* message;
  };
  const Case cases[] = {
      {"selnum", "$0,\"a\"\n", "構文エラー", "selnumの第一引数は数値変数です。"},
      {"getcselnum", "$0\n", "構文エラー", "getcselnumの第一引数は数字変数です。"},
      {"getcselstr", "%0,0\n", "構文エラー", "getcselstrの第一引数は文字変数です。"},
      {"nextcsel", "$0\n", "エラー", "nextcsel命令の第一パラメータは数字変数です。"},
      {"selectcolor", "#FF00GG,#000000\n", "エラー", "selectcolorのパラメータが違います。"},
      {"selectcolor", "#FFFFFF,\"#000000\"\n", "エラー", "selectcolorのパラメータが違います。"},
      {"selectcolor", "#FFF,#000000\n", "エラー", "selectcolorのパラメータが違います。"},
      // No stored choice 3 (or -1) to jump through.
      {"cselgoto", "3\n", "エラー", "cselgotoの選択肢番号が範囲外です。"},
      {"cselgoto", "-1\n", "エラー", "cselgotoの選択肢番号が範囲外です。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.word) + " " + c.args);
    auto fatal = CatchFatal([&] { Run(c.word, c.args); });
    ASSERT_TRUE(fatal.has_value());
    EXPECT_EQ(fatal->title, c.title);
    EXPECT_EQ(fatal->message, c.message);
  }
}

TEST_F(ChoiceTest, SelgosubOnAFullStackIsTheStackError) {
  e().stack.depth = kCallStackSize;
  host().Click(host().now + 100, kItemX, RowY(0));
  auto fatal = CatchFatal([&] { Run("selgosub", "\"a\",*a\n*a\n;\n"); });
  ASSERT_TRUE(fatal.has_value());
  EXPECT_EQ(fatal->title, "スタックエラー");
  EXPECT_EQ(fatal->message, "gosub文のせいでスタックが溢れました。");
}

TEST_F(ChoiceTest, MoreThanTheTableHoldsIsReadAndDropped) {
  std::string script;
  for (int i = 0; i < kMaxChoices + 5; ++i) script += (i ? "," : "") + std::string("\"x\",*a");
  script += ":;tail\n*a\n;\n";
  host().Click(host().now + 100, kItemX, RowY(0));
  Run("select", script);
  EXPECT_EQ(e().choices.count, kMaxChoices);
  EXPECT_EQ(e().script.pos, LabelPos("a"));
}

}  // namespace
}  // namespace zumret
