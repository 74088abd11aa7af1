// libFuzzer target: whole scripts through the loader, the definition pass
// and a bounded run of the executor.
//
// Random bytes rarely make a script that gets past its first statement, so
// the input drives a generator instead: each byte picks the next piece of a
// script that is well formed in the large (a header line, a *define block
// ending in game, *start, subroutine sections, user commands) and made of
// real command words with arguments of the kinds they read: integer
// expressions over extreme values, variables %n $n ?n[i], aliases, strings,
// "#rrggbb" colours, labels, image specifications naming the small pictures
// of the game directory. Now and then an argument of the wrong kind is put
// in on purpose. The same input also schedules clicks and keys, so that
// waits, buttons and choices return.
//
// An input whose first byte is 'R' is taken as raw script text instead (the
// rest of the bytes, as 0.txt), so that the seed scripts of the tests can be
// mutated byte by byte too.
//
// Every run is bounded: the executor stops after kStatementLimit statements
// (its statement limit); the host ends the run once the virtual clock passes
// kVirtualTimeLimit, after kFrameLimit frames, when the engine asks it for
// the time or for input too often without sleeping, and when it waits with
// nothing left to wake it; CloseRequested() reports true once a budget is
// spent. Script errors and the end of the game end a run and are
// fine; crashes, sanitizer reports and hangs are findings.
//
// The run works in a temporary game directory made at start (a BMP, a JPEG,
// a PNG, a CSV, an INI file, the click cursors); whatever a script wrote is
// removed and the assets are restored before the next input. Commands that
// start other programs or load libraries are never generated, program starts
// are refused, and while a script runs no file outside that directory can be
// created, written, renamed or removed (see the file-system guard below).
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/commands.h"
#include "core/engine_state.h"
#include "core/error.h"
#include "core/executor.h"
#include "gfx/screen.h"
#include "gfx/surface.h"
#include "lang/vars.h"
#include "platform/codecs/jpeg.h"
#include "platform/codecs/png.h"
#include "platform/fonts/rasterizer.h"
#include "platform/fs/fs.h"
#include "platform/text/sjis.h"
#include "text/choice.h"
#include "text/text_picture.h"

namespace zumret {
// The command tables the dispatcher joins (core/dispatch.cpp); read here for
// the words that the signature table below does not list yet.
extern const CommandTable kDiagCommandTable, kVarCommandTable, kControlCommandTable, kDataCommandTable,
    kFileCommandTable, kSettingsCommandTable, kWindowCommandTable, kTextDisplayCommandTable, kWaitCommandTable,
    kLogCommandTable, kChoiceCommandTable, kQueryCommandTable, kImageCommandTable, kComposeCommandTable,
    kSpriteCommandTable, kButtonCommandTable, kDrawCommandTable, kArchiveCommandTable, kEffectCommandTable;
}  // namespace zumret

namespace {

using namespace zumret;

// ---------------------------------------------------------------------------
// Limits and switches

constexpr uint64_t kStatementLimit = 2000;
constexpr uint32_t kVirtualTimeLimit = 60000;   // ms
constexpr uint64_t kHostCallLimit = 400000;     // clock reads and polls without sleeping
constexpr uint32_t kIdleLimit = 5000;           // ms waited without a statement, once the input is all given
constexpr int kFrameLimit = 500;                // frames presented (each one is a whole redraw)
constexpr int kMaxStatements = 160;             // generated per script
constexpr size_t kMaxScriptBytes = 48 * 1024;   // generated per script, about

// Unconditional backward jumps (goto to an earlier label, jumpb, reset,
// definereset, for with step 0) make loops that never ask the host for
// anything. The executor's statement limit ends them, so they are on; turn
// this off to keep every jump going forward, e.g. for an engine built
// without that limit.
constexpr bool kBackwardJumps = true;

// ---------------------------------------------------------------------------
// The file-system guard. While g_guard is set, creating, writing, renaming
// and removing files is refused outside g_root, and no program is started.
// libFuzzer's own crash files are let through (it writes them while a run
// is in progress). Everything else passes to the kernel unchanged.

bool g_guard = false;
std::string g_root;  // the fuzz directory, absolute, without a trailing "/"
uint64_t g_refused = 0;

std::string Normalise(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view p = path.substr(i, j - i);
    if (p == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!p.empty() && p != ".") {
      parts.push_back(p);
    }
    i = j + 1;
  }
  std::string out;
  for (std::string_view p : parts) {
    out += '/';
    out += p;
  }
  return out.empty() ? "/" : out;
}

bool IsArtifactName(std::string_view path) {
  const size_t slash = path.rfind('/');
  const std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  for (const char* prefix : {"crash-", "leak-", "timeout-", "oom-", "slow-unit-", "minimized-from-"})
    if (base.rfind(prefix, 0) == 0) return true;
  return false;
}

bool Allowed(int dirfd, const char* path) {
  if (!g_guard || path == nullptr) return true;
  if (IsArtifactName(path)) return true;
  std::string full;
  if (path[0] == '/') {
    full = path;
  } else {
    char base[4096];
    if (dirfd == AT_FDCWD) {
      if (syscall(SYS_getcwd, base, sizeof base) < 0) return false;
    } else {
      char link[64];
      std::snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
      const ssize_t n = syscall(SYS_readlinkat, AT_FDCWD, link, base, sizeof base - 1);
      if (n <= 0) return false;
      base[n] = '\0';
    }
    full = std::string(base) + "/" + path;
  }
  const std::string norm = Normalise(full);
  if (norm == g_root || norm.rfind(g_root + "/", 0) == 0) return true;
  ++g_refused;
  return false;
}

bool Writes(int flags) { return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND)) != 0; }
bool Writes(const char* mode) { return mode && (std::strpbrk(mode, "wa+") != nullptr); }

int Refuse() {
  errno = EACCES;
  return -1;
}

}  // namespace

// The libc entry points the engine, libstdc++ and std::filesystem use for
// changing files, replaced in this program (the sanitizer runtime keeps its
// own fopen, which the replacement calls).
extern "C" {
FILE* __interceptor_fopen(const char* path, const char* mode);
FILE* __interceptor_fopen64(const char* path, const char* mode);

int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list ap;
    va_start(ap, flags);
    mode = va_arg(ap, mode_t);
    va_end(ap);
  }
  if (Writes(flags) && !Allowed(AT_FDCWD, path)) return Refuse();
  return static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}
int open64(const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list ap;
    va_start(ap, flags);
    mode = va_arg(ap, mode_t);
    va_end(ap);
  }
  if (Writes(flags) && !Allowed(AT_FDCWD, path)) return Refuse();
  return static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}
int openat(int dirfd, const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list ap;
    va_start(ap, flags);
    mode = va_arg(ap, mode_t);
    va_end(ap);
  }
  if (Writes(flags) && !Allowed(dirfd, path)) return Refuse();
  return static_cast<int>(syscall(SYS_openat, dirfd, path, flags, mode));
}
int openat64(int dirfd, const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list ap;
    va_start(ap, flags);
    mode = va_arg(ap, mode_t);
    va_end(ap);
  }
  if (Writes(flags) && !Allowed(dirfd, path)) return Refuse();
  return static_cast<int>(syscall(SYS_openat, dirfd, path, flags, mode));
}
int creat(const char* path, mode_t mode) { return open(path, O_CREAT | O_WRONLY | O_TRUNC, mode); }
int creat64(const char* path, mode_t mode) { return open(path, O_CREAT | O_WRONLY | O_TRUNC, mode); }
FILE* fopen(const char* path, const char* mode) {
  if (Writes(mode) && !Allowed(AT_FDCWD, path)) {
    errno = EACCES;
    return nullptr;
  }
  return __interceptor_fopen(path, mode);
}
FILE* fopen64(const char* path, const char* mode) {
  if (Writes(mode) && !Allowed(AT_FDCWD, path)) {
    errno = EACCES;
    return nullptr;
  }
  return __interceptor_fopen64(path, mode);
}
int unlink(const char* path) {
  if (!Allowed(AT_FDCWD, path)) return Refuse();
  return static_cast<int>(syscall(SYS_unlinkat, AT_FDCWD, path, 0));
}
int unlinkat(int dirfd, const char* path, int flags) {
  if (!Allowed(dirfd, path)) return Refuse();
  return static_cast<int>(syscall(SYS_unlinkat, dirfd, path, flags));
}
int rmdir(const char* path) {
  if (!Allowed(AT_FDCWD, path)) return Refuse();
  return static_cast<int>(syscall(SYS_unlinkat, AT_FDCWD, path, AT_REMOVEDIR));
}
int remove(const char* path) {
  if (!Allowed(AT_FDCWD, path)) return Refuse();
  if (syscall(SYS_unlinkat, AT_FDCWD, path, 0) == 0) return 0;
  if (errno != EISDIR) return -1;
  return static_cast<int>(syscall(SYS_unlinkat, AT_FDCWD, path, AT_REMOVEDIR));
}
int rename(const char* from, const char* to) {
  if (!Allowed(AT_FDCWD, from) || !Allowed(AT_FDCWD, to)) return Refuse();
  return static_cast<int>(syscall(SYS_renameat, AT_FDCWD, from, AT_FDCWD, to));
}
int renameat(int fromfd, const char* from, int tofd, const char* to) {
  if (!Allowed(fromfd, from) || !Allowed(tofd, to)) return Refuse();
  return static_cast<int>(syscall(SYS_renameat, fromfd, from, tofd, to));
}
int mkdir(const char* path, mode_t mode) {
  if (!Allowed(AT_FDCWD, path)) return Refuse();
  return static_cast<int>(syscall(SYS_mkdirat, AT_FDCWD, path, mode));
}
int mkdirat(int dirfd, const char* path, mode_t mode) {
  if (!Allowed(dirfd, path)) return Refuse();
  return static_cast<int>(syscall(SYS_mkdirat, dirfd, path, mode));
}
int truncate(const char* path, off_t length) {
  if (!Allowed(AT_FDCWD, path)) return Refuse();
  return static_cast<int>(syscall(SYS_truncate, path, length));
}
int posix_spawn(pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*, char* const[],
                char* const[]) {
  return EPERM;
}
int posix_spawnp(pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*, char* const[],
                 char* const[]) {
  return EPERM;
}
}  // extern "C"

namespace {

// ---------------------------------------------------------------------------
// The host: a virtual clock, input scheduled by the fuzz input, limits.

struct OutOfBudget {};

struct ScheduledEvent {
  uint32_t at;
  Message message;
  int heldKey = -1;  // >= 0: the key goes down (held) at `at`
  bool release = false;
};

class FuzzHost : public Host {
 public:
  uint32_t now = 0;
  uint64_t idleCalls = 0;  // clock reads and polls since the clock last moved
  const uint64_t* statements = nullptr;
  std::deque<ScheduledEvent> events;
  bool held[256] = {};
  int pointerX = 0, pointerY = 0;
  uint32_t answers = 0;  // bit i: message box i answers with its second button
  int frames = 0;

  void Reset() {
    now = 0;
    idleCalls = 0;
    statements = nullptr;
    events.clear();
    std::fill(std::begin(held), std::end(held), false);
    pointerX = pointerY = 0;
    answers = 0;
    boxes = 0;
    lastCount_ = 0;
    quietSince_ = 0;
    frames = 0;
  }

  bool Spent() const {
    return now >= kVirtualTimeLimit || (statements && *statements >= kStatementLimit) || idleCalls >= kHostCallLimit;
  }

  uint32_t NowMs() override {
    Idle();
    // A loop that reads the clock without ever sleeping still sees time go by.
    if (idleCalls % 64 == 0) Advance(1);
    return now;
  }
  DateTime LocalDateTime() override {
    DateTime d;
    d.year = 2000 + static_cast<int>(now / 86400000 % 100);
    d.hour = static_cast<int>(now / 3600000 % 24);
    d.minute = static_cast<int>(now / 60000 % 60);
    d.second = static_cast<int>(now / 1000 % 60);
    return d;
  }
  void SleepMs(uint32_t ms) override {
    Advance(ms);
    idleCalls = 0;
  }
  void PollEvents(MessageQueue& q) override {
    Idle();
    while (!events.empty() && static_cast<int32_t>(now - events.front().at) >= 0) {
      const ScheduledEvent ev = events.front();
      events.pop_front();
      if (ev.heldKey >= 0) held[ev.heldKey] = !ev.release;
      if (ev.message.id == kMsgMouseMove || ev.message.id == kMsgLButtonDown || ev.message.id == kMsgRButtonDown) {
        pointerX = LParamX(ev.message.lParam);
        pointerY = LParamY(ev.message.lParam);
      }
      if (ev.message.id) q.items.push_back(ev.message);
    }
  }
  void WaitEvents(MessageQueue& q, uint32_t maxMs) override {
    uint32_t step = maxMs ? maxMs : 1;
    if (!events.empty()) {
      const uint32_t due = events.front().at;
      const uint32_t until = static_cast<int32_t>(due - now) > 0 ? due - now : 0;
      step = std::min(step, std::max<uint32_t>(until, 1));
    }
    Advance(step);
    idleCalls = 0;
    PollEvents(q);
  }
  bool KeyHeld(int vk) override {
    Idle();
    return vk >= 0 && vk < 256 && held[vk];
  }
  bool HasFocus() override { return true; }
  void PointerPos(int* x, int* y) override {
    *x = pointerX;
    *y = pointerY;
  }
  void SetPointerPos(int x, int y) override {
    pointerX = x;
    pointerY = y;
  }
  void SetScreenSize(int, int) override {}
  void ShowWindow() override {}
  void SetCaption(const std::string&) override {}
  bool SetFullScreen(bool) override { return true; }
  void SetMenuBar(const MenuBar*) override {}
  void Present(const FrameBuffer& f, const Rect*) override {
    // A presented frame must be whole.
    if (f.width > 0 && f.pixels.size() < static_cast<size_t>(f.stride) * f.height) std::abort();
    if (++frames >= kFrameLimit) throw OutOfBudget{};
  }
  void SetDebugWindow(DebugWindowModel*) override {}
  int MessageBox(const std::string&, const std::string&, MbButtons b, MbIcon) override {
    const bool second = (answers >> (boxes++ % 32)) & 1;
    switch (b) {
      case MbButtons::Ok: return kIdOk;
      case MbButtons::OkCancel: return second ? kIdCancel : kIdOk;
      case MbButtons::YesNo: case MbButtons::YesNoCancel: return second ? kIdNo : kIdYes;
    }
    return kIdOk;
  }
  void ReportFatal(const std::string&, const std::string&) override {}
  void WriteDiagnostic(const std::string&) override {}
  bool CloseRequested() override { return Spent(); }
  void SetActivityCounter(const uint64_t* counter) override { statements = counter; }
  void Shutdown() override {}

 private:
  uint32_t boxes = 0;
  uint64_t lastCount_ = 0;
  uint32_t quietSince_ = 0;
  void Advance(uint32_t ms) {
    now = ms > kVirtualTimeLimit ? kVirtualTimeLimit : now + ms;
    if (now >= kVirtualTimeLimit) throw OutOfBudget{};
    // A wait that nothing will end any more (every scheduled event is given).
    if (statements && *statements != lastCount_) {
      lastCount_ = *statements;
      quietSince_ = now;
    }
    if (events.empty() && now - quietSince_ > kIdleLimit) throw OutOfBudget{};
  }
  void Idle() {
    if (++idleCalls >= kHostCallLimit) throw OutOfBudget{};
  }
};

// Every character is a box, so runs do not depend on installed fonts.
class BoxFont : public FontRasterizer {
 public:
  bool DrawCell(const FontSpec& f, uint8_t c1, uint8_t c2, const CoverageTarget& out, int32_t x, int32_t y) override {
    if (!out.pixels || (!c1 && !c2)) return true;
    const int64_t w = f.vertical ? f.height : 2 * int64_t(f.width), h = f.vertical ? 2 * int64_t(f.width) : f.height;
    const int64_t left = f.vertical ? x - w : x;
    for (int64_t r = std::max<int64_t>(y + h / 4, 0); r < std::min<int64_t>(y + h - h / 4, out.height); ++r)
      for (int64_t c = std::max<int64_t>(left + w / 4, 0); c < std::min<int64_t>(left + w - w / 4, out.width); ++c)
        out.pixels[r * out.stride + c] = 255;
    return true;
  }
};

FuzzHost g_host;
BoxFont g_font;

// ---------------------------------------------------------------------------
// The game directory

std::map<std::string, std::string> g_assets;  // relative path -> bytes

std::string Bmp24(int w, int h, uint32_t seed) {
  auto put = [](std::string& s, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>(v >> (8 * i) & 0xFF));
  };
  const int rowBytes = (w * 3 + 3) & ~3;
  std::string s = "BM";
  put(s, 54 + rowBytes * h, 4);
  put(s, 0, 4);
  put(s, 54, 4);
  put(s, 40, 4);
  put(s, w, 4);
  put(s, h, 4);
  put(s, 1, 2);
  put(s, 24, 2);
  put(s, 0, 4);
  put(s, rowBytes * h, 4);
  for (int i = 0; i < 4; ++i) put(s, 0, 4);
  for (int y = 0; y < h; ++y) {
    std::string row;
    for (int x = 0; x < w; ++x) {
      // Left and top edges white (a transparency key for :l), the rest a pattern.
      const bool edge = x == 0 || y == h - 1;
      const uint32_t c = edge ? 0xFFFFFF : (seed * 2654435761u) ^ (x * 0x10204u) ^ (y * 0x30001u);
      row.push_back(static_cast<char>(c & 0xFF));
      row.push_back(static_cast<char>(c >> 8 & 0xFF));
      row.push_back(static_cast<char>(c >> 16 & 0xFF));
    }
    row.resize(static_cast<size_t>(rowBytes), '\0');
    s += row;
  }
  return s;
}

codec::Picture Pattern(int w, int h) {
  codec::Picture p;
  p.width = w;
  p.height = h;
  p.pixels.assign(p.RowBytes() * static_cast<size_t>(h), 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* px = &p.pixels[static_cast<size_t>(y) * p.RowBytes() + static_cast<size_t>(x) * 3];
      px[0] = static_cast<uint8_t>(x * 40);
      px[1] = static_cast<uint8_t>(y * 40);
      px[2] = static_cast<uint8_t>(255 - x * 20);
    }
  return p;
}

void MakeAssets() {
  g_assets["a.bmp"] = Bmp24(6, 4, 1);
  g_assets["wide.bmp"] = Bmp24(24, 6, 2);  // 3 cells of 8 × 6, for cell tags and buttons
  g_assets["cursor0.bmp"] = Bmp24(9, 3, 3);
  g_assets["cursor1.bmp"] = Bmp24(9, 3, 4);
  g_assets["mask.bmp"] = Bmp24(6, 4, 5);
  std::string jpeg, png;
  codec::EncodeJpeg(Pattern(5, 7), 80, jpeg);
  codec::EncodePng(Pattern(4, 3), png);
  g_assets["b.jpg"] = jpeg;
  g_assets["c.png"] = png;
  g_assets["data.csv"] = "1,-2,abc\r\n" + Utf8ToSjis("名前,12,ｶﾅ") + "\r\n2147483647,,x\n";
  g_assets["conf.ini"] = "[main]\nname=" + Utf8ToSjis("ゲーム") + "\nnum = 42\n; comment\n[other]\nkey=\"quoted\"\n";
  g_assets["note.txt"] = "hello" + Utf8ToSjis("　世界") + "\n";
  g_assets["1.txt"] = "";  // keeps the file numbering going past 0
  g_assets[".config/zumret/registry.ini"] = "[Software\\Maker\\Game]\nInstallDir=C:\\Games\nPlayer = \"名前\"\n";
}

void RestoreGameDir() {
  // Everything a script made goes; the assets come back as they were.
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(g_root, ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name == ".config" || name == "tmp") continue;
    if (g_assets.count(name) && it->is_regular_file()) continue;
    std::filesystem::remove_all(it->path(), ec);
  }
  std::filesystem::remove_all(g_root + "/tmp", ec);
  std::filesystem::create_directories(g_root + "/tmp", ec);
  for (const auto& [name, bytes] : g_assets) {
    const std::string path = g_root + "/" + name;
    std::string current;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
      char buf[4096];
      size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && current.size() <= bytes.size()) current.append(buf, n);
      std::fclose(f);
    }
    if (current == bytes) continue;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  fs::InvalidateCache();
}

void WriteScript(const std::string& text) {
  const std::string path = g_root + "/0.txt";
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(text.data(), static_cast<std::streamsize>(text.size()));
  fs::InvalidateCache();
}

// ---------------------------------------------------------------------------
// The input bytes, read front to back as choices; 0 once they run out.

class InputBytes {
 public:
  InputBytes(const uint8_t* data, size_t size) : p_(data), n_(size) {}
  bool Empty() const { return i_ >= n_; }
  uint32_t Byte() { return i_ < n_ ? p_[i_++] : 0; }
  // A value below n (n <= 65536).
  uint32_t Below(uint32_t n) {
    if (n <= 1) return 0;
    if (n <= 256) return Byte() % n;
    return (Byte() << 8 | Byte()) % n;
  }
  // True with probability k/16; false once the bytes run out, so that every
  // "more of it?" loop ends.
  bool Chance(uint32_t k) { return !Empty() && (Byte() & 15) < k; }
  // True once in 64 or so: for the deliberate mistakes.
  bool Rare() { return !Empty() && Byte() < 4; }
  template <typename T, size_t N>
  const T& Pick(const T (&items)[N]) { return items[Below(N)]; }

 private:
  const uint8_t* p_;
  size_t n_;
  size_t i_ = 0;
};

// ---------------------------------------------------------------------------
// Command words and the kinds of their arguments.
//
//   i integer expression    n %n target         S $n target
//   T any target (%n $n ?n[i]); a following v takes the same kind
//   v integer or string     s string            f file name or image specification
//   l label                 c colour #rrggbb    t bare word (on, off, to, …)
//   a array declaration     p position letter   E effect arguments (n[,ms[,mask]])
//   k characters (kinsoku)  u user-command name N numeric alias name
//   A string alias name     C condition         F for-loop head
//   Q choices ("text", *label …)                G tablegoto arguments
//   W window background (colour, 4 corners | image, x, y)
//   B colour or image       m CSV mode ("r", "wc", …)    e effect number 2-255
//   D effect definition (type[,ms[,mask]])             V variable number (a literal)
//   Y the message window of setwindow (geometry, then W)  I image specification
//   | the rest may be left out                           + the kind before repeats

struct Signature {
  const char* word;
  const char* kinds;
};

// Drawn from the handlers; a word the engine lacks is left out at start.
const Signature kSignatures[] = {
    {"abssetcursor", "iIii"}, {"add", "Tv"}, {"addkinsoku", "kk"}, {"addzradir", "s"}, {"allsp2hide", ""},
    {"allsp2resume", ""}, {"allsphide", ""}, {"allspresume", ""}, {"amsp", "iiii"}, {"amsp2", "iii"}, {"atoi", "ns"},
    {"autoclick", "i"}, {"automode", ""}, {"automode_time", "i"}, {"automode_time2", "iii"}, {"bar", "iiiiiiic"},
    {"barclear", ""}, {"bg", "IE"}, {"bgalia", "iiii"}, {"bgcopy", ""}, {"bgcpy", ""}, {"blt", "iiiiiiii"},
    {"bmpcut", "fii"}, {"br", ""}, {"break", "|l"}, {"btn", "iiiiiii"}, {"btn0down", ""}, {"btnarea", "i"},
    {"btncancel", "i"}, {"btndef", "I"}, {"btndown", "i"}, {"btnnowindowerase", ""}, {"btntime", "i"},
    {"btntime2", "i"}, {"btntimer", "i"}, {"btnwait", "n"}, {"btnwait2", "n"}, {"bw2a", "f"}, {"bw2a2", "f"},
    {"bw2a3", "f"}, {"caption", "s"}, {"cell", "ii"}, {"cellcheckexbtn", "iis"}, {"cellcheckspbtn", "ii"},
    {"chainbmp", "f"}, {"checkpage", "ni"}, {"chkdbg", "i"}, {"cl", "pE"}, {"click", ""}, {"clickclear", ""},
    {"clickpos", "nn"}, {"clickskippage", ""}, {"clickstr", "si"}, {"clickvoice", "ss"}, {"cmp", "nss"},
    {"convgif", "f"}, {"cos", "ni"}, {"createdebugwindow", ""}, {"createdummy", "f"}, {"csel", "Q"},
    {"cselbtn", "iiii"}, {"cselgoto", "i"}, {"csp", "i"}, {"csp2", "i"}, {"csvclose", ""}, {"csveof", "n"},
    {"csvopen", "fm"}, {"csvread", "T+"}, {"csvwrite", "v+"}, {"ctrlalt", ""}, {"date", "nnn"}, {"debuglog", "i"},
    {"dec", "n"}, {"defaultfont", "s"}, {"defaultspeed", "iii"}, {"definereset", ""}, {"defsub", "u"},
    {"delay", "i"}, {"delbtn", "i"}, {"deletescreenshot", ""}, {"dim", "a"}, {"div", "ni"}, {"draw", ""},
    {"drawbg", ""}, {"drawbg2", "iiiii"}, {"drawclear", ""}, {"drawfill", "iii"}, {"drawsp", "iiiii"},
    {"drawsp2", "iiiiiiii"}, {"drawsp3", "iiiiiiiii"}, {"drawtext", ""}, {"effect", "eD"}, {"effectblank", "i"},
    {"effectcut", ""}, {"end", ""}, {"english", ""}, {"englishdialog", ""}, {"erasetextbtn", ""},
    {"erasetextwindow", "i"}, {"errorsave", ""}, {"escoutcursor", "ii"}, {"exbtn", "iis"}, {"exbtn_d", "s"},
    {"existspbtn", "ii"}, {"filecreate", "f"}, {"fileexist", "nf"}, {"fileremove", "f"}, {"flushout", "i"},
    {"font", "s"}, {"font2bmp", "sii"}, {"for", "F"}, {"game", ""}, {"getbtntimer", "n"}, {"getcselnum", "n"},
    {"getcselstr", "Si"}, {"getcursor", ""}, {"getcursorpos", "nn"}, {"getcursorpos2", "nn"}, {"geteffectspeed", "n"},
    {"getenter", ""}, {"getfunction", ""}, {"getini", "Ssss"}, {"getinsert", ""}, {"getjoypad", "n"},
    {"getlog", "Si"}, {"getlogtext", "Si"}, {"getmouseover", "ii"}, {"getmousepos", "nn"}, {"getnextline", "nn"},
    {"getpage", ""}, {"getpageup", ""}, {"getparam", "T+"}, {"getreg", "Sss"}, {"getret", "T"},
    {"getscreenshot", "ii"}, {"getskipoff", ""}, {"getspmode", "ni"}, {"getspsize", "inn|n"}, {"gettab", ""},
    {"gettag", "T+"}, {"gettaglog", "Si"}, {"gettext", "S"}, {"gettextbtnstr", "Si"}, {"gettimer", "n"},
    {"getversion", "n"}, {"getwindowsize", "nn"}, {"getzxc", ""}, {"gosub", "l"}, {"goto", "l"}, {"grptest", "s"},
    {"humanorder", "sE"}, {"humanpos", "iii"}, {"humanz", "i"}, {"if", "C"}, {"inc", "n"}, {"indent", "i"},
    {"intlimit", "Vii"}, {"isdown", "n"}, {"isfull", "n"}, {"ispage", "n"}, {"isskip", "n"}, {"itoa", "Si"},
    {"itoa2", "Si"}, {"jpegmode", ""}, {"jumpb", ""}, {"jumpf", ""}, {"kinsoku", "t"}, {"labelexist", "nl"},
    {"ld", "pIE"}, {"len", "ns"}, {"linepage", ""}, {"linepage2", "i"}, {"linkcolor", "cc"}, {"loadgosub", "l"},
    {"locate", "ii"}, {"logsp", "isii|c+"}, {"logsp2", "isiiiiii|c+"}, {"logsph", "isii|c+"}, {"logsph2", "isiiiiii|c+"},
    {"lookbackbutton", "IIII"}, {"lookbackcolor", "c"}, {"lookbackflush", ""}, {"lookbackoff", ""},
    {"lookbackon", ""}, {"lookbacksp", "ii"}, {"lookbackvoice", "s"}, {"lr_trap", "l"}, {"lr_trap2", "l"},
    {"lr_trap_value", "n"}, {"lrclick", ""}, {"lsp", "iI|iii"}, {"lsp2", "iIiiiii|i"}, {"lsp2add", "iIiiiii|i"},
    {"lsph", "iI|iii"}, {"lsph2", "iIiiiii|i"}, {"lsph2add", "iIiiiii|i"}, {"maskbtn", "i"},
    {"maxkaisoupage", "i"}, {"mid", "Ssii"}, {"minimizewindow", ""}, {"mod", "ni"}, {"mode_ext", ""},
    {"mode_torin", ""}, {"mode_vell", ""}, {"mojitype", "i"}, {"monocro", "c"}, {"mousecursor", "I"},
    {"mov", "Tv"}, {"mov10", "ni+"}, {"mov3", "niii"}, {"mov4", "niiii"}, {"mov5", "niiiii"}, {"mov6", "niiiiii"},
    {"mov7", "niiiiiii"}, {"mov8", "niiiiiiii"}, {"mov9", "niiiiiiiii"}, {"movemousecursor", "ii"}, {"movl", "ai+"},
    {"msp", "iiii"}, {"msp2", "iii"}, {"mul", "ni"}, {"nega", "i"}, {"next", ""}, {"nextcsel", "n"}, {"nodv", ""},
    {"noloaderror", ""}, {"noreturn", ""}, {"noteraseman", ""}, {"notif", "C"}, {"numalias", "Ni"},
    {"ofscopy", ""}, {"ofscpy", ""}, {"pagetag", ""}, {"panoramatest", ""}, {"pretextgosub", "l"}, {"print", "E"},
    {"prnum", "iiiiiic"}, {"prnumclear", ""}, {"puttext", "s"}, {"quake", "ii"}, {"quakex", "ii"},
    {"quakey", "ii"}, {"r_trap", "l"}, {"readfile", "Sf"}, {"repaint", ""}, {"resettimer", ""}, {"return", "|l"},
    {"rgosub", "l"}, {"rnd", "ni"}, {"rnd2", "nii"}, {"rubyoff", ""}, {"rubyon", "|iis"}, {"rubyon2", "|iis"},
    {"savescreenshot", "f"}, {"savescreenshot2", "f"}, {"select", "Q"}, {"selectbtnwait", "n"},
    {"selectcolor", "cc"}, {"selectvoice", "sss"}, {"selgosub", "Q"}, {"selnum", "nQ"}, {"setcolor", "ic"},
    {"setcursor", "iIii"}, {"seteffectspeed", "i"}, {"setfont", "s"}, {"setkinsoku", "kk"}, {"settextspeed", "ii"},
    {"setwindow", "Y"}, {"setwindow2", "B"}, {"setwindow3", "Y"}, {"shadedistance", "ii"},
    {"sin", "ni"}, {"skip", "i"}, {"skipoff", ""}, {"sp_rgb_gradation", "iiiiiiiiiii"}, {"spbtn", "ii"},
    {"spbtn2", "ii"}, {"spclclk", ""}, {"spfont", "s|iiiiii"}, {"sphide", "ii"}, {"split", "ssT+"},
    {"splitnum", "ssn+"}, {"spreload", "i"}, {"spresume", ""}, {"spstr", "s"}, {"spwait", "i"}, {"stralias", "As"},
    {"strsp", "isiiiiiiiiii|c+"}, {"strsph", "isiiiiiiiiii|c+"}, {"sub", "ni"}, {"tablegoto", "G"}, {"tal", "piE"},
    {"tan", "ni"}, {"tateyoko", "i"}, {"tbtnwait", "n"}, {"testfunc", ""}, {"texec", ""}, {"texec2", ""},
    {"textbtnoff", ""}, {"textbtnstart", "i"}, {"textbtnwait", "n"}, {"textclear", ""}, {"textcolor", "c"},
    {"textcommit", ""}, {"textexbtn", "is"}, {"textgosub", "l"}, {"texthide", ""}, {"textmode", "i"},
    {"textoff", ""}, {"texton", ""}, {"textshow", ""}, {"textspeed", "i"}, {"textspeeddefault", ""},
    {"time", "nnn"}, {"timertrap", "li"}, {"transbtn", ""}, {"transmode", "t"}, {"trap", "l"}, {"trap2", "l"},
    {"underline", "i"}, {"useescspc", ""}, {"usewheel", ""}, {"versionstr", "ss"}, {"vsp", "ii"}, {"vsp2", "ii"},
    {"wait", "i"}, {"waittimer", "i"}, {"windowback", ""}, {"windowchip", "i"}, {"windoweffect", "D"},
    {"yugami", "i"}, {"zenkakko", ""}, {"zr2", ""}, {"zr3", ""}, {"zra", ""}, {"zradir", "s"},
};

// Never generated: they start programs, load libraries or hand names to the
// desktop.
const char* const kUnsafeWords[] = {"winexec", "shell", "exec_dll", "dllfont", "setlayer", "layermessage",
                                    "spi", "soundpressplgin", "arc"};

// The words of the definition block, picked there most of the time.
const char* const kDefineWords[] = {
    "numalias", "stralias", "dim", "intlimit", "defsub", "caption", "versionstr", "english", "zenkakko",
    "clickstr", "setwindow", "font", "defaultspeed", "effect", "windoweffect", "transmode", "textgosub",
    "pretextgosub", "selectcolor", "linepage", "pagetag", "rubyon", "kinsoku", "setkinsoku", "defaultfont",
    "lookbackcolor", "usewheel", "useescspc", "noloaderror", "mode_ext", "zra", "textspeeddefault", "clickvoice",
    "lookbackbutton", "mousecursor", "globalon", "savename", "rmenu", "automode", "maxkaisoupage", "labellog",
    "filelog", "humanz", "spfont", "btntime"};

struct Word {
  std::string word;
  std::string kinds;
  bool known;  // the kinds come from the table
};

std::vector<Word> g_words;
std::map<std::string, size_t> g_wordIndex;
std::vector<std::string> g_sjisChars;  // full-width characters for text

bool Unsafe(std::string_view w) {
  for (const char* u : kUnsafeWords)
    if (w == u) return true;
  return false;
}

bool BackwardOnly(std::string_view w) { return w == "jumpb" || w == "reset" || w == "definereset"; }

void BuildWords() {
  std::set<std::string> seen;
  for (const Signature& s : kSignatures) {
    if (Unsafe(s.word) || !FindCommand(s.word) || !seen.insert(s.word).second) continue;
    if (!kBackwardJumps && BackwardOnly(s.word)) continue;
    g_words.push_back({s.word, s.kinds, true});
  }
  const CommandTable* tables[] = {&kDiagCommandTable, &kVarCommandTable, &kControlCommandTable, &kDataCommandTable,
                                  &kFileCommandTable, &kSettingsCommandTable, &kWindowCommandTable,
                                  &kTextDisplayCommandTable, &kWaitCommandTable, &kLogCommandTable,
                                  &kChoiceCommandTable, &kQueryCommandTable, &kImageCommandTable,
                                  &kComposeCommandTable, &kSpriteCommandTable, &kButtonCommandTable,
                                  &kDrawCommandTable, &kArchiveCommandTable, &kEffectCommandTable};
  for (const CommandTable* t : tables)
    for (size_t i = 0; i < t->count; ++i) {
      const std::string w = t->rows[i].word;
      if (Unsafe(w) || !seen.insert(w).second) continue;
      if (!kBackwardJumps && BackwardOnly(w)) continue;
      g_words.push_back({w, "", false});
    }
  std::sort(g_words.begin(), g_words.end(), [](const Word& a, const Word& b) { return a.word < b.word; });
  for (size_t i = 0; i < g_words.size(); ++i) g_wordIndex[g_words[i].word] = i;

  // A CP932 trail byte 0x5C is a backslash to a byte-wise reader; text made
  // here keeps clear of them so that no string can turn into a path.
  for (const char* c : {"あ", "い", "う", "ん", "ア", "ッ", "ー", "漢", "字", "「", "」", "『", "』", "。",
                        "、", "…", "　", "！", "？", "（", "）", "【", "】", "ｱ", "ｶ", "名", "前", "一", "〜"}) {
    const std::string s = Utf8ToSjis(c);
    if (!s.empty() && s.find('\\') == std::string::npos) g_sjisChars.push_back(s);
  }
}

// ---------------------------------------------------------------------------
// The generator

class Generator {
 public:
  explicit Generator(InputBytes& in) : in_(in) {}

  std::string Script() {
    Header();
    const int subs = static_cast<int>(in_.Below(5)) + 1;
    const int users = static_cast<int>(in_.Below(3));
    sections_ = {"define", "start"};
    for (int i = 0; i < subs; ++i) sections_.push_back("l" + std::to_string(i));
    for (int i = 0; i < users; ++i) {
      users_.push_back("u" + std::to_string(i));
      sections_.push_back(users_.back());
    }

    section_ = 0;
    out_ += "*define\n";
    for (const std::string& u : users_) out_ += "defsub " + u + "\n";
    const int defines = static_cast<int>(in_.Below(12));
    for (int i = 0; i < defines && Budget(); ++i) Line(true);
    out_ += "game\n";

    section_ = 1;
    out_ += "*start\n";
    const int body = static_cast<int>(in_.Below(40)) + 1;
    for (int i = 0; i < body && Budget(); ++i) Line(false);
    out_ += in_.Chance(12) ? "end\n" : "";

    for (size_t s = 2; s < sections_.size(); ++s) {
      section_ = static_cast<int>(s);
      out_ += "*" + sections_[s] + "\n";
      const bool user = s >= sections_.size() - users_.size();
      if (user && in_.Chance(12)) {
        out_ += "getparam ";
        const int n = static_cast<int>(in_.Below(3)) + 1;
        for (int k = 0; k < n; ++k) {
          if (k) out_ += ",";
          Target('T');
        }
        out_ += "\n";
      }
      const int lines = static_cast<int>(in_.Below(10));
      for (int i = 0; i < lines && Budget(); ++i) Line(false);
      out_ += in_.Chance(13) ? "return\n" : "end\n";
    }
    return out_;
  }

 private:
  InputBytes& in_;
  std::string out_;
  std::vector<std::string> sections_;
  std::vector<std::string> users_;
  int section_ = 0;
  int statements_ = 0;
  int depth_ = 0;  // nesting of expressions and strings
  std::vector<std::string> numAliases_, strAliases_;
  std::vector<std::pair<int, std::vector<int32_t>>> arrays_;  // declared: number, maxima
  bool defining_ = false;

  bool Budget() { return !in_.Empty() && statements_ < kMaxStatements && !Full(); }
  // The script stays small whatever the input asks for.
  bool Full() const { return out_.size() > kMaxScriptBytes; }

  void Header() {
    switch (in_.Below(16)) {
      case 0: out_ += ";mode320,value50\n"; break;
      case 1: out_ += ";value" + std::to_string(static_cast<int>(in_.Below(5000)) - 100) + "\n"; break;
      case 2: out_ += ";mode400\n"; break;
      case 3: out_ += ";mode800\n"; break;
      case 4: out_ += "; no mode\n"; break;
      default: out_ += ";mode320\n"; break;
    }
  }

  void Line(bool defining) {
    defining_ = defining;
    Statement();
    while (in_.Chance(2) && Budget()) {
      out_ += in_.Chance(8) ? " : " : ":";
      Statement();
    }
    out_ += "\n";
  }

  void Statement() {
    ++statements_;
    const uint32_t k = in_.Below(32);
    if (defining_) {
      if (k < 28) {
        const char* w = kDefineWords[in_.Below(std::size(kDefineWords))];
        auto it = g_wordIndex.find(w);
        if (it != g_wordIndex.end()) return Command(g_words[it->second]);
      }
      if (k < 30) return Command(g_words[in_.Below(static_cast<uint32_t>(g_words.size()))]);
      if (k == 30) return Comment();
      return in_.Chance(2) ? Text() : Comment();  // text is an error in the definition block
    }
    if (k < 18) return Command(g_words[in_.Below(static_cast<uint32_t>(g_words.size()))]);
    if (k < 23) return Text();
    if (k == 23) return Comment();
    if (k == 24 && !users_.empty()) return UserCall();
    if (k == 25) return OddWord();
    if (k == 26) return Tagged();
    if (k == 27) return English();
    if (k == 28) return Jump();
    Command(g_words[in_.Below(static_cast<uint32_t>(g_words.size()))]);
  }

  void Comment() { out_ += ";" + PlainText(8); }

  // A word the dispatcher must refuse or treat as a voice.
  void OddWord() {
    static const char* const kWords[] = {"vsample", "dvsample", "mvsample", "xsample", "_mov %0,1", "_goto *start",
                                         "MOV %1,2", "Goto *L0", "v", "dv", "notacommand"};
    out_ += in_.Pick(kWords);
  }

  void UserCall() {
    out_ += users_[in_.Below(static_cast<uint32_t>(users_.size()))];
    const int n = static_cast<int>(in_.Below(4));
    for (int k = 0; k < n; ++k) {
      out_ += k ? "," : " ";
      Value();
    }
  }

  void Jump() {
    static const char* const kJumps[] = {"goto", "gosub", "skip", "jumpf", "return", "tablegoto"};
    const std::string w = in_.Pick(kJumps);
    auto it = g_wordIndex.find(w);
    if (it != g_wordIndex.end()) Command(g_words[it->second]);
  }

  void Command(const Word& w) {
    out_ += w.word;
    if (w.known) {
      Arguments(w.word, w.kinds);
      return;
    }
    // Kinds unknown: up to four arguments of any kind.
    static const char kAny[] = "iisSnlcf";
    const int n = static_cast<int>(in_.Below(5));
    for (int k = 0; k < n; ++k) {
      out_ += k ? "," : " ";
      Arg(kAny[in_.Below(sizeof kAny - 1)], w.word);
    }
  }

  void Arguments(const std::string& word, const std::string& kinds) {
    bool first = true;
    char last = 0;
    char targetKind = 0;
    for (size_t i = 0; i < kinds.size(); ++i) {
      char kind = kinds[i];
      if (kind == '|') {
        if (in_.Chance(6)) return;  // the optional rest left out
        continue;
      }
      if (kind == '+') {
        const int more = static_cast<int>(in_.Below(4));
        for (int m = 0; m < more; ++m) {
          out_ += ",";
          Arg(last, word, &targetKind);
        }
        continue;
      }
      if (in_.Rare()) {
        // Now and then: a missing argument, or one of the wrong kind.
        if (in_.Chance(4)) return;
        static const char kWrong[] = "islcTfE";
        kind = kWrong[in_.Below(sizeof kWrong - 1)];
      }
      out_ += first ? " " : ",";
      Arg(kind, word, &targetKind);
      first = false;
      last = kind;
    }
  }

  void Arg(char kind, const std::string& word, char* targetKind = nullptr) {
    switch (kind) {
      case 'i': return Int();
      case 'n': return NumTarget();
      case 'S': return StrTarget();
      case 'T': {
        const char k = Target('T');
        if (targetKind) *targetKind = k;
        return;
      }
      case 'v':
        if (targetKind && *targetKind == '$') return Str();
        if (targetKind && *targetKind == '%') return Int();
        return Value();
      case 's': return Str();
      case 'f': return File();
      case 'I': return Image();
      case 'l': return LabelRef(word);
      case 'c': return Colour();
      case 't': return Bare(word);
      case 'm': {
        static const char* const kModes[] = {"\"r\"", "\"rc\"", "\"w\"", "\"wc\"", "\"r\"", "\"x\""};
        out_ += in_.Pick(kModes);
        return;
      }
      case 'e':
        if (in_.Rare()) return Int();
        out_ += std::to_string(2 + in_.Below(254));
        return;
      case 'a': return ArrayDecl();
      case 'p': return Position();
      case 'E': return Effect();
      case 'k': return Kinsoku();
      case 'u': out_ += "u" + std::to_string(in_.Below(4)); return;
      case 'N': return AliasName(numAliases_, "n");
      case 'A': return AliasName(strAliases_, "s");
      case 'C': return Condition();
      case 'F': return ForHead();
      case 'Q': return ChoiceList();
      case 'G': return TableGoto();
      case 'W': return WindowBack();
      case 'B':
        if (in_.Chance(8)) return Colour();
        return File();
      case 'D': return EffectDefinition();
      case 'V': out_ += in_.Rare() ? std::string(in_.Pick(kExtremes)) : std::to_string(in_.Below(12)); return;
      case 'Y': return WindowGeometry();
      default: return Int();
    }
  }

  // ---- numbers ----

  static constexpr const char* kExtremes[] = {
      "0", "1", "-1", "2", "3", "7", "10", "100", "255", "256", "640", "480", "1000", "4095", "4096", "65535",
      "65536", "2147483647", "-2147483647", "-2147483648", "999999999999999999", "16777215", "-65536", "0x10"};

  void Int() {
    if (++depth_ > 6 || Full()) {
      out_ += std::to_string(in_.Below(10));
      --depth_;
      return;
    }
    Operand();
    while (in_.Chance(3)) {
      static const char* const kOps[] = {"+", "-", "*", "/", " mod ", "+", "*"};
      out_ += in_.Pick(kOps);
      Operand();
    }
    --depth_;
  }

  void Operand() {
    switch (in_.Below(16)) {
      case 0: case 1: case 2: case 3:
        out_ += std::to_string(in_.Below(20));
        return;
      case 4: case 5: case 6:
        out_ += in_.Pick(kExtremes);
        return;
      case 7: case 8:
        out_ += "%" + VarNumber();
        return;
      case 9:
        out_ += ArrayRef();
        return;
      case 10:
        if (!numAliases_.empty()) {
          out_ += numAliases_[in_.Below(static_cast<uint32_t>(numAliases_.size()))];
          return;
        }
        out_ += in_.Rare() ? "noalias" : "5";
        return;
      case 11:
        out_ += "(";
        Int();
        out_ += ")";
        return;
      case 12:
        out_ += "[";
        Int();
        out_ += "]";
        return;
      case 13:
        out_ += "-" + std::to_string(in_.Below(300));
        return;
      case 14:
        out_ += std::to_string(in_.Byte() << 8 | in_.Byte());
        return;
      default:
        out_ += "%%" + std::to_string(in_.Below(8));
        return;
    }
  }

  std::string VarNumber() {
    static const char* const kNumbers[] = {"0", "1", "2", "3", "4", "5", "6", "7", "199", "200", "4095"};
    static const char* const kOutside[] = {"4096", "-1", "100000", "2147483647"};
    if (in_.Rare()) return in_.Pick(kOutside);
    if (in_.Chance(12)) return std::to_string(in_.Below(10));
    return in_.Pick(kNumbers);
  }

  // An element of a declared array (most of the time), with indexes near
  // its bounds.
  std::string ArrayRef() {
    if (arrays_.empty() || in_.Rare()) {
      if (arrays_.empty() && !in_.Rare()) return "%" + VarNumber();
      return "?" + std::to_string(in_.Below(4)) + "[" + std::to_string(in_.Below(4)) + "]";
    }
    const auto& [number, dims] = arrays_[in_.Below(static_cast<uint32_t>(arrays_.size()))];
    std::string s = "?" + std::to_string(number);
    for (int32_t max : dims) {
      const int32_t i = in_.Chance(14) ? static_cast<int32_t>(in_.Below(static_cast<uint32_t>(max) + 1))
                                       : max + static_cast<int32_t>(in_.Below(3)) - 1;
      s += "[" + std::to_string(i) + "]";
    }
    return s;
  }

  void NumTarget() {
    if (in_.Chance(2)) {
      out_ += ArrayRef();
      return;
    }
    out_ += "%" + VarNumber();
  }
  void StrTarget() { out_ += "$" + VarNumber(); }
  char Target(char) {
    const uint32_t k = in_.Below(8);
    if (k < 4) {
      NumTarget();
      return '%';
    }
    StrTarget();
    return '$';
  }

  void Value() {
    if (in_.Chance(8)) return Int();
    Str();
  }

  // ---- strings ----

  void Str() {
    if (++depth_ > 6 || Full()) {
      out_ += "\"x\"";
      --depth_;
      return;
    }
    Term();
    while (in_.Chance(2)) {
      out_ += in_.Chance(8) ? " + " : "+";
      Term();
    }
    --depth_;
  }

  void Term() {
    if (depth_ > 6 || Full()) {
      out_ += "\"t\"";
      return;
    }
    ++depth_;
    TermBody();
    --depth_;
  }

  void TermBody() {
    switch (in_.Below(16)) {
      case 0: case 1: case 2: case 3: case 4:
        out_ += "\"" + PlainText(12) + "\"";
        return;
      case 5: case 6:
        out_ += "$" + VarNumber();
        return;
      case 7:
        if (!strAliases_.empty()) {
          out_ += strAliases_[in_.Below(static_cast<uint32_t>(strAliases_.size()))];
          return;
        }
        out_ += in_.Rare() ? "nostralias" : "\"s\"";
        return;
      case 8:
        out_ += "(";
        Term();
        out_ += ")";
        Term();
        Term();
        return;
      case 9:
        out_ += "[";
        LabelRef("");
        out_ += "]";
        Term();
        Term();
        return;
      case 10:
        if (in_.Chance(4)) {
          out_ += "\"" + std::string(in_.Chance(8) ? 2046 : 2047, 'a') + "\"";
          return;
        }
        out_ += "\"" + PlainText(4) + "\"";
        return;
      case 11:
        out_ += "\"\"";
        return;
      default:
        out_ += "\"" + FileName() + "\"";
        return;
    }
  }

  // Text for strings and display lines: no quote, no line feed, no path
  // separator and no dot.
  std::string PlainText(int maxPieces) {
    std::string s;
    const int n = static_cast<int>(in_.Below(static_cast<uint32_t>(maxPieces)));
    for (int i = 0; i < n; ++i) {
      const uint32_t k = in_.Below(8);
      if (k < 4) {
        s += g_sjisChars[in_.Below(static_cast<uint32_t>(g_sjisChars.size()))];
      } else if (k < 6) {
        static const char* const kAscii[] = {"a", "Z", "hello", "42", " ", "_", "-", ",", "#ff0000", "*l0", "%0",
                                             "$1", "@", "!", "&", "x y"};
        s += in_.Pick(kAscii);
      } else if (k == 6) {
        s += std::string(in_.Rare() ? 300 : in_.Below(12), "abcXYZ12 "[in_.Below(9)]);
      } else {
        s += static_cast<char>(0x81 + in_.Below(0x1F));  // a lead byte, maybe without its trail
      }
    }
    return s;
  }

  std::string FileName() {
    static const char* const kFiles[] = {
        "a.bmp",     "b.jpg",      "c.png",     "wide.bmp",  "cursor0.bmp", "missing.bmp", "data.csv",
        "conf.ini",  "note.txt",   "A.BMP",     "out.csv",   "new.txt",     "mask.bmp",    "x.spb",
        "none.jpg",  "shot.bmp",   "1.txt",     "save1.dat", "gloval.sav",  "c.PNG",       "nofile"};
    return in_.Pick(kFiles);
  }

  // An image specification.
  std::string Spec() {
    static const char* const kTags[] = {"", ":a;", ":c;", ":l;", ":r;", ":#ffffff;", ":!0;", ":ma.bmp;",
                                        ":a/3,100,0;", ":l/3,50,1;", ":c/3,<10 20 30>,2;", ":a/2,0,3;", ":s/12,12,0;",
                                        ":s/8,8,2;#ff0000#00ff00", ":l/0,0,0;", ":a/70000,1,0;", "<B50>", "<Rgb255,0,0>",
                                        "<B-300>:c;", "*", ":z;"};
    static const char* const kImages[] = {"a.bmp", "wide.bmp", "b.jpg", "c.png", "cursor0.bmp", "A.BMP",
                                          "mask.bmp", "cursor1.bmp"};
    static const char* const kOddImages[] = {"missing.bmp", "note.txt", "x.spb", "none.jpg", "c.PNG", ""};
    std::string tag = in_.Pick(kTags);
    if (tag.rfind(":s/", 0) == 0) return tag + PlainText(6);
    if (tag == "*") return tag + PlainText(3);
    return tag + (in_.Rare() ? in_.Pick(kOddImages) : in_.Pick(kImages));
  }

  void File() {
    if (in_.Chance(1)) return Str();
    out_ += "\"" + (in_.Chance(4) ? Spec() : FileName()) + "\"";
  }

  void Image() {
    if (in_.Rare()) return File();
    out_ += "\"" + Spec() + "\"";
  }

  void Colour() {
    static const char* const kColours[] = {"#000000", "#ffffff", "#ff0000", "#00FF00", "#0000ff", "#808080",
                                           "#12345",  "#gggggg", "#1234567"};
    const std::string c = in_.Chance(12) ? in_.Pick(kColours) : [&] {
      char buf[8];
      std::snprintf(buf, sizeof buf, "#%06x", (in_.Byte() << 16 | in_.Byte() << 8 | in_.Byte()) & 0xFFFFFF);
      return std::string(buf);
    }();
    if (in_.Rare()) out_ += "\"" + c + "\"";
    else out_ += c;
  }

  void Bare(const std::string& word) {
    static const char* const kBare[] = {"on", "off", "stop", "resume", "clear", "leftup", "copy", "alpha",
                                        "r", "w", "rc", "wc", "a", "l", "c", "to", "step", "white", "black"};
    static const char* const kOnOff[] = {"on", "off"};
    static const char* const kModes[] = {"leftup", "copy", "alpha"};
    std::string w = in_.Pick(kBare);
    if (!in_.Rare()) {
      if (word == "kinsoku") w = in_.Pick(kOnOff);
      if (word == "transmode") w = in_.Pick(kModes);
    }
    if (in_.Rare()) out_ += "\"" + w + "\"";
    else out_ += w;
  }

  void Position() {
    static const char kLetters[] = "lcrarx";
    out_ += kLetters[in_.Below(sizeof kLetters - 1)];
  }

  void Kinsoku() { out_ += "\"" + PlainText(5) + "\""; }

  void AliasName(std::vector<std::string>& names, const char* prefix) {
    std::string name = prefix + std::string("alias") + std::to_string(in_.Below(6));
    names.push_back(name);
    out_ += name;
  }

  void ArrayDecl() {
    const int number = static_cast<int>(in_.Below(5));
    out_ += "?" + std::to_string(number);
    const int dims = static_cast<int>(in_.Below(4));
    std::vector<int32_t> maxima;
    for (int d = 0; d < dims; ++d) {
      static const char* const kMax[] = {"0", "1", "2", "3", "9", "-1", "100", "1000", "65535", "2147483647"};
      const std::string max = in_.Chance(13) ? std::to_string(in_.Below(6)) : in_.Pick(kMax);
      out_ += "[" + max + "]";
      maxima.push_back(static_cast<int32_t>(std::min<long long>(std::stoll(max), 1000)));
    }
    arrays_.emplace_back(number, maxima);
  }

  void Effect() {
    // Effect numbers of the table, then a transition with a time of its own.
    static const char* const kNumbers[] = {"0", "1", "2", "3", "4", "5", "10", "15", "16", "18", "99", "-1",
                                           "255", "256"};
    out_ += in_.Pick(kNumbers);
    if (in_.Chance(8)) {
      static const char* const kTimes[] = {"0", "1", "50", "200", "1000", "-5", "100000"};
      out_ += ",";
      out_ += in_.Pick(kTimes);
      if (in_.Chance(4)) {
        out_ += ",";
        File();
      }
    }
  }

  // An effect as effect and windoweffect define it: a type, its time unless
  // the type is 1, and a mask picture for the types 15 and 18.
  void EffectDefinition() {
    static const int kTypes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 99, 0, -1};
    const int type = in_.Rare() ? static_cast<int>(in_.Byte()) : in_.Pick(kTypes);
    out_ += std::to_string(type);
    if (type != 1) {
      static const char* const kTimes[] = {"0", "1", "10", "100", "500", "-5", "65536"};
      out_ += ",";
      out_ += in_.Pick(kTimes);
    }
    if (type == 15 || type == 18) {
      out_ += ",";
      File();
    }
  }

  // setwindow: text position, characters per line, lines, font size, pitch,
  // speed, bold, shadow; near a real window most of the time.
  void WindowGeometry() {
    if (in_.Rare()) {
      for (int i = 0; i < 11; ++i) {
        Int();
        out_ += ",";
      }
    } else {
      const int font = 8 + static_cast<int>(in_.Below(20));
      const int values[11] = {static_cast<int>(in_.Below(40)), static_cast<int>(in_.Below(40)),
                              1 + static_cast<int>(in_.Below(30)), 1 + static_cast<int>(in_.Below(12)), font,
                              font, static_cast<int>(in_.Below(4)), static_cast<int>(in_.Below(6)),
                              static_cast<int>(in_.Below(3)) * 20, static_cast<int>(in_.Below(2)),
                              static_cast<int>(in_.Below(2))};
      for (int v : values) out_ += std::to_string(v) + ",";
    }
    WindowBack();
  }

  void Condition() {
    const int n = static_cast<int>(in_.Below(3)) + 1;
    for (int i = 0; i < n; ++i) {
      if (i) out_ += in_.Chance(8) ? " && " : " & ";
      const uint32_t k = in_.Below(8);
      if (k < 4) {
        Int();
      } else if (k < 6) {
        Str();
      } else if (k == 6) {
        out_ += "fchk ";
        File();
        continue;
      } else {
        out_ += "lchk ";
        LabelRef("");
        continue;
      }
      static const char* const kCompare[] = {"==", "=", "!=", "<>", "<", ">", "<=", ">=", "=="};
      out_ += in_.Pick(kCompare);
      if (k < 4) Int();
      else Str();
    }
    out_ += " ";
    const uint32_t then = in_.Below(4);
    if (then == 0) {
      Jump();
    } else {
      Command(g_words[in_.Below(static_cast<uint32_t>(g_words.size()))]);
    }
  }

  void ForHead() {
    out_ += "%" + std::to_string(in_.Below(8)) + "=";
    const int from = static_cast<int>(in_.Below(8)) - 2;
    out_ += std::to_string(from) + " to ";
    if (in_.Chance(2)) Int();
    else out_ += std::to_string(from + static_cast<int>(in_.Below(12)));
    if (in_.Chance(6)) {
      static const char* const kSteps[] = {"1", "2", "-1", "3", "0", "-2147483648", "2147483647"};
      std::string step = in_.Pick(kSteps);
      if (!kBackwardJumps && step == "0") step = "1";
      out_ += " step " + step;
    }
    // The loop body follows on the next lines, closed by next (or not).
    out_ += "\n";
    const int lines = static_cast<int>(in_.Below(4));
    for (int i = 0; i < lines && Budget(); ++i) {
      Statement();
      out_ += "\n";
    }
    if (in_.Chance(12)) out_ += in_.Chance(2) ? "break" : "next";
  }

  void ChoiceList() {
    const int n = static_cast<int>(in_.Below(4)) + 1;
    for (int i = 0; i < n; ++i) {
      out_ += i ? "," : " ";
      Str();
      out_ += ",";
      LabelRef("select");
    }
  }

  void TableGoto() {
    const int n = static_cast<int>(in_.Below(4));
    out_ += " ";
    if (in_.Chance(4)) Int();
    else out_ += std::to_string(n);
    for (int i = 0; i <= n; ++i) {
      out_ += ",";
      LabelRef("goto");
    }
  }

  void WindowBack() {
    if (in_.Chance(9)) {
      Colour();
      for (int i = 0; i < 4; ++i) {
        out_ += ",";
        Int();
      }
    } else {
      File();
      for (int i = 0; i < 2; ++i) {
        out_ += ",";
        Int();
      }
    }
  }

  // A label of this script; forward only unless backward jumps are on.
  void LabelRef(const std::string& word) {
    if (in_.Rare()) {
      static const char* const kOdd[] = {"*nolabel", "\"*l0\"", "\"l0\"", "*", "*START", "\"*\"", "$1"};
      out_ += in_.Pick(kOdd);
      return;
    }
    size_t lo = 1;
    if (!kBackwardJumps && (word == "goto" || word == "tablegoto" || word == "trap" || word == "select"))
      lo = static_cast<size_t>(section_) + 1;
    if (lo >= sections_.size()) {
      out_ += "*" + sections_.back();
      return;
    }
    out_ += "*" + sections_[lo + in_.Below(static_cast<uint32_t>(sections_.size() - lo))];
  }

  // ---- text statements ----

  void Text() {
    // A display line starts with a byte that starts no command.
    static const char* const kStarts[] = {"", "0", "1", "「", "　", "%0", "$0", "?0[0]", "@", "!w100", "#ff0000"};
    std::string line = in_.Pick(kStarts);
    if (line.empty() || line[0] == '@' || line[0] == '!' || line[0] == '#') {
      line = g_sjisChars[in_.Below(static_cast<uint32_t>(g_sjisChars.size()))] + line;
    } else if (line == "「" || line == "　") {
      line = Utf8ToSjis(line);
    }
    const int n = static_cast<int>(in_.Below(10));
    for (int i = 0; i < n; ++i) {
      switch (in_.Below(16)) {
        case 0: line += "@"; break;
        case 1: line += "\\"; break;
        case 2: line += "!w" + std::to_string(in_.Below(300)); break;
        case 3: line += "!d" + std::to_string(in_.Below(300)); break;
        case 4: line += in_.Chance(8) ? "!s0" : "!sd"; break;
        case 5: line += "#" + std::string(in_.Chance(8) ? "ffff00" : "12z"); break;
        case 6: line += "%" + VarNumber(); break;
        case 7: line += "$" + VarNumber(); break;
        case 8: line += "{" + PlainText(4) + "}"; break;
        case 9: line += std::string(in_.Rare() ? 600 : in_.Below(30), 'x'); break;
        case 10: line += "_"; break;
        default: line += PlainText(6); break;
      }
    }
    out_ += line;
  }

  void Tagged() { out_ += "[" + PlainText(4) + (in_.Chance(8) ? "/" + PlainText(3) : "") + "]" + PlainText(6); }

  void English() { out_ += ">" + PlainText(8); }
};

// The input as scheduled clicks, keys and moves (its first bytes).
void ScheduleEvents(InputBytes& in, FuzzHost& host) {
  const int n = static_cast<int>(in.Below(12));
  uint32_t at = 0;
  for (int i = 0; i < n; ++i) {
    at += 1 + in.Below(64) * 50;
    const int x = static_cast<int>(in.Below(48)) * 7 - 8, y = static_cast<int>(in.Below(40)) * 7 - 8;
    const int32_t lp = MakeLParam(x, y);
    switch (in.Below(10)) {
      case 0: case 1: case 2:
        host.events.push_back({at, {kMsgLButtonDown, 1, lp}});
        host.events.push_back({at, {kMsgLButtonUp, 0, lp}});
        break;
      case 3:
        host.events.push_back({at, {kMsgRButtonDown, 2, lp}});
        host.events.push_back({at, {kMsgRButtonUp, 0, lp}});
        break;
      case 4:
        host.events.push_back({at, {kMsgMouseMove, 0, lp}});
        break;
      case 5:
        host.events.push_back({at, {kMsgMouseWheel, static_cast<uint32_t>(in.Chance(8) ? 120 : -120) << 16, lp}});
        break;
      case 6: {
        static const int kKeys[] = {kVkReturn, kVkSpace, kVkEscape, kVkUp, kVkDown, kVkLeft, kVkRight, kVkPrior,
                                    kVkNext, kVkTab, 'Z', 'X', 'C', 'A', 'S', kVkF1, kVkInsert};
        const int vk = in.Pick(kKeys);
        host.events.push_back({at, {kMsgKeyDown, static_cast<uint32_t>(vk), 1}, vk});
        if (vk == kVkReturn || vk == kVkSpace || vk == kVkEscape)
          host.events.push_back({at, {kMsgChar, static_cast<uint32_t>(vk), 1}});
        host.events.push_back({at + 30, {kMsgKeyUp, static_cast<uint32_t>(vk), static_cast<int32_t>(0xC0000001)},
                               vk, true});
        break;
      }
      case 7:
        // Ctrl held for a while: skip mode.
        host.events.push_back({at, {kMsgKeyDown, kVkControl, 1}, kVkControl});
        host.events.push_back({at + 400, {kMsgKeyUp, kVkControl, static_cast<int32_t>(0xC0000001)}, kVkControl,
                               true});
        break;
      case 8:
        host.events.push_back({at, {kMsgCommand, static_cast<uint32_t>(in.Below(64) + 1), 0}});
        break;
      default:
        host.events.push_back({at, {kMsgClose, 0, 0}});
        break;
    }
  }
  std::stable_sort(host.events.begin(), host.events.end(),
                   [](const ScheduledEvent& a, const ScheduledEvent& b) { return a.at < b.at; });
  host.answers = in.Byte() | in.Byte() << 8;
}

// ZUMRET_FUZZ_PRINT=1: each script and how its run ended, on standard
// error. ZUMRET_FUZZ_STATS=1: one line per run (the ending, the statements,
// the error message), for seeing how deep the generated scripts get.
bool g_print = false;
bool g_stats = false;

// The run changes the working directory to the game directory, so every
// path libFuzzer is given (corpus folders, seeds, artifacts, dictionaries)
// is made absolute before it reads them, and its crash files go where it
// was started unless -artifact_prefix says otherwise. A short input makes
// only the start of a script: unless told otherwise, libFuzzer tries long
// inputs from the start (-len_control=0), also in its fork mode, whose jobs
// would each begin again from a few bytes.
void AdjustArguments(int* argc, char*** argv) {
  static std::vector<std::string> args;
  static std::vector<char*> pointers;
  const std::string cwd = std::filesystem::current_path().string() + "/";
  auto absolute = [&](const std::string& p) { return p.empty() || p[0] == '/' ? p : cwd + p; };
  bool prefix = false, lengthSet = false;
  for (int i = 0; i < *argc; ++i) {
    std::string a = (*argv)[i];
    lengthSet = lengthSet || a.rfind("-len_control=", 0) == 0;
    if (i > 0 && a[0] != '-') {
      a = absolute(a);
    } else {
      for (const char* flag : {"-artifact_prefix=", "-exact_artifact_path=", "-dict=", "-merge_control_file=",
                               "-seed_inputs=", "-features_dir=", "-stop_file="}) {
        const size_t n = std::strlen(flag);
        if (a.compare(0, n, flag) != 0) continue;
        std::string value = a.substr(n), joined;
        // -seed_inputs is a comma-separated list.
        for (size_t start = 0; start <= value.size();) {
          size_t end = std::string(flag) == "-seed_inputs=" ? value.find(',', start) : std::string::npos;
          if (end == std::string::npos) end = value.size();
          joined += (start ? "," : "") + absolute(value.substr(start, end - start));
          start = end + 1;
        }
        a = flag + joined;
        prefix = prefix || std::string(flag) == "-artifact_prefix=";
      }
    }
    args.push_back(a);
  }
  if (!prefix) args.push_back("-artifact_prefix=" + cwd);
  if (!lengthSet) args.push_back("-len_control=0");
  for (std::string& a : args) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  *argc = static_cast<int>(args.size());
  *argv = pointers.data();
}

void RemoveRoot() {
  std::error_code ec;
  if (!g_root.empty()) std::filesystem::remove_all(g_root, ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  AdjustArguments(argc, argv);
  // A memory file system when there is one: the run writes files all the time.
  std::string templ = std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/zumret-fuzz-script-XXXXXX";
  if (!mkdtemp(templ.data())) std::abort();
  g_root = std::filesystem::canonical(templ.c_str()).string();
  std::atexit(RemoveRoot);
  // Nothing of the run reaches the user's configuration or temporary files.
  setenv("XDG_CONFIG_HOME", (g_root + "/.config").c_str(), 1);
  setenv("HOME", g_root.c_str(), 1);
  setenv("TMPDIR", (g_root + "/tmp").c_str(), 1);
  g_print = getenv("ZUMRET_FUZZ_PRINT") != nullptr;
  g_stats = getenv("ZUMRET_FUZZ_STATS") != nullptr;
  MakeAssets();
  RestoreGameDir();
  std::string error;
  if (!fs::EnterGameDir(g_root, &error)) std::abort();
  BuildCommandIndex();
  InitAlphaTable();
  BuildWords();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::string script;
  g_host.Reset();
  if (data[0] == 'R') {
    script.assign(reinterpret_cast<const char*>(data + 1), size - 1);
  } else {
    InputBytes in(data, size);
    ScheduleEvents(in, g_host);
    script = Generator(in).Script();
  }
  if (g_print) std::fprintf(stderr, "---- 0.txt ----\n%s\n----\n", script.c_str());

  RestoreGameDir();
  WriteScript(script);
  SetTestMode(true);
  ResetProcessState(&g_host);
  EngineState& e = Engine();
  ResetVarDefinitions(e.vars);
  e.glyphs.rasterizer = &g_font;
  InstallTextPictures(e);
  InstallChoiceHooks(e);
  e.gameDir = fs::GameDir();
  e.exec.statementLimit = kStatementLimit;
  g_host.SetActivityCounter(&e.exec.statements);

  const char* ending = "returned";
  std::string message;
  g_guard = true;
  try {
    DefinitionPass(e);
    for (;;) {
      ResetGame(e);
      StatementExecutor(e, 0);
      if (!e.flags.redefineRequested) break;
      DefinitionPass(e);
    }
  } catch (const FatalScriptError& f) {
    // Every script error has a title and a message.
    if (f.title.empty() || f.message.empty()) std::abort();
    ending = "error";
    message = f.message;
    if (g_print) std::fprintf(stderr, "error: %s: %s\n", f.title.c_str(), f.text.c_str());
  } catch (const EngineExit& x) {
    ending = "exit";
    if (g_print) std::fprintf(stderr, "exit %d\n", x.code);
  } catch (const OutOfBudget&) {
    ending = "budget";
  }
  g_guard = false;
  if (g_stats)
    std::fprintf(stderr, "stat %s %llu %s\n", ending, static_cast<unsigned long long>(e.exec.statements),
                 message.c_str());
  if (g_print)
    std::fprintf(stderr, "ended: %s after %llu statements, %u ms, %llu refused\n", ending,
                 static_cast<unsigned long long>(e.exec.statements), g_host.now,
                 static_cast<unsigned long long>(g_refused));
  return 0;
}
