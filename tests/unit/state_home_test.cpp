// Where the files go: a game installed read-only keeps its files in the
// user's data directory; and a save killed at any moment leaves the old or
// the new file, never a broken one.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "platform/fs/fs.h"
#include "state/global.h"
#include "state/save.h"
#include "test_support.h"
#include "ui/menu.h"

namespace zumret::test {
namespace {

namespace stdfs = std::filesystem;

// One start of the program in the working directory, as ProcessStart makes
// it: the place of the files is chosen first.
RunResult PlayHere(std::string_view script) {
  EngineState& e = NewEngine();
  BuildDefaultMenu(e);
  ChooseFileHome(e);
  e.exec.statementLimit = 200000;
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

// Runs `body` in a child process as a user that cannot write the game (the
// superuser writes anywhere, so it becomes nobody first). The child's exit
// status is the number of the first check that failed, 0 when all held;
// -1 when the test cannot drop its rights here.
int InChildWithoutRights(const std::function<int()>& body) {
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(255);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status)) return 254;
  return WEXITSTATUS(status) == 255 ? -1 : WEXITSTATUS(status);
}

stdfs::path MakeDir(const stdfs::path& p, stdfs::perms mode) {
  stdfs::create_directories(p);
  stdfs::permissions(p, mode);
  return p;
}

// The game folder cannot be written: saves, the global files, logs and
// screenshots go to $XDG_DATA_HOME/zumret/NAME, the next start reads them
// from there, and standard error says where they went, once.
TEST(FileHome, ReadOnlyGameUsesTheDataDirectory) {
  std::string templ = (stdfs::temp_directory_path() / "zumret-home-XXXXXX").string();
  ASSERT_NE(::mkdtemp(templ.data()), nullptr);
  const stdfs::path top = MakeDir(templ, stdfs::perms::all);
  const stdfs::path game = MakeDir(top / "My Game", stdfs::perms::all);
  const stdfs::path data = MakeDir(top / "data", stdfs::perms::all);
  const std::string script =
      "*define\nglobalon\nfilelog\nkidokuskip\ngame\n*start\n"
      "if %200 == 1 goto *load\nmov %200,1\nmov %5,5\nbg \"a.bmp\",1\nbgcpy\nsavegame 1\nend\n"
      "*load\nloadgame 1\n";
  std::ofstream(game / "0.txt", std::ios::binary) << script;
  std::ofstream(game / "a.bmp", std::ios::binary) << Bmp24(4, 4, [](int, int) { return 0x808080u; });
  stdfs::permissions(game / "0.txt", stdfs::perms::owner_read | stdfs::perms::group_read | stdfs::perms::others_read);
  stdfs::permissions(game / "a.bmp", stdfs::perms::owner_read | stdfs::perms::group_read | stdfs::perms::others_read);
  stdfs::permissions(game, stdfs::perms::owner_read | stdfs::perms::owner_exec | stdfs::perms::group_read |
                               stdfs::perms::group_exec | stdfs::perms::others_read | stdfs::perms::others_exec);
  const stdfs::path home = data / "zumret" / "My Game";

  const int failed = InChildWithoutRights([&]() -> int {
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    std::string error;
    if (!fs::EnterGameDir(game.string(), &error)) return 1;
    if (fs::DirectoryTakesFiles(game.string())) return 2;
    RunResult r = PlayHere(script);
    if (r.fatal || r.exitCode != 0) return 3;
    const std::string said = Host().diagnostics;
    const std::string line = "zumret: the game directory " + game.string() +
                             " cannot be written; saves, settings, screenshots and logs go to " + home.string() + "\n";
    if (said != line) return 4;
    for (const char* f : {"save1.dat", "save1.ss", "gloval.sav", "envdata", "kidoku.dat", "Zumrflog.dat"})
      if (!stdfs::exists(home / f)) return 5;
    if (std::distance(stdfs::directory_iterator(game), stdfs::directory_iterator()) != 2) return 6;
    r = PlayHere(script);  // the next start reads them from there
    if (r.fatal || r.exitCode != 0) return 7;
    if (Engine().vars.numeric[5] != 5) return 8;  // restored by the load
    if (fs::LeavesRoots(Sjis((home / "save1.dat").string()), fs::Access::kWrite)) return 9;
    return 0;
  });
  std::error_code ec;
  stdfs::permissions(game, stdfs::perms::owner_all, stdfs::perm_options::add, ec);
  stdfs::remove_all(top, ec);
  if (failed == -1) GTEST_SKIP() << "cannot drop the superuser's rights here";
  EXPECT_EQ(failed, 0) << "check " << failed << " failed in the child";
}

// A writable game keeps its files itself and says nothing.
TEST(FileHome, WritableGameKeepsItsFiles) {
  std::string templ = (stdfs::temp_directory_path() / "zumret-home-XXXXXX").string();
  ASSERT_NE(::mkdtemp(templ.data()), nullptr);
  const stdfs::path top = templ;
  const stdfs::path old = stdfs::current_path();
  std::ofstream(top / "0.txt", std::ios::binary) << "*define\ngame\n*start\nsavegame 1\nend\n";
  std::string error;
  ASSERT_TRUE(fs::EnterGameDir(top.string(), &error));
  RunResult r = PlayHere("");
  stdfs::current_path(old);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(fs::WriteRedirect(), "");
  EXPECT_EQ(Host().diagnostics, "");
  EXPECT_TRUE(stdfs::exists(top / "save1.dat"));
  std::error_code ec;
  stdfs::remove_all(top, ec);
}

// A child saves a new state (generation g in every local variable) and is
// killed at a random moment of it. The file left is always a whole save of
// generation g - 1 or g.
class KillTest : public GameDirTest {};

TEST_F(KillTest, KilledSaveLeavesTheOldOrTheNewFile) {
  const std::string script = "*define\ngame\n*start\nsavegame 1\nend\n";
  // One engine: the children inherit it, the parent loads into it.
  EngineState& e = NewEngine();
  SetScript(e, script, true);
  const int32_t savePoint = static_cast<int32_t>(script.find("savegame"));
  // The state of generation g at a save point; then `ready` is called and
  // the save written.
  auto saveGeneration = [&](int32_t g, const std::function<void()>& ready) {
    e.script.pos = savePoint;
    for (int32_t n = 0; n < e.vars.globalBorder; ++n) {
      e.vars.numeric[n] = g;
      e.vars.str[n].assign(2000, static_cast<char>('a' + g % 26));
    }
    TakeSavePoint(e);
    ready();
    return WriteSaveFile(e, 1);
  };
  auto generationOfFile = [&]() -> int32_t {
    for (int32_t n = 0; n < e.vars.globalBorder; ++n) e.vars.numeric[n] = -3;
    std::optional<FatalScriptError> f = CatchFatal([&] { ReadSaveFile(e, 1); });
    if (f) return -1;
    const int32_t g = e.vars.numeric[0];
    for (int32_t n = 0; n < e.vars.globalBorder; ++n)
      if (e.vars.numeric[n] != g || e.vars.str[n] != std::string(2000, static_cast<char>('a' + g % 26))) return -2;
    return g;
  };
  ASSERT_TRUE(saveGeneration(0, [] {}));

  // The child tells the parent through a pipe when it starts to write; the
  // parent kills it within the time a whole write takes (`killAfterUs` < 0:
  // it is not killed, and the time is measured).
  auto runChild = [&](int32_t g, int killAfterUs, int* writeUs) {
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    pid_t pid = ::fork();
    if (pid == 0) {
      ::close(fds[0]);
      const bool ok = saveGeneration(g, [&] { (void)!::write(fds[1], "w", 1); });
      ::_exit(ok ? 0 : 1);
    }
    ::close(fds[1]);
    char c;
    (void)!::read(fds[0], &c, 1);
    ::close(fds[0]);
    const auto start = std::chrono::steady_clock::now();
    if (killAfterUs >= 0) {
      std::this_thread::sleep_for(std::chrono::microseconds(killAfterUs));
      ::kill(pid, SIGKILL);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (writeUs)
      *writeUs = static_cast<int>(
          std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
    return status;
  };
  int spanUs = 0;
  ASSERT_EQ(runChild(1, -1, &spanUs), 0);
  spanUs = std::max(spanUs, 200);
  ASSERT_EQ(generationOfFile(), 1);

  std::mt19937 random(12345);
  int32_t last = 1;
  int kills = 0, generations = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(18);
  for (int32_t g = 2; kills < 60 && std::chrono::steady_clock::now() < deadline; ++g) {
    // A little beyond the span too, so that some writes complete.
    const int status = runChild(g, static_cast<int>(random() % static_cast<unsigned>(spanUs + spanUs / 4)), nullptr);
    if (WIFSIGNALED(status)) ++kills;
    const int32_t found = generationOfFile();
    ASSERT_TRUE(found == last || found == g) << "generation " << g << " left " << found;
    if (found == g) ++generations;
    last = found;
  }
  EXPECT_GE(kills, 50);
  EXPECT_GT(generations, 0);  // some saves went through between the kills
}

}  // namespace
}  // namespace zumret::test
