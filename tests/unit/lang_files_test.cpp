// The file, registry, INI, program and CSV commands, run in a game directory
// of their own.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/commands.h"
#include "core/engine_state.h"
#include "core/window.h"
#include "lang/data.h"
#include "lang/csv.h"
#include "lang/ini.h"
#include "platform/fs/fs.h"
#include "platform/headless/headless_host.h"
#include "tests/unit/test_support.h"

namespace zumret {
namespace {

namespace stdfs = std::filesystem;

using test::CatchFatal;
using test::NewEngine;
using test::SetScript;
using test::Sjis;

class ConfigHome {
 public:
  explicit ConfigHome(const std::string& dir) {
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) old_ = old;
    ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  }
  ~ConfigHome() {
    if (old_) ::setenv("XDG_CONFIG_HOME", old_->c_str(), 1);
    else ::unsetenv("XDG_CONFIG_HOME");
  }

 private:
  std::optional<std::string> old_;
};

class FilesTest : public test::GameDirTest {
 protected:
  EngineState& e = NewEngine();
  void SetUp() override {
    GameDirTest::SetUp();
    // Answers about programs go to a registry file of the test's own.
    home_.emplace((dir_ / "cfg").string());
  }
  void TearDown() override {
    fs::SetWriteFault({});
    CloseCsvFile(e);
    home_.reset();
    GameDirTest::TearDown();
  }
  std::string Registry() { return Get("cfg/zumret/registry.ini"); }

  // Runs one command with its arguments, as the dispatcher would.
  void Run(const char* word, std::string_view args) {
    SetScript(e, args);
    CommandFn fn = FindCommand(word);
    ASSERT_NE(fn, nullptr) << word;
    fn(e);
  }
  std::optional<FatalScriptError> Fails(const char* word, std::string_view args) {
    return CatchFatal([&] { Run(word, args); });
  }
  void Put(const std::string& name, const std::string& data) {
    stdfs::path p = dir_ / name;
    stdfs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << data;
    fs::InvalidateCache();
  }
  std::string Get(const std::string& name) {
    std::ifstream in(dir_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool Has(const std::string& name) { return stdfs::exists(dir_ / name); }
  std::set<std::string> Entries() {
    std::set<std::string> names;
    for (const auto& f : stdfs::directory_iterator(dir_)) names.insert(f.path().filename().string());
    return names;
  }

 private:
  std::optional<ConfigHome> home_;
};

std::string Xor(std::string s) {
  for (char& c : s) c = static_cast<char>(static_cast<unsigned char>(c) ^ kCsvScrambleKey);
  return s;
}

// ---------------------------------------------------------------------------
// CSV

TEST_F(FilesTest, CsvRoundTripPlainAndScrambled) {
  const std::string plain = Sjis("日本語") + ",1\r\ny,-2";
  for (bool scrambled : {false, true}) {
    SCOPED_TRACE(scrambled ? "scrambled" : "plain");
    Run("csvopen", scrambled ? "\"Out.csv\",\"wc\"" : "\"Out.csv\",\"w\"");
    Run("csvwrite", Sjis("\"日本語\" , 1"));
    Run("csvwrite", "\"y\",-2");
    Run("csvclose", "");
    // Lines are separated, not terminated, by one line break.
    EXPECT_EQ(Get("Out.csv"), scrambled ? Xor(plain) : plain);

    Run("csvopen", scrambled ? "\"OUT.CSV\",\"rc\"" : "\"out.csv\",\"r\"");
    Run("csvread", "$0,%0");
    EXPECT_EQ(e.vars.str[0], Sjis("日本語"));
    EXPECT_EQ(e.vars.numeric[0], 1);
    Run("csveof", "%1");
    EXPECT_EQ(e.vars.numeric[1], 0);
    Run("csvread", "$0 , %0");
    EXPECT_EQ(e.vars.str[0], "y");
    EXPECT_EQ(e.vars.numeric[0], -2);
    Run("csveof", "%1");
    EXPECT_EQ(e.vars.numeric[1], 1);  // the last field ended at the end of the file
    Run("csvclose", "");
  }
}

TEST_F(FilesTest, CsvFieldsEndOnlyAtCommasAndLineFeeds) {
  const std::string longField(600, 'q');
  Put("f.csv", " 4 2\t,a\rb" + longField + "\r\n\r\n99,x");
  Run("intlimit", "5,0,10");
  Run("csvopen", "\"f.csv\",\"r\"");
  Run("csvread", "%0,$0");
  EXPECT_EQ(e.vars.numeric[0], 42);          // blanks inside a number field are dropped
  EXPECT_EQ(e.vars.str[0], "ab" + longField);  // CRs dropped, no length limit
  Run("csvread", "$1");
  EXPECT_EQ(e.vars.str[1], "");  // the empty line
  e.vars.str[2] = "old";
  Run("csvread", "%5,$2,$3");
  EXPECT_EQ(e.vars.numeric[5], 10);  // limits apply after the read
  EXPECT_EQ(e.vars.str[2], "x");
  EXPECT_EQ(e.vars.str[3], "");  // past the end
  Run("csveof", "%1");
  EXPECT_EQ(e.vars.numeric[1], 1);
}

TEST_F(FilesTest, CsvWriteTakesAliasesAndExpressions) {
  Run("stralias", "name,\"abc\"");
  Run("numalias", "max,10");
  e.vars.str[1] = "v";
  e.vars.numeric[3] = 7;
  Run("csvopen", "\"a.csv\",\"w\"");
  Run("csvwrite", "name,max,max*2,-3,%3,$1+\"!\",+4");
  Run("csvclose", "");
  EXPECT_EQ(Get("a.csv"), "abc,10,20,-3,7,v!,4");

  Run("csvopen", "\"b.csv\",\"w\"");
  for (const char* bad : {"nosuch", "?0[1]", ",1"}) {
    SCOPED_TRACE(bad);
    auto f = Fails("csvwrite", bad);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->title, "エラー");
    EXPECT_EQ(f->message, "csvwriteの指定が間違っています。");
  }
}

TEST_F(FilesTest, CsvErrors) {
  struct Case {
    const char* word;
    const char* args;
    const char* message;
  };
  const Case withoutFile[] = {
      {"csvread", "$0", "csvファイルを開いていません。"},
      {"csvwrite", "1", "csvファイルを開いていません。"},
      {"csvopen", "\"missing.csv\",\"r\"", "csvファイルが開けません。"},
      {"csvopen", "\"x.csv\",\"a\"", "csvファイルが開けません。"},
      {"csvopen", "\"nodir/x.csv\",\"w\"", "csvファイルが開けません。"},
  };
  Run("csvclose", "");  // nothing open: nothing happens
  for (const Case& c : withoutFile) {
    SCOPED_TRACE(c.args);
    auto f = Fails(c.word, c.args);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->title, "エラー");
    EXPECT_EQ(f->message, c.message);
  }
  EXPECT_FALSE(Has("x.csv"));

  Put("in.csv", "1");
  Run("csvopen", "\"in.csv\",\"r\"");
  auto twice = Fails("csvopen", "\"in.csv\",\"r\"");
  ASSERT_TRUE(twice);
  EXPECT_EQ(twice->message, "CSVファイルを二つ同時に開こうとしました。");
  auto wrong = Fails("csvread", "?0[0]");
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->title, "エラー");
  EXPECT_EQ(wrong->message, "csvreadの指定が間違っています。");

  // ResetGame and the destroy handling close the file the same way.
  CloseCsvFile(e);
  EXPECT_TRUE(e.csv.fileName.empty());
  Run("csvopen", "\"in.csv\",\"r\"");
}

TEST_F(FilesTest, CsvOpenForWritingKeepsTheOldFileUntilTheClose) {
  Put("keep.csv", "old");
  Run("csvopen", "\"KEEP.CSV\",\"w\"");
  std::string expected;
  for (int i = 0; i < 300; ++i) {
    // Lines well past any buffer size, so every byte must arrive.
    Run("csvwrite", "\"line of some length\"," + std::to_string(i));
    expected += (i ? "\r\n" : "") + std::string("line of some length,") + std::to_string(i);
  }
  EXPECT_EQ(Get("keep.csv"), "old");
  Run("readfile", "$0,\"keep.csv\"");
  EXPECT_EQ(e.vars.str[0], "old");
  Run("csvclose", "");
  EXPECT_EQ(Get("keep.csv"), expected);
  EXPECT_FALSE(Has("KEEP.CSV"));  // the file of that name, in its own case

  // Never closed: the destroy handling puts it in place at the end.
  Run("csvopen", "\"end.csv\",\"w\"");
  Run("csvwrite", "\"x\",1");
  EXPECT_THROW(DestroyWindow(e, 0), EngineExit);
  EXPECT_EQ(Get("end.csv"), "x,1");
}

TEST_F(FilesTest, CsvWriteFailuresAreFatalAndKeepTheOldFile) {
  struct Case {
    const char* what;
    fs::WriteFault fault;
    bool failsAtClose;  // else at a csvwrite
  };
  const Case cases[] = {
      {"disk full at the first line", {0, false, ENOSPC}, false},
      {"disk full mid-record", {4096, false, ENOSPC}, false},
      {"sync fails at the close", {-1, true, EIO}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Put("keep.csv", "old");
    const auto before = Entries();
    Run("csvopen", "\"keep.csv\",\"w\"");
    fs::SetWriteFault(c.fault);
    std::optional<FatalScriptError> f;
    for (int i = 0; i < 1000 && !f; ++i) f = Fails("csvwrite", "\"0123456789abcdefghij\"," + std::to_string(i));
    EXPECT_EQ(f.has_value(), !c.failsAtClose);
    if (c.failsAtClose) f = Fails("csvclose", "");
    fs::SetWriteFault({});
    ASSERT_TRUE(f);
    EXPECT_EQ(f->title, "ファイルエラー");
    EXPECT_EQ(f->message, std::string("zumret: could not write keep.csv (") + ::strerror(c.fault.error) +
                              "); the file on disk is unchanged");
    EXPECT_EQ(Get("keep.csv"), "old");
    EXPECT_EQ(Entries(), before);     // no temporary file left
    EXPECT_TRUE(e.csv.fileName.empty());  // closed: the next open works
  }
}

// ---------------------------------------------------------------------------
// Profiles and the registry

TEST(ProfileLookupTest, WindowsRules) {
  const std::string text = Sjis(
      "top=before any section\r\n"
      "; comment\r\n"
      "[Main]\r\n"
      "  Name = Alice  \r\n"
      "quoted=\"  spaced  \"\r\n"
      "single='x'\r\n"
      "mismatch=\"abc'\r\n"
      "dup=first\r\n"
      "dup=second\r\n"
      "  ;hidden=1\r\n"
      "noequals\r\n"
      "Empty=\r\n"
      "[ Other ]\r\n"
      "key = other = more\r\n"
      "[ア]\r\n"
      "ア=kana\r\n"
      "[ゾ]\r\n"
      "k=zo\r\n"
      "[main]\r\n"
      "late=1\r\n"
      "[last]\n"
      "k=lf only\x1a");
  struct Case {
    const char* section;
    const char* key;
    bool found;
    const char* value;
  };
  const Case cases[] = {
      {"Main", "Name", true, "Alice"},
      {"MAIN", "name", true, "Alice"},
      {"  main ", " NAME\t", true, "Alice"},
      {"main", "quoted", true, "  spaced  "},
      {"main", "single", true, "x"},
      {"main", "mismatch", true, "\"abc'"},
      {"main", "dup", true, "first"},
      {"main", ";hidden", false, ""},
      {"main", "hidden", false, ""},
      {"main", "noequals", false, ""},
      {"main", "empty", true, ""},
      {"main", "top", false, ""},
      {"other", "key", true, "other = more"},
      {"ア", "ア", true, "kana"},
      {"ヂ", "ア", false, ""},  // 0x83 0x61 is not 0x83 0x41 in another case
      {"ア", "ヂ", false, ""},
      {"ゾ", "k", true, "zo"},
      {"main", "late", false, ""},  // only the first section of a name
      {"last", "k", true, "lf only"},
      {"nosection", "name", false, ""},
      {"main", "nokey", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key);
    std::string value = "stale";
    EXPECT_EQ(ProfileLookup(text, Sjis(c.section), Sjis(c.key), &value), c.found);
    EXPECT_EQ(value, Sjis(c.value));
  }

  // 255 bytes at most, and never half a character.
  std::string value;
  ASSERT_TRUE(ProfileLookup("[s]\nk=" + std::string(254, 'a') + Sjis("あ") + "b", "s", "k", &value));
  EXPECT_EQ(value, std::string(254, 'a'));
  ASSERT_TRUE(ProfileLookup("[s]\nk=" + std::string(300, 'a'), "s", "k", &value));
  EXPECT_EQ(value.size(), kMaxProfileValue);
}

TEST(ProfileSetTest, ChangesOnlyTheEntry) {
  struct Case {
    const char* text;
    const char* section;
    const char* key;
    ProfileMode mode;
    const char* expected;
  };
  const ProfileMode win = ProfileMode::kWindows, exact = ProfileMode::kExactUtf8;
  const Case cases[] = {
      {"", "s", "k", win, "[s]\nk=v\n"},
      {"x=1", "s", "k", win, "x=1\n[s]\nk=v\n"},
      {"[s]\nk=old\n", "s", "k", win, "[s]\nk=v\n"},
      {"[s]\r\n  K = old \r\n[t]\r\n", "S", "k", win, "[s]\r\nk=v\r\n[t]\r\n"},
      {"[s]\na=1\n\n[t]\nk=2\n", "s", "k", win, "[s]\na=1\nk=v\n\n[t]\nk=2\n"},
      {"[s]\na=1", "s", "k", win, "[s]\na=1\nk=v\n"},
      {"[s]\n", "s", "k", win, "[s]\nk=v\n"},
      {"[s]\n;k=c\nk\n", "s", "k", win, "[s]\n;k=c\nk\nk=v\n"},
      {"[s]\nk=1\n[s]\nk=2\n", "s", "k", win, "[s]\nk=v\n[s]\nk=2\n"},
      {"[S]\nK=old\n", "s", "k", exact, "[S]\nK=old\n[s]\nk=v\n"},
      {"[\xE3\x81\x82]\nk=1\n[s]\nk=2\n", "\xE3\x81\x82", "k", exact, "[\xE3\x81\x82]\nk=v\n[s]\nk=2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string text = c.text;
    ProfileSet(text, c.section, c.key, "v", c.mode);
    EXPECT_EQ(text, c.expected);
    std::string value;
    EXPECT_TRUE(ProfileLookup(text, c.section, c.key, &value, c.mode));
    EXPECT_EQ(value, "v");
  }
}

TEST_F(FilesTest, ProfileFilesAboveTheLimitCountAsMissing) {
  Put("big.ini", "[s]\nk=v\n");
  stdfs::resize_file(dir_ / "big.ini", static_cast<uintmax_t>(kMaxProfileFileBytes) + 1);  // sparse
  e.vars.str[0] = "old";
  Run("getini", "$0,\"big.ini\",\"s\",\"k\"");
  EXPECT_EQ(e.vars.str[0], "");
  Put("cfg/zumret/registry.ini", "[Key]\nName=v\n");
  Run("getreg", "$0,\"Key\",\"Name\"");
  EXPECT_EQ(e.vars.str[0], "v");
  stdfs::resize_file(dir_ / "cfg/zumret/registry.ini", static_cast<uintmax_t>(kMaxProfileFileBytes) + 1);
  Run("getreg", "$0,\"Key\",\"Name\"");
  EXPECT_EQ(e.vars.str[0], "");
}

TEST_F(FilesTest, GetIniFindsTheFileInTheGameDirectory) {
  Put("conf/Game.ini", "[Sys]\r\nMode=\"full\"\r\n");
  const std::string absolute = (dir_ / "conf/Game.ini").string();
  const std::vector<std::string> names = {"Conf\\GAME.INI", ".\\conf\\game.ini", "conf/../conf/Game.ini",
                                          absolute};
  for (const std::string& file : names) {
    SCOPED_TRACE(file);
    e.vars.str[0] = "old";
    Run("getini", "$0,\"" + file + "\",\"sys\",\"mode\"");
    EXPECT_EQ(e.vars.str[0], "full");
  }
  e.vars.str[0] = "old";
  Run("getini", "$0,\"missing.ini\",\"sys\",\"mode\"");
  EXPECT_EQ(e.vars.str[0], "");
  auto f = Fails("getini", "%0,\"conf/game.ini\",\"sys\",\"mode\"");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->title, "構文エラー");
  EXPECT_EQ(f->message, "getiniの第一引数は文字変数です。");
}


TEST_F(FilesTest, GetRegReadsTheRegistryFile) {
  ConfigHome home((dir_ / "cfg").string());
  e.vars.str[0] = "old";
  Run("getreg", "$0,\"Software\\Maker\\Game\",\"Player\"");
  EXPECT_EQ(e.vars.str[0], "");  // no registry file: every key is missing

  // UTF-8 with a byte-order mark; scripts get CP932.
  Put("cfg/zumret/registry.ini",
      "\xEF\xBB\xBF[Software\\Maker\\Game]\nPlayer = 名前\nLong=" + std::string(300, 'z') + "\n");
  struct Case {
    const char* key;
    const char* value;
    std::string expected;
  };
  const Case cases[] = {
      {"software\\maker\\GAME", "player", Sjis("名前")},
      {"Software\\Maker\\Game", "Long", std::string(255, 'z')},
      {"Software\\Maker\\Game", "Missing", ""},
      {"Software\\Maker", "Player", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "/" + c.value);
    e.vars.str[0] = "old";
    Run("getreg", std::string("$0,\"") + c.key + "\",\"" + c.value + "\"");
    EXPECT_EQ(e.vars.str[0], c.expected);
  }
}

// ---------------------------------------------------------------------------
// Files

TEST_F(FilesTest, ReadFileKeepsBytesUpToTheFirstNul) {
  Put("data/Text.txt", std::string("a\r\nb\0cd", 7));
  Run("readfile", "$0,\"DATA\\text.TXT\"");
  EXPECT_EQ(e.vars.str[0], "a\r\nb");
  e.vars.str[0] = "old";
  Run("readfile", "$0,\"missing.txt\"");
  EXPECT_EQ(e.vars.str[0], "old");  // found nowhere: unchanged
}

TEST_F(FilesTest, FileExistCreateRemoveIgnoreLetterCase) {
  Put("Sub/old.TXT", "content");
  Run("fileexist", "%0,\"sub\\OLD.txt\"");
  EXPECT_EQ(e.vars.numeric[0], 1);

  Run("filecreate", "\"SUB\\Old.txt\"");  // truncates the file that is there
  EXPECT_EQ(Get("Sub/old.TXT"), "");
  EXPECT_FALSE(Has("Sub/Old.txt"));
  Run("filecreate", "\"New.Txt\"");  // a new file gets the name as given
  EXPECT_TRUE(Has("New.Txt"));
  Run("fileexist", "%1,\"new.txt\"");
  EXPECT_EQ(e.vars.numeric[1], 1);

  Run("fileremove", "\"sub/OLD.TXT\"");
  EXPECT_FALSE(Has("Sub/old.TXT"));
  Run("fileexist", "%0,\"sub\\old.txt\"");
  EXPECT_EQ(e.vars.numeric[0], 0);
  Run("fileremove", "\"sub/old.txt\"");  // already gone: silent
  Run("filecreate", "\"nodir/x.txt\"");  // cannot be made: the game goes on
  EXPECT_EQ(test::Host().diagnostics, "zumret: could not create nodir/x.txt: No such file or directory\n");

  auto f = Fails("fileexist", "$0,\"x\"");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->title, "エラー");
  EXPECT_EQ(f->message, "fileexistの第一引数は数字変数です。");
}

// ---------------------------------------------------------------------------
// Names that leave the game

// The game is a folder inside the test's own, so that ".." and the links
// lead to files the test watches.
class OutsideTest : public FilesTest {
 protected:
  void SetUp() override {
    FilesTest::SetUp();
    Put("victim.txt", "precious");
    Put("Tool.sh", "#!/bin/sh\ntouch ran.txt\n");
    ::chmod((dir_ / "Tool.sh").c_str(), 0755);
    Put("game/.keep", "");
    stdfs::create_directory_symlink(dir_, dir_ / "game/up");
    stdfs::create_symlink(dir_ / "victim.txt", dir_ / "game/victim.txt");
    std::string error;
    ASSERT_TRUE(fs::EnterGameDir((dir_ / "game").string(), &error)) << error;
    GuardScriptFiles();
  }
  void TearDown() override {
    fs::SetOutsideHandler(nullptr);
    FilesTest::TearDown();
  }
};

TEST_F(OutsideTest, EveryCommandRefusesNamesOutsideTheGame) {
  struct Case {
    const char* word;
    const char* args;
    const char* name;  // as the message names it
  };
  const Case cases[] = {
      {"filecreate", "\"..\\escape.txt\"", "..\\escape.txt"},
      {"filecreate", "\"up\\escape.txt\"", "up\\escape.txt"},
      {"filecreate", "\"C:\\escape.txt\"", "C:\\escape.txt"},
      {"fileremove", "\"..\\victim.txt\"", "..\\victim.txt"},
      {"fileremove", "\"victim.txt\"", "victim.txt"},  // a link out
      {"csvopen", "\"..\\escape.csv\",\"w\"", "..\\escape.csv"},
      {"csvopen", "\"up/victim.txt\",\"r\"", "up/victim.txt"},
      {"readfile", "$0,\"/etc/passwd\"", "/etc/passwd"},
      {"readfile", "$0,\"victim.txt\"", "victim.txt"},
      {"getini", "$0,\"..\\victim.txt\",\"s\",\"k\"", "..\\victim.txt"},
      {"fileexist", "%0,\"sub\\..\\..\\victim.txt\"", "sub\\..\\..\\victim.txt"},
      {"winexec", "\"..\\Tool.sh\",1", "..\\Tool.sh"},
      {"winexec", "\"/bin/sh -c date\",1", "/bin/sh"},
      {"shell", "\"up\\victim.txt\"", "up\\victim.txt"},
      // Commands of other folders reach files through the same functions.
      {"createdummy", "\"..\\escape.bmp\"", "..\\escape.bmp"},
  };
  const auto before = Entries();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.word) + " " + c.args);
    e.vars.str[0] = "unchanged";
    auto f = Fails(c.word, c.args);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->title, "ファイルエラー");
    EXPECT_EQ(f->message, std::string("zumret: the game tried to reach a file outside its directory: ") + c.name);
    EXPECT_EQ(e.vars.str[0], "unchanged");
    CloseCsvFile(e);
  }
  EXPECT_EQ(Entries(), before);
  EXPECT_EQ(Get("victim.txt"), "precious");
  EXPECT_FALSE(Has("game/ran.txt"));
  EXPECT_FALSE(Has("ran.txt"));
  EXPECT_TRUE(test::Host().boxes.empty());  // refused before the player is asked
  EXPECT_TRUE(stdfs::is_symlink(dir_ / "game/victim.txt"));

  // Names that stay inside keep working.
  Run("filecreate", "\"sub\\..\\inside.txt\"");
  Run("fileexist", "%0,\".\\INSIDE.TXT\"");
  EXPECT_EQ(e.vars.numeric[0], 1);
}

// ---------------------------------------------------------------------------
// Permission to start programs

class ProgramsTest : public FilesTest {
 protected:
  void SetUp() override {
    FilesTest::SetUp();
    Put("Tool.sh", "#!/bin/sh\ntouch ran.txt\n");
    ::chmod((dir_ / "Tool.sh").c_str(), 0755);
  }
  // Runs winexec on Tool.sh; true when it ran.
  bool Started() {
    stdfs::remove(dir_ / "ran.txt");
    fs::InvalidateCache();
    Run("winexec", "\"Tool.sh\",1");
    return Has("ran.txt");
  }
};

TEST_F(ProgramsTest, ThePlayerIsAskedOncePerGame) {
  struct Case {
    const char* what;
    bool allowExec;
    const char* stored;  // the registry entry beforehand, "" for none
    int answer;          // 0: no question expected
    bool starts;
    const char* storedAfter;
  };
  const Case cases[] = {
      {"asked, yes", false, "", kIdYes, true, "yes"},
      {"asked, no", false, "", kIdNo, false, "no"},
      {"yes kept", false, "yes", 0, true, "yes"},
      {"yes kept in any case", false, "Yes", 0, true, "Yes"},
      {"no kept", false, "no", 0, false, "no"},
      {"--allow-exec asks nothing", true, "", 0, true, ""},
      {"--allow-exec overrides a no", true, "no", 0, true, "no"},
  };
  const std::string other = "[Software\\Maker]\r\nName=x\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    e.data.programsAllowed = 0;  // a new run
    e.app.allowExec = c.allowExec;
    test::Host().boxes.clear();
    test::Host().diagnostics.clear();
    const std::string key = dir_.string() + "=";
    Put("cfg/zumret/registry.ini",
        other + (*c.stored ? "[Zumret\\StartPrograms]\r\n" + key + c.stored + "\r\n" : std::string()));
    if (c.answer) test::Host().answers.push_back(c.answer);

    EXPECT_EQ(Started(), c.starts);
    EXPECT_EQ(test::Host().boxes.size(), c.answer ? 1u : 0u);
    if (c.answer) {
      EXPECT_NE(test::Host().boxes[0].find("Tool.sh"), std::string::npos);
    }
    EXPECT_EQ(Started(), c.starts);  // asked once: the second start asks nothing
    EXPECT_EQ(test::Host().boxes.size(), c.answer ? 1u : 0u);

    const std::string reg = Registry();
    EXPECT_EQ(reg.rfind(other, 0), 0u) << reg;  // the rest of the file stays
    if (*c.storedAfter) {
      EXPECT_NE(reg.find(key + c.storedAfter), std::string::npos) << reg;
    } else {
      EXPECT_EQ(reg, other);
    }
    if (!c.starts) {
      EXPECT_NE(test::Host().diagnostics.find("zumret: winexec did not start Tool.sh: the player did not allow"),
                std::string::npos);
    }
  }
}

TEST_F(ProgramsTest, AnswersAreKeptPerGameDirectory) {
  // "=" and blanks in a path cannot break the entry.
  Put("a=b game/Tool.sh", "#!/bin/sh\ntouch ran.txt\n");
  ::chmod((dir_ / "a=b game/Tool.sh").c_str(), 0755);
  std::string error;
  test::Host().answers = {kIdYes};
  EXPECT_TRUE(Started());
  ASSERT_TRUE(fs::EnterGameDir((dir_ / "a=b game").string(), &error));
  e.gameDir = fs::GameDir();
  e.data.programsAllowed = 0;
  test::Host().answers = {kIdNo};
  Run("winexec", "\"Tool.sh\",1");
  EXPECT_FALSE(Has("a=b game/ran.txt"));
  EXPECT_EQ(test::Host().boxes.size(), 2u);

  // The next runs ask nothing and do as answered.
  test::Host().boxes.clear();
  e.data.programsAllowed = 0;
  Run("winexec", "\"Tool.sh\",1");
  EXPECT_FALSE(Has("a=b game/ran.txt"));
  ASSERT_TRUE(fs::EnterGameDir(dir_.string(), &error));
  e.gameDir = fs::GameDir();
  e.data.programsAllowed = 0;
  EXPECT_TRUE(Started());
  EXPECT_TRUE(test::Host().boxes.empty());
  EXPECT_NE(Registry().find("/a%3Db%20game=no"), std::string::npos) << Registry();
}

TEST_F(ProgramsTest, ARegistryFileThatCannotBeReadIsNotReplaced) {
  Put("cfg/zumret/registry.ini", "[Software\\Maker]\nName=x\n");
  const uintmax_t size = static_cast<uintmax_t>(kMaxProfileFileBytes) + 1;
  stdfs::resize_file(dir_ / "cfg/zumret/registry.ini", size);  // sparse
  test::Host().answers = {kIdYes};
  EXPECT_TRUE(Started());  // the answer holds for this run
  EXPECT_EQ(stdfs::file_size(dir_ / "cfg/zumret/registry.ini"), size);
  std::string head(21, '\0');
  std::ifstream(dir_ / "cfg/zumret/registry.ini", std::ios::binary).read(head.data(), 21);
  EXPECT_EQ(head, "[Software\\Maker]\nName");
  EXPECT_NE(test::Host().diagnostics.find("zumret: could not remember the answer in "), std::string::npos);
}

TEST_F(ProgramsTest, HeadlessRunsStartNothingWithoutAllowExec) {
  HeadlessHost headless;
  e.host = &headless;
  Put("page.html", "<p>");
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(Started());
  Run("shell", "\"page.html\"");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("zumret: winexec did not start Tool.sh: programs start headless only with --allow-exec"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("zumret: shell did not start page.html"), std::string::npos) << err;
  EXPECT_FALSE(Has("cfg/zumret/registry.ini"));  // nobody answered: nothing is kept

  e.app.allowExec = true;
  EXPECT_TRUE(Started());
  e.host = &test::Host();
}

// ---------------------------------------------------------------------------
// Other programs

class WinExecTest : public FilesTest {
 protected:
  void SetUp() override {
    FilesTest::SetUp();
    // The program runs in real time; while the wait polls, real time passes
    // at about a tenth of the fake clock's, so a wait that never ends trips
    // the host's time limit within a minute.
    // Writes its two arguments after a moment, so a wait that ends early
    // finds no file yet.
    Put("Tool.sh", "#!/bin/sh\nsleep 0.2\nprintf '%s|%s' \"$1\" \"$2\" > out.tmp\nmv out.tmp out.txt\n");
    ::chmod((dir_ / "Tool.sh").c_str(), 0755);
    // Runs on after the test, without holding the test's output open.
    Put("long.sh", "#!/bin/sh\nexec sleep 1 </dev/null >/dev/null 2>&1\n");
    ::chmod((dir_ / "long.sh").c_str(), 0755);
  }
};

TEST_F(WinExecTest, WaitEndsWhenTheProgramExits) {
  // A quoted string of the script cannot hold a quote: the line comes in a variable.
  e.vars.str[1] = "TOOL.SH \"a b\" c";
  Run("winexec", "$1, 1");
  EXPECT_EQ(Get("out.txt"), "a b|c");
}

TEST_F(WinExecTest, PostedMessagesEndTheWait) {
  // 0x40A continues the script while the program runs on; messages before it
  // reach the window procedure as usual.
  test::Host().events.push_back({20, Message{kMsgLButtonUp, 0, MakeLParam(5, 6)}});
  test::Host().events.push_back({50, Message{kMsgUser40A, 0, 0}});
  Run("winexec", "\"long.sh\",1");
  EXPECT_GE(test::Host().now, 50u);
  EXPECT_LT(test::Host().now, 1000u);
  EXPECT_EQ(e.input.leftClick, 1);

  // 0x414 ends the game.
  uint32_t t = test::Host().now;
  test::Host().events.push_back({t + 30, Message{kMsgUser414, 0, 0}});
  std::optional<int> exitCode;
  try {
    Run("winexec", "\"long.sh\",1");
  } catch (const EngineExit& x) {
    exitCode = x.code;
  }
  EXPECT_EQ(exitCode, 0);
}

TEST_F(WinExecTest, ProgramsThatCannotStartEndTheWaitAtOnce) {
  Run("winexec", "\"nodir\\tool.sh x\",1");  // no such file: the player is not asked
  EXPECT_TRUE(test::Host().boxes.empty());
  Run("winexec", "\"no-such-program-zumret x\",1");
  Run("winexec", "\"\",1");
  EXPECT_EQ(test::Host().now, 0u);
  EXPECT_EQ(test::Host().boxes.size(), 1u);
}

}  // namespace
}  // namespace zumret
