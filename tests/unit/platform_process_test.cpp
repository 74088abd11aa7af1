// Starting programs: the Windows command-line split, spawning without a
// shell, waiting, and collecting detached programs.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/process.h"

namespace zumret {
namespace {

using Args = std::vector<std::string>;

TEST(ProcessTest, SplitsCommandLinesTheWindowsWay) {
  struct Case {
    const char* line;
    Args args;
  };
  const Case cases[] = {
      {"", {}},
      {"  \t ", {}},
      {"prog", {"prog"}},
      {"  prog  a\tb  ", {"prog", "a", "b"}},
      {"\"C:\\Program Files\\x.exe\" arg", {"C:\\Program Files\\x.exe", "arg"}},
      {"C:\\dir\\\"x", {"C:\\dir\\\"x"}},  // the program name takes backslashes and quotes as they are
      {"\"pro g\"x y", {"pro g", "x", "y"}},
      {"p \"a b\" c", {"p", "a b", "c"}},
      {"p a\\\\b", {"p", "a\\\\b"}},          // backslashes before no quote stay
      {"p a\\\"b", {"p", "a\"b"}},            // an odd run escapes the quote
      {"p a\\\\\\\"b", {"p", "a\\\"b"}},      // three backslashes: one, and a quote
      {"p \"a\\\\\" b", {"p", "a\\", "b"}},   // an even run halves, the quote closes
      {"p a\"b c\"d", {"p", "ab cd"}},
      {"p \"\" x", {"p", "", "x"}},
      {"p \"a\"\"b\"", {"p", "a\"b"}},        // a doubled quote inside quotes
      {"p \"a\"\"b c\"", {"p", "a\"b", "c"}},  // ... which leaves the quotes
      {"p \"open to the end", {"p", "open to the end"}},
      {"p \xE5\x90\x8D\xE5\x89\x8D \"\xE3\x81\x82 b\"", {"p", "\xE5\x90\x8D\xE5\x89\x8D", "\xE3\x81\x82 b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(process::SplitCommandLine(c.line), c.args);
  }
}

TEST(ProcessTest, SpawnsWithAndWithoutThePathLookup) {
  int pid = process::Spawn("true", {"true"}, true);
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(process::WaitForExit(pid, 10000));
  EXPECT_TRUE(process::WaitForExit(pid, 0));  // collected: no child any more

  pid = process::Spawn("sleep", {"sleep", "2"}, true);
  ASSERT_GT(pid, 0);
  EXPECT_FALSE(process::WaitForExit(pid, 0));
  EXPECT_FALSE(process::WaitForExit(pid, 20));
  ::kill(pid, SIGKILL);
  EXPECT_TRUE(process::WaitForExit(pid, 10000));

  // Without the lookup a bare name is a file of the working directory.
  EXPECT_EQ(process::Spawn("true", {"true"}, false), -1);
  EXPECT_EQ(process::Spawn("no-such-program-zumret", {"x"}, true), -1);
  EXPECT_EQ(process::Spawn("", {""}, true), -1);
  EXPECT_EQ(process::Spawn("true", {}, true), -1);
}

TEST(ProcessTest, DetachedProgramsAreCollected) {
  int pid = process::Spawn("true", {"true"}, true);
  ASSERT_GT(pid, 0);
  process::Detach(pid);
  // A zombie still answers kill(pid, 0); a collected process does not.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  bool gone = false;
  while (!gone && std::chrono::steady_clock::now() < deadline) {
    gone = ::kill(pid, 0) != 0 && errno == ESRCH;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(gone);
}

}  // namespace
}  // namespace zumret
