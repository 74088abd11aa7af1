// Click waits, timed waits, skip, auto mode and autoclick, the click
// cursors and their animation, the right click of a wait and the wait
// commands with their traps. Input arrives at fixed virtual times; what a
// wait did is read from the clock, the framebuffer and the variables.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/commands.h"
#include "core/script.h"
#include "core/engine_state.h"
#include "core/window.h"
#include "gfx/compose.h"
#include "text/display.h"
#include "text/wait.h"
#include "text/window.h"
#include "tests/unit/test_support.h"
#include "ui/menu.h"

namespace zumret {
namespace {

using test::Sjis;

// Messages and key changes at fixed virtual times, and a probe that sees
// the engine every time it polls.
class InputHost : public test::ScheduledHost {
 public:
  void Click(uint32_t at, int x = 0, int y = 0) { Post(at, Message{kMsgLButtonUp, 0, MakeLParam(x, y)}); }
  void RightClick(uint32_t at) { Post(at, Message{kMsgRButtonUp, 0, 0}); }
  void Key(uint32_t at, int vk, bool down) { SetKey(at, vk, down); }
};

// Wait sounds and right clicks seen by the hooks.
std::vector<std::string> g_sounds;
uint32_t g_voiceUntil = 0;
int g_rightClicks = 0;
bool g_hookInterrupts = false;

bool VoiceUntil(EngineState& e) { return e.host->NowMs() < g_voiceUntil; }
void RecordSound(EngineState&, const std::string& name) { g_sounds.push_back(name); }
bool CountRightClick(EngineState&) {
  ++g_rightClicks;
  return g_hookInterrupts;
}

// A fresh engine on an InputHost: instant text, the hooks off.
class Rig {
 public:
  void Fresh() {
    e_ = &test::NewEngine();
    host_ = std::make_unique<InputHost>();
    e_->host = host_.get();
    ResetMessageWindow(*e_);
    ResetTextDisplay(*e_);
    e_->window.textSpeed = 0;
    test::SetScript(*e_, "\n");
    g_sounds.clear();
    g_voiceUntil = 0;
    g_rightClicks = 0;
    g_hookInterrupts = false;
    SetWaitSoundHooks(&VoiceUntil, &RecordSound);
    SetRightClickHook(nullptr);
  }
  static void Off() {
    SetWaitSoundHooks(nullptr, nullptr);
    SetRightClickHook(nullptr);
  }

  EngineState& e() { return *e_; }
  InputHost& host() { return *host_; }

  // Runs one command on `args` (the rest of its line).
  void Do(const char* word, const std::string& args) {
    test::SetScript(*e_, args + "\n");
    CommandFn fn = FindCommand(word);
    ASSERT_NE(fn, nullptr) << word;
    fn(*e_);
  }
  // How long f took on the virtual clock.
  uint32_t Took(const std::function<void()>& f) {
    const uint32_t start = host_->now;
    f();
    return host_->now - start;
  }
  uint32_t Pixel(int x, int y) {
    const uint8_t* p = e_->screen.window.At(x, y);
    return static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
  }

 private:
  EngineState* e_ = nullptr;
  std::unique_ptr<InputHost> host_;
};

class WaitClickTest : public ::testing::Test, public Rig {
 protected:
  void SetUp() override { Fresh(); }
  void TearDown() override { Off(); }
};

// ---- the click wait ----

TEST_F(WaitClickTest, SkipKeysAndSkipModePassAtOnce) {
  struct Case {
    bool ctrlAlt, ctrl, alt, skipMode, autoClick;
    bool passes;
  } cases[] = {
      {false, true, false, false, false, true},
      {false, false, true, false, false, false},
      {true, true, false, false, false, false},  // ctrlalt: Ctrl alone no longer skips
      {true, true, true, false, false, true},
      {false, false, false, true, false, true},
      {false, true, false, false, true, false},  // autoclick: only its time ends a wait
      {false, false, false, true, true, false},
  };
  for (const Case& c : cases) {
    Fresh();
    e().defs.ctrlAltSkip = c.ctrlAlt;
    host().held[kVkControl] = c.ctrl;
    host().held[kVkMenu] = c.alt;
    e().input.skipMode = c.skipMode;
    if (c.autoClick) Do("autoclick", "400");
    host().Click(300);
    const uint32_t took = Took([&] { EXPECT_FALSE(WaitClick(e(), 0)); });
    const uint32_t expected = c.passes ? 0 : c.autoClick ? 400 : 300;
    EXPECT_GE(took, expected) << c.ctrlAlt << c.ctrl << c.alt << c.skipMode << c.autoClick;
    EXPECT_LT(took, expected + 10) << c.ctrlAlt << c.ctrl << c.alt << c.skipMode << c.autoClick;
  }
}

TEST_F(WaitClickTest, CtrlHeldPassesEveryWaitOfTheTextWithoutACursor) {
  // Cursor pictures that would show: boxes of a colour nothing else has.
  constexpr uint32_t kMark = 0x12EF34;
  for (ClickCursor& k : e().cursors.cursors) {
    CreateSurface(k.surface, 4, 4, 24);
    FillSurface(k.surface, 0, 0, 4, 4, 0x34EF12);  // 0x00BBGGRR
    k.surface.mode = kCopy;
  }
  Do("clickvoice", "\"c.wav\",\"p.wav\"");
  host().held[kVkControl] = true;
  const uint32_t took = Took([&] { DisplayText(e(), Sjis("あ") + "@" + Sjis("い") + "\\" + Sjis("う") + "@"); });
  EXPECT_LT(took, 5u);
  EXPECT_TRUE(g_sounds.empty());
  EXPECT_EQ(e().text.pagesCleared, 1u);
  int marked = 0;
  for (int y = 0; y < e().screen.window.height; ++y)
    for (int x = 0; x < e().screen.window.width; ++x) marked += Pixel(x, y) == kMark;
  EXPECT_EQ(marked, 0);
  EXPECT_EQ(e().cursors.kind, 0);

  // Let go: the next wait waits for its click again.
  host().held[kVkControl] = false;
  host().Click(host().now + 200);
  EXPECT_GE(Took([&] { WaitClick(e(), 0); }), 200u);
}

TEST_F(WaitClickTest, ClicksFromBeforeTheWaitDoNotEndIt) {
  host().Click(0);
  e().input.leftClick = 1;
  host().Click(250);
  EXPECT_GE(Took([&] { WaitClick(e(), kNoCursor); }), 250u);
  EXPECT_TRUE(host().events.empty());
  EXPECT_EQ(e().input.leftClick, 0);
}

TEST_F(WaitClickTest, AutoModeWaitsForTheTimeAndTheVoice) {
  struct Case {
    int32_t autoTime;
    uint32_t voiceFor;  // the voice plays this long after the wait starts
    uint32_t expected;
  } cases[] = {
      {-100, 0, 2000},     // 100 ms for each of the 20 cells of the line
      {-100, 2600, 2600},  // ... and then until the voice ends
      {300, 0, 300},
      {300, 900, 900},
      {0, 0, 0},
  };
  for (const Case& c : cases) {
    Fresh();
    e().input.autoMode = 1;
    Do("automode_time", std::to_string(c.autoTime));
    // Twenty cells and the wait: the line the wait belongs to.
    std::string line;
    for (int i = 0; i < 20; ++i) line += Sjis("あ");
    ShowWindow(e());
    g_voiceUntil = host().now + c.voiceFor;
    const uint32_t took = Took([&] { DisplayText(e(), line + "@"); });
    EXPECT_EQ(e().text.lineCells, 20);
    EXPECT_GE(took, c.expected) << c.autoTime << " " << c.voiceFor;
    EXPECT_LT(took, c.expected + 10) << c.autoTime << " " << c.voiceFor;
    EXPECT_EQ(e().input.autoMode, 1);  // auto mode goes on to the next wait
  }
}

TEST_F(WaitClickTest, AutoclickEndsEachWaitAfterItsTime) {
  e().settings.pageMode = 1;
  ShowWindow(e());
  Do("autoclick", "500");
  EXPECT_EQ(e().settings.pageMode, 0);
  EXPECT_EQ(e().input.autoClick, 1);
  host().Click(100);  // clicks do not end it
  EXPECT_EQ(Took([&] { DisplayText(e(), Sjis("あ") + "@"); }) / 10, 50u);
  EXPECT_EQ(Took([&] { WaitClick(e(), 1); }) / 10, 50u);

  // autoclick 0 turns it off: the click ends the wait again.
  Do("autoclick", "0");
  EXPECT_EQ(e().input.autoClick, 0);
  host().Click(host().now + 120);
  EXPECT_EQ(Took([&] { WaitClick(e(), 0); }) / 10, 12u);
}

TEST_F(WaitClickTest, AClickInSkipOrAutoModeOnlyEndsTheMode) {
  // Skip mode from the menu; the click that ends it does not pass the next wait.
  PostCommand(e(), kCmdSkip);
  EXPECT_LT(Took([&] { WaitClick(e(), 0); }), 5u);
  EXPECT_EQ(e().input.skipMode, 1);
  host().Click(host().now + 50);
  host().Click(host().now + 400);
  Do("wait", "100");  // the click at 50 arrives meanwhile
  EXPECT_EQ(e().input.skipMode, 0);
  EXPECT_EQ(e().input.leftClick, 0);
  const uint32_t took = Took([&] { WaitClick(e(), 0); });
  EXPECT_GE(took, 300u);
  EXPECT_LT(took, 310u);

  // Auto mode: a click at 200 only ends the mode, so neither the auto time
  // (1000) nor that click ends the wait; the next click does.
  Fresh();
  e().input.autoMode = 1;
  host().Click(200);
  host().Click(1500);
  EXPECT_GE(Took([&] { WaitClick(e(), 0); }), 1500u);
  EXPECT_EQ(e().input.autoMode, 0);
}

TEST_F(WaitClickTest, WaitSoundsAndTheGlobalWrite) {
  Do("clickvoice", "\"c.wav\",\"p.wav\"");
  host().Click(100);
  host().Click(1500);
  WaitClick(e(), 0);
  EXPECT_EQ(e().cursors.globalWrites, 0u);
  WaitClick(e(), 1);
  EXPECT_EQ(e().cursors.globalWrites, 1u);  // once, after a second
  EXPECT_EQ(g_sounds, (std::vector<std::string>{"c.wav", "p.wav"}));

  g_sounds.clear();
  host().Click(host().now + 3500);
  WaitClick(e(), kNoCursor);  // click: a click-kind wait
  EXPECT_EQ(e().cursors.globalWrites, 2u);
  e().input.skipMode = 1;
  WaitClick(e(), 0);
  EXPECT_EQ(g_sounds, (std::vector<std::string>{"c.wav"}));
}

// ---- the right click ----

TEST_F(WaitClickTest, RightClickGosubRepeatsTheWaitAfterItsReturn) {
  test::SetScript(e(), "*start\nx\n*menu\nreturn\n", true);
  e().script.pos = 7;
  e().exec.rgosubLabel = "menu";
  e().exec.rightClickMode = 2;
  host().RightClick(100);
  EXPECT_TRUE(WaitClick(e(), 1));
  EXPECT_EQ(e().cursors.gosubAfterWait, 1);
  EXPECT_EQ(e().stack.depth, 1);
  EXPECT_EQ(e().stack.entries[0], 7);
  EXPECT_EQ(e().script.pos, e().labels.entries[static_cast<size_t>(FindLabel(e(), "menu"))].position);
  EXPECT_EQ(e().exec.textCallPending, 1);
  EXPECT_EQ(e().exec.textCallWait, '\\');
  EXPECT_EQ(e().cursors.kind, 0);

  // click has no menu: the right click is ignored.
  host().RightClick(host().now + 50);
  host().Click(host().now + 300);
  EXPECT_GE(Took([&] { EXPECT_FALSE(WaitClick(e(), kNoCursor)); }), 300u);
}

TEST_F(WaitClickTest, RightClickAndEscapeGoToTheHook) {
  SetRightClickHook(&CountRightClick);
  host().RightClick(100);
  host().Key(200, kVkEscape, true);
  host().Key(260, kVkEscape, false);
  host().Click(400);
  WaitClick(e(), 0);
  EXPECT_EQ(g_rightClicks, 2);  // Escape counts once, after it is let go

  g_hookInterrupts = true;
  host().RightClick(host().now + 100);
  EXPECT_TRUE(WaitClick(e(), 0));
  EXPECT_EQ(g_rightClicks, 3);

  // autoclick hands no right click over.
  Do("autoclick", "300");
  host().RightClick(host().now + 100);
  WaitClick(e(), 0);
  EXPECT_EQ(g_rightClicks, 3);
}

TEST_F(WaitClickTest, DefaultRightClickTakesTheWindowOffUntilAClick) {
  ShowWindow(e());
  ASSERT_EQ(e().window.inComposition, 1);
  std::vector<int32_t> composed;  // at 200 and at 400
  host().probe = [&](uint32_t now) {
    if ((now >= 200 && composed.empty()) || (now >= 400 && composed.size() == 1))
      composed.push_back(e().window.inComposition);
  };
  host().RightClick(100);
  host().Click(300);  // brings the window back; it is not the wait's click
  host().Click(500);
  const uint32_t start = host().now;
  EXPECT_FALSE(WaitClick(e(), 0));
  EXPECT_GE(host().now - start, 500u);
  EXPECT_EQ(composed, (std::vector<int32_t>{0, 1}));

  // roff: nothing happens.
  e().exec.rightClickMode = -2;
  host().RightClick(host().now + 50);
  host().Click(host().now + 100);
  WaitClick(e(), 0);
  EXPECT_EQ(e().window.inComposition, 1);
}

// ---- timed waits ----

TEST_F(WaitClickTest, WaitTimeEndsEarlyOnEnterClicksAndSkip) {
  struct Case {
    const char* word;
    int enterDown, enterUp;  // -1: no Enter
    int clickAt;             // -1: none
    bool skipMode;
    uint32_t expected;
  } cases[] = {
      {"wait", 300, 340, -1, false, 340},  // Enter ends even the wait that clicks do not
      {"delay", 300, 340, -1, false, 340},
      {"wait", 300, -1, -1, false, 1000},  // held to the end: not let go
      {"wait", -1, -1, 200, false, 1000},
      {"delay", -1, -1, 200, false, 200},
      {"wait", -1, -1, -1, true, 1000},
      {"delay", -1, -1, -1, true, 0},
  };
  for (const Case& c : cases) {
    Fresh();
    if (c.enterDown >= 0) host().Key(c.enterDown, kVkReturn, true);
    if (c.enterUp >= 0) host().Key(c.enterUp, kVkReturn, false);
    if (c.clickAt >= 0) host().Click(c.clickAt);
    e().input.skipMode = c.skipMode;
    const uint32_t took = Took([&] { Do(c.word, "1000"); });
    EXPECT_GE(took, c.expected) << c.word << " " << c.enterDown << " " << c.clickAt;
    EXPECT_LT(took, c.expected + 5) << c.word << " " << c.enterDown << " " << c.clickAt;
  }
}

TEST_F(WaitClickTest, ClickSkipPageShowsTheRestOfThePage) {
  // A click while あいう is drawn: with clickskippage the "@" after it is
  // passed and only the page wait takes a click.
  for (bool skipPage : {false, true}) {
    Fresh();
    e().window.textSpeed = 20;
    if (skipPage) Do("clickskippage", "");
    ShowWindow(e());
    host().Click(30);
    host().Click(500);
    host().Click(1000);
    const uint32_t took = Took([&] { DisplayText(e(), Sjis("あいう") + "@" + Sjis("えお") + "\\"); });
    EXPECT_EQ(took / 100, skipPage ? 5u : 10u) << skipPage;
    EXPECT_EQ(e().text.skipToPageEnd, 0);  // the page wait ends it
  }
}

// ---- the cursors ----

class CursorTest : public test::GameDirTest, public Rig {
 protected:
  void SetUp() override {
    GameDirTest::SetUp();
    Fresh();
  }
  void TearDown() override {
    Off();
    GameDirTest::TearDown();
  }
};

constexpr uint32_t kKey = 0xFF00FF, kGrey = 0x404040;
constexpr uint32_t kCells[3] = {0xFF0000, 0x00FF00, 0x0000FF};

// Three 4 x 4 cells in red, green and blue; the top-left pixel of each cell
// has the transparent colour of ":l".
std::string CursorBmp() {
  return test::Bmp24(12, 4, [](int x, int y) { return (x % 4 == 0 && y == 0) ? kKey : kCells[x / 4]; });
}

TEST_F(CursorTest, TheDefaultCursorAnimatesBackAndForthOverTheBackground) {
  Put("cursor0.bmp", CursorBmp());
  // The reset loaded dummies under the same name, which the loader keeps.
  ResetSurface(e().cursors.cursors[0].surface);
  LoadClickCursors(e());
  const Surface& s = e().cursors.cursors[0].surface;
  ASSERT_TRUE(s.exists);
  ASSERT_EQ(s.cellCount, 3);
  FillSurface(e().screen.display, 0, 0, e().screen.width, e().screen.height, kGrey);
  PaintWindow(e());
  SetCursorPosition(e(), 0, 100, 50);

  // ":l/3,160,2": a new cell after more than 160 ms, back and forth.
  const uint32_t start = host().now;
  std::vector<std::vector<uint32_t>> frames;
  host().probe = [&](uint32_t now) {
    if (now - start < 80 + 165 * frames.size()) return;
    std::vector<uint32_t> block;
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 5; ++x) block.push_back(Pixel(100 + x, 50 + y));
    frames.push_back(block);
  };
  host().Click(start + 1000);
  WaitClick(e(), 0);
  host().probe = nullptr;

  auto golden = [](int cell) {
    std::vector<uint32_t> block;
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 5; ++x)
        block.push_back(x == 4 || y == 4 || (x == 0 && y == 0) ? kGrey : kCells[cell]);
    return block;
  };
  const int order[] = {0, 1, 2, 1, 0, 1};
  ASSERT_GE(frames.size(), 6u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(frames[i], golden(order[i])) << "frame " << i;
  // The end of the wait puts the background back.
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(Pixel(100 + x, 50 + y), kGrey);
  EXPECT_EQ(e().cursors.kind, 0);
}

// mode_vell: while a right click keeps the window off the screen, sprites
// 0-9 stay out of the picture, even when one of them animates meanwhile;
// the others stay, and everything comes back with the window. Without
// mode_vell nothing is left out.
TEST_F(CursorTest, ModeVellLeavesTheLowSpritesOutWhileTheRightClickHidesTheWindow) {
  constexpr uint32_t kRed = 0xFF0000, kYellow = 0xFFFF00, kGreen = 0x00FF00, kWhite = 0xFFFFFF;
  Put("anim.bmp", test::Bmp24(8, 4, [](int x, int) { return x < 4 ? kRed : kYellow; }));
  Put("high.bmp", test::Bmp24(4, 4, [](int, int) { return kGreen; }));
  for (const bool vell : {true, false}) {
    SCOPED_TRACE(vell ? "mode_vell" : "without mode_vell");
    Fresh();
    e().defs.hideLowSpritesInMenu = vell ? 1 : 0;
    Do("bg", "white,1");
    Do("lsp", "5,\":c/2,50,0;anim.bmp\",300,300");
    Do("lsp", "15,\":c;high.bmp\",320,300");
    Do("print", "1");
    MessageWindow& w = e().window;
    w.left = w.top = 0;  // away from the sprites, so that its tint stays off them
    w.right = w.bottom = 200;
    ShowWindow(e());
    const uint32_t t = host().now;
    const uint32_t at[3] = {t + 50, t + 250, t + 450};  // before, during and after the hiding
    std::vector<std::pair<uint32_t, uint32_t>> seen;      // (sprite 5, sprite 15)
    host().probe = [&](uint32_t now) {
      if (seen.size() < 3 && now >= at[seen.size()]) seen.push_back({Pixel(301, 301), Pixel(321, 301)});
    };
    host().RightClick(t + 100);
    host().Click(t + 300);
    host().Click(t + 500);
    WaitClick(e(), 0);
    host().probe = nullptr;
    ASSERT_EQ(seen.size(), 3u);
    for (int i = 0; i < 3; ++i) {
      const bool out = vell && i == 1;
      if (out) {
        EXPECT_EQ(seen[i].first, kWhite) << i;
      } else {
        EXPECT_TRUE(seen[i].first == kRed || seen[i].first == kYellow) << i;
      }
      EXPECT_EQ(seen[i].second, kGreen) << i;
    }
    EXPECT_FALSE(e().compose.windowHiddenByMenu);
  }
}

TEST_F(CursorTest, SetcursorAndMissingPictures) {
  // Without files both defaults are invisible dummies, not errors.
  LoadClickCursors(e());
  for (const ClickCursor& k : e().cursors.cursors) {
    EXPECT_TRUE(k.surface.exists);
    EXPECT_EQ(k.relative, 1);
  }
  EXPECT_EQ(e().cursors.cursors[1].spec, ":l/3,160,2;cursor1.bmp");

  Put("mine.bmp", CursorBmp());
  Do("abssetcursor", "1,\":c;mine.bmp\",300,200");
  const ClickCursor& page = e().cursors.cursors[1];
  EXPECT_EQ(page.relative, 0);
  EXPECT_EQ(page.surface.width, 12);
  EXPECT_EQ(e().cursors.cursors[0].spec, ":l/3,160,2;cursor0.bmp");  // the other one stays
  SetCursorPosition(e(), 1, 40, 60);
  EXPECT_EQ(e().cursors.x, 300);
  EXPECT_EQ(e().cursors.y, 200);
  SetCursorPosition(e(), 0, 40, 60);
  EXPECT_EQ(e().cursors.x, 40);
  EXPECT_EQ(e().cursors.y, 60);
  Do("setcursor", "0,\"mine.bmp\",5,-3");
  SetCursorPosition(e(), 0, 40, 60);
  EXPECT_EQ(e().cursors.x, 45);
  EXPECT_EQ(e().cursors.y, 57);

  // A reset brings the defaults back.
  LoadClickCursors(e());
  EXPECT_EQ(e().cursors.cursors[1].relative, 1);
  EXPECT_EQ(e().cursors.cursors[1].offsetX, 0);
  EXPECT_EQ(e().cursors.cursors[0].spec, ":l/3,160,2;cursor0.bmp");

  auto fatal = test::CatchFatal([&] { Do("setcursor", "0,\"gone.bmp\",0,0"); });
  ASSERT_TRUE(fatal);
  EXPECT_EQ(fatal->title, "ロードエラー");
}

// ---- the commands ----

class WaitCommands : public WaitClickTest {};

TEST_F(WaitCommands, Queries) {
  struct Case {
    int autoMode, skipMode, expected;
  } skips[] = {{0, 0, 0}, {0, 1, 1}, {1, 0, 2}, {1, 1, 2}};
  for (const Case& c : skips) {
    e().input.autoMode = c.autoMode;
    e().input.skipMode = c.skipMode;
    Do("isskip", "%7");
    EXPECT_EQ(e().vars.numeric[7], c.expected) << c.autoMode << c.skipMode;
  }
  Do("skipoff", "");
  EXPECT_EQ(e().input.skipMode + e().input.autoMode, 0);

  e().exec.textCallWait = '\\';
  Do("ispage", "%8");
  EXPECT_EQ(e().vars.numeric[8], 1);
  e().exec.textCallWait = '@';
  Do("ispage", "%8");
  EXPECT_EQ(e().vars.numeric[8], 0);
  e().app.fullScreen = true;
  Do("isfull", "%9");
  EXPECT_EQ(e().vars.numeric[9], 1);

  host().Post(100, Message{kMsgLButtonDown, 0, MakeLParam(123, 45)});
  host().Click(120, 123, 45);
  Do("clickpos", "%1,%2");
  EXPECT_EQ(e().vars.numeric[1], 123);
  EXPECT_EQ(e().vars.numeric[2], 45);
  Do("clickclear", "");
  EXPECT_EQ(e().input.clickX, -1);
  EXPECT_EQ(e().input.clickY, -1);
}

TEST_F(WaitCommands, LrclickAndLrTrapValue) {
  host().RightClick(100);
  Do("lrclick", "");
  EXPECT_EQ(e().pluginResults.intResult, 0);
  host().Click(host().now + 100);
  Do("lrclick", "");
  EXPECT_EQ(e().pluginResults.intResult, 1);
  EXPECT_EQ(e().input.leftClick + e().input.rightClick, 0);

  e().vars.numeric[3] = 9;
  Do("lr_trap_value", "%3");
  EXPECT_EQ(e().vars.numeric[3], 0);
  host().RightClick(host().now + 10);
  host().Click(host().now + 20);
  Do("wait", "50");
  EXPECT_EQ(e().vars.numeric[3], -1);  // the first click counts; then it is disarmed
  Do("lr_trap_value", "%3");
  Do("lr_trap_value", "off");
  host().Click(host().now + 10);
  Do("wait", "50");
  EXPECT_EQ(e().vars.numeric[3], 0);
}

TEST_F(WaitCommands, ArgumentErrors) {
  struct Case {
    const char* word;
    const char* args;
    const char* title;
    const char* message;
  } cases[] = {
      {"setcursor", "2,\"a.bmp\",0,0", "エラー", "カーソルは０（通常）と１（クリック消去用）です。"},
      {"abssetcursor", "-1,\"a.bmp\",0,0", "エラー", "カーソルは０（通常）と１（クリック消去用）です。"},
      {"isskip", "$1", "構文エラー", "isskipの引数は数字変数です。"},
      {"ispage", "1", "構文エラー", "ispageの引数は数字変数です。"},
      {"isfull", "$1", "構文エラー", "isfullの引数は数字変数です。"},
      {"clickpos", "$1,%2", "構文エラー", "clickposの第一引数は数字変数です。"},
      {"clickpos", "%1,$2", "構文エラー", "clickposの第ニ引数は数字変数です。"},
      {"trap", "on", "エラー", "trap命令のパラメータは、offもしくは*ラベル名もしくはstopもしくはresumeです。"},
      {"r_trap", "1", "エラー", "trap命令のパラメータは、offもしくは*ラベル名もしくはstopもしくはresumeです。"},
      {"timertrap", "go", "エラー",
       "timertrap命令の第一パラメータは、offもしくは*ラベル名もしくはstopもしくはresumeです。"},
      {"lr_trap_value", "$1", "エラー", "getclick命令の引数は数字変数です"},
  };
  for (const Case& c : cases) {
    Fresh();
    auto fatal = test::CatchFatal([&] { Do(c.word, c.args); });
    ASSERT_TRUE(fatal) << c.word << " " << c.args;
    EXPECT_EQ(fatal->title, c.title) << c.word << " " << c.args;
    EXPECT_EQ(fatal->message, c.message) << c.word << " " << c.args;
  }
}

// ---- traps ----

class TrapTest : public WaitClickTest {
 protected:
  test::RunResult Run(const std::string& body) {
    return test::RunScript(e(), "*define\ngame\n*start\n" + body);
  }
};

TEST_F(TrapTest, TriggersOfTheTrapCommands) {
  struct Case {
    std::vector<const char*> words;  // each armed with *a
    int32_t onSkip, onRight, rightOnly;
  } cases[] = {
      {{"trap"}, 0, 0, 0},
      {{"lr_trap"}, 0, 1, 0},
      {{"lr_trap2"}, 1, 1, 0},
      {{"r_trap"}, 0, 0, 1},
      {{"lr_trap", "trap2"}, 1, 1, 0},  // trap2 keeps the right-click trigger
      {{"r_trap", "trap2"}, 1, 0, 1},
      {{"lr_trap2", "trap"}, 0, 0, 0},  // trap clears all three
      {{"lr_trap2", "r_trap"}, 1, 0, 1},
  };
  for (const Case& c : cases) {
    Fresh();
    test::SetScript(e(), "*a\n", true);
    for (const char* w : c.words) Do(w, "*a");
    const TrapState& t = e().traps;
    EXPECT_EQ(t.trapLabel, "a");
    EXPECT_EQ(t.trapOnSkip, c.onSkip) << c.words.back();
    EXPECT_EQ(t.trapOnRight, c.onRight) << c.words.back();
    EXPECT_EQ(t.trapRightOnly, c.rightOnly) << c.words.back();
  }
}

TEST_F(TrapTest, AClickConsumedByAWaitDoesNotFireButOneDuringDrawingDoes) {
  host().Click(1000);  // ends the "@" wait
  host().Click(1100);  // while the second line is drawn (20 ms a cell)
  const test::RunResult r = Run("trap *fired\n" + Sjis("あ") + "@\nmov %1,1\n" + Sjis("いいいいいいいいいい") +
                                "\nmov %2,1\nend\n*fired\nmov %3,1\nend\n");
  ASSERT_FALSE(r.fatal) << r.fatal->message;
  EXPECT_EQ(e().vars.numeric[1], 1);
  EXPECT_EQ(e().vars.numeric[2], 0);
  EXPECT_EQ(e().vars.numeric[3], 1);
  EXPECT_TRUE(e().traps.trapLabel.empty());  // a fired trap disarms itself
}

TEST_F(TrapTest, ClickAndTimerTrapsWithStopAndResume) {
  struct Case {
    const char* name;
    std::string body;  // ends before the labels *t (sets %3) and *c (sets %4)
    int clickAt;       // -1: none
    int v1, v2, v3, v4;
  } cases[] = {
      {"timer", "timertrap *t,100\nwait 300\nmov %1,1\n", -1, 0, 0, 1, 0},
      {"timer stopped, then resumed",
       "timertrap *t,100\ntimertrap stop\nwait 300\nmov %1,1\ntimertrap resume\nmov %2,1\n", -1, 1, 0, 1, 0},
      {"timer resumed before its time",
       "timertrap *t,1000\ntimertrap stop\nwait 100\ntimertrap resume\nmov %1,1\nwait 2000\nmov %2,1\n", -1, 1, 0,
       1, 0},
      {"timer off", "timertrap *t,100\ntimertrap off\nwait 300\nmov %1,1\n", -1, 1, 0, 0, 0},
      {"a click trap silences the timer", "timertrap *t,100\ntrap *c\nwait 300\nmov %1,1\n", -1, 1, 0, 0, 0},
      {"click trap stopped, then resumed",
       "trap *c\ntrap stop\nwait 2000\nmov %1,1\ntrap resume\nmov %2,1\n", 1500, 1, 0, 0, 1},
      {"right click, lr_trap", "lr_trap *c\nwait 2000\nmov %1,1\n", 1500, 0, 0, 0, 1},
      {"right click, trap", "trap *c\nwait 2000\nmov %1,1\n", 1500, 1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    Fresh();
    if (c.clickAt >= 0) {
      if (std::string(c.name).find("right") != std::string::npos) host().RightClick(c.clickAt);
      else host().Click(c.clickAt);
    }
    const test::RunResult r = Run(c.body + "end\n*t\nmov %3,1\nend\n*c\nmov %4,1\nend\n");
    ASSERT_FALSE(r.fatal) << c.name << ": " << r.fatal->message;
    const int32_t* v = e().vars.numeric;
    EXPECT_EQ(v[1], c.v1) << c.name;
    EXPECT_EQ(v[2], c.v2) << c.name;
    EXPECT_EQ(v[3], c.v3) << c.name;
    EXPECT_EQ(v[4], c.v4) << c.name;
  }
}

}  // namespace
}  // namespace zumret
