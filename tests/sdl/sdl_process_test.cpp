// The zumret program with a window, run as a child process in an
// environment of the test's making: no display at all, or SDL's offscreen
// driver with signals arriving during a click wait.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/sdl/sdl_desktop.h"

extern char** environ;

namespace zumret {
namespace {

namespace fsys = std::filesystem;
using Clock = std::chrono::steady_clock;

// The program beside this test binary's folder (build/tests/.. holds
// build/zumret), unless ZUMRET_BINARY names it.
std::string ZumretBinary() {
  if (const char* b = std::getenv("ZUMRET_BINARY"); b && *b) return b;
#ifdef ZUMRET_BINARY_PATH
  return ZUMRET_BINARY_PATH;
#else
  std::error_code ec;
  const fsys::path self = fsys::read_symlink("/proc/self/exe", ec);
  return (self.parent_path().parent_path() / "zumret").string();
#endif
}

// A game whose script writes "ready.csv" and then waits for a click.
fsys::path MakeGame(const std::string& name) {
  const fsys::path dir = fsys::path(::testing::TempDir()) / name;
  fsys::remove_all(dir);
  fsys::create_directories(dir);
  std::ofstream(dir / "0.txt", std::ios::binary)
      << "*define\r\ngame\r\n*start\r\n"
         "csvopen \"ready.csv\",\"w\"\r\ncsvwrite \"ready\"\r\ncsvclose\r\n"
         "\x91\xd2\x82\xbf\x82\xdc\x82\xb7\x81\x42@\r\nend\r\n";  // 待ちます。@
  return dir;
}

// This process's environment with some names dropped and some set.
std::vector<std::string> Environment(const std::vector<std::string>& drop,
                                     const std::vector<std::string>& set) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool dropped = false;
    for (const std::string& d : drop) dropped |= name == d;
    for (const std::string& s : set) dropped |= name == s.substr(0, s.find('='));
    if (!dropped) env.push_back(entry);
  }
  for (const std::string& s : set) env.push_back(s);
  return env;
}

// What SDL's video drivers keep at exit cannot be told from a leak of
// ours: a sanitizer build of the program is not to count it.
std::string NoLeakCheck() {
  const char* old = std::getenv("ASAN_OPTIONS");
  return std::string("ASAN_OPTIONS=") + (old && *old ? std::string(old) + ":" : "") +
         "detect_leaks=0";
}

struct Child {
  pid_t pid = -1;
  std::string stderrPath;
};

Child Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
            const std::string& stderrPath) {
  std::vector<char*> argv, envp;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  Child c;
  c.stderrPath = stderrPath;
  if (posix_spawn(&c.pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) c.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return c;
}

// Waits for the child to end; false (and the child killed) when it does
// not within `limit`, which only guards against a hang.
bool WaitEnd(const Child& c, std::chrono::seconds limit, int* status) {
  const auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    if (waitpid(c.pid, status, WNOHANG) == c.pid) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(c.pid, SIGKILL);
  waitpid(c.pid, status, 0);
  return false;
}

std::string ReadFile(const fsys::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string LastLine(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  const size_t nl = text.rfind('\n');
  return nl == std::string::npos ? text : text.substr(nl + 1);
}

TEST(SdlProcessTest, WithoutADisplayTheProgramSaysSoAndEnds) {
  if (fsys::exists("/dev/dri")) GTEST_SKIP() << "a KMS display may open here";
  const std::string zumret = ZumretBinary();
  ASSERT_TRUE(fsys::exists(zumret)) << zumret;
  const fsys::path game = MakeGame("zumret_no_display");
  const Child c = Spawn({zumret, game.string()},
                        Environment({"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "XDG_RUNTIME_DIR"},
                                    {"SDL_AUDIODRIVER=dummy", NoLeakCheck()}),
                        (game / "stderr.txt").string());
  ASSERT_GT(c.pid, 0);
  int status = 0;
  ASSERT_TRUE(WaitEnd(c, std::chrono::seconds(30), &status)) << "it ran on without a display";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(LastLine(ReadFile(game / "stderr.txt")), kNoDisplayMessage);
  EXPECT_FALSE(fsys::exists(game / "ready.csv")) << "the game ran";
}

TEST(SdlProcessTest, EndSignalsEndAClickWaitInOrder) {
  const std::string zumret = ZumretBinary();
  ASSERT_TRUE(fsys::exists(zumret)) << zumret;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    const fsys::path game = MakeGame("zumret_signal_" + std::to_string(sig));
    const fsys::path record = game / "record.txt";
    const Child c = Spawn({zumret, "--scale", "1", "--record", record.string(), game.string()},
                          Environment({}, {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy",
                                           "SDL_RENDER_DRIVER=software", NoLeakCheck()}),
                          (game / "stderr.txt").string());
    ASSERT_GT(c.pid, 0);
    // The script has reached its click wait once ready.csv is there.
    const auto limit = Clock::now() + std::chrono::seconds(60);
    int status = 0;
    bool ended = false;
    while (!fsys::exists(game / "ready.csv") && Clock::now() < limit)
      if (waitpid(c.pid, &status, WNOHANG) == c.pid) {
        ended = true;
        break;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    ASSERT_FALSE(ended) << "ended before the wait: " << ReadFile(game / "stderr.txt");
    ASSERT_TRUE(fsys::exists(game / "ready.csv")) << sig;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_EQ(kill(c.pid, sig), 0);
    // A question would wait for an answer that never comes.
    ASSERT_TRUE(WaitEnd(c, std::chrono::seconds(20), &status))
        << "signal " << sig << " did not end the program";
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << sig << " killed the program";
    EXPECT_EQ(WEXITSTATUS(status), 0) << sig << ": " << ReadFile(game / "stderr.txt");
    // The host's end of the session was written: the recording closes
    // with the ending a replay reproduces.
    EXPECT_EQ(LastLine(ReadFile(record)).substr(LastLine(ReadFile(record)).find(' ') + 1), "quit")
        << ReadFile(record);
  }
}

}  // namespace
}  // namespace zumret
