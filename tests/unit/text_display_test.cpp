// The text display engine through DisplayText and its commands: where cells
// land (read back from the coverage mask, drawn by the fake rasteriser's
// boxes), the waits a line makes (seen through clicks at fixed virtual
// times), kinsoku, clickstr, ruby, links, braces, textgosub and the errors
// of a line.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/commands.h"
#include "core/engine_state.h"
#include "text/display.h"
#include "text/layout.h"
#include "text/window.h"
#include "tests/unit/test_support.h"

namespace zumret {
namespace {

using test::CatchFatal;
using test::Sjis;

// Delivers clicks at fixed virtual times and notes, for each one, where the
// text stood when it reached the queue: a click arrives while a wait runs.
class WaitHost : public test::FakeHost {
 public:
  struct Seen {
    int32_t column, line;
    int32_t cursorX, cursorY;
    uint64_t pagesCleared;
  };
  EngineState* engine = nullptr;
  std::vector<Seen> seen;

  void Click(uint32_t at) { events.push_back({at, Message{kMsgLButtonUp, 0, 0}}); }

  void PollEvents(MessageQueue& q) override {
    const size_t before = events.size();
    FakeHost::PollEvents(q);
    if (engine && events.size() < before) {
      const EngineState& e = *engine;
      seen.push_back({e.window.column, e.window.line, e.cursors.x, e.cursors.y, e.text.pagesCleared});
    }
  }
};

class TextDisplay : public ::testing::Test {
 protected:
  void SetUp() override { Fresh(); }

  // A new engine on a new host; instant text unless a test sets a speed.
  void Fresh() {
    e_ = &test::NewEngine();
    host_ = std::make_unique<WaitHost>();
    host_->engine = e_;
    e_->host = host_.get();
    ResetMessageWindow(*e_);
    ResetTextDisplay(*e_);
    e_->window.textSpeed = 0;
    test::SetScript(*e_, "\n");
  }

  EngineState& e() { return *e_; }
  WaitHost& host() { return *host_; }

  void Show(const std::string& sjis) { DisplayText(*e_, sjis); }

  void Do(const char* word, const std::string& args) {
    test::SetScript(*e_, args);
    CommandFn fn = FindCommand(word);
    ASSERT_NE(fn, nullptr) << word;
    fn(*e_);
  }

  // Coverage at a screen pixel.
  int Mask(int64_t x, int64_t y) const {
    const MessageWindow& w = e_->window;
    if (x < 0 || y < 0 || x >= w.maskWidth || y >= w.maskHeight) return 0;
    return w.mask[static_cast<size_t>(y * w.maskWidth + x)];
  }
  // Whether the cell whose top-left is (x, y) holds a glyph: its middle is covered.
  bool CellAt(int64_t x, int64_t y) const {
    return Mask(x + e_->window.fontWidth / 2, y + e_->window.fontHeight / 2) > 0;
  }
  // The same for a horizontal cell by column and line (no ruby offsets).
  bool Cell(int col, int line) const {
    const MessageWindow& w = e_->window;
    return CellAt(w.textX + w.pitchX * col, w.textY + w.pitchY * line);
  }

  EngineState* e_ = nullptr;
  std::unique_ptr<WaitHost> host_;
};

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// ---- cells and waits ----

TEST_F(TextDisplay, ClickWaitThenPageWaitWithTheirCursors) {
  // The page-wait cursor at a fixed place tells the two waits apart.
  e().cursors.cursors[1].relative = 0;
  e().cursors.cursors[1].offsetX = 500;
  e().cursors.cursors[1].offsetY = 400;
  host().Click(100);
  host().Click(200);
  const uint64_t pages = e().text.pagesCleared;
  Show(Sjis("あ") + "@" + Sjis("い") + "\\");

  ASSERT_EQ(host().seen.size(), 2u);
  const WaitHost::Seen& a = host().seen[0];
  EXPECT_EQ(a.column, 1);
  EXPECT_EQ(a.line, 0);
  EXPECT_EQ(a.cursorX, 21 + 26);  // after the first cell, on its row
  EXPECT_EQ(a.cursorY, 16);
  const WaitHost::Seen& b = host().seen[1];
  EXPECT_EQ(b.column, 2);
  EXPECT_EQ(b.cursorX, 500);
  EXPECT_EQ(b.cursorY, 400);
  EXPECT_EQ(b.pagesCleared, pages);  // shown before the page goes

  // The page wait cleared the page and committed it; no line break follows.
  EXPECT_EQ(e().text.pagesCleared, pages + 1);
  EXPECT_EQ(e().window.column, 0);
  EXPECT_EQ(e().window.line, 0);
  EXPECT_FALSE(Cell(0, 0));
  ASSERT_EQ(e().log.pages.size(), 1u);
  EXPECT_EQ(e().log.pages.back(), Sjis("あい"));
  EXPECT_TRUE(host().events.empty());
}

TEST_F(TextDisplay, HalfWidthBytesShareACell) {
  struct Case {
    std::string text, logged;
    int32_t line, column;
  } cases[] = {
      {"ab/", "ab", 0, 1},
      {" ab/", "ab", 0, 1},            // a space before a cell is skipped
      {"a b/", "a b/\n", 1, 0},       // ... not inside one: "b/" is a cell, no continuation
      {"a" + Sjis("あ") + "/", "a\x82\xA0/\n", 1, 0},  // pairs are taken as they come
  };
  for (const Case& c : cases) {
    Fresh();
    Show(c.text);
    const MessageWindow& w = e().window;
    EXPECT_EQ(e().log.current, c.logged) << c.text;
    EXPECT_EQ(w.line, c.line) << c.text;
    EXPECT_EQ(w.column, c.column) << c.text;
  }
  // Both halves of the first cell are drawn; the next cell is empty.
  Fresh();
  Show("ab/");
  EXPECT_GT(Mask(21 + 6, 16 + 13), 0);
  EXPECT_GT(Mask(21 + 19, 16 + 13), 0);
  EXPECT_EQ(Mask(21 + 26 + 6, 16 + 13), 0);
}

TEST_F(TextDisplay, ClickStrWaitsAfterTheLastListedCharacter) {
  struct Case {
    const char* list;
    std::string text;
    std::vector<int32_t> waitColumns;
  } cases[] = {
      {"。", "あ。」い", {2}},
      {"。」", "あ。」い", {3}},    // the wait moves behind the listed "」"
      {"。", "あ_。い", {}},        // '_' takes the next character off the list
      {"。", "あ。@い", {2}},       // a wait right behind it is the only one
      {"。", "あ。い。う", {2, 4}},
  };
  for (const Case& c : cases) {
    Fresh();
    e().text.clickStr = Sjis(c.list);
    host().Click(100);
    host().Click(200);
    Show(Sjis(c.text));
    std::vector<int32_t> columns;
    for (const WaitHost::Seen& s : host().seen) columns.push_back(s.column);
    EXPECT_EQ(columns, c.waitColumns) << c.text;
  }
}

TEST_F(TextDisplay, ClickStrOnTheLastLinesWaitsForThePage) {
  // clickstr lines 2 on a 16-line page: lines 14 and 15 end the page.
  for (int32_t line : {13, 14, 15}) {
    Fresh();
    Do("clickstr", "\"" + Sjis("。") + "\",2");
    e().window.line = line;
    host().Click(100);
    const uint64_t pages = e().text.pagesCleared;
    Show(Sjis("あ。") + "/");
    ASSERT_EQ(host().seen.size(), 1u) << line;
    const bool pageWait = line >= 14;
    EXPECT_EQ(e().text.pagesCleared, pages + (pageWait ? 1 : 0)) << line;
    EXPECT_EQ(e().window.line, pageWait ? 0 : line) << line;
    EXPECT_EQ(e().window.column, pageWait ? 0 : 2) << line;
  }
}

TEST_F(TextDisplay, TimedWaitsInTheText) {
  struct Case {
    std::string text;
    bool skip;
    uint32_t clickAt;  // 0: none
    uint32_t atLeast, below;
  } cases[] = {
      {"!w500", true, 0, 500, 520},   // not skippable: skip mode waits too
      {"!d500", true, 0, 0, 20},      // skippable: skip mode ends it
      {"!d500", false, 100, 100, 120},
      {"!w500", false, 100, 500, 520},
      {"!w%1", false, 0, 300, 320},   // the value of a variable
  };
  for (const Case& c : cases) {
    Fresh();
    e().vars.numeric[1] = 300;
    e().input.skipMode = c.skip ? 1 : 0;
    if (c.clickAt) host().Click(c.clickAt);
    const uint32_t start = host().now;
    Show(c.text);
    const uint32_t elapsed = host().now - start;
    EXPECT_GE(elapsed, c.atLeast) << c.text << " skip " << c.skip;
    EXPECT_LT(elapsed, c.below) << c.text << " skip " << c.skip;
    EXPECT_EQ(e().window.column, 0) << c.text;  // nothing printed
  }
}

TEST_F(TextDisplay, CharacterDelayAndAClickThatShowsTheRestAtOnce) {
  e().window.textSpeed = 20;
  uint32_t start = host().now;
  Show(Sjis("あいうえお") + "/");
  EXPECT_GE(host().now - start, 100u);
  EXPECT_LT(host().now - start, 130u);

  Fresh();
  e().window.textSpeed = 20;
  host().Click(30);
  start = host().now;
  Show(Sjis("あいうえお") + "/");
  EXPECT_GE(host().now - start, 30u);
  EXPECT_LT(host().now - start, 60u);
  EXPECT_EQ(e().input.leftClick, 1);  // left for the next click wait
  EXPECT_TRUE(Cell(4, 0));
}

TEST_F(TextDisplay, PageModeIgnoresClickWaits) {
  e().settings.pageMode = 1;
  host().Click(100);
  host().Click(200);
  Show(Sjis("あ") + "@" + Sjis("い") + "\\");
  ASSERT_EQ(host().seen.size(), 1u);
  EXPECT_EQ(host().seen[0].column, 2);
  EXPECT_EQ(e().window.line, 0);
  EXPECT_EQ(e().window.column, 0);
}

// ---- line breaking ----

TEST_F(TextDisplay, KinsokuMovesCharactersTogether) {
  const std::string a22 = Repeat("あ", 22);
  struct Case {
    bool kinsoku;
    std::string text;
    bool lastCellOfLine0;
    int32_t column;  // on line 1
  } cases[] = {
      // A line-head "。" pulls the character before it onto the next line.
      {true, a22 + "あ。", false, 2},
      {false, a22 + "あ。", true, 1},
      // A line-tail "（" is never the last character of a line.
      {true, a22 + "（あ", false, 2},
      {false, a22 + "（あ", true, 1},
  };
  for (const Case& c : cases) {
    Fresh();
    Do("kinsoku", c.kinsoku ? "on" : "off");
    Show(Sjis(c.text) + "/");
    EXPECT_EQ(Cell(22, 0), c.lastCellOfLine0) << c.text << " " << c.kinsoku;
    EXPECT_EQ(Cell(21, 0), true) << c.text;
    EXPECT_TRUE(Cell(0, 1)) << c.text;
    EXPECT_EQ(e().window.line, 1) << c.text;
    EXPECT_EQ(e().window.column, c.column) << c.text;
  }
}

TEST_F(TextDisplay, IndentAfterAWrap) {
  e().window.indent = 2;
  Show(Sjis(Repeat("あ", 24)) + "/");
  EXPECT_TRUE(Cell(22, 0));
  EXPECT_FALSE(Cell(0, 1));
  EXPECT_TRUE(Cell(2, 1));
  EXPECT_EQ(e().window.column, 3);
}

TEST_F(TextDisplay, ContinuationKeepsTheRow) {
  Show(Sjis("あ") + "/");
  Show(Sjis("い"));
  EXPECT_TRUE(Cell(0, 0));
  EXPECT_TRUE(Cell(1, 0));
  EXPECT_EQ(e().window.line, 1);  // the second line ended normally
  EXPECT_EQ(e().window.column, 0);

  auto fatal = CatchFatal([&] { Show(Sjis("あ") + "/" + Sjis("い")); });
  ASSERT_TRUE(fatal);
  EXPECT_EQ(fatal->title, "エラー");
  EXPECT_EQ(fatal->message, "表示文中の、/の次は改行文字でなければなりません。");
}

TEST_F(TextDisplay, VerticalWritingRunsDownAndRightToLeft) {
  e().window.verticalPending = 1;
  Show(Sjis(Repeat("あ", 17)) + "/");
  EXPECT_EQ(e().window.vertical, 1);
  // Line 0 is the rightmost: x = textX + pitchX × (charsPerLine - 1).
  EXPECT_TRUE(CellAt(21 + 26 * 22, 16));
  EXPECT_TRUE(CellAt(21 + 26 * 22, 16 + 28));
  EXPECT_TRUE(CellAt(21 + 26 * 22, 16 + 28 * 15));
  EXPECT_FALSE(CellAt(21 + 26 * 22, 16 + 28 * 16));
  // 16 characters a line: the 17th starts the next line to the left.
  EXPECT_TRUE(CellAt(21 + 26 * 21, 16));
  EXPECT_EQ(e().window.line, 1);
  EXPECT_EQ(e().window.column, 1);
}

// ---- ruby ----

class TextRuby : public TextDisplay {
 protected:
  void SetUp() override {
    Fresh();
    Do("rubyon", "");
    e().window.pitchY = 40;  // room for the readings between the rows
  }
  // Top of row `line` in ruby layout.
  int32_t RowY(int32_t line) const { return 16 + 40 * line + (40 - 26); }
};

TEST_F(TextRuby, BaseIsNeverSplit) {
  Show(Sjis(Repeat("あ", 22) + "(漢字/かんじ)") + "/");
  EXPECT_FALSE(CellAt(21 + 26 * 22, RowY(0)));
  EXPECT_TRUE(CellAt(21, RowY(1)));
  EXPECT_TRUE(CellAt(21 + 26, RowY(1)));
  EXPECT_EQ(e().window.line, 1);
  EXPECT_EQ(e().window.column, 2);
  // The reading above the base: 3 characters spread over (5 × 26) / 2 = 65
  // pixels, a step of 2 × 65 / 7 = 18 and an indent of (18 - 13) / 2.
  const int32_t ry = RowY(1) - 13;
  for (int i = 0; i < 3; ++i) EXPECT_GT(Mask(21 + 2 + 18 * i + 6, ry + 6), 0) << i;
  EXPECT_EQ(Mask(21 + 2 + 18 * 3 + 6, ry + 6), 0);
}

TEST_F(TextRuby, WideReadingCentresTheBaseAndAdvancesByTheExcess) {
  // Four ruby cells (52 px) over a one-cell base: excess 26, half before it.
  Show(Sjis("(漢/かんじる)あ") + "/");
  const int32_t y = RowY(0);
  EXPECT_TRUE(CellAt(21 + 13, y));
  EXPECT_EQ(Mask(21 + 9, y + 13), 0);  // an unshifted base would cover it
  EXPECT_TRUE(CellAt(21 + 52, y));  // the next character at column 2
  EXPECT_EQ(e().window.column, 3);
  // Reading: base width 26 + (3 × 26) / 2 = 65, step 2 × 65 / 9 = 14.
  for (int i = 0; i < 4; ++i) EXPECT_GT(Mask(21 + 14 * i + 6, y - 13 + 6), 0) << i;
  EXPECT_EQ(e().log.current, Sjis("(漢/かんじる)あ"));
}

TEST_F(TextRuby, RubyOn2ReservesSpaceOnlyOnLinesWithRuby) {
  Fresh();
  Do("rubyon2", "");
  Show(Sjis("あ") + "/");
  EXPECT_TRUE(CellAt(21, 16));  // no ruby in the line: no offset
  Fresh();
  Do("rubyon2", "");
  Show(Sjis("(漢/かん)") + "/");
  // pitchY - fontHeight plus the ruby height above the row.
  EXPECT_TRUE(CellAt(21, 16 + 2 + 13));
}

// ---- links ----

TEST_F(TextDisplay, LinksAreNumberedAndDrawnInTheLinkColour) {
  Show("<5" + Sjis("あい") + "><" + Sjis("うえ") + ">" + Sjis("か") + "/");
  Show("<" + Sjis("お") + ">/");
  const std::vector<TextLink>& links = e().text.links;
  ASSERT_EQ(links.size(), 3u);
  // An explicit number sets the next one; an unnumbered link takes it and
  // moves it on.
  EXPECT_EQ(links[0].number, 5);
  EXPECT_EQ(links[1].number, 5);
  EXPECT_EQ(links[2].number, 6);
  EXPECT_EQ(links[0].x, 21);
  EXPECT_EQ(links[0].y, 16);
  EXPECT_EQ(links[0].endX, 21 + 52 - 1);
  EXPECT_EQ(links[1].x, 21 + 52);
  EXPECT_EQ(links[0].text, Sjis("あい"));
  EXPECT_EQ(links[1].text, Sjis("うえ"));
  EXPECT_TRUE(links[0].value.empty());

  // Link cells are yellow in the text layer, the text after them white.
  const Surface& layer = e().window.textLayer;
  const uint8_t* link = layer.Row(16 + 13) + (21 + 13) * 3;
  EXPECT_EQ(link[0], 0);
  EXPECT_EQ(link[1], 255);
  EXPECT_EQ(link[2], 255);
  const uint8_t* plain = layer.Row(16 + 13) + (21 + 26 * 4 + 13) * 3;
  EXPECT_EQ(plain[0], 255);
  EXPECT_EQ(e().window.textB, 255);

  // A new page starts from the base.
  ForgetLinks(e());
  e().text.linkBase = 10;
  Show("<" + Sjis("あ") + "><" + Sjis("い") + ">/");
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0].number, 10);
  EXPECT_EQ(links[1].number, 11);
}

TEST_F(TextDisplay, LinkEndingAtTheLineEndReachesTheLastPixelOfTheLine) {
  Show(Sjis(Repeat("あ", 21)) + "<" + Sjis("いう") + ">/");
  ASSERT_EQ(e().text.links.size(), 1u);
  EXPECT_EQ(e().text.links[0].endX, 21 + 26 * 23 - 1);
}

TEST_F(TextDisplay, LinksPastTheTableAreDrawnButNotRecorded) {
  Show(Repeat("<ab>", kMaxLinks + 1) + "/");
  EXPECT_EQ(e().text.links.size(), static_cast<size_t>(kMaxLinks));
  // The last one's left half at its cell.
  EXPECT_GT(Mask(21 + 26 * (kMaxLinks % 23) + 6, 16 + 28 * (kMaxLinks / 23) + 13), 0);
}

// ---- braces ----

TEST_F(TextDisplay, BracesAssignVariables) {
  Show("{%3,12, $4," + Sjis("あい") + " ,\n%5,-7}" + Sjis("う") + "/");
  EXPECT_EQ(e().vars.numeric[3], 12);
  EXPECT_EQ(e().vars.str[4], Sjis("あい"));
  EXPECT_EQ(e().vars.numeric[5], -7);
  EXPECT_TRUE(Cell(0, 0));
  EXPECT_EQ(e().window.column, 1);

  for (const char* bad : {"{%3}", "{#1,2}", "{%3,12", "{$1,abc", "{%,1}", "{%1,x}", "{%1,2 $3,a}"}) {
    auto fatal = CatchFatal([&] { Show(bad); });
    ASSERT_TRUE(fatal) << bad;
    EXPECT_EQ(fatal->title, "エラー") << bad;
    EXPECT_EQ(fatal->message, "表示文中の{}の指定が間違っています。") << bad;
  }
}

// ---- english mode ----

TEST_F(TextDisplay, EnglishModePrintsControlsAsText) {
  e().exec.englishMode = 1;
  Show("a!(b)#/");
  // Three cells; the lone '/' at the end has no partner and ends the call.
  EXPECT_EQ(e().log.current, "a!(b)#");
  EXPECT_EQ(e().window.column, 3);
  EXPECT_TRUE(host().seen.empty());

  Show("_@x");  // '_' before '@' prints the '@'
  EXPECT_EQ(e().log.current, "a!(b)#@x\n");
  EXPECT_TRUE(host().seen.empty());

  host().Click(100);
  Show("ab@");
  EXPECT_EQ(host().seen.size(), 1u);
}

// ---- textgosub ----

TEST_F(TextDisplay, TextgosubTakesTheWaitAndTheRestOfTheLineWaits) {
  test::SetScript(e(), "xyz\n*tg\nreturn\n", true);
  e().script.pos = 2;  // where the executor stopped gathering
  e().exec.textgosubOn = 1;
  e().exec.textgosubLabel = "tg";
  Show(Sjis("あ") + "@" + Sjis("い"));
  EXPECT_EQ(e().stack.depth, 1);
  EXPECT_EQ(e().stack.entries[0], 2);
  EXPECT_EQ(e().exec.textCallPending, 1);
  EXPECT_EQ(e().exec.textCallWait, '@');
  EXPECT_EQ(e().text.atEndOfScriptLine, 0);
  EXPECT_EQ(e().script.pos, e().labels.entries[FindLabel(e(), "tg")].position);
  EXPECT_EQ(e().window.column, 1);  // "い" waits for the routine's return
  EXPECT_TRUE(host().seen.empty());

  // return repeats the wait as a plain one: the routine is not called again.
  host().Click(100);
  ShowPendingTextWait(e());
  EXPECT_EQ(host().seen.size(), 1u);
  EXPECT_EQ(e().exec.textCallPending, 0);
  EXPECT_EQ(e().stack.depth, 1);
}

TEST_F(TextDisplay, TextgosubStackLimit) {
  test::SetScript(e(), "\n*tg\nreturn\n", true);
  e().exec.textgosubOn = 1;
  e().exec.textgosubLabel = "tg";
  e().stack.depth = kCallStackSize - 1;
  Show("\\");
  EXPECT_EQ(e().stack.depth, kCallStackSize);
  EXPECT_EQ(e().exec.textCallWait, '\\');
  auto fatal = CatchFatal([&] { Show("@"); });
  ASSERT_TRUE(fatal);
  EXPECT_EQ(fatal->title, "スタックエラー");
  EXPECT_EQ(fatal->message, "textgosub処理のせいでスタックが溢れました。");
}

TEST_F(TextDisplay, TextgosubRoutineReturnsToTheRestOfTheText) {
  // After a clickstr character the routine returns behind it; after an '@'
  // that ended its script line, texec ends the text line.
  const std::string script = "*define\ngame\n*start\nclickstr \"" + Sjis("。") +
                             "\",0\ntextgosub *tg\n" + Sjis("あ。い") + "\n" + Sjis("う") +
                             "@\nend\n*tg\ninc %1\ntexec\nreturn\n";
  test::RunResult r = test::RunScript(e(), script, 10000);
  ASSERT_FALSE(r.fatal) << r.fatal->text;
  EXPECT_EQ(e().vars.numeric[1], 2);
  EXPECT_EQ(e().log.current, Sjis("あ。い\nう\n"));
  EXPECT_EQ(e().window.line, 2);
  EXPECT_EQ(e().window.column, 0);
}

TEST_F(TextDisplay, TexecEndsThePendingWait) {
  struct Case {
    const char* word;
    char kind;
    int32_t atEnd;
    int32_t line, column, newPage;
  } cases[] = {
      {"texec", '\\', 0, 0, 0, 0},   // the page is cleared now
      {"texec2", '\\', 0, 3, 4, 1},  // ... or when the next text starts
      {"texec", '@', 1, 4, 0, 0},    // the '@' ended its script line
      {"texec", '@', 0, 3, 4, 0},
  };
  for (const Case& c : cases) {
    Fresh();
    e().window.line = 3;
    e().window.column = 4;
    e().exec.textCallPending = 1;
    e().exec.textCallWait = c.kind;
    e().text.atEndOfScriptLine = c.atEnd;
    Do(c.word, "\n");
    EXPECT_EQ(e().exec.textCallPending, 0) << c.word << c.kind;
    EXPECT_EQ(e().window.line, c.line) << c.word << c.kind;
    EXPECT_EQ(e().window.column, c.column) << c.word << c.kind;
    EXPECT_EQ(e().exec.newPagePending, c.newPage) << c.word << c.kind;
  }
  // Without a pending call nothing happens.
  Do("texec", "\n");
  EXPECT_EQ(e().window.column, 4);
}

// ---- errors of a line ----

TEST_F(TextDisplay, ErrorsOfPrinting) {
  struct Case {
    const char* name;
    std::function<void(EngineState&)> setup;
    std::string text;
    const char* title;
    const char* message;
  } cases[] = {
      {"textmode 0", [](EngineState& e) { e.window.textMode = 0; }, Sjis("あ"), "エラー！",
       "textmodeが非表示設定なのに文字を書こうとしました。"},
      {"past the window's right", [](EngineState& e) { e.window.right = 100; }, Sjis("あいうえ"), "エラー！",
       "文字がウィンドウからはみ出ました"},
      {"below the screen", [](EngineState& e) { e.window.line = 20; }, Sjis("あ"), "エラー！",
       "文字がウィンドウからはみ出ました"},
      {"past the last line", [](EngineState& e) { e.window.line = 15; }, Sjis("あ"), "エラー",
       "文字が枠をはみ出してしまいました。"},
  };
  for (const Case& c : cases) {
    Fresh();
    c.setup(e());
    auto fatal = CatchFatal([&] { Show(c.text); });
    ASSERT_TRUE(fatal) << c.name;
    EXPECT_EQ(fatal->title, c.title) << c.name;
    EXPECT_EQ(fatal->message, c.message) << c.name;
  }
  // With textmode 0 the waits are left out rather than refused.
  Fresh();
  e().window.textMode = 0;
  host().Click(100);
  Show("@\\");
  EXPECT_TRUE(host().seen.empty());
}

TEST_F(TextDisplay, ColoursFromTheTextAndTheTable) {
  e().window.colourTable[7] = 0x102030;
  Show("#ff8000" + Sjis("あ") + "&7" + Sjis("い") + "&300/");
  const uint8_t* a = e().window.textLayer.Row(16 + 13) + (21 + 13) * 3;
  EXPECT_EQ(a[2], 0xFF);
  EXPECT_EQ(a[1], 0x80);
  EXPECT_EQ(a[0], 0x00);
  // "&300" is past the table: the colour stays.
  EXPECT_EQ(e().window.textR, 0x10);
  EXPECT_EQ(e().window.textG, 0x20);
  EXPECT_EQ(e().window.textB, 0x30);
}

// Only "#" and six hexadecimal digits change the colour; any other "#" is
// printed as text, like the bytes after it.
TEST_F(TextDisplay, AHashThatStartsNoColourIsText) {
  struct Case {
    std::string text;
    std::string logged;  // the cells printed
    uint32_t colour;     // the text colour afterwards
  };
  // (A cell is two bytes: an odd last byte is not printed.)
  const Case cases[] = {
      {"courtroom #1", "courtroom#1", 0xFFFFFF},
      {"#12", "#1", 0xFFFFFF},
      {"#ff80zz", "#ff80z", 0xFFFFFF},
      {"#ff800", "#ff800", 0xFFFFFF},
      {"#1" + Sjis("あ"), "#1" + Sjis("あ"), 0xFFFFFF},
      {"##A0B0C0", "##A0B0C0", 0xFFFFFF},
      {"#ff8000ab", "ab", 0xFF8000},
      {"#1#A0B0C0xy", "#1xy", 0xA0B0C0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Fresh();
    auto fatal = CatchFatal([&] { Show(c.text); });
    ASSERT_FALSE(fatal) << fatal->title << ": " << fatal->message;
    std::string logged;
    for (char ch : e().log.current)
      if (ch != '\n' && ch != ' ') logged += ch;
    EXPECT_EQ(logged, c.logged);
    const MessageWindow& w = e().window;
    EXPECT_EQ(static_cast<uint32_t>(w.textR << 16 | w.textG << 8 | w.textB), c.colour);
  }
}

TEST_F(TextDisplay, AnyBytesEndInTextOrAScriptError) {
  // Lines heavy in control bytes, cut anywhere: each is shown or reported,
  // never read past its end. Skip mode passes the waits; '!' is left out so
  // that no line waits for long.
  const std::string alphabet = "@\\/()<>{}%$,#&_ \t09af" + Sjis("あ。（」") + "\x81";
  uint32_t seed = 12345;
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  e().input.skipMode = 1;
  e().text.clickStr = Sjis("。");
  for (int round = 0; round < 300; ++round) {
    // A fresh page (and a fresh engine now and then: a failed line may leave
    // settings behind).
    if (round % 50 == 49) {
      Fresh();
      e().input.skipMode = 1;
      e().text.clickStr = Sjis("。");
    }
    e().window.column = 0;
    e().window.line = 0;
    e().exec.englishMode = round % 5 == 0;
    e().text.rubyOn = round % 3 == 0;
    std::string line;
    const uint32_t length = next() % 48;
    for (uint32_t i = 0; i < length; ++i) line += alphabet[next() % alphabet.size()];
    auto fatal = CatchFatal([&] { Show(line); });
    if (fatal) {
      EXPECT_FALSE(fatal->message.empty()) << fatal->title;
    }
  }
}

// A window geometry at the ends of the range (as a save file may carry it)
// is reported or drawn off the screen; the pen arithmetic never overflows.
TEST_F(TextDisplay, ExtremeGeometryNeverOverflowsThePen) {
  struct Case {
    const char* what;
    std::function<void(MessageWindow&)> set;
  };
  const Case cases[] = {
      {"ruby row over a negative font height", [](MessageWindow& w) {
         w.pitchY = INT32_MAX;
         w.fontHeight = -1000000;
       }},
      {"vertical ruby column over a negative pitch", [](MessageWindow& w) {
         w.vertical = w.verticalPending = 1;
         w.fontWidth = 1000000;
         w.pitchX = INT32_MIN;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    e().text.rubyOn = 1;
    c.set(e().window);
    auto fatal = CatchFatal([&] { Show(Sjis("(字/じ)あ")); });
    if (fatal) {
      EXPECT_EQ(fatal->title, "エラー！") << fatal->message;
    }
  }
}

// ---- layout helpers ----

TEST(TextLayout, LookAheadAndKinsokuCount) {
  EngineState& e = test::NewEngine();
  ResetTextDisplay(e);
  struct Case {
    std::string text;
    std::string lookAhead;
    bool waitFollows;
    int32_t kinsoku;
  } cases[] = {
      {Sjis("い(漢字/かんじ)う"), Sjis("い（（う"), false, 0},
      {Sjis("(漢字/かんじ)う"), Sjis("（（う"), false, 4},  // a base sticks to what follows
      {"@" + Sjis("あ"), Sjis("あ"), true, 0},
      {"ab\\" + Sjis("あ。"), Sjis("あ。"), true, 2},
      {Sjis("あ") + "@", Sjis("あ"), false, 0},
      {Sjis("（あ"), Sjis("（あ"), false, 2},
      {Sjis("ああ"), Sjis("ああ"), false, 0},
      {Sjis("あ") + "\x82", Sjis("あ"), false, 0},  // a lead byte at the end counts alone
  };
  for (const Case& c : cases) {
    // An exact-size copy: reading past the end would be caught.
    std::vector<char> bytes(c.text.begin(), c.text.end());
    bool follows = !c.waitFollows;
    const std::string la = ScanLookAhead(e, bytes.data(), bytes.data() + bytes.size(), &follows);
    EXPECT_EQ(la, c.lookAhead) << c.text;
    EXPECT_EQ(follows, c.waitFollows) << c.text;
    EXPECT_EQ(KinsokuBytes(e, la), c.kinsoku) << c.text;
  }
  // The look-ahead stops after 128 characters.
  const std::string longText = Repeat(Sjis("あ"), 200);
  EXPECT_EQ(ScanLookAhead(e, longText.data(), longText.data() + longText.size(), nullptr).size(),
            static_cast<size_t>(2 * kLookAheadChars));
  e.text.kinsokuOff = 1;
  EXPECT_EQ(KinsokuBytes(e, Sjis("（（あ")), 0);
}

// ---- commands ----

TEST_F(TextDisplay, SettingCommands) {
  Do("rubyon", "10,12,\"" + Sjis("ＭＳ 明朝") + "\"");
  EXPECT_EQ(e().text.rubyOn, 1);
  EXPECT_EQ(e().text.rubyWidth, 10);
  EXPECT_EQ(e().text.rubyHeight, 12);
  EXPECT_EQ(e().text.rubyFont, Sjis("ＭＳ 明朝"));
  Do("rubyon2", "8,9:mov %0,1");
  EXPECT_EQ(e().text.rubyOn2, 1);
  EXPECT_EQ(e().text.rubyWidth, 8);
  EXPECT_TRUE(e().text.rubyFont.empty());
  Do("rubyon", " ;comment");
  EXPECT_EQ(e().text.rubyWidth, -1);
  EXPECT_EQ(e().text.rubyHeight, -1);
  Do("rubyoff", "");
  EXPECT_EQ(e().text.rubyOn, 0);
  EXPECT_EQ(e().text.rubyOn2, 0);

  Do("kinsoku", "OFF");
  EXPECT_EQ(e().text.kinsokuOff, 1);
  auto fatal = CatchFatal([&] { Do("kinsoku", "maybe"); });
  ASSERT_TRUE(fatal);
  EXPECT_EQ(fatal->message, "kinsoku命令にはonかoffを指定してください。");

  Do("defaultspeed", "7,8,9");
  Do("textspeeddefault", "");
  EXPECT_EQ(e().window.textSpeed, -1);
  e().settings.textSpeedIndex = 2;
  EXPECT_EQ(EffectiveTextSpeed(e()), 9);
  e().text.speedDialogInMenu = 1;
  Do("textspeeddefault", "");
  EXPECT_EQ(e().window.textSpeed, 7);
  Do("textspeed", "33");
  EXPECT_EQ(EffectiveTextSpeed(e()), 33);
  Do("settextspeed", "5,60");
  EXPECT_EQ(e().text.speedSliderMin, 5);
  EXPECT_EQ(e().text.speedSliderMax, 60);

  Do("linepage2", "3");
  EXPECT_EQ(e().exec.linePage2Mode, 1);
  EXPECT_EQ(e().exec.clickStrLines, 3);
  Do("linepage", "");
  Do("pagetag", "");
  EXPECT_EQ(e().exec.linePageMode, 1);
  EXPECT_EQ(e().exec.pageTagMode, 1);

  Do("locate", "4,5");
  EXPECT_EQ(e().window.column, 4);
  EXPECT_EQ(e().window.line, 5);
  Do("br", "");
  EXPECT_EQ(e().window.column, 0);
  EXPECT_EQ(e().window.line, 6);
}

TEST_F(TextDisplay, ListsLongerThanTheirBuffersAreCutAtACharacter) {
  // One half-width byte first, so that the cut must step back a byte.
  const std::string text = "a" + Repeat(Sjis("あ"), 300);
  Do("setkinsoku", "\"" + text + "\",\"" + Sjis("（") + "\"");
  EXPECT_EQ(e().text.lineHead.size(), kKinsokuListBytes - 1);
  EXPECT_EQ(e().text.lineTail, Sjis("（"));
  Do("addkinsoku", "\"" + Sjis("「") + "\",\"" + Repeat(Sjis("あ"), 300) + "\"");
  EXPECT_EQ(e().text.lineHead.size(), kKinsokuListBytes - 1);  // full: "「" does not fit
  EXPECT_EQ(e().text.lineTail.size(), kKinsokuListBytes);
  Do("clickstr", "\"" + text + "\",1");
  EXPECT_EQ(e().text.clickStr.size(), kClickStrBytes - 1);
  EXPECT_EQ(e().exec.clickStrLines, 1);
  Fresh();  // the lists above would wrap every character
  Show("<" + Repeat(Sjis("あ"), 200) + ">/");
  ASSERT_EQ(e().text.links.size(), 1u);
  EXPECT_EQ(e().text.links[0].text.size(), kLinkTextBytes - 1);
}

TEST_F(TextDisplay, PuttextShowsAString) {
  e().vars.str[2] = Sjis("いう");
  Do("puttext", "\"" + Sjis("あ") + "\"+$2");
  EXPECT_EQ(e().text.displayed.back(), Sjis("あいう"));
  EXPECT_TRUE(Cell(2, 0));
  EXPECT_EQ(e().window.line, 1);
}

}  // namespace
}  // namespace zumret
