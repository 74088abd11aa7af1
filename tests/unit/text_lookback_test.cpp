// The text log and the lookback: commits under the page limit, the bounded
// page text, the commands that read the log and their errors, and the viewer
// driven by wheel turns, keys and clicks at virtual times. What the viewer
// shows is read back from DisplaySurface: the fake rasteriser's boxes in the
// lookback colour.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/commands.h"
#include "core/engine_state.h"
#include "gfx/compose.h"
#include "text/display.h"
#include "text/log.h"
#include "text/lookback.h"
#include "text/window.h"
#include "tests/unit/test_support.h"

namespace zumret {
namespace {

using test::CatchFatal;
using test::Sjis;

constexpr uint32_t kLookbackColour = 0xFFFF40;

uint32_t Pixel(const Surface& s, int x, int y) {
  const uint8_t* p = s.Row(y) + x * 3;
  return static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
}

void Do(EngineState& e, const char* word, const std::string& args) {
  test::SetScript(e, args);
  CommandFn fn = FindCommand(word);
  ASSERT_NE(fn, nullptr) << word;
  fn(e);
}

// A page of n full-width cells, committed.
void CommitCells(EngineState& e, int n, const std::string& tag = "") {
  for (int i = 0; i < n; ++i) LogAppend(e, Sjis("あ"));
  LogLineBreak(e);
  SetLogTag(e, tag);
  CommitLogPage(e);
}

// ---- the log ----

TEST(TextLog, KeepsTheNewestPagesUpToTheLimit) {
  EngineState& e = test::NewEngine();
  ASSERT_EQ(e.log.pageLimit, 16);
  for (int i = 1; i <= 17; ++i) CommitCells(e, i, "t" + std::to_string(i));
  ASSERT_EQ(LogPageCount(e), 16);
  std::string text, tag;
  ASSERT_TRUE(GetLogPage(e, 1, text));
  EXPECT_EQ(text.size(), 17u * 2 + 1);  // the newest: 17 cells and its line break
  ASSERT_TRUE(GetLogPage(e, 16, text));
  EXPECT_EQ(text.size(), 2u * 2 + 1);   // the first commit went
  ASSERT_TRUE(GetLogTag(e, 16, tag));
  EXPECT_EQ(tag, "t2");
  EXPECT_FALSE(GetLogPage(e, 17, text));
  EXPECT_FALSE(GetLogTag(e, -1, tag));

  // A lower limit trims at the next commit.
  e.log.pageLimit = 3;
  CommitCells(e, 1, "last");
  EXPECT_EQ(LogPageCount(e), 3);
  ASSERT_TRUE(GetLogTag(e, 1, tag));
  EXPECT_EQ(tag, "last");
  ASSERT_TRUE(GetLogTag(e, 3, tag));
  EXPECT_EQ(tag, "t16");
}

TEST(TextLog, CommitsChangedTextOnlyWhileLogging) {
  EngineState& e = test::NewEngine();
  CommitLogPage(e);  // nothing shown yet
  EXPECT_EQ(LogPageCount(e), 0);
  LogAppend(e, Sjis("あ"));
  CommitLogPage(e);
  CommitLogPage(e);  // twice in a row: one page
  EXPECT_EQ(LogPageCount(e), 1);

  e.log.logging = 0;  // lookbackoff
  LogAppend(e, Sjis("い"));
  SetLogTag(e, "tag");
  CommitLogPage(e);
  EXPECT_EQ(LogPageCount(e), 1);
  EXPECT_EQ(e.log.current, "");
  EXPECT_EQ(e.log.currentTag, "");

  e.log.logging = 1;
  LogAppend(e, Sjis("う"));
  std::string current;
  ASSERT_TRUE(GetLogPage(e, 0, current));
  EXPECT_EQ(current, Sjis("う"));
  FlushLog(e);
  EXPECT_EQ(LogPageCount(e), 0);
  EXPECT_EQ(e.log.current, "");
  CommitLogPage(e);
  EXPECT_EQ(LogPageCount(e), 0);
}

// A page holds 4999 bytes of text: what does not fit is dropped whole, and
// nothing after it is logged on that page, so the page never ends in half a
// cell or skips text in its middle.
TEST(TextLog, PageTextIsBoundedToAPrefix) {
  EngineState& e = test::NewEngine();
  LogAppend(e, std::string(4998, 'a'));
  LogAppend(e, Sjis("あ"));  // 5000 bytes: does not fit
  LogLineBreak(e);           // would fit, but comes after the lost cell
  EXPECT_EQ(e.log.current, std::string(4998, 'a'));
  CommitLogPage(e);
  LogAppend(e, Sjis("い"));  // the next page logs again
  EXPECT_EQ(e.log.current, Sjis("い"));

  std::string tag;
  for (int i = 0; i < 200; ++i) tag += Sjis("あ");
  SetLogTag(e, tag);
  EXPECT_EQ(e.log.currentTag.size(), 254u);  // 255 bytes, not half a character
}

// ---- commands ----

class TextLogCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    e_ = &test::NewEngine();
    // Page 1: "あ" "ソ" (trail byte 0x5C), a line break. Current page: a
    // half-width cell holding '\', a line break, "いソ".
    LogAppend(*e_, Sjis("あソ"));
    LogLineBreak(*e_);
    SetLogTag(*e_, Sjis("名前"));
    CommitLogPage(*e_);
    LogAppend(*e_, "x\\");
    LogLineBreak(*e_);
    LogAppend(*e_, Sjis("いソ"));
    SetLogTag(*e_, "now");
  }
  EngineState& e() { return *e_; }
  EngineState* e_ = nullptr;
};

TEST_F(TextLogCommands, ReadThePages) {
  struct Case {
    const char* word;
    const char* args;
    std::string want;
  };
  const Case cases[] = {
      {"gettext", "$3", "x" + Sjis("いソ")},  // no line breaks, no '\' bytes; ソ stays whole
      {"getlog", "$3,0", "x\\\n" + Sjis("いソ")},
      {"getlog", "$3, 1", Sjis("あソ") + "\n"},
      {"getlogtext", "$3,1", Sjis("あソ")},
      {"getlogtext", "$3,0", "x\\" + Sjis("いソ")},
      {"gettaglog", "$3,1", Sjis("名前")},
      {"gettaglog", "$3,0", "now"},
      {"getlog", "$3,2", ""},  // no such page
      {"getlogtext", "$3,-1", ""},
      {"gettaglog", "$3,9", ""},
  };
  for (const Case& c : cases) {
    e().vars.str[3] = "old";
    Do(e(), c.word, c.args);
    EXPECT_EQ(e().vars.str[3], c.want) << c.word << " " << c.args;
  }
}

TEST_F(TextLogCommands, CommitFlushAndSwitches) {
  Do(e(), "textcommit", "");
  Do(e(), "textcommit", "");
  EXPECT_EQ(LogPageCount(e()), 2);
  Do(e(), "lookbackoff", "");
  LogAppend(e(), Sjis("う"));
  EXPECT_EQ(e().log.current, "");
  Do(e(), "lookbackon", "");
  Do(e(), "maxkaisoupage", "1");
  LogAppend(e(), Sjis("う"));
  Do(e(), "textcommit", "");
  EXPECT_EQ(LogPageCount(e()), 1);
  Do(e(), "lookbackflush", "");
  EXPECT_EQ(LogPageCount(e()), 0);
  Do(e(), "lookbackcolor", " #1a2B3c");
  EXPECT_EQ(e().log.view.colour, 0x1A2B3Cu);
  Do(e(), "lookbackvoice", "\"turn.wav\"");
  EXPECT_EQ(e().log.view.voice, "turn.wav");
  Do(e(), "lookbacksp", "5,6");
  EXPECT_EQ(e().log.view.spriteUp, 5);
  EXPECT_EQ(e().log.view.spriteDown, 6);
}

TEST_F(TextLogCommands, ArgumentErrors) {
  struct Case {
    const char* word;
    const char* args;
    const char* title;
    const char* message;
  };
  const char* kColour = "lookbackcolorのパラメータは#rrggbbの色指定です。";
  const Case cases[] = {
      {"gettext", "%0", "構文エラー", "gettextの引数は文字変数です。"},
      {"getlog", "%0,1", "構文エラー", "getlogの引数は文字変数です。"},
      {"getlogtext", "1,1", "構文エラー", "getlogtextの引数は文字変数です。"},
      {"gettaglog", "?0[0],1", "構文エラー", "gettaglogの引数は文字変数です。"},
      {"lookbackcolor", "ff0000", "エラー", kColour},
      {"lookbackcolor", "\"#ff0000\"", "エラー", kColour},
      {"lookbackcolor", "#ff00zz", "エラー", kColour},
      {"lookbackcolor", "#fff", "エラー", kColour},
  };
  for (const Case& c : cases) {
    auto err = CatchFatal([&] { Do(e(), c.word, c.args); });
    ASSERT_TRUE(err) << c.word << " " << c.args;
    EXPECT_EQ(err->title, c.title) << c.word << " " << c.args;
    EXPECT_EQ(err->message, c.message) << c.word << " " << c.args;
  }
  EXPECT_EQ(e().log.view.colour, kLookbackColour);
}

// ---- the viewer ----

// Key messages hold their key down, as a keyboard does; before the events of
// each new virtual time the host lets the test look at the screen.
class LookbackHost : public test::FakeHost {
 public:
  std::function<void()> beforeEvents;

  void PollEvents(MessageQueue& q) override {
    bool first = true;
    while (!events.empty() && static_cast<int32_t>(now - events.front().first) >= 0) {
      if (first && beforeEvents) beforeEvents();
      first = false;
      const Message m = events.front().second;
      if (m.id == kMsgKeyDown && m.wParam < 256) held[m.wParam] = true;
      if (m.id == kMsgKeyUp && m.wParam < 256) held[m.wParam] = false;
      q.items.push_back(m);
      events.pop_front();
    }
  }

  void At(uint32_t t, uint32_t id, uint32_t wParam = 0, int32_t lParam = 0) {
    events.push_back({t, Message{id, wParam, lParam}});
  }
  void Wheel(uint32_t t, int delta) { At(t, kMsgMouseWheel, static_cast<uint32_t>(static_cast<uint16_t>(delta)) << 16); }
  void Move(uint32_t t, int x, int y) { At(t, kMsgMouseMove, 0, MakeLParam(x, y)); }
  void Click(uint32_t t, int x, int y) {
    At(t, kMsgLButtonDown, 0, MakeLParam(x, y));
    At(t, kMsgLButtonUp, 0, MakeLParam(x, y));
  }
  void RightClick(uint32_t t, int x, int y) {
    At(t, kMsgRButtonDown, 0, MakeLParam(x, y));
    At(t, kMsgRButtonUp, 0, MakeLParam(x, y));
  }
  void Key(uint32_t t, int vk) {
    At(t, kMsgKeyDown, static_cast<uint32_t>(vk));
    At(t, kMsgKeyUp, static_cast<uint32_t>(vk));
  }
};

class Lookback : public test::GameDirTest {
 protected:
  void SetUp() override {
    GameDirTest::SetUp();
    Fresh();
  }

  void Fresh() {
    e_ = &test::NewEngine();
    host_ = std::make_unique<LookbackHost>();
    e_->host = host_.get();
    ResetMessageWindow(*e_);
    ResetTextDisplay(*e_);
    e_->window.textSpeed = 0;
    test::SetScript(*e_, "\n");
    // A backdrop that is not black, so that every pixel the viewer restores
    // tells whether it came back.
    SetBackgroundColour(*e_, "#6090c0");
    Redraw(*e_, nullptr);
    PlayEffect(*e_, 1, 0, "", nullptr);
  }

  EngineState& e() { return *e_; }
  LookbackHost& host() { return *host_; }

  // Cells of the first text row drawn in the lookback colour, counted from
  // the left until the first one that is not.
  int LitCells() const {
    const MessageWindow& w = e_->window;
    int n = 0;
    while (n < w.charsPerLine &&
           Pixel(e_->screen.display, w.textX + w.pitchX * n + w.fontWidth / 2, w.textY + w.fontHeight / 2) ==
               kLookbackColour)
      ++n;
    return n;
  }

  // The pixels of the window area that are exactly `colour`.
  std::set<std::pair<int, int>> PixelsOf(uint32_t colour) const {
    std::set<std::pair<int, int>> out;
    const Surface& d = e_->screen.display;
    for (int y = 0; y < d.height; ++y)
      for (int x = 0; x < d.width; ++x)
        if (Pixel(d, x, y) == colour) out.insert({x, y});
    return out;
  }

  // What the screen showed at each new event time, then after the viewer.
  std::vector<int> Run() {
    std::vector<int> seen;
    host_->beforeEvents = [&] { seen.push_back(e_->text.lookbackShown ? LitCells() : -1); };
    ShowLookback(*e_);
    host_->beforeEvents = nullptr;
    seen.push_back(e_->text.lookbackShown ? LitCells() : -1);
    return seen;
  }

  // An 8 × 8 button of one colour; the top-left pixel is transparent.
  void PutButton(const std::string& name, uint32_t colour) {
    Put(name, test::Bmp24(8, 8, [&](int x, int y) { return x == 0 && y == 0 ? 0x000000u : colour; }));
  }

  EngineState* e_ = nullptr;
  std::unique_ptr<LookbackHost> host_;
};

// 17 commits under the limit of 16: the wheel reaches 16 pages back (the
// second commit) and stops at either end; every page change, and only a
// change, asks for the page-turn sound.
TEST_F(Lookback, WheelPagesThroughTheKeptPages) {
  for (int i = 1; i <= 17; ++i) CommitCells(e(), i);
  e().log.view.voice = "turn.wav";
  e().diag.noLoadError = 1;  // the page-turn sound need not exist here
  uint32_t t = 1000;
  for (int i = 0; i < 17; ++i) host().Wheel(t += 100, 120);
  for (int i = 0; i < 16; ++i) host().Wheel(t += 100, -120);
  host().Click(t += 100, 300, 300);

  std::vector<int> want;
  for (int k = 0; k <= 17; ++k) want.push_back(18 - std::min(1 + k, 16));
  for (int j = 1; j <= 16; ++j) want.push_back(18 - std::max(16 - j, 1));
  want.push_back(-1);  // the click outside the buttons closed it
  EXPECT_EQ(Run(), want);
  EXPECT_EQ(e().log.view.soundsRequested, 30u);
  EXPECT_EQ(e().log.view.lastSound, "turn.wav");
  EXPECT_TRUE(PixelsOf(kLookbackColour).empty());
}

// Down or Page Down on page 1 neither moves nor closes; Up and Page Up go
// back; a held key repeats every 125 ms.
TEST_F(Lookback, KeysPageAndRepeatWhileHeld) {
  for (int i = 1; i <= 10; ++i) CommitCells(e(), i);  // page p has 11 - p cells
  host().Key(1100, kVkDown);
  host().Key(1200, kVkNext);
  host().Key(1300, kVkUp);
  host().Key(1400, kVkPrior);
  host().Key(1500, kVkNext);
  host().Key(1600, kVkDown);
  host().At(1700, kMsgKeyDown, kVkUp);  // held for 300 ms: 1700, 1825, 1950
  host().At(2000, kMsgKeyUp, kVkUp);
  host().Click(2100, 10, 470);
  const std::vector<int> want = {10, 10, 10, 9, 8, 9, 10, 7, 7, -1};
  EXPECT_EQ(Run(), want);
}

TEST_F(Lookback, ClosersAndTheEmptyLog) {
  struct Case {
    const char* name;
    std::function<void(LookbackHost&)> events;
  };
  const Case cases[] = {
      {"click", [](LookbackHost& h) { h.Click(1100, 5, 5); }},
      {"right click", [](LookbackHost& h) { h.RightClick(1100, 636, 4); }},
      {"escape", [](LookbackHost& h) { h.Key(1100, kVkEscape); }},
      {"space", [](LookbackHost& h) { h.At(1100, kMsgChar, ' '); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    CommitCells(e(), 2);
    host().now = 1000;
    c.events(host());
    EXPECT_EQ(Run(), (std::vector<int>{2, -1}));
    EXPECT_EQ(host().now, 1100u);
    // What closed the viewer is not left for the wait that opened it.
    EXPECT_EQ(e().input.leftClick, 0);
    EXPECT_EQ(e().input.rightClick, 0);
  }

  // No page: nothing is shown and no time passes.
  Fresh();
  host().now = 1000;
  const std::vector<uint8_t> before = e().screen.display.pixels;
  ShowLookback(e());
  EXPECT_EQ(host().now, 1000u);
  EXPECT_EQ(e().screen.display.pixels, before);
  EXPECT_EQ(e().text.lookbackShown, 0);
}

// The button images at the window's corners: highlighted under the pointer,
// shown only where there is a page to go to, clicked to page; the screen
// under them and the window with its own text come back when the viewer
// closes.
TEST_F(Lookback, ButtonsPageAndTheWindowComesBack) {
  PutButton("uoncur.bmp", 0x00FF00);
  PutButton("uoffcur.bmp", 0xFF0000);
  PutButton("doncur.bmp", 0xFFFFFF);
  PutButton("doffcur.bmp", 0x0000FF);
  LoadLookbackButtons(e());
  for (int i = 1; i <= 3; ++i) CommitCells(e(), i);  // page p has 4 - p cells
  DisplayText(e(), Sjis("いまのページ"));
  const std::vector<uint8_t> shown = e().screen.display.pixels;
  const uint32_t underDown = Pixel(e().screen.display, 636, 476);

  struct Seen {
    int cells;
    uint32_t up, down;
  };
  std::vector<Seen> seen;
  host().beforeEvents = [&] {
    seen.push_back({LitCells(), Pixel(e().screen.display, 636, 4), Pixel(e().screen.display, 636, 476)});
  };
  host().Move(1100, 636, 4);
  host().Click(1200, 636, 4);     // up: page 2
  host().Click(1300, 636, 476);   // down: page 1
  host().Click(1400, 636, 476);   // where the down button would be: nothing
  host().Key(1500, kVkDown);
  host().Click(1600, 300, 300);   // elsewhere: closes
  ShowLookback(e());

  ASSERT_EQ(seen.size(), 6u);
  const uint32_t red = 0xFF0000, green = 0x00FF00, blue = 0x0000FF;
  const Seen want[] = {
      {3, red, underDown},  {3, green, underDown}, {2, green, blue},
      {3, red, underDown},  {3, red, underDown},   {3, red, underDown},
  };
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].cells, want[i].cells) << i;
    EXPECT_EQ(seen[i].up, want[i].up) << i;
    EXPECT_EQ(seen[i].down, want[i].down) << i;
  }
  EXPECT_EQ(e().text.lookbackShown, 0);
  EXPECT_EQ(e().screen.display.pixels, shown);
}

TEST_F(Lookback, HighlightsTheDownButtonUnderThePointer) {
  PutButton("uoncur.bmp", 0x00FF00);
  PutButton("uoffcur.bmp", 0xFF0000);
  PutButton("doncur.bmp", 0xFFFFFF);
  PutButton("doffcur.bmp", 0x0000FF);
  LoadLookbackButtons(e());
  for (int i = 1; i <= 3; ++i) CommitCells(e(), i);
  std::vector<uint32_t> down;
  host().beforeEvents = [&] { down.push_back(Pixel(e().screen.display, 636, 476)); };
  host().Wheel(1100, 120);         // page 2: the down button appears
  host().Move(1200, 636, 476);     // under the pointer
  host().Move(1300, 636, 470);     // off it (the image ends at 479 - 8 = 472)
  host().Click(1400, 300, 300);
  ShowLookback(e());
  ASSERT_EQ(down.size(), 4u);
  EXPECT_EQ(down[1], 0x0000FFu);
  EXPECT_EQ(down[2], 0xFFFFFFu);
  EXPECT_EQ(down[3], 0x0000FFu);
}

// Missing or unreadable default pictures are no error, whatever the
// loader's switches: those buttons are left out. Images from lookbackbutton
// are kept over the defaults.
TEST_F(Lookback, MissingButtonsAreLeftOut) {
  struct Case {
    const char* what;
    const char* switches;
    bool broken;  // uoncur.bmp is there but is no picture
  };
  const Case cases[] = {
      {"missing", "", false},
      {"missing under jpegmode", "jpegmode", false},
      {"missing under noloaderror", "noloaderror", false},
      {"unreadable", "", true},
      {"unreadable under jpegmode", "jpegmode", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    PutButton("uoffcur.bmp", 0xFF0000);
    if (c.broken) Put("uoncur.bmp", "BM");
    std::istringstream words(c.switches);
    for (std::string w; words >> w;) Do(e(), w.c_str(), "");
    auto err = CatchFatal([&] { LoadLookbackButtons(e()); });
    ASSERT_FALSE(err) << err->title << ": " << err->message;
    EXPECT_TRUE(e().log.view.upOff.exists);
    EXPECT_FALSE(e().log.view.upOn.exists);
    EXPECT_FALSE(e().log.view.downOff.exists);
  }
  // (the broken uoncur.bmp of the last case stays: still no highlight)
  Fresh();
  LoadLookbackButtons(e());

  CommitCells(e(), 1);
  CommitCells(e(), 1);
  std::vector<std::pair<uint32_t, uint32_t>> seen;  // the up button's place, the window beside it
  host().beforeEvents = [&] {
    seen.push_back({Pixel(e().screen.display, 636, 4), Pixel(e().screen.display, 600, 4)});
  };
  host().Move(1100, 636, 4);  // over the up button: no highlighted picture
  host().Click(1200, 300, 300);
  ShowLookback(e());
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].first, 0xFF0000u);
  EXPECT_EQ(seen[1].first, seen[1].second);

  PutButton("mine.bmp", 0x123456);
  Do(e(), "lookbackbutton", "\"mine.bmp\",\"mine.bmp\",\"mine.bmp\",\"mine.bmp\"");
  LoadLookbackButtons(e());
  EXPECT_EQ(e().log.view.upOff.name, "mine.bmp");
  EXPECT_TRUE(e().log.view.downOn.exists);
  auto err = CatchFatal([&] { Do(e(), "lookbackbutton", "\"mine.bmp\",\"no.bmp\",\"mine.bmp\",\"mine.bmp\""); });
  EXPECT_TRUE(err);  // a script's own pictures are loaded with the loader's errors
}

// The page as the lookback draws it covers exactly the pixels the text
// engine covered: wrapping, kinsoku, ruby, indentation, half-width cells,
// line ends and vertical writing lay out the same. (Fully covered pixels of
// the fake boxes are the text colour itself: white, then the lookback
// colour.)
TEST_F(Lookback, RedrawsThePageWithTheTextEnginesLayout) {
  struct Case {
    const char* name;
    std::function<void(EngineState&)> setup;
    std::vector<std::string> lines;  // UTF-8 display lines
    std::vector<std::pair<int, int>> spaceCells = {};  // (column, line) of logged indentation
  };
  const std::string row23 = "あいうえおかきくけこさしすせそたちつてとなにぬ";
  const Case cases[] = {
      {"wrap", nullptr, {row23 + "ねの"}},
      {"kinsoku", nullptr, {"あいうえおかきくけこさしすせそたちつてとなに。」ね"}},
      {"ruby", [](EngineState& e) { e.text.rubyOn = 1; }, {"(漢字/かんじ)と(字/じじじじ)の(振/ふ)り"}},
      {"ruby on 2", [](EngineState& e) { e.text.rubyOn2 = 1; }, {"まえ", "(漢字/かんじ)です", "あと"}},
      {"indent", [](EngineState& e) { e.window.indent = 2; }, {row23 + "ねのはひふへほまみむめもや"}, {{0, 1}, {1, 1}}},
      {"lines", nullptr, {"一行め", "", "three ab"}},
      {"vertical",
       [](EngineState& e) { e.window.vertical = e.window.verticalPending = 1; },
       {"あいうえおかきくけこさしすせそたちつてと", "な(字/じ)に"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    if (c.setup) c.setup(e());
    for (const std::string& line : c.lines) DisplayText(e(), Sjis(line));
    const std::set<std::pair<int, int>> shown = PixelsOf(0xFFFFFF);
    ASSERT_FALSE(shown.empty());
    CommitLogPage(e());
    std::set<std::pair<int, int>> redrawn;
    host().beforeEvents = [&] { redrawn = PixelsOf(kLookbackColour); };
    host().now = 1000;
    host().Click(1100, 300, 300);
    ShowLookback(e());
    // Cells the page logged but the text engine did not draw: the full-width
    // spaces of an indentation (blank in a real font, boxes in the fake).
    auto logged = [&](const std::pair<int, int>& p) {
      const MessageWindow& w = e().window;
      for (const auto& [column, line] : c.spaceCells) {
        const int x = w.textX + w.pitchX * column, y = w.textY + w.pitchY * line;
        if (p.first >= x && p.first < x + w.fontWidth && p.second >= y && p.second < y + w.fontHeight) return true;
      }
      return false;
    };
    int extra = 0, stray = 0, missing = 0;
    for (const auto& p : redrawn)
      if (!shown.count(p)) ++(logged(p) ? extra : stray);
    for (const auto& p : shown) missing += !redrawn.count(p);
    EXPECT_EQ(stray, 0) << "pixels drawn only by the lookback";
    EXPECT_EQ(missing, 0) << "pixels of the page the lookback left out";
    EXPECT_EQ(extra > 0, !c.spaceCells.empty());
    if (e().text.rubyOn) {
      // The readings stand above the base row.
      const int baseTop = e().window.textY + e().window.pitchY - e().window.fontHeight;
      int above = 0;
      for (const auto& p : redrawn) above += p.second < baseTop;
      EXPECT_GT(above, 0);
    }
  }
}

// A page that does not fit the window any more (setwindow3 keeps the log)
// is drawn as far as it fits; nothing fails.
TEST_F(Lookback, APageLargerThanTheWindowIsCut) {
  std::string page;
  for (int i = 0; i < 40; ++i) page += Sjis("あ") + "\n";
  LogAppend(e(), page);
  CommitLogPage(e());
  e().window.lineCount = 3;
  int rows = 0;
  host().beforeEvents = [&] {
    const MessageWindow& w = e().window;
    for (int line = 0; line < 20; ++line) {
      const int y = w.textY + w.pitchY * line + w.fontHeight / 2;
      if (y >= e().screen.height) break;
      rows += Pixel(e().screen.display, w.textX + w.fontWidth / 2, y) == kLookbackColour;
    }
  };
  host().Click(1100, 300, 300);
  ASSERT_FALSE(CatchFatal([&] { ShowLookback(e()); }));
  EXPECT_EQ(rows, 3);
}

// A page shown again under a window geometry at the ends of the range (as a
// save file may carry it) is laid out without overflowing: off the screen.
TEST_F(Lookback, ExtremeGeometryNeverOverflowsThePen) {
  struct Case {
    const char* what;
    void (*set)(MessageWindow&);
  };
  const Case cases[] = {
      {"ruby row over a negative font height", [](MessageWindow& w) {
         w.pitchY = INT32_MAX;
         w.fontHeight = -1000000;
       }},
      {"vertical ruby column over a negative pitch", [](MessageWindow& w) {
         w.vertical = 1;
         w.fontWidth = 1000000;
         w.pitchX = INT32_MIN;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    LogAppend(e(), "(" + Sjis("字") + "/" + Sjis("じ") + ")" + Sjis("あ"));
    LogLineBreak(e());
    CommitLogPage(e());
    e().text.rubyOn = 1;
    c.set(e().window);
    host().Click(host().now + 100, 300, 300);
    ASSERT_FALSE(CatchFatal([&] { ShowLookback(e()); }));
  }
}

}  // namespace
}  // namespace zumret
