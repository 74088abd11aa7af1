// The file, registry, INI, program and CSV commands, run in a game directory
// of their own.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/commands.h"
#include "core/engine_state.h"
#include "lang/csv.h"
#include "lang/ini.h"
#include "platform/fs/fs.h"
#include "tests/unit/test_support.h"

namespace zumret {
namespace {

namespace stdfs = std::filesystem;

using test::CatchFatal;
using test::NewEngine;
using test::SetScript;
using test::Sjis;

class FilesTest : public test::GameDirTest {
 protected:
  EngineState& e = NewEngine();
  void TearDown() override {
    CloseCsvFile(e);
    GameDirTest::TearDown();
  }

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
  Run("filecreate", "\"nodir/x.txt\"");  // cannot be made: silent

  auto f = Fails("fileexist", "$0,\"x\"");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->title, "エラー");
  EXPECT_EQ(f->message, "fileexistの第一引数は数字変数です。");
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
  Run("winexec", "\"no-such-program-zumret x\",1");
  Run("winexec", "\"\",1");
  EXPECT_EQ(test::Host().now, 0u);
}

}  // namespace
}  // namespace zumret
