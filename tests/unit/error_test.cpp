// ErrorReport's composed text: message, file and line, and the excerpt.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "core/engine_state.h"
#include "core/error.h"
#include "platform/fs/fs.h"
#include "tests/unit/test_support.h"

namespace zumret::test {
namespace {

// A game directory with the given files; the working directory is the game
// directory while it lives.
class GameDir {
 public:
  explicit GameDir(std::initializer_list<std::pair<const char*, std::string>> files) {
    old_ = std::filesystem::current_path();
    char tmpl[] = "/tmp/zumret-error-XXXXXX";
    dir_ = mkdtemp(tmpl);
    for (const auto& [name, text] : files) std::ofstream(dir_ / name, std::ios::binary) << text;
    std::string error;
    fs::EnterGameDir(dir_.string(), &error);
  }
  ~GameDir() {
    std::filesystem::current_path(old_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

 private:
  std::filesystem::path old_, dir_;
};

// Loads the game's script and raises an error at the first occurrence of `at`.
FatalScriptError ErrorAt(EngineState& e, const std::string& at) {
  LoadScript(e);
  size_t p = e.script.text.find(at);
  EXPECT_NE(p, std::string::npos);
  e.script.pos = static_cast<int32_t>(p);
  auto f = CatchFatal([&] { ErrorReport(e, "エラー", "問題"); });
  EXPECT_TRUE(f);
  return f.value_or(FatalScriptError{});
}

TEST(ErrorReport, FileLineAndExcerpt) {
  EngineState& e = NewEngine();
  GameDir g({{"0.txt", "a\nb\n"}, {"1.txt", "c\n"}, {"2.txt", "d\ne\nf\n"}, {"3.txt", "x y\n"}});
  FatalScriptError f = ErrorAt(e, "y");
  EXPECT_EQ(f.title, "エラー");
  EXPECT_EQ(f.message, "問題");
  // File 3, line 1; two lines before it after "|", the error line after ">".
  EXPECT_EQ(f.text, "問題\n\n3.txt line:1\n\n|f\n|\n>x ");
}

TEST(ErrorReport, ZeroPrefixedFileName) {
  EngineState& e = NewEngine();
  GameDir g({{"00.txt", "*define\ngame\n*start\nbad\n"}});
  FatalScriptError f = ErrorAt(e, "bad");
  EXPECT_EQ(f.text, "問題\n\n00.txt line:4\n\n|game\n|*start\n>");
}

TEST(ErrorReport, AtTheStartTheExcerptIsEmpty) {
  EngineState& e = NewEngine();
  GameDir g({{"0.txt", "bad\n"}});
  FatalScriptError f = ErrorAt(e, "bad");
  EXPECT_EQ(f.text, "問題\n\n0.txt line:1\n");
}

// At the end of the script (past the last file, in the line feeds that
// stand for the missing numbers) the report names the last file read and its
// last line, not a file that does not exist.
TEST(ErrorReport, TheEndOfTheScriptIsTheLastFilesLastLine) {
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, std::string>> files;
    std::string location;  // the text after the message
  };
  const Case cases[] = {
      {"one file ending in a line feed", {{"0.txt", "a\nb\n"}}, "0.txt line:2\na\n>b"},
      {"the last line without a line feed", {{"0.txt", "x\n"}, {"1.txt", "p\nq"}}, "1.txt line:2\n\n|\n|p\n>q"},
      {"a gap before the last file", {{"0.txt", "x\n"}, {"5.txt", "y\nz\n"}}, "5.txt line:2\n\n|\n|y\n>z"},
      {"the last file read as 0%d.txt", {{"07.txt", "seven\n"}}, "07.txt line:1\n\n|\n|\n>seven"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EngineState& e = NewEngine();
    std::filesystem::path old = std::filesystem::current_path();
    char tmpl[] = "/tmp/zumret-error-XXXXXX";
    std::filesystem::path dir = mkdtemp(tmpl);
    for (const auto& [name, text] : c.files) std::ofstream(dir / name, std::ios::binary) << text;
    std::string error;
    fs::EnterGameDir(dir.string(), &error);
    LoadScript(e);
    e.script.pos = e.script.length;
    auto f = CatchFatal([&] { ErrorReport(e, "スクリプトエラー", "ファイルの終端に達しました。"); });
    ASSERT_TRUE(f);
    EXPECT_EQ(f->text, "ファイルの終端に達しました。\n\n" + c.location);
    EXPECT_EQ(ScriptPositionText(e, e.script.length), c.location.substr(0, c.location.find('\n')));
    std::filesystem::current_path(old);
    std::filesystem::remove_all(dir);
  }
}

TEST(ErrorReport, ExcerptShowsShiftJisAsUtf8) {
  EngineState& e = NewEngine();
  GameDir g({{"0.txt", Sjis("一行目\n二行目\n三行目 ここ\n")}});
  FatalScriptError f = ErrorAt(e, Sjis("ここ"));
  EXPECT_EQ(f.text, "問題\n\n0.txt line:3\n一行目\n|二行目\n>三行目 ");
}

}  // namespace
}  // namespace zumret::test
