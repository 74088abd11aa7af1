#include "platform/os/process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <thread>

extern char** environ;

namespace zumret::process {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// One non-blocking look: true when the child has ended (and is collected
// now) or is no child of ours.
bool Collect(int pid) {
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return true;
    if (r == 0) return false;
    if (errno == EINTR) continue;
    return true;  // ECHILD: collected already, or SIGCHLD is ignored
  }
}

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view s) {
  std::vector<std::string> args;
  size_t i = 0;
  const size_t n = s.size();
  while (i < n && IsBlank(s[i])) ++i;
  if (i == n) return args;

  std::string arg;
  if (s[i] == '"') {
    for (++i; i < n && s[i] != '"'; ++i) arg += s[i];
    if (i < n) ++i;  // the closing quote
  } else {
    for (; i < n && !IsBlank(s[i]); ++i) arg += s[i];
  }
  args.push_back(std::move(arg));
  while (i < n && IsBlank(s[i])) ++i;
  if (i == n) return args;

  // quotes: 1 while inside quotes. A run of quotes counts on from there and
  // every third quote of a run is a literal one (so "" inside quotes is ").
  arg.clear();
  int quotes = 0;
  size_t backslashes = 0;
  while (i < n) {
    char c = s[i];
    if (IsBlank(c) && quotes == 0) {
      args.push_back(std::move(arg));
      arg.clear();
      backslashes = 0;
      while (i < n && IsBlank(s[i])) ++i;
      if (i == n) return args;  // trailing blanks start no argument
      continue;
    }
    if (c == '\\') {
      arg += c;
      ++backslashes;
      ++i;
      continue;
    }
    if (c == '"') {
      if (backslashes % 2 == 0) {
        arg.resize(arg.size() - backslashes / 2);
        ++quotes;
      } else {
        arg.resize(arg.size() - backslashes / 2 - 1);
        arg += '"';
      }
      backslashes = 0;
      for (++i; i < n && s[i] == '"'; ++i) {
        if (++quotes == 3) {
          arg += '"';
          quotes = 0;
        }
      }
      if (quotes == 2) quotes = 0;
      continue;
    }
    arg += c;
    backslashes = 0;
    ++i;
  }
  args.push_back(std::move(arg));
  return args;
}

int Spawn(const std::string& program, const std::vector<std::string>& args, bool searchPath) {
  if (program.empty() || args.empty()) return -1;
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  // The child starts clean: whatever this process blocks or ignores (the
  // audio thread's mask, an ignored SIGPIPE) is not its business.
  posix_spawnattr_t attr;
  if (::posix_spawnattr_init(&attr) != 0) return -1;
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  ::posix_spawnattr_setsigmask(&attr, &none);
  ::posix_spawnattr_setsigdefault(&attr, &all);
  ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  int rc = searchPath ? ::posix_spawnp(&pid, program.c_str(), nullptr, &attr, argv.data(), environ)
                      : ::posix_spawn(&pid, program.c_str(), nullptr, &attr, argv.data(), environ);
  ::posix_spawnattr_destroy(&attr);
  if (rc != 0 || pid <= 0) return -1;
  return static_cast<int>(pid);
}

bool WaitForExit(int pid, int maxMs) {
  if (pid <= 0) return true;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(maxMs > 0 ? maxMs : 0);
  for (;;) {
    if (Collect(pid)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void Detach(int pid) {
  if (pid <= 0 || Collect(pid)) return;
  try {
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (...) {
    // No thread to be had: the child stays a zombie until this process ends,
    // which harms nothing else.
  }
}

bool OpenWithDesktop(const std::string& target) {
  if (target.empty()) return false;
  int pid = Spawn("xdg-open", {"xdg-open", target}, true);
  if (pid < 0) return false;
  Detach(pid);
  return true;
}

}  // namespace zumret::process
