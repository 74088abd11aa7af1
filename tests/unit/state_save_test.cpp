// Save files: a game saved in one run and loaded in the next resumes at its
// save point with every group of its state, and damaged files never crash.
#include <sys/stat.h>
#include <utime.h>

#include <ctime>
#include <filesystem>
#include <fstream>

#include "platform/fs/fs.h"
#include "state/save.h"
#include "test_support.h"
#include "ui/menu.h"

namespace zumret::test {
namespace {

std::string Get(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void PutFile(const std::string& name, const std::string& data) {
  std::ofstream(name, std::ios::binary) << data;
}

// One start of the program in the working directory with the script as
// 0.txt; `host` replaces the fake host when given.
RunResult Play(std::string_view script, FakeHost* host = nullptr, uint64_t limit = 200000) {
  PutFile("0.txt", std::string(script));
  fs::InvalidateCache();
  EngineState& e = NewEngine();
  if (host) e.host = host;
  BuildDefaultMenu(e);
  e.exec.statementLimit = limit;
  RunResult r;
  try {
    DefinitionPass(e);
    ResetGame(e);
    StatementExecutor(e, 0);
  } catch (const FatalScriptError& f) {
    r.fatal = f;
    r.exitCode = 1;
  } catch (const EngineExit& x) {
    r.exitCode = x.code;
  }
  return r;
}

// Files compared byte for byte, reported by their first difference.
::testing::AssertionResult SameBytes(const std::string& a, const std::string& b) {
  if (a == b) return ::testing::AssertionSuccess();
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return ::testing::AssertionFailure() << "sizes " << a.size() << " and " << b.size() << ", first difference at "
                                       << i;
}

Message Click() { return Message{kMsgLButtonUp, 0, MakeLParam(5, 5)}; }

// The music of the sound code, as the hooks see it.
SavedMusic g_playing;
SavedMusic g_restored;
int g_restores = 0;
void CaptureMusic(EngineState&, SavedMusic& m) { m = g_playing; }
void RestoreMusic(EngineState&, const SavedMusic& m) {
  g_restored = m;
  g_playing = m;  // what it starts plays from then on
  ++g_restores;
}

class SaveFiles : public GameDirTest {
 protected:
  void SetUp() override {
    GameDirTest::SetUp();
    Put("a.bmp", Bmp24(4, 2, [](int x, int) { return x < 2 ? 0x102030u : 0x405060u; }));
    Put("b.bmp", Bmp24(3, 3, [](int, int) { return 0x00FF00u; }));
    Put("btn.bmp", Bmp24(8, 8, [](int, int) { return 0x0000FFu; }));
    Put("w.bmp", Bmp24(600, 400, [](int, int) { return 0x333333u; }));
  }
  void TearDown() override {
    SetMusicSaveHooks({});
    GameDirTest::TearDown();
  }
};

// Every group of saved fields set in one run, saved inside a gosub and a
// for loop, comes back in the next run; saving there again writes the same
// file.
TEST_F(SaveFiles, EveryGroupComesBack) {
  const std::string script =
      "*define\nglobalon\ndim ?0[3]\ngame\n*start\n"
      "if %200 == 1 goto *load\n"
      "mov %200,1\n"
      "setwindow 20,20,20,10,24,24,2,4,15,1,0,\"w.bmp\",10,10\n"
      "textcolor #102030\n" +
      Sjis("あいう\\\nかきく\\\n") +
      "setcursor 0,\"a.bmp\",3,4\n"
      "windoweffect 10,500\n"
      "bg #123456,1\n"
      "ld l,\"a.bmp\",1\n"
      "lsp 5,\":a/2,100,0;a.bmp\",10,20,128\n"
      "cell 5,1\n"
      "lsp 7,\"b.bmp\",30,40\n"
      "vsp 7,0\n"
      "lsp2 3,\"b.bmp\",50,60,150,50,45,200\n"
      "btndef \"btn.bmp\"\n"
      "monocro #ff8040\n"
      "nega 1\n"
      "bar 4,50,1,2,30,40,100,#00ff00\n"
      "prnum 2,77,5,6,10,12,#0000ff\n"
      "mov %10,42\nmov $11,\"hello\"\nmov ?0[2],9\n"
      "rubyon 10,12,\"face\"\n"
      "seteffectspeed 1\n"
      "erasetextwindow 2\n"
      "allsphide\n"
      "gosub *sub\n"
      "end\n"
      "*sub\n"
      "for %20 = 1 to 3\n"
      "savegame 1\n"
      "next\n"
      "return\n"
      "*load\n"
      "loadgame 1\n";
  SetMusicSaveHooks({CaptureMusic, RestoreMusic});
  g_playing = SavedMusic{"m.mid", "w.wav", 3, 1, 0, 1, 1, 1, 0, "b.ogg", "i.ogg", "l.ogg", 1, "(2)"};
  ScheduledHost first;
  first.Post(1500, Click());
  first.Post(2500, Click());
  RunResult r = Play(script, &first);
  ASSERT_FALSE(r.fatal) << r.fatal->text;
  ASSERT_EQ(r.exitCode, 0);
  const std::string saved = Get("save1.dat");
  ASSERT_FALSE(saved.empty());

  g_playing = SavedMusic{};
  g_restores = 0;
  r = Play(script);
  ASSERT_FALSE(r.fatal) << r.fatal->text;
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_TRUE(SameBytes(Get("save1.dat"), saved));  // saved again right after the load: the same bytes

  EngineState& e = Engine();
  const MessageWindow& w = e.window;
  EXPECT_EQ(w.textX, 20);
  EXPECT_EQ(w.charsPerLine, 20);
  EXPECT_EQ(w.pitchX, 26);
  EXPECT_EQ(w.backColour, -1);
  EXPECT_EQ(w.backImage.name, "w.bmp");
  EXPECT_EQ(w.right, 609);
  EXPECT_EQ(w.textSpeed, 15);
  EXPECT_EQ(w.shadow, 0);
  EXPECT_EQ(w.textR * 65536 + w.textG * 256 + w.textB, 0x102030);
  EXPECT_EQ(w.keepOnStanding, 1);
  EXPECT_EQ(e.cursors.cursors[0].spec, "a.bmp");
  EXPECT_EQ(e.cursors.cursors[0].offsetX, 3);
  EXPECT_EQ(e.cursors.cursors[1].spec, kDefaultCursor1);
  EXPECT_EQ(e.effects.window.type, 10);
  EXPECT_EQ(e.effects.window.duration, 500);

  EXPECT_EQ(e.compose.backgroundName, "#123456");
  EXPECT_EQ(e.compose.standing[0].name, "a.bmp");
  EXPECT_TRUE(e.compose.standing[0].surface.exists);
  const SpriteSlot& s5 = e.sprites.sprites[5];
  EXPECT_EQ(s5.name, ":a/2,100,0;a.bmp");
  EXPECT_EQ(s5.x, 10);
  EXPECT_EQ(s5.y, 20);
  EXPECT_EQ(s5.surface.opacity, 128);
  EXPECT_EQ(s5.surface.cellCount, 2);
  EXPECT_TRUE(e.sprites.sprites[7].surface.exists);
  EXPECT_EQ(e.sprites.sprites[7].visible, 0);
  const Sprite2Slot& r3 = e.sprites.sprites2[3];
  EXPECT_EQ(r3.name, "b.bmp");
  EXPECT_EQ(r3.scaleX, 150);
  EXPECT_EQ(r3.angle, 45);
  EXPECT_EQ(r3.surface.opacity, 200);
  EXPECT_EQ(e.buttons.picture.name, "btn.bmp");
  EXPECT_TRUE(e.compose.allSpritesHidden);

  EXPECT_TRUE(e.draw.monochrome);
  EXPECT_EQ(e.draw.tintGreen, 0x80);
  EXPECT_EQ(e.draw.negative, 1);
  EXPECT_EQ(e.draw.bars[4].maximum, 100);
  EXPECT_EQ(e.draw.bars[4].colour, 0x00FF00u);
  EXPECT_EQ(e.draw.numbers[2].value, 77);
  EXPECT_EQ(e.draw.numbers[2].colour, 0x0000FFu);

  EXPECT_EQ(e.vars.numeric[10], 42);
  EXPECT_EQ(e.vars.str[11], "hello");
  EXPECT_EQ(e.vars.arrays[0].elements[2], 9);
  EXPECT_EQ(e.vars.numeric[20], 4);  // the loop went on from the save point and ended
  EXPECT_EQ(e.text.rubyOn, 1);
  EXPECT_EQ(e.text.rubyHeight, 12);
  EXPECT_EQ(e.text.rubyFont, "face");
  EXPECT_EQ(e.effects.speed, 1);
  ASSERT_EQ(e.log.pages.size(), 2u);
  EXPECT_EQ(e.log.pages[0], Sjis("あいう"));

  EXPECT_EQ(g_restores, 1);
  EXPECT_EQ(g_restored.midiName, "m.mid");
  EXPECT_EQ(g_restored.cdTrack, 3);
  EXPECT_EQ(g_restored.cdLoop, 1);
  EXPECT_EQ(g_restored.bgmName, "b.ogg");
  EXPECT_EQ(g_restored.loopName, "l.ogg");
  EXPECT_EQ(g_restored.bgmNumberText, "(2)");
}

// A save writes the state of the last save point: two saves on one page
// write the same bytes although the game changed in between; a loaded game
// shows that page from its start again.
TEST_F(SaveFiles, SavesWriteTheSavePointAndResumeAtItsPage) {
  const std::string script = "*define\nglobalon\ngame\n*start\nif %200 == 1 goto *load\nmov %200,1\n" +
                             Sjis("あ@") + "\nsavegame 1\nmov %0,5\nsavegame 2\nend\n*load\nloadgame 1\n";
  ScheduledHost first;
  first.Post(1500, Click());
  RunResult r = Play(script, &first);
  ASSERT_FALSE(r.fatal) << r.fatal->text;
  ASSERT_FALSE(Get("save1.dat").empty());
  EXPECT_TRUE(SameBytes(Get("save1.dat"), Get("save2.dat")));
  EXPECT_EQ(Engine().vars.numeric[0], 5);

  ScheduledHost second;
  second.Post(1500, Click());
  const uint64_t before = 0;
  r = Play(script, &second);
  ASSERT_FALSE(r.fatal) << r.fatal->text;
  EngineState& e = Engine();
  ASSERT_FALSE(e.text.displayed.empty());
  EXPECT_EQ(e.text.displayed.back(), Sjis("あ@"));  // the whole page again
  EXPECT_GT(e.text.displayCount, before);
  EXPECT_EQ(e.vars.numeric[0], 5);
}

// The save point's place is kept as line and colon counts: a script that
// gained a line above it resumes at the same line number.
TEST_F(SaveFiles, ResumeIsByLineAndColon) {
  const std::string tail = "mov %1,1:mov %2,2:savegame 1:mov %3,3\nend\n*load\nloadgame 1\n";
  const std::string script = "*define\nglobalon\ngame\n*start\nif %200 == 1 goto *load\nmov %200,1\n" + tail;
  ASSERT_FALSE(Play(script).fatal);
  // One line more above the save point: its line number now names that line.
  RunResult r = Play(
      "*define\nglobalon\ngame\n*start\nif %200 == 1 goto *load\nmov %200,1\nmov %9,9:mov %8,8:mov %7,7:mov "
      "%6,6\n" +
      tail);
  ASSERT_FALSE(r.fatal) << r.fatal->text;
  EngineState& e = Engine();
  // Resumed after the second colon of line 7: mov %7,7 and what follows.
  EXPECT_EQ(e.vars.numeric[9], 0);
  EXPECT_EQ(e.vars.numeric[8], 0);
  EXPECT_EQ(e.vars.numeric[7], 7);
  EXPECT_EQ(e.vars.numeric[6], 6);
  EXPECT_EQ(e.vars.numeric[3], 3);
}

// loadgosub: a loaded game first calls the label, whose return goes on at
// the save point.
TEST_F(SaveFiles, LoadGosubCallsItsLabelFirst) {
  const std::string script =
      "*define\nglobalon\nloadgosub *after\ngame\n*start\nif %200 == 1 goto *load\nmov %200,1\nmov %1,1\n"
      "savegame 1\nadd %4,1\nend\n*after\nadd %2,1\nmov %3,%1\nreturn\n*load\nloadgame 1\n";
  ASSERT_FALSE(Play(script).fatal);
  EXPECT_EQ(Engine().vars.numeric[2], 0);  // no load, no call
  RunResult r = Play(script);
  ASSERT_FALSE(r.fatal) << r.fatal->text;
  EXPECT_EQ(Engine().vars.numeric[2], 1);
  EXPECT_EQ(Engine().vars.numeric[3], 1);  // called with the loaded variables
  EXPECT_EQ(Engine().vars.numeric[4], 1);
}

TEST(SaveCommands, SlotSettingsAndTheirDefaults) {
  EngineState& e = NewEngine();
  RunResult r = RunScript(e, "*define\nsavenumber 5\nsavename \"A\",\"B\",\"C\"\ngame\n*start\nend\n");
  ASSERT_FALSE(r.fatal) << r.fatal->text;
  EXPECT_EQ(e.saves.slotCount, 5);
  EXPECT_EQ(e.saves.slotName, "A");
  EXPECT_EQ(e.saves.saveTitle, "B");
  EXPECT_EQ(e.saves.loadTitle, "C");
  EngineState& f = NewEngine();
  r = RunScript(f, "*define\ngame\n*start\nend\n");
  EXPECT_EQ(f.saves.slotCount, 9);
  EXPECT_EQ(f.saves.slotName, Sjis("しおり"));
  EXPECT_EQ(f.saves.saveTitle, Sjis("＜セーブ＞"));
  EXPECT_EQ(f.saves.loadTitle, Sjis("＜ロード＞"));
}

TEST(SaveCommands, SaveDirLosesOneTrailingBackslash) {
  const struct {
    std::string given, kept;
  } cases[] = {{"save\\", "save"}, {"save", "save"}, {"a\\b\\\\", "a\\b\\"}, {Sjis("表"), Sjis("表")},
               {Sjis("表") + "\\", Sjis("表")}, {"", ""}};
  for (const auto& c : cases) {
    EngineState& e = NewEngine();
    SetSaveDir(e, c.given);
    EXPECT_EQ(e.saves.saveDir, c.kept) << c.given;
  }
}

// The executor's save points write again only what the statements since
// the last one may have changed: at every one of them the snapshot equals a
// whole one.
int g_probes = 0, g_stale = 0;
void CompareWithWholeSnapshot(EngineState& e) {
  ++g_probes;
  std::string kept, whole;
  for (const std::string& section : e.saves.sections) kept += section;
  StateSerializer s(whole);
  SerializeState(e, s);
  if (kept != whole) ++g_stale;
}

TEST_F(SaveFiles, StatementSavePointsMatchWholeSnapshots) {
  g_probes = g_stale = 0;
  SetSavePointProbe(CompareWithWholeSnapshot);
  RunResult r = Play(
      "*define\ndim ?0[4]\ndefsub twice\ngame\n*start\n"
      "mov %1,1:add %1,2:mov $2,\"ab\":itoa $3,%1:mid $4,$2,1,1:len %5,$2:rnd %6,10\n"
      "mov ?0[2],7:inc %7:dec %8:cmp %9,$2,\"ab\":date %10,%11,%12:time %13,%14,%15\n"
      "for %20=1 to 3\nadd %21,%20\nif %21>2 mov %22,1\nnext\n"
      "gosub *sub\ntwice 3\n"
      "lsp 1,\"b.bmp\",5,6\nvsp 1,0\nbg #102030,1\nmonocro #808080\nbar 1,5,0,0,10,10,10,#ffffff\n"
      "jumpf\nmov %30,30\n~\n"
      "skip 2\nmov %31,31\nmov %32,32\n"
      "seteffectspeed 2\nrubyon\nlookbackoff\nmov %33,33\nend\n"
      "*sub\nmov %40,40\nreturn\n"
      "*twice\ngetparam %41\nmul %41,2\nreturn\n");
  SetSavePointProbe(nullptr);
  ASSERT_FALSE(r.fatal) << r.fatal->text;
  EXPECT_GT(g_probes, 40);
  EXPECT_EQ(g_stale, 0);
  EXPECT_EQ(Engine().vars.numeric[41], 6);
}

TEST_F(SaveFiles, CaptionsAndTheirQueries) {
  RunResult r = Play(
      "*define\ngame\n*start\n"
      "saveoff\n"  // the saves below write the save point taken here
      "savegame2 3,\"Chapter 2\"\ngetsavestr $1,3\ngetret %1\n"
      "savegame 4\ngetsavestr $2,4\n"
      "mov $3,\"x\"\ngetsavestr $3,5\ngetret %3\n"
      "savefileexist %4,3\nsavefileexist %5,5\nend\n");
  ASSERT_FALSE(r.fatal) << r.fatal->text;
  EngineState& e = Engine();
  const std::string three = Get("save3.dat");
  EXPECT_EQ(three.substr(three.size() - 12), "\"Chapter 2\"*");
  EXPECT_TRUE(SameBytes(three.substr(0, three.size() - 12), Get("save4.dat")));  // the caption stays out of the buffer
  EXPECT_EQ(e.vars.str[1], "Chapter 2");
  EXPECT_EQ(e.vars.numeric[1], 0);
  EXPECT_EQ(e.vars.str[2], "");
  EXPECT_EQ(e.vars.str[3], "");
  EXPECT_EQ(e.vars.numeric[3], 1);  // slot 5 cannot be opened
  EXPECT_EQ(e.vars.numeric[4], 1);
  EXPECT_EQ(e.vars.numeric[5], 0);

  const struct {
    std::string file;
    std::string caption;
  } cases[] = {{"data\"abc\"*", "abc"}, {"\"\"*", ""}, {"x*", ""}, {"", ""},
               {"no star\"abc\"", ""},  {"a\"b\"c\"*", "c"}, {"*\"*", ""}};
  for (const auto& c : cases) EXPECT_EQ(CaptionOf(c.file), c.caption) << c.file;
}

TEST_F(SaveFiles, SaveTimes) {
  ASSERT_FALSE(Play("*define\ngame\n*start\nsavegame 1\nend\n").fatal);
  struct tm t = {};
  t.tm_year = 108;
  t.tm_mon = 2;
  t.tm_mday = 4;
  t.tm_hour = 5;
  t.tm_min = 6;
  t.tm_isdst = -1;
  const time_t when = mktime(&t);
  struct utimbuf times = {when, when};
  ASSERT_EQ(utime("save1.dat", &times), 0);
  RunResult r = Play(
      "*define\ngame\n*start\n"
      "savetime 1,%1,%2,%3,%4\nsavetime2 1,%5,%6,%7,%8,%9\n"
      "mov %11,7:mov %12,7:mov %13,7:mov %14,7\nsavetime 2,%11,%12,%13,%14\nend\n");
  ASSERT_FALSE(r.fatal) << r.fatal->text;
  const int32_t* v = Engine().vars.numeric;
  EXPECT_EQ(v[1], 3);
  EXPECT_EQ(v[2], 4);
  EXPECT_EQ(v[3], 5);
  EXPECT_EQ(v[4], 6);
  EXPECT_EQ(v[5], 108);
  EXPECT_EQ(v[6], 3);
  EXPECT_EQ(v[9], 6);
  EXPECT_EQ(v[11], 0);  // no slot 2: the month is 0, the rest stay
  EXPECT_EQ(v[12], 7);
  EXPECT_EQ(v[14], 7);
}

TEST(SaveCommands, ArgumentErrors) {
  const struct {
    const char* line;
    const char* title;
    const char* message;
  } cases[] = {
      {"savetime 1,%1,$2,%3,%4", "構文エラー", "savedateの第三引数は数字変数です。"},
      {"savetime 1,%1,%2,%3,5", "構文エラー", "savedateの第五引数は数字変数です。"},
      {"savetime2 1,$1,%2,%3,%4,%5", "構文エラー", "savedate2の第二引数は数字変数です。"},
      {"savetime2 1,%1,%2,%3,%4,$5", "構文エラー", "savedate2の第六引数は数字変数です。"},
      {"savefileexist $1,1", "エラー", "savefileexistの第一引数は数字変数です。"},
      {"getsavestr %1,1", "構文エラー", "getsavestrの第一引数は文字列変数です。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EngineState& e = NewEngine();
    RunResult r = RunScript(e, std::string("*define\ngame\n*start\n") + c.line + "\nend\n");
    ASSERT_TRUE(r.fatal);
    EXPECT_EQ(r.fatal->title, c.title);
    EXPECT_EQ(r.fatal->message, c.message);
  }
}

// With the copied screen as background a save leaves its picture beside
// the file, and a load shows it again; a later save without it removes it.
TEST_F(SaveFiles, CopiedScreenScreenshots) {
  const std::string script =
      "*define\nglobalon\ngame\n*start\nif %200 == 1 goto *load\nmov %200,1\n"
      "bg \"b.bmp\",1\nbgcpy\nsavegame 3\nend\n*load\nloadgame 3\nend\n";
  ASSERT_FALSE(Play(script).fatal);
  ASSERT_TRUE(std::filesystem::exists("save3.ss"));
  const std::string shot = Get("save3.ss");
  EXPECT_EQ(shot.substr(0, 2), "BM");

  RunResult r = Play(script);
  ASSERT_FALSE(r.fatal) << r.fatal->text;
  EngineState& e = Engine();
  EXPECT_EQ(e.compose.backgroundName, "*bgcpy");
  const Surface& bg = e.screen.background;
  ASSERT_TRUE(bg.exists);
  const uint8_t* centre = bg.Row(240) + 320 * 3;  // b.bmp was centred on black
  EXPECT_EQ(centre[0], 0);
  EXPECT_EQ(centre[1], 0xFF);
  const uint8_t* corner = bg.Row(0);
  EXPECT_EQ(corner[0] | corner[1] | corner[2], 0);

  ASSERT_FALSE(Play("*define\ngame\n*start\nbg black,1\nsavegame 3\nend\n").fatal);
  EXPECT_FALSE(std::filesystem::exists("save3.ss"));
  EXPECT_TRUE(std::filesystem::exists("save3.dat"));
}

// errorsave: the error routine saves into slot 999 first; that save loads.
TEST_F(SaveFiles, ErrorSaveWritesSlot999) {
  const std::string script =
      "*define\nerrorsave\nglobalon\ngame\n*start\nif %200 == 1 goto *load\nmov %200,1\nmov %5,55\n"
      "goto *nowhere\n*load\nloadgame 999\n";
  RunResult r = Play(script);
  ASSERT_TRUE(r.fatal);
  EXPECT_EQ(r.fatal->title, "ラベルエラー");
  ASSERT_TRUE(std::filesystem::exists("save999.dat"));
  r = Play(script);
  ASSERT_TRUE(r.fatal);  // resumed at the failing statement, which fails again
  EXPECT_EQ(r.fatal->title, "ラベルエラー");
  EXPECT_EQ(Engine().vars.numeric[5], 55);
}

// A save that cannot be written leaves the old file, sets the result
// register and says so; the game goes on.
TEST_F(SaveFiles, FailedSaveKeepsTheOldFile) {
  ASSERT_FALSE(Play("*define\ngame\n*start\nmov %1,1\nsavegame 1\nend\n").fatal);
  const std::string old = Get("save1.dat");
  EngineState& e = NewEngine();
  SetScript(e, "mov %1,2\n");
  TakeSavePoint(e);
  fs::SetWriteFault(fs::WriteFault{100, false, ENOSPC});
  EXPECT_FALSE(WriteSaveFile(e, 1));
  fs::SetWriteFault(fs::WriteFault{});
  EXPECT_EQ(e.pluginResults.intResult, 1);
  EXPECT_TRUE(SameBytes(Get("save1.dat"), old));
  ASSERT_EQ(Host().boxes.size(), 1u);
  EXPECT_NE(Host().boxes[0].find("zumret: the game could not be saved: cannot write save1.dat: No space left on device"),
            std::string::npos)
      << Host().boxes[0];
  EXPECT_TRUE(WriteSaveFile(e, 1));
  EXPECT_EQ(e.pluginResults.intResult, 0);
}

// A save directory holds the saves, the global files and the logs; the logs
// move into it.
TEST_F(SaveFiles, SaveDirectory) {
  RunResult r = Play(
      "*define\nlabellog\nglobalon\ngame\n*start\n*here\nsavegame 1\nsavedir \"slots\\\"\nsavegame 2\n"
      "savefileexist %1,1\nsavefileexist %2,2\nend\n");
  ASSERT_FALSE(r.fatal) << r.fatal->text;
  EXPECT_TRUE(std::filesystem::exists("save1.dat"));
  EXPECT_TRUE(std::filesystem::exists("slots/save2.dat"));
  EXPECT_TRUE(std::filesystem::exists("slots/gloval.sav"));
  EXPECT_TRUE(std::filesystem::exists("slots/Zumrllog.dat"));
  EXPECT_FALSE(std::filesystem::exists("Zumrllog.dat"));
  EXPECT_TRUE(std::filesystem::exists("envdata"));  // always in the game directory
  EXPECT_EQ(Engine().vars.numeric[1], 0);
  EXPECT_EQ(Engine().vars.numeric[2], 1);
}

// Damaged files load what they hold or stop with the damaged-save error;
// none crashes or hangs.
TEST_F(SaveFiles, DamagedFiles) {
  const std::string script = "*define\ngame\n*start\nmov %1,1\nsavegame 1\nend\n";
  EngineState& first = NewEngine();
  SetScript(first, script, true);
  first.script.pos = static_cast<int32_t>(script.find("savegame"));
  first.stack.depth = 1;
  first.stack.entries[0] = 0x12345678;  // a return position, to find the depth by
  TakeSavePoint(first);
  ASSERT_TRUE(WriteSaveFile(first, 1));
  const std::string good = Get("save1.dat");
  auto withInt = [&good](size_t at, int32_t v) {
    std::string s = good;
    for (int i = 0; i < 4; ++i) s[at + static_cast<size_t>(i)] = static_cast<char>(static_cast<uint32_t>(v) >> (8 * i));
    return s;
  };
  const size_t depth = good.find("\x78\x56\x34\x12") - 4;
  // Part B ends with the line count and the colon count.
  const size_t lines = good.size() - 8, colons = good.size() - 4;
  std::string noise(5000, '\0');
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>(i * 37 + 11);
  enum Outcome { kLoads, kDamaged, kAnyError };
  const struct {
    const char* what;
    std::string file;
    Outcome outcome;
  } cases[] = {
      {"whole", good, kLoads},
      {"empty", "", kLoads},
      {"half", good.substr(0, good.size() / 2), kLoads},
      {"colons cut short", good.substr(0, good.size() - 2), kLoads},
      {"one string to the end", good.substr(0, 4) + std::string(200000, '\xFF'), kLoads},
      {"lines past the end", withInt(lines, 1000), kDamaged},
      {"negative lines", withInt(lines, -1), kDamaged},
      {"colons past the end", withInt(colons, 1000), kDamaged},
      {"stack too deep", withInt(depth, 1001), kDamaged},
      {"negative stack", withInt(depth, -1), kDamaged},
      {"noise", noise, kAnyError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EngineState& e = NewEngine();
    SetScript(e, script, true);
    PutFile("save1.dat", c.file);
    fs::InvalidateCache();
    std::optional<FatalScriptError> f = CatchFatal([&] { ReadSaveFile(e, 1); });
    if (c.outcome == kDamaged) {
      ASSERT_TRUE(f);
      EXPECT_EQ(f->message, "セーブデータが壊れています。");
    } else if (c.outcome == kLoads) {
      EXPECT_FALSE(f) << f->text;
      EXPECT_LE(e.script.pos, e.script.length);
    }
  }
}

}  // namespace
}  // namespace zumret::test
