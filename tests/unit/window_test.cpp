// The window procedure: what each message does to the input state, the
// menu commands and their check marks, closing, and timer 1.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <new>
#include <optional>

#include "core/engine_state.h"
#include "core/window.h"
#include "platform/fs/fs.h"
#include "tests/unit/test_support.h"
#include "ui/menu.h"

namespace zumret::test {
namespace {

EngineState& Fresh() {
  EngineState& e = NewEngine();
  BuildDefaultMenu(e);
  AttachMenuBar(e, true);
  return e;
}

void Send(EngineState& e, uint32_t id, uint32_t w = 0, int32_t l = 0) { WindowProc(e, Message{id, w, l}); }

void Drain(EngineState& e) {
  while (!e.queue.Empty()) PumpOne(e, PumpSleep::None);
}

TEST(WindowProc, ButtonReleasesAndModes) {
  EngineState& e = Fresh();
  e.input.skipMode = 1;
  Send(e, kMsgLButtonUp, 0, MakeLParam(10, 20));
  EXPECT_EQ(e.input.skipMode, 0);
  EXPECT_EQ(e.input.leftClick, 0);  // only ends the mode
  EXPECT_EQ(e.input.clickX, -1);     // and records no position

  Send(e, kMsgLButtonUp, 0, MakeLParam(10, 20));
  EXPECT_EQ(e.input.leftClick, 1);
  EXPECT_EQ(e.input.clickX, 10);
  EXPECT_EQ(e.input.clickY, 20);

  e.input.autoMode = 1;
  Send(e, kMsgRButtonUp, 0, MakeLParam(1, 2));
  EXPECT_EQ(e.input.autoMode, 0);
  EXPECT_EQ(e.input.rightClick, 0);
  Send(e, kMsgRButtonUp, 0, MakeLParam(-3, 700));
  EXPECT_EQ(e.input.rightClick, 1);
  EXPECT_EQ(e.input.clickX, -3);
  EXPECT_EQ(e.input.clickY, 700);
}

TEST(WindowProc, ClickValueIsStoredOnce) {
  EngineState& e = Fresh();
  e.input.clickValueArmed = 1;
  e.input.clickValueVar = 7;
  Send(e, kMsgRButtonUp);
  EXPECT_EQ(e.vars.numeric[7], -1);
  EXPECT_EQ(e.input.clickValueArmed, 0);
  Send(e, kMsgLButtonUp);
  EXPECT_EQ(e.vars.numeric[7], -1);
  e.input.clickValueArmed = 1;
  Send(e, kMsgLButtonUp);
  EXPECT_EQ(e.vars.numeric[7], 1);
}

TEST(WindowProc, Characters) {
  EngineState& e = Fresh();
  e.input.skipMode = 1;
  Send(e, kMsgChar, ' ');
  EXPECT_EQ(e.input.skipMode, 0);
  EXPECT_EQ(e.input.leftClick, 1);
  EXPECT_EQ(e.app.lastParam, ' ');

  e.input.leftClick = 0;
  e.input.enterIsKey = 1;
  Send(e, kMsgChar, '\r');
  EXPECT_EQ(e.input.leftClick, 0);  // getenter: Enter is a key, not a click
  e.input.enterIsKey = 0;
  Send(e, kMsgChar, '\r');
  EXPECT_EQ(e.input.leftClick, 1);

  // "n" skips like menu command 40006, read-mark rule included.
  e.settings.readSkipOnly = 1;
  e.logs.readMarks.assign(4, 0);
  e.script.pos = 3;
  Send(e, kMsgChar, 'n');
  Drain(e);
  EXPECT_EQ(e.input.skipMode, 0);  // position 3 unread
  e.logs.readMarks[0] = 0x08;
  Send(e, kMsgChar, 'n');
  Drain(e);
  EXPECT_EQ(e.input.skipMode, 1);
}

TEST(WindowProc, WheelDeltaIsSigned) {
  EngineState& e = Fresh();
  Send(e, kMsgMouseWheel, static_cast<uint32_t>(static_cast<uint16_t>(-120)) << 16);
  EXPECT_EQ(e.app.lastParam, -120);
}

TEST(WindowProc, MenuCommandsMoveCheckMarks) {
  EngineState& e = Fresh();
  PostCommand(e, kCmdSpeedFast);
  PostCommand(e, kCmdSoundOff);
  PostCommand(e, kCmdPageMode);
  PostCommand(e, kCmdReadSkipOff);
  Drain(e);
  EXPECT_EQ(e.settings.textSpeedIndex, 2);
  EXPECT_TRUE(MenuItemChecked(e, kCmdSpeedFast));
  EXPECT_FALSE(MenuItemChecked(e, kCmdSpeedNormal));
  EXPECT_EQ(e.settings.soundOn, 0);
  EXPECT_TRUE(MenuItemChecked(e, kCmdSoundOff));
  EXPECT_FALSE(MenuItemChecked(e, kCmdSoundOn));
  EXPECT_EQ(e.settings.pageMode, 1);
  EXPECT_EQ(e.settings.readSkipOnly, 0);

  e.input.autoClick = 1;  // automatic clicking keeps the page mode off
  PostCommand(e, kCmdDefaultMode);
  PostCommand(e, kCmdPageMode);
  Drain(e);
  EXPECT_EQ(e.settings.pageMode, 0);

  PostCommand(e, kCmdAutoMode);
  Drain(e);
  EXPECT_EQ(e.input.autoMode, 1);
}

TEST(WindowProc, ResetAsksFirst) {
  EngineState& e = Fresh();
  e.texts.resetText = Sjis("リセットしますか？");
  e.texts.resetTitle = Sjis("リセット確認");
  Host().answers = {kIdNo, kIdYes};
  PostCommand(e, kCmdReset);
  Drain(e);
  EXPECT_EQ(e.flags.resetRequested, 0);
  PostCommand(e, kCmdReset);
  Drain(e);
  EXPECT_EQ(e.flags.resetRequested, 1);
  ASSERT_EQ(Host().boxes.size(), 2u);
  EXPECT_EQ(Host().boxes[0], "リセット確認|リセットしますか？");
}

TEST(WindowProc, CloseConfirmation) {
  EngineState& e = Fresh();
  e.texts.closeText = Sjis("終了しますか？");
  e.texts.closeTitle = Sjis("終了確認");
  StartTimer(e, 30);
  Host().answers = {kIdNo};
  e.queue.Post(kMsgClose);
  Drain(e);
  EXPECT_EQ(e.flags.closing, 0);
  EXPECT_TRUE(e.app.timerRunning);  // "no" keeps the game and its timer
  EXPECT_EQ(Host().boxes.back(), "終了確認|終了しますか？");

  Host().answers = {kIdYes};
  e.queue.Post(kMsgClose);
  try {
    Drain(e);
    ADD_FAILURE() << "closing did not end the process";
  } catch (const EngineExit& x) {
    EXPECT_EQ(x.code, 0);
  }
  EXPECT_EQ(e.flags.closing, 1);
}

// The About box names the interpreter's version beside the game's own text.
TEST(WindowProc, AboutShowsZumretsVersion) {
  const std::string own = "Zumret " ZUMRET_VERSION;
  struct Case {
    const char* what;
    std::string version, credit;  // UTF-8
    std::string shown;
  };
  const Case cases[] = {
      {"the default text is Zumret's", own, "", own},
      {"a game's text and credit", "わたしのゲーム 1.2", "作者", "わたしのゲーム 1.2\n作者\n\n" + own},
      {"a game's text without credit", "v1", "", "v1\n\n" + own},
      {"a text naming the interpreter already", "Game on " + own, "", "Game on " + own},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EngineState& e = Fresh();
    e.texts.versionText = Sjis(c.version);
    e.texts.creditText = Sjis(c.credit);
    PostCommand(e, kCmdVersion);
    Drain(e);
    ASSERT_EQ(Host().boxes.size(), 1u);
    EXPECT_EQ(Host().boxes[0], "バージョン情報|" + c.shown);
  }
}

TEST(WindowProc, AltEnterTogglesFullScreen) {
  EngineState& e = Fresh();
  Host().held[kVkMenu] = true;
  e.queue.Post(kMsgSysKeyDown, kVkReturn);
  Drain(e);
  EXPECT_TRUE(e.app.fullScreen);
  EXPECT_TRUE(Host().fullScreen);
  EXPECT_TRUE(MenuItemChecked(e, kCmdFullScreen));
  // Entering full screen detaches the bar and posts a move to (0, 1), which
  // shows it again until the pointer leaves the top 20 rows.
  EXPECT_TRUE(e.menu.attached);
  Send(e, kMsgMouseMove, 0, MakeLParam(5, 20));
  EXPECT_FALSE(e.menu.attached);
  Send(e, kMsgMouseMove, 0, MakeLParam(5, 19));
  EXPECT_TRUE(e.menu.attached);
  Send(e, kMsgMouseMove, 0, MakeLParam(5, 20));
  EXPECT_FALSE(e.menu.attached);

  e.queue.Post(kMsgSysKeyDown, kVkReturn);
  Drain(e);
  EXPECT_FALSE(e.app.fullScreen);
  EXPECT_TRUE(e.menu.attached);
  EXPECT_TRUE(MenuItemChecked(e, kCmdWindow));

  // After deletemenu the bar never comes back.
  e.input.menuDeleted = 1;
  AttachMenuBar(e, false);
  PostCommand(e, kCmdFullScreen);
  Drain(e);
  Send(e, kMsgMouseMove, 0, MakeLParam(5, 1));
  EXPECT_FALSE(e.menu.attached);
}

TEST(WindowProc, RestoredFullScreenWindowEntersFullScreenAgain) {
  EngineState& e = Fresh();
  PostCommand(e, kCmdFullScreen);
  Drain(e);
  ASSERT_TRUE(e.app.fullScreen);
  Send(e, kMsgSize);
  EXPECT_FALSE(e.app.fullScreen);
  Drain(e);
  EXPECT_TRUE(e.app.fullScreen);
}

TEST(WindowProc, CommandOneStoresItsHighWord) {
  EngineState& e = Fresh();
  Send(e, kMsgCommand, 1u | (77u << 16));
  EXPECT_EQ(e.app.lastParam, 77);
}

TEST(Timer, OneTickPendingAndNoCatchUp) {
  EngineState& e = Fresh();
  StartTimer(e, 30);
  Host().now += 29;
  PumpOne(e, PumpSleep::None);
  EXPECT_FALSE(e.queue.Has(kMsgTimer));
  Host().now += 1;
  EXPECT_TRUE(PumpOne(e, PumpSleep::None));  // the tick was posted and handled
  EXPECT_EQ(e.app.lastMessage, static_cast<uint32_t>(kMsgTimer));
  Host().now += 1000;  // a long stall: one tick, due again 30 ms later
  EXPECT_TRUE(PumpOne(e, PumpSleep::None));
  EXPECT_FALSE(PumpOne(e, PumpSleep::None));
  Host().now += 30;
  EXPECT_TRUE(PumpOne(e, PumpSleep::None));
}

// --- process start ---

// A temporary game directory with one script file; the working directory
// comes back when it goes.
class StartDir {
 public:
  explicit StartDir(std::string_view script) : old_(std::filesystem::current_path()) {
    char tmpl[] = "/tmp/zumret-start-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    std::ofstream(dir_ / "0.txt", std::ios::binary) << script;
  }
  ~StartDir() {
    fs::ReleaseInstanceLock();
    std::filesystem::current_path(old_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  StartOptions Options() const {
    StartOptions o;
    o.gameDir = dir_.string();
    return o;
  }
  std::filesystem::path path() const { return dir_; }

 private:
  std::filesystem::path old_, dir_;
};

// A second instance in the same game directory shows the "run twice" box and
// fails: it did not run the game.
TEST(ProcessStart, ASecondInstanceFails) {
  EngineState& e = NewEngine();
  StartDir dir("*define\ngame\n*start\nend\n");
  fs::ReleaseInstanceLock();
  const int other = ::open((dir.path() / fs::kLockFileName).c_str(), O_RDWR | O_CREAT, 0666);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);  // what the first instance holds
  EXPECT_EQ(ProcessStart(e, &Host(), dir.Options()), 1);
  EXPECT_EQ(Host().boxes, std::vector<std::string>{"起動エラー|同時に二つ実行しないでください"});
  ::close(other);
}

// Memory running out anywhere in the engine ends the run with a fatal error
// of its own, naming where the script was, instead of an uncaught exception.
TEST(ProcessStart, OutOfMemoryIsAFatalError) {
  class ExhaustedHost : public FakeHost {
   public:
    void SleepMs(uint32_t ms) override {
      FakeHost::SleepMs(ms);
      if (now > 1000) throw std::bad_alloc();  // inside the wait, after start-up
    }
  };
  EngineState& e = NewEngine();
  ExhaustedHost host;
  StartDir dir("*define\ngame\n*start\nwait 5000\nend\n");
  std::optional<FatalScriptError> fatal;
  try {
    ProcessStart(e, &host, dir.Options());
  } catch (const FatalScriptError& f) {
    fatal = f;
  }
  ASSERT_TRUE(fatal);
  EXPECT_EQ(fatal->title, "zumret");
  EXPECT_EQ(fatal->text, "zumret: out of memory while running 0.txt line:4");
}

}  // namespace
}  // namespace zumret::test
