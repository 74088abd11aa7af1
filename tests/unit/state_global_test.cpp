// The files of the installation: global variables, read marks, "envdata"
// and the two logs, as whole games write them at their end and read them at
// the next start.
#include <filesystem>
#include <fstream>

#include "core/window.h"
#include "platform/fs/fs.h"
#include "state/global.h"
#include "state/logs.h"
#include "test_support.h"
#include "ui/menu.h"

namespace zumret::test {
namespace {

std::string Get(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

int32_t IntAt(const std::string& data, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(data.at(at + static_cast<size_t>(i)));
  return static_cast<int32_t>(v);
}

std::string Int32(int32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>(static_cast<uint32_t>(v) >> (8 * i));
  return s;
}

// One run of a game in the working directory, as one start of the program:
// a fresh engine, the script as 0.txt, from the definition pass to the end.
// `host` replaces the fake host when given.
RunResult Play(std::string_view script, FakeHost* host = nullptr, uint64_t limit = 200000) {
  std::ofstream("0.txt", std::ios::binary).write(script.data(), static_cast<std::streamsize>(script.size()));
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

class GlobalFiles : public GameDirTest {};

// Variables from the border up go to "gloval.sav" at the end and come back
// at the next start; a border of 4096 keeps none.
TEST_F(GlobalFiles, GlobalVariablesSurviveARestart) {
  struct Case {
    const char* header;
    int32_t border;
    bool written;
  } cases[] = {{"", 200, true}, {";value1000\n", 1000, true}, {";value4096\n", 4096, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.border);
    std::filesystem::remove(kGlobalFileName);
    const std::string b = std::to_string(c.border);
    const std::string set =
        std::string(c.header) + "*define\nglobalon\ngame\n*start\n" +
        (c.written ? "mov %" + b + ",7\nmov $" + std::to_string(c.border + 1) + ",\"abc\"\n" : "") +
        "mov %4095,-3\nend\n";
    RunResult r = Play(set);
    ASSERT_FALSE(r.fatal) << r.fatal->text;
    if (!c.written) {
      EXPECT_FALSE(std::filesystem::exists(kGlobalFileName));
      continue;
    }
    const std::string file = Get(kGlobalFileName);
    const size_t pairs = static_cast<size_t>(kVarCount - c.border);
    ASSERT_EQ(file.size(), pairs * 5 + 3);  // an int and a 0 each, "abc" once
    EXPECT_EQ(IntAt(file, 0), 7);
    EXPECT_EQ(file.substr(4, 5), std::string(1, '\0') + Int32(0));
    EXPECT_EQ(file.substr(9, 4), std::string("abc", 4));
    EXPECT_EQ(IntAt(file, file.size() - 5), -3);

    // Read at the next start, also without globalon; that run does not
    // write it back.
    r = Play(std::string(c.header) + "*define\ngame\n*start\nmov %" + b + ",9\nend\n");
    ASSERT_FALSE(r.fatal) << r.fatal->text;
    EXPECT_EQ(Engine().vars.str[c.border + 1], "abc");
    EXPECT_EQ(Engine().vars.numeric[4095], -3);
    EXPECT_EQ(Get(kGlobalFileName), file);
  }
}

// A file of another size gives what it holds and zeros for the rest.
TEST(GlobalDecode, ShortAndLongFiles) {
  VarStore v;
  v.globalBorder = 4090;
  for (int32_t n = 4090; n < kVarCount; ++n) v.numeric[n] = 77, v.str[n] = "old";
  DecodeGlobalVariables(Int32(5) + "x" + '\0' + Int32(6) + "yz", v);
  EXPECT_EQ(v.numeric[4090], 5);
  EXPECT_EQ(v.str[4090], "x");
  EXPECT_EQ(v.numeric[4091], 6);
  EXPECT_EQ(v.str[4091], "yz");  // what was there before the file ended
  for (int32_t n = 4092; n < kVarCount; ++n) {
    EXPECT_EQ(v.numeric[n], 0);
    EXPECT_EQ(v.str[n], "");
  }
  // Bytes after the last variable are left alone; a string is kept to the
  // limit of a string variable.
  DecodeGlobalVariables(std::string(6 * 5, '\0') + std::string(3000, 'a'), v);
  EXPECT_EQ(v.str[4095], "");
  v.globalBorder = 4095;
  DecodeGlobalVariables(Int32(1) + std::string(3000, 'a'), v);
  EXPECT_EQ(v.str[4095].size(), 2047u);
}

TEST(ReadMarks, TableOfTheScriptsLengthOverEight) {
  EngineState& e = NewEngine();
  SetScript(e, std::string(1003, ';'));
  CreateReadMarks(e);
  ASSERT_EQ(e.logs.readMarks.size(), 125u);
  const struct {
    int32_t pos;
    bool kept;
  } cases[] = {{0, true}, {7, true}, {8, true}, {999, true}, {1000, false}, {1002, false}, {-1, false}};
  for (const auto& c : cases) {
    MarkRead(e, c.pos);
    EXPECT_EQ(IsRead(e, c.pos), c.kept) << c.pos;
  }
  EXPECT_EQ(e.logs.readMarks[0], 0x81);
  EXPECT_EQ(e.logs.readMarks[1], 0x01);
  EXPECT_EQ(e.logs.readMarks[124], 0x80);
}

// The marks of one run stop skip mode of the next at the first statement
// the first run never reached.
TEST_F(GlobalFiles, ReadMarksAcrossRunsStopSkipModeAtUnreadText) {
  const std::string script =
      "*define\nkidokuskip\nglobalon\ngame\n*start\n" + Sjis("あ@\n") +
      "isskip %10\n"
      "if %200 == 0 mov %200,1:end\n"
      "isskip %11\n"
      "end\n";
  ScheduledHost first;
  first.Post(1500, Message{kMsgLButtonUp, 0, MakeLParam(5, 5)});
  RunResult r = Play(script, &first);
  ASSERT_FALSE(r.fatal) << r.fatal->text;
  ASSERT_EQ(r.exitCode, 0);
  const std::string marks = Get(kReadMarkFileName);
  ASSERT_EQ(marks.size(), static_cast<size_t>(Engine().script.length / 8));
  const int32_t isskip2 = static_cast<int32_t>(Engine().script.text.find("isskip %11"));
  EXPECT_FALSE(IsRead(Engine(), isskip2));
  EXPECT_TRUE(IsRead(Engine(), static_cast<int32_t>(Engine().script.text.find("isskip %10"))));

  // Skip mode from the menu during the first wait runs through what was
  // read and stops where the first run ended.
  ScheduledHost second;
  second.Post(1500, Message{kMsgCommand, static_cast<uint32_t>(kCmdSkip), 0});
  r = Play(script, &second);
  ASSERT_FALSE(r.fatal) << r.fatal->text;
  EXPECT_EQ(Engine().vars.numeric[10], 1);
  EXPECT_EQ(Engine().vars.numeric[11], 0);
  EXPECT_TRUE(IsRead(Engine(), isskip2));

  // With kidokumode 0 skipping goes on through unread text. (In the
  // definition block it would not count: the player's choice kept in
  // "envdata" is applied after it.)
  std::filesystem::remove(kReadMarkFileName);
  std::filesystem::remove(kGlobalFileName);
  ScheduledHost third;
  third.Post(1500, Message{kMsgLButtonUp, 0, MakeLParam(5, 5)});
  ASSERT_FALSE(Play(script, &third).fatal);
  ScheduledHost fourth;
  fourth.Post(1500, Message{kMsgCommand, static_cast<uint32_t>(kCmdSkip), 0});
  std::string noMode = script;
  noMode.replace(noMode.find("*start\n"), 7, "*start\nkidokumode 0\n");
  ASSERT_FALSE(Play(noMode, &fourth).fatal);
  EXPECT_EQ(Engine().vars.numeric[11], 1);
}

// A click wait of more than a second writes the global files while it
// waits, so that a game killed later keeps what was set before the wait.
TEST_F(GlobalFiles, LongClickWaitWritesThem) {
  ScheduledHost host;
  host.Post(4000, Message{kMsgLButtonUp, 0, MakeLParam(5, 5)});
  RunResult r = Play("*define\nglobalon\ngame\n*start\nmov %200,5\n" + Sjis("あ@") + "\nmov %200,6\n*loop\ngoto *loop\n",
                     &host, 20000);
  EXPECT_EQ(r.exitCode, -1);  // ended by the statement limit: no destroy handling
  EXPECT_EQ(IntAt(Get(kGlobalFileName), 0), 5);
  EXPECT_TRUE(std::filesystem::exists(kEnvFileName));
}

std::string DefaultEnvFile() {
  return Int32(0) + Int32(1) + Int32(1) + Int32(0) + Sjis("ＭＳ ゴシック") + '\0' + Int32(1) + '\0' +
         Int32(0) + Int32(0) + Int32(0) + Int32(1) + Int32(0) + '\0' + Int32(1000);
}

TEST(EnvData, LayoutAndRoundTrip) {
  EnvData env;
  env.font = Sjis("ＭＳ ゴシック");
  EXPECT_EQ(EncodeEnvironment(env), DefaultEnvFile());

  const struct {
    const char* what;
    void (*set)(EnvData&);
  } cases[] = {
      {"full screen, no sound, fast", [](EnvData& v) { v.fullScreen = 1, v.soundOn = 0, v.textSpeedIndex = 2; }},
      {"page mode, a face", [](EnvData& v) { v.pageMode = 1, v.font = "IPAGothic"; }},
      {"CD off on a drive", [](EnvData& v) { v.cdAudioOn = 0, v.sound.cdDrive = "/media/cd"; }},
      {"volumes", [](EnvData& v) {
         v.sound.voiceAttenuation = 10, v.sound.effectAttenuation = 20, v.sound.normalBgmAttenuation = 30;
       }},
      {"skip all, ducking, a save folder", [](EnvData& v) {
         v.readSkipOnly = 0, v.sound.bgmDownMode = 1, v.saveDir = "save";
       }},
      {"auto time 0", [](EnvData& v) { v.autoTime = 0; }},
      {"auto time per cell", [](EnvData& v) { v.autoTime = -40; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EnvData in;
    c.set(in);
    const std::string file = EncodeEnvironment(in);
    EnvData out;
    out.autoTime = 555;
    DecodeEnvironment(file, out);
    EXPECT_EQ(EncodeEnvironment(out), file);
  }
  // 0 is stored as 99999 and comes back as 0; a stored 0 changes nothing.
  EnvData zero;
  zero.autoTime = 0;
  EXPECT_EQ(IntAt(EncodeEnvironment(zero), EncodeEnvironment(zero).size() - 4), kEnvAutoTimeZero);
  EnvData out;
  out.autoTime = 700;
  DecodeEnvironment(EncodeEnvironment(zero), out);
  EXPECT_EQ(out.autoTime, 0);
  std::string stored0 = DefaultEnvFile();
  stored0.replace(stored0.size() - 4, 4, Int32(0));
  out.autoTime = 700;
  DecodeEnvironment(stored0, out);
  EXPECT_EQ(out.autoTime, 700);
}

// A file that ends early (an older one with fewer fields, a damaged one)
// changes only the fields it holds.
TEST(EnvData, MissingFieldsLeaveTheirSettings) {
  EnvData full;
  full.soundOn = 0;
  full.font = "X";
  const std::string file = EncodeEnvironment(full);
  const struct {
    size_t length;
    int32_t soundOn;
    const char* font;
    int32_t readSkipOnly;
  } cases[] = {
      {0, 1, "kept", 1},            // empty
      {6, 1, "kept", 1},            // the second int cut short
      {8, 0, "kept", 1},            // two ints
      {17, 0, "X", 1},              // up to the face name
      {file.size() - 4, 0, "X", 0}, // all but the auto time
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    EnvData env;
    env.font = "kept";
    env.readSkipOnly = 1;
    full.readSkipOnly = 0;
    const std::string data = EncodeEnvironment(full).substr(0, c.length);
    DecodeEnvironment(data, env);
    EXPECT_EQ(env.soundOn, c.soundOn);
    EXPECT_EQ(env.font, c.font);
    EXPECT_EQ(env.readSkipOnly, c.readSkipOnly);
    EXPECT_EQ(env.autoTime, 1000);
  }
}

// The settings chosen in the menu are there again at the next start, with
// the menu's check marks.
TEST_F(GlobalFiles, SettingsComeBackAtTheNextStart) {
  const std::string script = "*define\ngame\n*start\nautomode_time 0\n" + Sjis("あ@") + "\nend\n";
  ScheduledHost host;
  for (int id : {kCmdSoundOff, kCmdSpeedFast, kCmdPageMode, kCmdReadSkipOff})
    host.Post(1200, Message{kMsgCommand, static_cast<uint32_t>(id), 0});
  host.Post(1500, Message{kMsgLButtonUp, 0, MakeLParam(5, 5)});
  ASSERT_FALSE(Play(script, &host).fatal);

  RunResult r = Play("*define\ngame\n*start\nend\n");
  ASSERT_FALSE(r.fatal) << r.fatal->text;
  EngineState& e = Engine();
  EXPECT_EQ(e.settings.soundOn, 0);
  EXPECT_EQ(e.settings.textSpeedIndex, 2);
  EXPECT_EQ(e.settings.pageMode, 1);
  EXPECT_EQ(e.settings.readSkipOnly, 0);
  EXPECT_EQ(e.cursors.autoTime, 0);
  EXPECT_TRUE(MenuItemChecked(e, kCmdSoundOff));
  EXPECT_FALSE(MenuItemChecked(e, kCmdSoundOn));
  EXPECT_TRUE(MenuItemChecked(e, kCmdSpeedFast));
  EXPECT_TRUE(MenuItemChecked(e, kCmdPageMode));
  EXPECT_TRUE(MenuItemChecked(e, kCmdDefaultFont));
  // The file written at that end holds the same.
  EXPECT_EQ(IntAt(Get(kEnvFileName), 4), 0);
}

// The save directory is in "envdata", so the next start finds the global
// variables there before the definition block runs.
TEST_F(GlobalFiles, SaveDirectoryFromTheEnvironmentFindsTheGlobals) {
  RunResult r = Play("*define\nsavedir \"save\\\"\nglobalon\ngame\n*start\nmov %300,4\nend\n");
  ASSERT_FALSE(r.fatal) << r.fatal->text;
  EXPECT_TRUE(std::filesystem::exists("save/gloval.sav"));
  EXPECT_FALSE(std::filesystem::exists(kGlobalFileName));
  r = Play("*define\nsavedir \"save\"\ngame\n*start\nend\n");
  ASSERT_FALSE(r.fatal) << r.fatal->text;
  EXPECT_EQ(Engine().vars.numeric[300], 4);
}

TEST(Logs, ScrambledEntriesRoundTrip) {
  NameLog log;
  const std::string names[] = {"BG\\A.BMP", Sjis("立ち絵\\表.BMP"), "*START", std::string(1, '\xDD')};
  for (const std::string& n : names) log.insert(n);
  const std::string file = EncodeLog(log);
  EXPECT_EQ(file.substr(0, 2), "4\n");
  EXPECT_EQ(file.find("BG"), std::string::npos);  // the names do not stand in the file as they are
  NameLog back;
  DecodeLog(file, back);
  ASSERT_EQ(back.size(), 4u);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(back.entries()[i], names[i]);
}

// Damaged files give what they hold, never more than the limits.
TEST(Logs, DamagedFiles) {
  NameLog one;
  one.insert("A.BMP");
  const std::string good = EncodeLog(one);
  const std::string entry = good.substr(2);
  const struct {
    std::string data;
    size_t entries;
  } cases[] = {
      {"", 0},
      {"3\r\n" + entry, 1},                      // fewer entries than counted; CR LF
      {"99999999999999999999\n" + entry + entry, 1},  // the same entry twice, a count too large
      {"1\n\"" + std::string(600, 'x'), 1},      // no closing quote: cut at the entry limit
      {"2\nnot quoted", 0},
      {"x\n" + entry, 0},
  };
  for (const auto& c : cases) {
    NameLog log;
    DecodeLog(c.data, log);
    EXPECT_EQ(log.size(), c.entries) << c.data.substr(0, 20);
    for (const std::string& e : log.entries()) EXPECT_LE(e.size(), kLogEntryBytes);
  }
  NameLog full;
  for (size_t i = 0; i < kMaxLogEntries + 5; ++i) full.insert(std::to_string(i));
  EXPECT_EQ(full.size(), kMaxLogEntries);
}

// The logs of one run answer fchk and lchk in the next; an image opened
// twice is one entry.
TEST_F(GlobalFiles, LogsAnswerTheNextRun) {
  std::ofstream("a.bmp", std::ios::binary) << Bmp24(2, 2, [](int, int) { return 0xFF0000u; });
  const std::string script =
      "*define\nfilelog\nlabellog\nglobalon\ngame\n*start\n"
      "if %200 == 1 goto *check\n"
      "mov %200,1\n"
      "lsp 1,\"a.bmp\",0,0\nlsp 2,\"A.BMP\",0,0\n"
      "*seen\nend\n"
      "*check\n"
      "if fchk \"a.bmp\" mov %1,1\n"
      "if lchk *seen mov %2,1\n"
      "if lchk *never mov %3,1\n"
      "mov $1,(\"A.bmp\")\"yes\"\"no\"\n"
      "end\n*never\n";
  ASSERT_FALSE(Play(script).fatal);
  NameLog files, labels;
  DecodeLog(Get(kFileLogName), files);
  DecodeLog(Get(kLabelLogName), labels);
  // The file holds the picture once, though it was opened twice.
  const std::string file = Get(kFileLogName);
  std::string once;
  for (char ch : std::string("A.BMP")) once += static_cast<char>(static_cast<unsigned char>(ch) ^ kLogScramble);
  EXPECT_NE(file.find('"' + once + '"'), std::string::npos);
  EXPECT_EQ(file.find(once), file.rfind(once));
  EXPECT_TRUE(files.count("A.BMP"));
  EXPECT_TRUE(labels.count("SEEN"));
  EXPECT_FALSE(labels.count("CHECK"));

  RunResult r = Play(script);
  ASSERT_FALSE(r.fatal) << r.fatal->text;
  EngineState& e = Engine();
  EXPECT_EQ(e.vars.numeric[1], 1);
  EXPECT_EQ(e.vars.numeric[2], 1);
  EXPECT_EQ(e.vars.numeric[3], 0);
  EXPECT_EQ(e.vars.str[1], "yes");
  // What the first run logged is kept with what this one added.
  NameLog after;
  DecodeLog(Get(kLabelLogName), after);
  EXPECT_TRUE(after.count("SEEN"));
  EXPECT_TRUE(after.count("CHECK"));
}

// A global file that cannot be written is said once on standard error (the
// waits write them often), and the game goes on.
TEST_F(GlobalFiles, FailedWritesAreSaidOnce) {
  EngineState& e = NewEngine();
  e.globals.globalOn = 1;
  fs::SetWriteFault(fs::WriteFault{0, false, ENOSPC});
  WriteGlobalFiles(e);
  WriteGlobalFiles(e);
  fs::SetWriteFault(fs::WriteFault{});
  const std::string& said = Host().diagnostics;
  EXPECT_NE(said.find("zumret: cannot write gloval.sav: No space left on device\n"), std::string::npos) << said;
  size_t lines = 0;
  for (size_t p = said.find("gloval.sav"); p != std::string::npos; p = said.find("gloval.sav", p + 1)) ++lines;
  EXPECT_EQ(lines, 1u);
  EXPECT_FALSE(std::filesystem::exists(kGlobalFileName));
  WriteGlobalFiles(e);
  EXPECT_TRUE(std::filesystem::exists(kGlobalFileName));
}

}  // namespace
}  // namespace zumret::test
