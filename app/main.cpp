// zumret: command line, choice of host, start of the engine.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "core/engine_state.h"
#include "core/error.h"
#include "platform/fs/fs.h"
#include "platform/headless/headless_host.h"
#include "platform/sdl/sdl_audio.h"
#include "platform/sdl/sdl_desktop.h"
#include "platform/sdl/sdl_host.h"

using namespace zumret;

namespace {

// The defaults quoted in this text are not tied to the code: a change to the starting values of
// idleMs or idleExit in main has to be repeated here.
const char kUsage[] =
    "usage: zumret [options] [GAMEDIR]\n"
    "\n"
    "Plays the game in GAMEDIR (default: the current directory).\n"
    "\n"
    "options:\n"
    "  --headless        run without a window or sound device, on a virtual clock\n"
    "  --events FILE     headless: input events to deliver (see README)\n"
    "  --dump FILE.bmp   headless: write the window's picture when the run ends\n"
    "  --audio-out FILE.wav headless: write the sound of the run (44100 Hz stereo 16-bit)\n"
    "  --idle-ms N       headless: after N virtual ms without a statement the game waits for\n"
    "                    input: the clock goes on to the next event, or the run ends when none\n"
    "                    is left (default 60000)\n"
    "  --idle-exit N     headless: exit status of a run that ends idle (default 0; e.g. 3 makes\n"
    "                    a play-through that stops before `end` fail)\n"
    "  --timeout SECONDS headless: end the run after this much real time, exit status 3\n"
    "  --allow-exec      headless: let winexec and shell start programs\n"
    "  --record FILE     window: record the input as an events file for --headless\n"
    "  --trace           print every command as it runs to standard error\n"
    "  --scale N         window: draw the screen N times its size (default: largest that fits)\n"
    "  --fullscreen      window: start in full screen\n"
    "  --help            show this text\n"
    "  --version         show the version\n";

// Ends the process with status 2, so callers such as ParseNumber need no failure path of their
// own.
[[noreturn]] void BadUse(const std::string& what) {
  std::fprintf(stderr, "zumret: %s\n\n%s", what.c_str(), kUsage);
  std::exit(2);
}

long ParseNumber(const char* option, const char* text, long lo, long hi) {
  // strtol reports overflow only through errno and does not clear it on success, so an old value
  // would make a good number look bad.
  errno = 0;
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  // end == text catches text without digits, *end catches a tail: "3x" stops at the x and is
  // refused. For --scale, 16 passes and 17 does not.
  if (errno || end == text || *end || v < lo || v > hi)
    BadUse(std::string(option) + " needs a number from " + std::to_string(lo) + " to " + std::to_string(hi) +
           ", not \"" + text + "\"");
  return v;
}

// --record must be able to write its file: found out before the window
// opens, not after the session. The check leaves no file behind that was
// not there before.
bool CanWrite(const std::string& path, std::string* reason) {
  std::error_code ec;
  // This has to be asked before fopen, because append mode creates a missing file and the answer
  // would then always be yes.
  const bool existed = std::filesystem::exists(path, ec);
  // Append mode leaves the contents of an existing file alone; "wb" would empty it during a mere
  // check.
  std::FILE* f = std::fopen(path.c_str(), "ab");
  if (f == nullptr) {
    *reason = std::strerror(errno);
    return false;
  }
  std::fclose(f);
  if (!existed) std::remove(path.c_str());
  return true;
}

// Borrowed pointer: the unique_ptr in main owns the host. It stays null in window mode, where
// HeadlessExitStatus hands the code back unchanged.
HeadlessHost* g_headless = nullptr;

int HeadlessExitStatus(int code) { return g_headless ? g_headless->FinalStatus(code) : code; }

// Paths given on the command line are relative to where zumret was started;
// the engine changes into the game directory, so make them absolute first.
std::string Absolute(const std::string& path) {
  // An empty path stays empty because it means the option was not given; main tests recordFile for
  // that after this call.
  if (path.empty() || path[0] == '/') return path;
  std::error_code ec;
  auto abs = std::filesystem::absolute(path, ec);
  return ec ? path : abs.string();
}

}  // namespace

int main(int argc, char** argv) {
  bool headless = false, trace = false, fullScreen = false, allowExec = false;
  std::string events, dump, audioOut, record, gameDir;
  // Zero for scale and timeoutSeconds means not given: ParseNumber accepts nothing below 1 for
  // either, so a user cannot enter it.
  long idleMs = 60000, scale = 0, idleExit = 0, timeoutSeconds = 0;
  // These tell an option that was given from one left out even when the value equals the default:
  // "--idle-ms 60000" without --headless is still refused.
  bool sawIdle = false, sawScale = false, sawIdleExit = false, sawTimeout = false;
  // The arguments joined by single spaces, without the program name. Quoting is lost: an argument
  // "my game" reads as two words here.
  std::string commandLine;

  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (i > 1) commandLine += ' ';
    commandLine += a;
    // Takes the next argument as the value, even one that starts with "-", and advances i so the
    // loop does not read it again as an option. It also appends the value to commandLine, which
    // the top of the loop would otherwise miss.
    auto value = [&](const char* name) -> const char* {
      if (i + 1 >= argc) BadUse(std::string(name) + " needs a value");
      commandLine += ' ';
      commandLine += argv[i + 1];
      return argv[++i];
    };
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--version") {
      std::printf("zumret %s\n", ZUMRET_VERSION);
      return 0;
    } else if (a == "--headless") {
      headless = true;
    } else if (a == "--events") {
      events = value("--events");
    } else if (a == "--dump") {
      dump = value("--dump");
    } else if (a == "--audio-out") {
      audioOut = value("--audio-out");
    } else if (a == "--record") {
      record = value("--record");
    } else if (a == "--idle-ms") {
      // The upper limit fits a 32-bit long as well as the uint32_t it is cast to later.
      idleMs = ParseNumber("--idle-ms", value("--idle-ms"), 1, 2000000000L);
      sawIdle = true;
    } else if (a == "--idle-exit") {
      idleExit = ParseNumber("--idle-exit", value("--idle-exit"), 0, 255);
      sawIdleExit = true;
    } else if (a == "--timeout") {
      timeoutSeconds = ParseNumber("--timeout", value("--timeout"), 1, 31536000L);
      sawTimeout = true;
    } else if (a == "--allow-exec") {
      allowExec = true;
    } else if (a == "--trace") {
      trace = true;
    } else if (a == "--scale") {
      scale = ParseNumber("--scale", value("--scale"), 1, 16);
      sawScale = true;
    } else if (a == "--fullscreen") {
      fullScreen = true;
    } else if (a.size() > 1 && a[0] == '-') {
      BadUse("unknown option " + a);
    } else if (gameDir.empty()) {
      // A lone "-" also arrives here, since the option test above wants more than one character.
      gameDir = a;
    } else {
      BadUse("more than one game directory: " + gameDir + " and " + a);
    }
  }
  // Checked after the loop so that the order of the options does not matter. --trace is in neither
  // list because both modes accept it.
  if (!headless && (!events.empty() || !dump.empty() || !audioOut.empty() || sawIdle || sawIdleExit || sawTimeout || allowExec))
    BadUse("--events, --dump, --audio-out, --idle-ms, --idle-exit, --timeout and --allow-exec need --headless");
  if (headless && (!record.empty() || sawScale || fullScreen))
    BadUse("--record, --scale and --fullscreen need a window (not --headless)");
  if (gameDir.empty()) gameDir = ".";

  std::unique_ptr<Host> host;
  if (headless) {
    HeadlessOptions o;
    o.eventsFile = Absolute(events);
    o.dumpFile = Absolute(dump);
    o.audioOut = Absolute(audioOut);
    o.trace = trace;
    o.idleMs = static_cast<uint32_t>(idleMs);
    o.idleExitStatus = static_cast<int>(idleExit);
    // Widened before the multiplication: the largest accepted value, 31536000, gives 31536000000
    // ms, which does not fit in 32 bits.
    o.timeoutMs = static_cast<uint64_t>(timeoutSeconds) * 1000;
    auto h = std::make_unique<HeadlessHost>(o);
    if (!h->error().empty()) {
      std::fprintf(stderr, "zumret: %s\n", h->error().c_str());
      return 2;
    }
    // Captures nothing and asks for the engine on each call, so the text gives the script position
    // at that moment, or "start-up" while no script text is loaded.
    h->SetPositionSource([] {
      EngineState& e = Engine();
      return e.script.text.empty() ? std::string("start-up") : ScriptPositionText(e, e.script.pos);
    });
    // Taken before the move below, which leaves h null. The object itself stays where it is, so
    // the pointer remains good for as long as host owns it.
    g_headless = h.get();
    SetExitStatusFilter(HeadlessExitStatus);
    host = std::move(h);
  } else {
    SdlOptions o;
    o.scale = static_cast<int>(scale);
    o.recordFile = Absolute(record);
    std::string reason;
    // The check uses the absolute path, while the message repeats the path as the user typed it.
    if (!o.recordFile.empty() && !CanWrite(o.recordFile, &reason))
      BadUse("cannot write " + record + ": " + reason);
    auto h = std::make_unique<SdlHost>(o);
    std::string error;
    if (!h->Init(&error)) {
      if (h->NoDisplay()) {
        std::fprintf(stderr, "%s\n", kNoDisplayMessage);
        return 1;
      }
      std::fprintf(stderr, "zumret: cannot open the window: %s\n", error.c_str());
      return 1;
    }
    // No sound device is no reason not to play: the game runs silently.
    std::string audioError;
    if (!OpenSdlAudio(&audioError)) std::fprintf(stderr, "zumret: no sound device: %s\n", audioError.c_str());
    host = std::move(h);
  }

  StartOptions start;
  start.gameDir = gameDir;
  start.commandLine = commandLine;
  start.trace = trace;
  start.fullScreen = fullScreen;
  // Set before ProcessStart, which runs the engine. In window mode it is false here, as
  // --allow-exec without --headless has already been refused.
  Engine().app.allowExec = allowExec;
  int status = ProcessStart(Engine(), host.get(), start);
  host->Shutdown();
  // host is shut down but not yet destroyed, so g_headless still points to a live object when
  // FinalStatus is asked.
  return HeadlessExitStatus(status);
}
