// Buttons and the button wait: each kind of button under the pointer, hover
// cells, keys, timers, the special return values, extended strings and the
// errors. Input arrives at fixed virtual times.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/commands.h"
#include "core/engine_state.h"
#include "gfx/button.h"
#include "tests/unit/test_support.h"
#include "text/log.h"
#include "ui/menu.h"

namespace zumret {
namespace {

using test::Bmp24;
using test::CatchFatal;
using test::SetScript;

// Messages and held keys at fixed virtual times.
class InputHost : public test::ScheduledHost {
 public:
  void Click(uint32_t at, int x, int y) {
    Move(at, x, y);
    Post(at, Message{kMsgLButtonUp, 0, MakeLParam(x, y)});
  }
  // A key held from `at` for `ms`, with its key-down message.
  void Key(uint32_t at, int vk, uint32_t ms = 50) {
    SetKey(at, vk, true);
    SetKey(at + ms, vk, false);
    Post(at, Message{kMsgKeyDown, static_cast<uint32_t>(vk), 0});
  }
  void SetPointerPos(int x, int y) override {
    ++pointerMoves;
    ScheduledHost::SetPointerPos(x, y);
  }
  int pointerMoves = 0;
};

uint32_t g_voiceUntil = 0;
bool VoiceUntil(EngineState& e) { return e.host->NowMs() < g_voiceUntil; }
int32_t FourBytes(EngineState&, int32_t) { return 4; }

uint32_t Shown(const Surface& s, int x, int y) {
  const uint8_t* p = s.Row(y) + x * 3;
  return static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
}

uint32_t Shown(const FrameBuffer& f, int x, int y) {
  const uint8_t* p = f.At(x, y);
  return static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
}

std::string Cells(uint32_t a, uint32_t b) {
  return Bmp24(8, 4, [a, b](int x, int) { return x < 4 ? a : b; });
}

class ButtonTest : public test::GameDirTest {
 protected:
  void SetUp() override {
    GameDirTest::SetUp();
    e_ = &test::NewEngine();
    host_ = std::make_unique<InputHost>();
    e_->host = host_.get();
    ResetButtons(*e_);
    Put("two.bmp", Cells(0xFF0000, 0x00FF00));
    Put("one.bmp", Bmp24(4, 4, [](int, int) { return 0x0000FF; }));
    Put("pic.bmp", Bmp24(16, 16, [](int, int) { return 0x123456; }));
  }
  void TearDown() override {
    SetButtonHooks(ButtonHooks{});
    e_->host = &test::Host();
    GameDirTest::TearDown();
  }

  void Do(const char* word, const std::string& args) {
    SetScript(*e_, args + "\n");
    CommandFn fn = FindCommand(word);
    ASSERT_NE(fn, nullptr) << word;
    fn(*e_);
  }
  // Runs btnwait (or another wait word) into %0 and returns the result.
  int32_t Wait(const char* word = "btnwait") {
    Do(word, "%0");
    return NumVar(*e_, 0);
  }
  // A sprite button of value `value` over sprite n at (x, y).
  void SpriteButton(int n, const char* file, int x, int y, int value) {
    Do("lsp", std::to_string(n) + ",\":c/2,0,3;" + file + "\"," + std::to_string(x) + "," + std::to_string(y));
    Do("spbtn", std::to_string(n) + "," + std::to_string(value));
  }
  SpriteSlot& Sp(int n) { return e_->sprites.sprites[static_cast<size_t>(n)]; }
  EngineState& e() { return *e_; }
  InputHost& host() { return *host_; }

 private:
  EngineState* e_ = nullptr;
  std::unique_ptr<InputHost> host_;
};

TEST_F(ButtonTest, EachKindIsFoundUnderThePointerAndReturned) {
  struct Case {
    const char* what;
    int x, y;
    int32_t expected;
  };
  const Case cases[] = {
      {"sprite button", 101, 51, 7},
      {"image button", 305, 205, 3},
      {"overlap: the later entry wins", 202, 202, 9},
      {"outside every button", 5, 400, 0},
      {"text button", 45, 25, 21},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Do("btndef", "\"pic.bmp\"");
    SpriteButton(1, "two.bmp", 100, 50, 7);
    Do("btn", "3,300,200,10,10,0,0");
    Do("btn", "8,200,200,10,10,0,0");
    Do("btn", "9,200,200,5,5,0,0");
    e().text.links = {TextLink{21, 40, 20, 70, "ab", ""}};
    host().Click(host().now + 100, c.x, c.y);
    EXPECT_EQ(Wait("textbtnwait"), c.expected);
  }
}

TEST_F(ButtonTest, HoverSwitchesTheSpriteCellAndLeavingRestoresIt) {
  Do("btndef", "\"\"");
  SpriteButton(1, "two.bmp", 100, 50, 7);
  SpriteButton(2, "one.bmp", 200, 50, 8);  // one cell: still cell 1 while hovered
  const uint32_t t = host().now;
  host().Move(t + 100, 101, 51);
  host().Move(t + 200, 201, 51);
  host().Post(t + 300, Message{kMsgRButtonUp, 0, MakeLParam(201, 51)});
  EXPECT_EQ(Wait("btnwait2"), -1);
  EXPECT_EQ(Sp(1).surface.currentCell, 0);
  EXPECT_EQ(Sp(2).surface.currentCell, 1);
  host().Move(host().now + 100, 101, 52);
  host().Post(host().now + 200, Message{kMsgRButtonUp, 0, 0});
  EXPECT_EQ(Wait("btnwait2"), -1);
  EXPECT_EQ(Sp(1).surface.currentCell, 1);
  const uint8_t* q = e().screen.display.Row(52) + 101 * 3;
  EXPECT_EQ(q[1], 0xFF);  // green: the second cell
  EXPECT_EQ(q[2], 0x00);
}

TEST_F(ButtonTest, ImageButtonShowsItsPictureWhileHovered) {
  Do("btndef", "\"pic.bmp\"");
  Do("btn", "3,300,200,10,10,2,2");
  const uint32_t before = Shown(e().screen.display, 305, 205);
  ASSERT_NE(before, 0x123456u);
  host().Move(host().now + 100, 305, 205);
  host().Post(host().now + 200, Message{kMsgRButtonUp, 0, 0});
  EXPECT_EQ(Wait(), -1);
  EXPECT_EQ(Shown(e().screen.display, 305, 205), 0x123456u);
  EXPECT_EQ(Shown(e().screen.display, 311, 205), before);  // outside the button
  // Leaving it within a wait, and the start of the next wait, restore the screen.
  host().Move(host().now + 100, 305, 205);
  host().Move(host().now + 200, 5, 5);
  host().Post(host().now + 300, Message{kMsgRButtonUp, 0, 0});
  EXPECT_EQ(Wait(), -1);
  EXPECT_EQ(Shown(e().screen.display, 305, 205), before);
  EXPECT_EQ(Shown(e().screen.window, 305, 205), before);
}

TEST_F(ButtonTest, DownKeyMovesThePointerToTheNextButton) {
  Do("btndef", "\"\"");
  Do("btn", "1,100,100,10,10,0,0");
  Do("btn", "2,200,150,10,10,0,0");
  Do("getmouseover", "2,2");
  host().pointerX = 105;
  host().pointerY = 105;  // over button 1
  host().Key(host().now + 100, kVkDown);
  EXPECT_EQ(Wait(), 2);
  EXPECT_EQ(host().pointerX, 200);
  EXPECT_EQ(host().pointerY, 150);
}

TEST_F(ButtonTest, SkipAutoAndVoiceEndings) {
  // getskipoff: a change of auto mode during the wait.
  Do("btndef", "\"\"");
  e().buttons.keyReturns = kKeyRetSkipOff;
  host().Post(host().now + 100, Message{kMsgCommand, kCmdAutoMode, 0});
  EXPECT_EQ(Wait(), -61);
  e().input.autoMode = 0;
  // The text-button wait returns 0 at once in skip mode; the plain one turns it off.
  Do("btndef", "\"\"");
  e().input.skipMode = 1;
  const uint32_t t0 = host().now;
  EXPECT_EQ(Wait("textbtnwait"), 0);
  EXPECT_EQ(host().now, t0);
  host().Post(host().now + 100, Message{kMsgRButtonUp, 0, 0});
  EXPECT_EQ(Wait(), -1);
  EXPECT_EQ(e().input.skipMode, 0);
  // btntime2 also waits for the voice.
  SetButtonHooks(ButtonHooks{nullptr, nullptr, nullptr, &VoiceUntil, nullptr});
  g_voiceUntil = host().now + 500;
  Do("btntime2", "100");
  const uint32_t t1 = host().now;
  EXPECT_EQ(Wait(), -2);
  EXPECT_GE(host().now - t1, 500u);
  EXPECT_LE(host().now - t1, 510u);
}

TEST_F(ButtonTest, MaskAndPositiveResultClearing) {
  Do("btndef", "\"\"");
  Do("btn", "-1,0,0,50,50,0,0");
  host().Click(host().now + 100, 10, 10);
  EXPECT_EQ(Wait(), 0);  // a value of -1 is never a candidate after btndef
  EXPECT_EQ(e().buttons.count, 1);  // 0 keeps the table
  Do("btn", "4,0,0,50,50,0,0");
  host().Click(host().now + 100, 10, 10);
  EXPECT_EQ(Wait(), 4);
  EXPECT_EQ(e().buttons.count, 0);
  Do("btn", "4,0,0,50,50,0,0");
  Do("maskbtn", "4");
  host().Click(host().now + 100, 10, 10);
  EXPECT_EQ(Wait("btnwait2"), 0);
  EXPECT_EQ(e().buttons.count, 1);  // btnwait2 never clears
}

TEST_F(ButtonTest, TimerEndsTheWaitAndGetbtntimerReadsIt) {
  for (int wheel = 0; wheel < 2; ++wheel) {
    SCOPED_TRACE(wheel);
    e().defs.wheelReported = wheel;
    Do("btndef", "\"\"");
    Do("btntimer", "3000");
    const uint32_t start = host().now;
    EXPECT_EQ(Wait(), wheel ? -5 : -2);
    EXPECT_GE(host().now - start, 3000u);
    EXPECT_LE(host().now - start, 3010u);
    Do("getbtntimer", "%1");
    EXPECT_EQ(NumVar(e(), 1), 3000);
  }
  // A click stores the time the wait lasted.
  Do("btndef", "\"\"");
  host().Click(host().now + 1234, 5, 5);
  Wait();
  Do("getbtntimer", "%1");
  EXPECT_GE(NumVar(e(), 1), 1234);
  EXPECT_LE(NumVar(e(), 1), 1240);
}

TEST_F(ButtonTest, KeysWheelAndRightClickReturnTheirCodes) {
  struct Case {
    const char* what;
    uint32_t keyReturns;
    int32_t escSpace, wheel;
    int vk;          // 0: no key
    int32_t wheelDelta;
    int32_t expected;
  };
  const Case cases[] = {
      {"page up", kKeyRetPageUp, 0, 0, kVkPrior, 0, -12},
      {"page down", kKeyRetPage, 0, 0, kVkNext, 0, -13},
      {"tab", kKeyRetTab, 0, 0, kVkTab, 0, -20},
      {"up", kKeyRetCursor, 0, 0, kVkUp, 0, -40},
      {"left", kKeyRetCursor, 0, 0, kVkLeft, 0, -43},
      {"insert", kKeyRetInsert, 0, 0, kVkInsert, 0, -50},
      {"x", kKeyRetZxc, 0, 0, 'X', 0, -52},
      {"f3", kKeyRetFunction, 0, 0, kVkF1 + 2, 0, -23},
      {"escape", 0, 1, 0, kVkEscape, 0, -10},
      {"space", 0, 1, 0, kVkSpace, 0, -11},
      {"wheel forward", 0, 0, 1, 0, 120, -2},
      {"wheel back", 0, 0, 1, 0, -120, -3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Do("btndef", "\"\"");
    e().buttons.keyReturns = c.keyReturns;
    e().defs.escSpaceReported = c.escSpace;
    e().defs.wheelReported = c.wheel;
    const uint32_t t = host().now + 100;
    if (c.vk) host().Key(t, c.vk);
    if (c.wheelDelta)
      host().Post(t, Message{kMsgMouseWheel, static_cast<uint32_t>(c.wheelDelta & 0xFFFF) << 16, 0});
    host().Post(t + 500, Message{kMsgRButtonUp, 0, 0});  // the fallback: right click
    EXPECT_EQ(Wait(), c.expected);
    e().queue.items.clear();
    host().events.clear();
    host().now += 600;
  }
}

// escoutcursor: Escape over a button moves the pointer to the escape point,
// once per press however long the key is held, and the wait goes on; an
// Escape with nothing highlighted returns -10.
TEST_F(ButtonTest, EscapeCursorMovesThePointerOncePerPress) {
  struct Case {
    const char* what;
    const char* point;
    int presses;
    int32_t expected;  // -1: the right click after the presses ended it
    int moves;
  };
  const Case cases[] = {
      {"to a free point", "300,300", 1, -1, 1},
      {"to a free point, pressed again", "300,300", 2, -10, 1},
      {"onto another button: each press moves", "210,210", 2, -1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Do("btndef", "\"\"");
    Do("btn", "5,0,0,50,50,0,0");
    Do("btn", "6,200,200,50,50,0,0");
    Do("escoutcursor", c.point);
    e().defs.escSpaceReported = 1;
    // A wait that never lets the clock move is stopped here rather than hang.
    int polls = 0;
    host().probe = [&](uint32_t) {
      if (++polls > 100000) e().flags.closing = 1;
    };
    host().pointerMoves = 0;
    const uint32_t t = host().now;
    host().Move(t + 100, 10, 10);
    for (int i = 0; i < c.presses; ++i) host().Key(t + 200 + 500 * i, kVkEscape, 300);  // held past the repeat
    host().Post(t + 1200, Message{kMsgRButtonUp, 0, 0});
    EXPECT_EQ(Wait("btnwait2"), c.expected);
    EXPECT_EQ(e().flags.closing, 0);
    EXPECT_EQ(host().pointerMoves, c.moves);
    EXPECT_EQ(std::to_string(host().pointerX) + "," + std::to_string(host().pointerY), c.point);
    host().probe = nullptr;
    e().queue.items.clear();
    host().events.clear();
    host().keys.clear();
    host().held[kVkEscape] = false;
    host().now += 1500;
  }
}

TEST_F(ButtonTest, KeysWithoutTheirSwitchesDoNotEndTheWait) {
  Do("btndef", "\"\"");
  e().buttons.keyReturns = kKeyRetSpecialClick;  // spclclk: Space is not reported
  e().defs.escSpaceReported = 1;
  host().Key(host().now + 100, kVkSpace);
  host().Key(host().now + 200, kVkPrior);
  host().Post(host().now + 400, Message{kMsgRButtonUp, 0, 0});
  EXPECT_EQ(Wait(), -1);
}

// Shift+C puts the current page's text on the clipboard and the wait goes on.
TEST_F(ButtonTest, ShiftCCopiesThePageText) {
  Do("btndef", "\"\"");
  LogAppend(e(), test::Sjis("あい"));
  LogLineBreak(e());
  LogAppend(e(), test::Sjis("う"));
  e().buttons.keyReturns = kKeyRetZxc;  // C alone would end the wait
  host().held[kVkShift] = true;
  host().Key(host().now + 100, 'C');
  host().Post(host().now + 400, Message{kMsgRButtonUp, 0, 0});
  EXPECT_EQ(Wait(), -1);
  EXPECT_EQ(host().clipboard, "あい\nう\n");
}

TEST_F(ButtonTest, EnterCountsOnlyAfterItWasSeenReleased) {
  Do("btndef", "\"\"");
  e().buttons.keyReturns = kKeyRetEnter;
  host().held[kVkReturn] = true;  // held when the wait begins
  host().Post(host().now + 50, Message{kMsgKeyDown, kVkReturn, 0});
  host().keys.push_back({host().now + 100, kVkReturn, false});
  host().Key(host().now + 200, kVkReturn);
  const uint32_t start = host().now;
  EXPECT_EQ(Wait(), -19);
  EXPECT_GE(host().now - start, 200u);
}

TEST_F(ButtonTest, PressModesAreaAndMouseOver) {
  // btndown: the press over a button returns before the release.
  Do("btndef", "\"\"");
  Do("btn", "5,0,0,50,50,0,0");
  Do("btndown", "1");
  host().Move(host().now + 100, 10, 10);
  host().Post(host().now + 100, Message{kMsgLButtonDown, 0, MakeLParam(10, 10)});
  host().Post(host().now + 300, Message{kMsgLButtonUp, 0, MakeLParam(10, 10)});
  const uint32_t t0 = host().now;
  EXPECT_EQ(Wait("btnwait2"), 5);
  EXPECT_LT(host().now - t0, 300u);
  // btn0down: a press outside every button returns 0 at once.
  Do("btn0down", "");
  host().Move(host().now + 100, 300, 300);
  host().Post(host().now + 100, Message{kMsgLButtonDown, 0, MakeLParam(300, 300)});
  EXPECT_EQ(Wait("btnwait2"), 0);
  // btnarea: leaving upwards past row 100 ends the wait.
  Do("btndef", "\"\"");
  Do("btnarea", "100");
  host().Move(host().now + 100, 10, 150);
  host().Move(host().now + 200, 10, 90);
  EXPECT_EQ(Wait(), -4);
  // getmouseover: hovering a button inside the range returns it.
  Do("btndef", "\"\"");
  Do("btn", "12,0,0,50,50,0,0");
  Do("getmouseover", "10,20");
  host().Move(host().now + 100, 10, 10);
  EXPECT_EQ(Wait(), 12);
}

TEST_F(ButtonTest, TextButtonsFollowTheLinkTable) {
  Do("btndef", "\"\"");
  MessageWindow& w = e().window;
  const int32_t lineEnd = w.textX + w.pitchX * w.charsPerLine - 1;
  // The second link wraps: from x 400 to the line end, then to x 60 below.
  e().text.links = {TextLink{5, 40, 20, 90, "ab", ""}, TextLink{6, 400, 20, 60, "cdef", ""}};
  struct Case {
    int x, y;
    int32_t expected;
  };
  const Case cases[] = {
      {41, 21, 5},  {89, 21, 5},  {40, 21, 0},  {90, 21, 0},
      {lineEnd - 1, 21, 6}, {w.textX + 1, 20 + w.pitchY + 1, 6}, {61, 20 + w.pitchY + 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    host().Click(host().now + 100, c.x, c.y);
    EXPECT_EQ(Wait("selectbtnwait"), c.expected);
  }
  host().Click(host().now + 100, 50, 25);
  EXPECT_EQ(Wait("btnwait2"), 0);  // the plain wait leaves text buttons out
  Do("textbtnoff", "");
  host().Click(host().now + 100, 50, 25);
  EXPECT_EQ(Wait("textbtnwait"), 0);
  Do("gettextbtnstr", "$1,6");
  EXPECT_EQ(StrVar(e(), 1), "cdef");
  Do("gettextbtnstr", "$1,99");
  EXPECT_EQ(StrVar(e(), 1), "");
  Do("tbtnwait", "%2");
  EXPECT_TRUE(e().text.links.empty());
}

TEST_F(ButtonTest, ExtendedStringsMoveHideAndReCellSprites) {
  Do("lsp", "1,\":c/2,0,3;two.bmp\",10,10");
  Do("lsp", "2,\":c;one.bmp\",20,20");
  Do("lsp", "3,\":c;one.bmp\",30,30");
  Do("spstr", "\"C2 m1,100,120 P1,1 c 5-7\"");
  EXPECT_EQ(Sp(2).visible, 0);
  EXPECT_EQ(Sp(1).x, 100);
  EXPECT_EQ(Sp(1).y, 120);
  EXPECT_EQ(Sp(1).surface.currentCell, 1);
  // Hovering an extended button applies the default string, then its own.
  Do("btndef", "\"\"");
  Do("exbtn_d", "\"C3\"");
  Do("exbtn", "1,4,\"P3\"");
  host().Move(host().now + 100, 101, 121);
  host().Post(host().now + 200, Message{kMsgRButtonUp, 0, 0});
  EXPECT_EQ(Wait(), -1);
  EXPECT_EQ(Sp(1).surface.currentCell, 1);
  EXPECT_EQ(Sp(3).visible, 1);
  EXPECT_EQ(Sp(3).surface.currentCell, 0);
  // A text button with a string of its own applies it while hovered.
  e().text.links = {TextLink{30, 40, 300, 90, "ab", ""}};
  Do("textexbtn", "30,\"M2,7,8\"");
  host().Move(host().now + 100, 50, 305);
  host().Post(host().now + 200, Message{kMsgRButtonUp, 0, 0});
  EXPECT_EQ(Wait("textbtnwait"), -1);
  EXPECT_EQ(Sp(2).x, 7);
  EXPECT_EQ(Sp(2).visible, 1);
}

TEST_F(ButtonTest, ButtonDefinitionsAndTheirLimits) {
  Do("btndef", "\"\"");
  Do("lsp", "1,\":c;one.bmp\",10,10");
  Do("cellcheckspbtn", "1,2");  // one cell: refused
  Do("spbtn", "9,3");           // no sprite: refused
  EXPECT_EQ(e().buttons.count, 0);
  Do("spbtn", "1,2");
  Do("spbtn2", "1,2");  // same value: replaced
  EXPECT_EQ(e().buttons.count, 1);
  Do("btn", "3,0,0,1,1,0,0");
  Do("btn", "3,5,5,1,1,0,0");
  Do("delbtn", "3");
  EXPECT_EQ(e().buttons.slots[1].left, 999);
  EXPECT_EQ(e().buttons.slots[2].left, 999);
  Do("btncancel", "2");
  EXPECT_EQ(e().buttons.count, 1);
  Do("btntime2", "100");
  Do("btndef", "clear");
  EXPECT_EQ(e().buttons.count, 0);
  EXPECT_EQ(e().buttons.timer, -1);
  EXPECT_TRUE(e().buttons.timerVoice);  // the voice variant survives btndef
  for (int i = 0; i < kButtonOverflowAt; ++i) Do("btn", "1,0,0,1,1,0,0");
  auto f = CatchFatal([&] { Do("btn", "1,0,0,1,1,0,0"); });
  ASSERT_TRUE(f);
  EXPECT_EQ(f->title, "エラー");
  EXPECT_EQ(f->message, "ボタン定義がオーバーフローしました。btndef命令は適切に使われていますか？");
  Do("btndef", "\"\"");
  SetButtonHooks(ButtonHooks{&FourBytes, nullptr, nullptr, nullptr, nullptr});
  Do("cselbtn", "2,11,30,40");
  const ButtonSlot& c = e().buttons.slots[0];
  EXPECT_EQ(KindOf(c), ButtonKind::Choice);
  EXPECT_EQ(c.width, 2 * e().window.pitchX);
  EXPECT_EQ(c.bottom, 40 + e().window.pitchY - 1);
  host().held[kVkLButton] = true;
  Do("isdown", "%3");
  EXPECT_EQ(NumVar(e(), 3), 1);
  host().focus = false;  // not in front: never down
  Do("isdown", "%3");
  EXPECT_EQ(NumVar(e(), 3), 0);
  host().focus = true;
}

// linkcolor takes its colours written bare or as string values.
TEST_F(ButtonTest, LinkcolorReadsBareAndQuotedColours) {
  StrVar(e(), 4) = "#0a0B0c";
  struct Case {
    const char* args;
    uint32_t normal, active;
  };
  const Case cases[] = {
      {"#ff0000,#00ff00", 0xFF0000, 0x00FF00},
      {"  #A0B0C0 , #102030 ", 0xA0B0C0, 0x102030},
      {"\"#102030\",\"#A0B0C0\"", 0x102030, 0xA0B0C0},
      {"#123456,$4", 0x123456, 0x0A0B0C},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    auto f = CatchFatal([&] { Do("linkcolor", c.args); });
    ASSERT_FALSE(f) << f->title << ": " << f->message;
    EXPECT_EQ(e().text.linkColour, c.normal);
    EXPECT_EQ(e().buttons.activeLinkColour, c.active);
  }
}

TEST_F(ButtonTest, Errors) {
  Do("lsp", "1,\":c;one.bmp\",10,10");
  struct Case {
    const char* word;
    const char* args;
    const char* title;
    const char* message;
  };
  const Case cases[] = {
      {"btnwait", "$0", "構文エラー", "btnwaitの第一引数は数字変数です。"},
      {"btnwait2", "5", "構文エラー", "btnwaitの第一引数は数字変数です。"},
      {"textbtnwait", "$0", "構文エラー", "textbtnwaitの第一引数は数字変数です。"},
      {"selectbtnwait", "$0", "構文エラー", "textbtnwaitの第一引数は数字変数です。"},
      {"tbtnwait", "$0", "構文エラー", "tbtnwaitの第一引数は数字変数です。"},
      {"getbtntimer", "$0", "構文エラー", "getbtntimerの第一引数は数字変数です。"},
      {"isdown", "$0", "構文エラー", "isdownの引数は数字変数です。"},
      {"gettextbtnstr", "%0,1", "構文エラー", "gettextbtnstrの第１引数は文字変数です。"},
      {"linkcolor", "\"102030\",\"#102030\"", "エラー", "linkcolor命令の第一引数はリンク部分の#カラー指定です。"},
      {"linkcolor", "\"#102030\",\"#1020zz\"", "エラー", "linkcolor命令の第ニ引数はアクティブ時の#カラー指定です。"},
      {"linkcolor", "#1020zz,#102030", "エラー", "linkcolor命令の第一引数はリンク部分の#カラー指定です。"},
      {"linkcolor", "#102030,#1020", "エラー", "linkcolor命令の第ニ引数はアクティブ時の#カラー指定です。"},
      {"spstr", "\"Q1\"", "エラー", "拡張ボタン指定が間違っています：Q1"},
      {"spstr", "\"S1(a.wav)\"", "エラー", "拡張ボタン指定が間違っています：S1(a.wav)"},
      {"spstr", "\"M1,2\"", "エラー", "拡張ボタン指定が間違っています：M1,2"},
      {"spstr", "\"C1234567890123456789\"", "構文エラー", "数字が長すぎます。:C1234567890123456789"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.word) + " " + c.args);
    auto f = CatchFatal([&] { Do(c.word, c.args); });
    ASSERT_TRUE(f);
    EXPECT_EQ(f->title, c.title);
    EXPECT_EQ(f->message, c.message);
  }
}

}  // namespace
}  // namespace zumret
