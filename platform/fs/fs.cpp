#include "platform/fs/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

// The AVX2 folding kernel is built where the compiler can target it and
// chosen at run time where the processor has it.
#if defined(__x86_64__) && defined(__GNUC__)
#define ZUMRET_FOLD_AVX2 1
#include <immintrin.h>
#else
#define ZUMRET_FOLD_AVX2 0
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#include "platform/text/sjis.h"

namespace zumret::fs {
namespace {

// Listings kept at most; a game has a handful of folders, so reaching this
// means something walks many directories and the cache starts over.
constexpr size_t kMaxCachedDirs = 512;

// ---------------------------------------------------------------------------
// Names

// A script's file name split into components, UTF-8.
struct Name {
  bool valid = false;     // false for an empty name
  bool absolute = false;  // began with a separator
  std::vector<std::string> parts;
};

Name ParseName(std::string_view sjis) {
  Name n;
  // The Windows APIs take C strings: the name ends at a NUL.
  if (size_t nul = sjis.find('\0'); nul != std::string_view::npos) sjis = sjis.substr(0, nul);
  if (sjis.empty()) return n;
  n.valid = true;
  // Convert first, split afterwards: a CP932 trail byte may be 0x5C ("表" is
  // 0x95 0x5C), while in UTF-8 a "\" is always a separator.
  std::string utf8 = SjisToUtf8(sjis);
  std::replace(utf8.begin(), utf8.end(), '\\', '/');
  n.absolute = utf8[0] == '/';
  size_t pos = 0;
  while (pos <= utf8.size()) {
    size_t end = utf8.find('/', pos);
    if (end == std::string::npos) end = utf8.size();
    std::string_view part(utf8.data() + pos, end - pos);
    pos = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // Windows folds ".." by name before it looks at the disk.
      if (!n.parts.empty() && n.parts.back() != "..") n.parts.pop_back();
      else if (!n.absolute) n.parts.emplace_back("..");
      continue;
    }
    n.parts.emplace_back(part);
  }
  return n;
}

std::string JoinName(const Name& n) {
  std::string s = n.absolute ? "/" : "";
  for (size_t i = 0; i < n.parts.size(); ++i) {
    if (i > 0) s += '/';
    s += n.parts[i];
  }
  if (s.empty()) s = ".";
  return s;
}

std::string FoldAscii(std::string_view s) {
  std::string f(s);
  for (char& c : f)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return f;
}

bool StatPath(const std::string& path, struct stat* st) { return ::stat(path.c_str(), st) == 0; }

// ---------------------------------------------------------------------------
// Directory listings

// The entries of one directory, by ASCII-folded name. A listing is valid while
// the directory keeps its identity and modification time, so a listing taken
// before a ::chdir elsewhere or before another program added files is not
// reused; the engine's own creates and removes drop the cache outright (the
// time stamp is too coarse to see a change made right after the listing).
struct Listing {
  dev_t dev = 0;
  ino_t ino = 0;
  struct timespec mtime = {};
  // Names that differ only in case share one entry, in sorted order.
  std::unordered_map<std::string, std::vector<std::string>> byFolded;
};

std::mutex gCacheMutex;
std::unordered_map<std::string, Listing> gListings;

bool SameDir(const Listing& l, const struct stat& st) {
  return l.dev == st.st_dev && l.ino == st.st_ino && l.mtime.tv_sec == st.st_mtim.tv_sec &&
         l.mtime.tv_nsec == st.st_mtim.tv_nsec;
}

// The listing of `dir` ("" is the working directory), or null when it is no
// readable directory. Caller holds gCacheMutex.
const Listing* ListingOf(const std::string& dir) {
  const std::string path = dir.empty() ? "." : dir;
  struct stat st;
  if (!StatPath(path, &st) || !S_ISDIR(st.st_mode)) return nullptr;
  if (auto it = gListings.find(path); it != gListings.end() && SameDir(it->second, st))
    return &it->second;
  DIR* d = ::opendir(path.c_str());
  if (!d) return nullptr;
  std::vector<std::string> names;
  while (struct dirent* ent = ::readdir(d)) {
    std::string_view name = ent->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  if (gListings.size() >= kMaxCachedDirs) gListings.clear();
  Listing& l = gListings[path];
  l.dev = st.st_dev;
  l.ino = st.st_ino;
  l.mtime = st.st_mtim;
  l.byFolded.clear();
  for (std::string& name : names) l.byFolded[FoldAscii(name)].push_back(std::move(name));
  return &l;
}

// The entry of `l` that `part` names: itself when it exists in that case,
// otherwise the first of its case variants; null when there is none.
const std::string* FindEntry(const Listing& l, const std::string& part) {
  auto it = l.byFolded.find(FoldAscii(part));
  if (it == l.byFolded.end()) return nullptr;
  for (const std::string& name : it->second)
    if (name == part) return &name;
  return &it->second.front();
}

// Matches the components of `n` against the disk one by one. A component
// that matches nothing ends the walk with nullopt, or, when `keepMissing`,
// it and the rest are taken as given.
std::optional<std::string> Walk(const Name& n, bool keepMissing) {
  std::lock_guard<std::mutex> lock(gCacheMutex);
  std::string path = n.absolute ? "/" : "";
  bool missing = false;
  for (size_t i = 0; i < n.parts.size(); ++i) {
    const std::string& part = n.parts[i];
    std::string actual = part;
    if (!missing && part != "..") {
      const Listing* l = ListingOf(path);
      const std::string* found = l ? FindEntry(*l, part) : nullptr;
      if (found) {
        actual = *found;
      } else if (keepMissing) {
        missing = true;
      } else {
        return std::nullopt;
      }
    }
    path += actual;
    if (i + 1 < n.parts.size()) path += '/';
  }
  if (path.empty()) path = ".";
  if (!keepMissing) {
    // A listing may be stale, and leading ".." components were not looked
    // up: check the result itself.
    struct stat st;
    if (!StatPath(path, &st)) return std::nullopt;
  }
  return path;
}

// The path of an existing file as named, or nullopt.
std::optional<std::string> FindName(const Name& n) {
  std::string exact = JoinName(n);
  struct stat st;
  if (StatPath(exact, &st)) return exact;
  return Walk(n, false);
}

// The path a name stands for whether or not the file exists: existing
// components matched, the rest as given.
std::string PathOfName(const Name& n) {
  std::string exact = JoinName(n);
  struct stat st;
  if (StatPath(exact, &st)) return exact;
  return *Walk(n, true);
}

// ---------------------------------------------------------------------------
// Roots

struct Root {
  std::string path;  // real path: absolute, no links, no trailing "/"
  Access access;
};

std::mutex gRootMutex;
std::vector<Root> gAddedRoots;
OutsideHandler gOutsideHandler = nullptr;

// The real path of the private temporary directory while it exists.
std::mutex gTempMutex;
std::string gTempDir;
std::string gTempReal;

std::optional<std::string> RealPath(const std::string& path) {
  char* r = ::realpath(path.c_str(), nullptr);
  if (!r) return std::nullopt;
  std::string out(r);
  std::free(r);
  return out;
}

bool Within(const std::string& real, const std::string& root) {
  if (root == "/") return true;
  return real.compare(0, root.size(), root) == 0 && (real.size() == root.size() || real[root.size()] == '/');
}

bool InsideRoots(const std::string& real, Access access) {
  if (Within(real, GameDir())) return true;  // getcwd gives the real path
  {
    std::lock_guard<std::mutex> lock(gRootMutex);
    for (const Root& r : gAddedRoots)
      if ((access == Access::kRead || r.access == Access::kWrite) && Within(real, r.path)) return true;
  }
  if (access == Access::kRead) {
    std::lock_guard<std::mutex> lock(gTempMutex);
    if (!gTempReal.empty() && Within(real, gTempReal)) return true;
  }
  return false;
}

// "C:", "c:foo": a Windows drive, which names no folder of a game.
bool IsDriveSpec(const std::string& part) {
  return part.size() >= 2 && part[1] == ':' &&
         ((part[0] >= 'A' && part[0] <= 'Z') || (part[0] >= 'a' && part[0] <= 'z'));
}

// Whether the on-disk `path` of a parsed name lies outside every root that
// allows `access`. Links are followed: for an existing path the file itself,
// for a missing one its deepest existing folder (the rest holds no "..",
// ParseName folded them, so it stays where that folder is). A link whose end
// cannot be found could lead anywhere and counts as outside.
bool Escapes(const Name& n, std::string path, Access access) {
  if (!n.absolute && !n.parts.empty() && (n.parts[0] == ".." || IsDriveSpec(n.parts[0]))) return true;
  for (;;) {
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0) {
      std::optional<std::string> real = RealPath(path);
      return !real || !InsideRoots(*real, access);
    }
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) path = ".";
    else path.resize(slash == 0 ? 1 : slash);
  }
}

void Refuse(std::string_view sjisName) {
  OutsideHandler handler;
  {
    std::lock_guard<std::mutex> lock(gRootMutex);
    handler = gOutsideHandler;
  }
  if (handler) handler(sjisName);
  errno = EACCES;
}

// The folder that takes the files of a game that cannot be written (empty
// when none): real path, no trailing "/".
std::mutex gRedirectMutex;
std::string gRedirect;

std::string RedirectDir() {
  std::lock_guard<std::mutex> lock(gRedirectMutex);
  return gRedirect;
}

// The name as it stands under the redirect folder, for a relative name that
// stays inside the game; nullopt when there is no redirect or the name does
// not qualify (absolute names and names that leave the game keep their own
// rules).
std::optional<Name> Redirected(const Name& n) {
  if (n.absolute || n.parts.empty() || n.parts[0] == ".." || IsDriveSpec(n.parts[0])) return std::nullopt;
  std::string dir = RedirectDir();
  if (dir.empty()) return std::nullopt;
  Name r;
  r.valid = true;
  r.absolute = true;
  for (size_t pos = 1; pos < dir.size();) {
    size_t end = dir.find('/', pos);
    if (end == std::string::npos) end = dir.size();
    if (end > pos) r.parts.emplace_back(dir, pos, end - pos);
    pos = end + 1;
  }
  r.parts.insert(r.parts.end(), n.parts.begin(), n.parts.end());
  return r;
}

// The existing file a script names, or nullopt; a name that escapes is
// refused (and reported) whether or not it exists. Under a redirect the
// redirect folder's copy comes first.
std::optional<std::string> ResolveName(std::string_view sjisName, Access access) {
  Name n = ParseName(sjisName);
  if (!n.valid) return std::nullopt;
  if (std::optional<Name> r = Redirected(n)) {
    if (std::optional<std::string> found = FindName(*r); found && !Escapes(*r, *found, access)) return found;
  }
  std::optional<std::string> path = FindName(n);
  if (Escapes(n, path ? *path : PathOfName(n), access)) {
    Refuse(sjisName);
    return std::nullopt;
  }
  return path;
}

// ---------------------------------------------------------------------------
// Raw I/O

std::mutex gFaultMutex;
WriteFault gFault;

// How many of `want` bytes the next write may pass under the test fault;
// 0 with errno set when it must fail.
size_t FaultAllows(size_t want) {
  std::lock_guard<std::mutex> lock(gFaultMutex);
  if (gFault.bytesLeft < 0) return want;
  if (gFault.bytesLeft == 0) {
    errno = gFault.error;
    return 0;
  }
  size_t n = std::min(want, static_cast<size_t>(gFault.bytesLeft));
  gFault.bytesLeft -= static_cast<int64_t>(n);
  return n;
}

bool WriteAll(int fd, std::string_view data) {
  const char* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    size_t allowed = FaultAllows(left);
    if (allowed == 0) return false;
    ssize_t w = ::write(fd, p, allowed);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (w == 0) {  // no progress: the device takes nothing more
      errno = ENOSPC;
      return false;
    }
    p += w;
    left -= static_cast<size_t>(w);
  }
  return true;
}

// Data on the disk before a rename: otherwise a crash right after it may
// leave an empty file where the old one was. File systems that cannot sync
// say so with EINVAL; that is no failed write.
bool SyncData(int fd) {
  {
    std::lock_guard<std::mutex> lock(gFaultMutex);
    if (gFault.failSync) {
      errno = gFault.error;
      return false;
    }
  }
  return ::fdatasync(fd) == 0 || errno == EINVAL || errno == ENOTSUP;
}

std::string Reason(int err) { return std::strerror(err); }

// Text-mode folding, in place: r reads, w writes, w <= r; the bytes between
// them were dropped (the CRs of CR LF pairs).

// Copies runs between CRs with memchr and memmove and decides each CR on its
// own; stops at end, or once at least `gapLimit` bytes were dropped.
void FoldScalar(char*& wOut, char*& rOut, char* const end, ptrdiff_t gapLimit) {
  char* w = wOut;
  char* r = rOut;
  while (r < end && r - w < gapLimit) {
    char* next = static_cast<char*>(std::memchr(r, '\r', static_cast<size_t>(end - r)));
    char* stop = next ? next : end;
    if (w != r) std::memmove(w, r, static_cast<size_t>(stop - r));
    w += stop - r;
    r = stop;
    if (!next) break;
    ++r;                                  // past the CR
    if (r < end && *r == '\n') continue;  // the CR of a pair goes
    *w++ = '\r';                          // a lone CR stays, also one at the end
  }
  wOut = w;
  rOut = r;
}

#if ZUMRET_FOLD_AVX2
// 32 bytes at fixed steps, so no load waits for the one before. A block is
// stored whole at w; at each CR of a CR LF pair the input after that CR is
// stored again over it. The first pair goes without a branch (a block with
// none does a harmless extra store): whether a block holds a pair is as
// unpredictable as line lengths. Stores spill up to 64 bytes past w, which
// stays below the next block as at least 32 bytes were dropped before;
// loads reach r + 64. Leaves fewer than 65 bytes for the scalar tail.
__attribute__((target("avx2,bmi"))) void FoldBlocksAvx2(char*& wOut, char*& rOut, char* const end) {
  // Locals: the stores may alias anything, the references included.
  char* w = wOut;
  char* r = rOut;
  const __m256i crs = _mm256_set1_epi8('\r'), lfs = _mm256_set1_epi8('\n');
  while (end - r >= 65) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r));
    __m256i after = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r + 1));
    uint64_t pairs = static_cast<uint32_t>(_mm256_movemask_epi8(
        _mm256_and_si256(_mm256_cmpeq_epi8(v, crs), _mm256_cmpeq_epi8(after, lfs))));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(w), v);
    int k = __builtin_ctzll(pairs | (uint64_t(1) << 32));  // 32: no pair
    int kept = k + (pairs != 0);                           // block bytes done
    w += k;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(w),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r + k + 1)));
    for (pairs &= pairs - 1; pairs != 0; pairs &= pairs - 1) {
      k = __builtin_ctzll(pairs);
      w += k - kept;
      kept = k + 1;
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(w),
                          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r + kept)));
    }
    w += 32 - kept;
    r += 32;
  }
  wOut = w;
  rOut = r;
}
#endif

bool KernelAvailable(FoldKernel kernel) {
  switch (kernel) {
    case FoldKernel::kPortable:
      return true;
    case FoldKernel::kAvx2:
#if ZUMRET_FOLD_AVX2
      // Also checks that the system saves the AVX registers.
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi");
#else
      return false;
#endif
  }
  return false;
}

FoldKernel BestKernel() {
  static const FoldKernel best =
      KernelAvailable(FoldKernel::kAvx2) ? FoldKernel::kAvx2 : FoldKernel::kPortable;
  return best;
}

// Folds [p, p + n) (CR LF -> LF; a lone CR, also one at the very end, stays)
// and returns the new length.
size_t FoldRange(FoldKernel kernel, char* p, size_t n) {
  char* const end = p + n;
  char* w = p;
  char* r = p;
#if ZUMRET_FOLD_AVX2
  if (kernel == FoldKernel::kAvx2) {
    FoldScalar(w, r, end, 32);  // until the blocks' stores cannot reach r
    if (r - w >= 32) FoldBlocksAvx2(w, r, end);
  }
#endif
  FoldScalar(w, r, end, PTRDIFF_MAX);
  return static_cast<size_t>(w - p);
}

// Bytes read at a time: small enough that the string grows (and is zeroed)
// and the text is folded while the chunk is in the cache.
constexpr size_t kReadChunk = 256 * 1024;

// Appends the regular file at `path` to `out`, folded as FoldTextMode does
// when `textMode`; on false `out` is as before. Each chunk is read to where
// the text so far ends, so the text never moves twice.
bool AppendFile(const std::string& path, std::string& out, bool textMode, int64_t maxBytes = kMaxReadSize) {
  // O_NONBLOCK: a FIFO of that name must not hang the engine; it is refused
  // below as no regular file. Reads of regular files ignore the flag.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > std::min(maxBytes, kMaxReadSize)) {
    ::close(fd);
    return false;
  }
  const size_t base = out.size();
  const size_t want = static_cast<size_t>(st.st_size);
  try {
    out.reserve(base + want);
  } catch (const std::bad_alloc&) {
    ::close(fd);
    return false;
  }
  size_t done = 0;   // finished bytes after base
  size_t carry = 0;  // a CR after them whose next byte is not read yet
  size_t taken = 0;  // bytes read from the file
  while (taken < want) {
    const size_t len = std::min(kReadChunk, want - taken);
    out.resize(base + done + carry + len);  // within the reserved capacity
    char* p = out.data() + base + done;
    ssize_t got = ::read(fd, p + carry, len);
    if (got < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      out.resize(base);
      return false;
    }
    if (got == 0) break;  // the file shrank since fstat
    taken += static_cast<size_t>(got);
    size_t n = carry + static_cast<size_t>(got);
    if (!textMode) {
      done += n;
      continue;
    }
    bool eof = false;
    if (void* z = std::memchr(p + carry, 0x1A, static_cast<size_t>(got))) {
      n = static_cast<size_t>(static_cast<char*>(z) - p);
      eof = true;
    }
    bool hold = !eof && taken < want && p[n - 1] == '\r';
    size_t kept = FoldRange(BestKernel(), p, n - (hold ? 1 : 0));
    if (hold) p[kept] = '\r';
    carry = hold ? 1 : 0;
    done += kept;
    if (eof) break;
  }
  ::close(fd);
  out.resize(base + done + carry);
  return true;
}

// ---------------------------------------------------------------------------
// Process-wide state

std::mutex gLockMutex;
int gLockFd = -1;

std::atomic<unsigned> gTempCounter{0};

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  ::remove(path);
  return 0;  // keep going: remove what can be removed
}

}  // namespace

bool EnterGameDir(const std::string& dirUtf8, std::string* error) {
  struct stat st;
  if (!StatPath(dirUtf8, &st)) {
    if (error) *error = dirUtf8 + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    if (error) *error = dirUtf8 + ": not a directory";
    return false;
  }
  if (::chdir(dirUtf8.c_str()) != 0) {
    if (error) *error = dirUtf8 + ": " + std::strerror(errno);
    return false;
  }
  InvalidateCache();
  return true;
}

std::string GameDir() {
  std::vector<char> buf(4096);
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) return ".";
    buf.resize(buf.size() * 2);
  }
  return buf.data();
}

bool AddRoot(const std::string& dirUtf8, Access access) {
  struct stat st;
  if (!StatPath(dirUtf8, &st) || !S_ISDIR(st.st_mode)) return false;
  std::optional<std::string> real = RealPath(dirUtf8);
  if (!real) return false;
  std::lock_guard<std::mutex> lock(gRootMutex);
  gAddedRoots.push_back(Root{*real, access});
  return true;
}

void ClearAddedRoots() {
  std::lock_guard<std::mutex> lock(gRootMutex);
  gAddedRoots.clear();
}

bool LeavesRoots(std::string_view sjisName, Access access) {
  Name n = ParseName(sjisName);
  return n.valid && Escapes(n, PathOfName(n), access);
}

void SetOutsideHandler(OutsideHandler handler) {
  std::lock_guard<std::mutex> lock(gRootMutex);
  gOutsideHandler = handler;
}

std::optional<std::string> Resolve(std::string_view sjisName) { return ResolveName(sjisName, Access::kRead); }

std::string PathForCreate(std::string_view sjisName) {
  Name n = ParseName(sjisName);
  if (!n.valid) {
    errno = ENOENT;
    return {};
  }
  std::string path = PathOfName(n);
  if (Escapes(n, path, Access::kWrite)) {
    Refuse(sjisName);
    return {};
  }
  if (std::optional<Name> r = Redirected(n)) {
    // The folders of the name that the game has are made in the redirect
    // folder too, so that "save\save1.dat" lands where it would have.
    if (n.parts.size() > 1) {
      Name parent = n;
      parent.parts.pop_back();
      struct stat st;
      std::optional<std::string> game = FindName(parent);  // relative, in the game's letter case
      if (game && !game->empty() && (*game)[0] != '/' && StatPath(*game, &st) && S_ISDIR(st.st_mode))
        MakeDirectories(RedirectDir() + "/" + *game);
    }
    return PathOfName(*r);
  }
  return path;
}

bool Exists(std::string_view sjisName) { return Resolve(sjisName).has_value(); }

int64_t FileSize(std::string_view sjisName) {
  auto path = Resolve(sjisName);
  struct stat st;
  if (!path || !StatPath(*path, &st) || !S_ISREG(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool ModificationTime(std::string_view sjisName, FileTime& out) {
  auto path = Resolve(sjisName);
  struct stat st;
  if (!path || !StatPath(*path, &st)) return false;
  struct tm local;
  const time_t when = st.st_mtim.tv_sec;
  if (!::localtime_r(&when, &local)) return false;
  out.year = local.tm_year + 1900;
  out.month = local.tm_mon + 1;
  out.day = local.tm_mday;
  out.hour = local.tm_hour;
  out.minute = local.tm_min;
  out.second = local.tm_sec;
  return true;
}

bool ReadFile(std::string_view sjisName, std::string& out, int64_t maxBytes) {
  out.clear();
  auto path = Resolve(sjisName);
  return path && AppendFile(*path, out, false, maxBytes);
}

bool ReadPath(const std::string& pathUtf8, std::string& out, int64_t maxBytes) {
  out.clear();
  return !pathUtf8.empty() && AppendFile(pathUtf8, out, false, maxBytes);
}

bool AppendTextFile(std::string_view sjisName, std::string& out) {
  auto path = Resolve(sjisName);
  return path && AppendFile(*path, out, true);
}

void FoldTextMode(std::string& data, size_t from) { FoldTextModeWith(BestKernel(), data, from); }

bool HasFoldKernel(FoldKernel kernel) { return KernelAvailable(kernel); }

void FoldTextModeWith(FoldKernel kernel, std::string& data, size_t from) {
  if (from >= data.size()) return;
  if (!KernelAvailable(kernel)) kernel = FoldKernel::kPortable;
  char* p = data.data() + from;
  size_t n = data.size() - from;
  if (void* eof = std::memchr(p, 0x1A, n)) n = static_cast<size_t>(static_cast<char*>(eof) - p);
  data.resize(from + FoldRange(kernel, p, n));
}

AtomicWriter::~AtomicWriter() { Abandon(); }

AtomicWriter::AtomicWriter(AtomicWriter&& other) noexcept { *this = std::move(other); }

AtomicWriter& AtomicWriter::operator=(AtomicWriter&& other) noexcept {
  if (this != &other) {
    Abandon();
    fd_ = other.fd_;
    path_ = std::move(other.path_);
    temp_ = std::move(other.temp_);
    error_ = std::move(other.error_);
    other.fd_ = -1;
    other.path_.clear();
    other.temp_.clear();
    other.error_.clear();
  }
  return *this;
}

bool AtomicWriter::Open(const std::string& pathUtf8, std::string* error) {
  Abandon();
  error_.clear();
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  if (pathUtf8.empty() || pathUtf8.back() == '/') return fail(Reason(EISDIR));
  struct stat old;
  const bool existed = StatPath(pathUtf8, &old);
  if (existed && S_ISDIR(old.st_mode)) return fail(Reason(EISDIR));
  size_t slash = pathUtf8.rfind('/');
  std::string dir = slash == std::string::npos ? "" : pathUtf8.substr(0, slash + 1);

  // A name of our own beside the target; 0666 lets the umask decide the mode
  // as for any new file.
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = dir + ".zumret-" + std::to_string(::getpid()) + "-" + std::to_string(gTempCounter.fetch_add(1)) + ".tmp";
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return fail(Reason(errno));
  }
  if (fd < 0) return fail(Reason(EEXIST));
  if (existed && S_ISREG(old.st_mode)) ::fchmod(fd, old.st_mode & 07777);
  fd_ = fd;
  path_ = pathUtf8;
  temp_ = std::move(temp);
  InvalidateCache();
  return true;
}

bool AtomicWriter::Write(std::string_view bytes) {
  if (fd_ < 0) {
    if (error_.empty()) error_ = Reason(EBADF);
    return false;
  }
  if (!error_.empty()) return false;
  if (!WriteAll(fd_, bytes)) {
    error_ = Reason(errno);
    return false;
  }
  return true;
}

bool AtomicWriter::Commit(std::string* error) {
  bool ok = fd_ >= 0 && error_.empty();
  std::string why = fd_ < 0 ? Reason(EBADF) : error_;
  if (ok && !SyncData(fd_)) {
    ok = false;
    why = Reason(errno);
  }
  if (fd_ >= 0 && ::close(fd_) != 0 && ok) {
    ok = false;
    why = Reason(errno);
  }
  fd_ = -1;
  if (ok && ::rename(temp_.c_str(), path_.c_str()) != 0) {
    ok = false;
    why = Reason(errno);
  }
  if (!ok && !temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
  InvalidateCache();
  if (!ok && error) *error = why;
  return ok;
}

void AtomicWriter::Abandon() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    temp_.clear();
    InvalidateCache();
  }
}

void SetWriteFault(const WriteFault& fault) {
  std::lock_guard<std::mutex> lock(gFaultMutex);
  gFault = fault;
}

bool WritePathAtomic(const std::string& pathUtf8, std::string_view data, std::string* error) {
  AtomicWriter w;
  if (!w.Open(pathUtf8, error)) return false;
  w.Write(data);
  return w.Commit(error);
}

bool WriteFileAtomic(std::string_view sjisName, std::string_view data, std::string* error) {
  std::string path = PathForCreate(sjisName);
  if (path.empty()) {
    if (error) *error = Reason(errno);
    return false;
  }
  return WritePathAtomic(path, data, error);
}

bool AppendToFile(std::string_view sjisName, std::string_view data) {
  std::string path = PathForCreate(sjisName);
  if (path.empty()) return false;
  struct stat st;
  bool existed = StatPath(path, &st);
  if (!existed && !RedirectDir().empty()) {
    // Appending under a redirect starts from the game's own copy.
    Name n = ParseName(sjisName);
    std::string old;
    if (std::optional<std::string> game = FindName(n); game && *game != path && AppendFile(*game, old, false)) {
      int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0) return false;
      bool ok = WriteAll(fd, old);
      ok = (::close(fd) == 0) && ok;
      if (!ok) return false;
      existed = true;
      InvalidateCache();
    }
  }
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, data);
  ok = (::close(fd) == 0) && ok;
  if (!existed) InvalidateCache();
  return ok;
}

bool RemoveFile(std::string_view sjisName) {
  auto path = ResolveName(sjisName, Access::kWrite);
  return path && RemovePath(*path);
}

bool RemovePath(const std::string& pathUtf8) {
  bool ok = !pathUtf8.empty() && ::unlink(pathUtf8.c_str()) == 0;
  InvalidateCache();
  return ok;
}

bool MakeDirectories(const std::string& dirUtf8, unsigned mode) {
  if (dirUtf8.empty()) return false;
  struct stat st;
  if (StatPath(dirUtf8, &st)) return S_ISDIR(st.st_mode);
  // Every parent first, from the top down.
  for (size_t slash = dirUtf8.find('/', 1); slash != std::string::npos; slash = dirUtf8.find('/', slash + 1)) {
    std::string parent = dirUtf8.substr(0, slash);
    if (::mkdir(parent.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) return false;
  }
  bool ok = ::mkdir(dirUtf8.c_str(), static_cast<mode_t>(mode)) == 0 || errno == EEXIST;
  InvalidateCache();
  return ok && StatPath(dirUtf8, &st) && S_ISDIR(st.st_mode);
}

const std::string& TempDir() {
  std::lock_guard<std::mutex> lock(gTempMutex);
  if (!gTempDir.empty()) return gTempDir;
  std::vector<std::string> bases;
  // A relative TMPDIR would move with the working directory: not taken.
  if (const char* t = std::getenv("TMPDIR"); t && t[0] == '/') bases.emplace_back(t);
  bases.emplace_back("/tmp");
  for (std::string base : bases) {
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    std::string templ = (base == "/" ? "" : base) + "/zumret-XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data())) {
      gTempDir = std::string(buf.data()) + "/";
      gTempReal = RealPath(buf.data()).value_or(std::string(buf.data()));
      break;
    }
  }
  return gTempDir;
}

void RemoveTempDir() {
  std::lock_guard<std::mutex> lock(gTempMutex);
  if (gTempDir.empty()) return;
  // Depth first and without following links: only what is inside goes.
  ::nftw(gTempDir.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
  gTempDir.clear();
  gTempReal.clear();
}

bool AcquireInstanceLock() {
  std::lock_guard<std::mutex> lock(gLockMutex);
  if (gLockFd >= 0) return true;
  // A game that cannot be written keeps its lock beside its other files.
  const std::string redirect = RedirectDir();
  std::string path = (redirect.empty() ? GameDir() : redirect) + "/" + kLockFileName;
  // Close-on-exec: a program started by the game must not keep the lock
  // after we exit.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return true;  // cannot lock here, cannot tell: let the game run
  InvalidateCache();
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    ::close(fd);
    return err != EWOULDBLOCK;
  }
  gLockFd = fd;
  return true;
}

void ReleaseInstanceLock() {
  std::lock_guard<std::mutex> lock(gLockMutex);
  if (gLockFd < 0) return;
  // The file stays: unlinking a lock file races with a process opening it.
  ::flock(gLockFd, LOCK_UN);
  ::close(gLockFd);
  gLockFd = -1;
}

bool DirectoryTakesFiles(const std::string& dirUtf8) {
  struct stat st;
  if (dirUtf8.empty() || !StatPath(dirUtf8, &st) || !S_ISDIR(st.st_mode)) return false;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string probe = dirUtf8 + "/.zumret-probe-" + std::to_string(::getpid()) + "-" +
                        std::to_string(gTempCounter.fetch_add(1));
    int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      ::unlink(probe.c_str());
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

namespace {
std::string HomeDir() {
  std::string home;
  if (const char* h = std::getenv("HOME"); h && *h) {
    home = h;
  } else if (const struct passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) {
    home = pw->pw_dir;
  }
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  if (home == "/") home.clear();
  return home;
}
}  // namespace

std::string DataDir() {
  // XDG says a relative value is to be ignored.
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && x[0] == '/') {
    std::string dir(x);
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return (dir == "/" ? "" : dir) + "/zumret";
  }
  return HomeDir() + "/.local/share/zumret";
}

bool SetWriteRedirect(const std::string& dirUtf8) {
  if (dirUtf8.empty()) {
    std::lock_guard<std::mutex> lock(gRedirectMutex);
    gRedirect.clear();
    return true;
  }
  if (!MakeDirectories(dirUtf8, 0700)) return false;
  std::optional<std::string> real = RealPath(dirUtf8);
  if (!real || !AddRoot(*real, Access::kWrite)) return false;
  {
    std::lock_guard<std::mutex> lock(gRedirectMutex);
    gRedirect = *real;
  }
  InvalidateCache();
  return true;
}

std::string WriteRedirect() { return RedirectDir(); }

std::string ConfigDir() {
  // XDG says a relative value is to be ignored.
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && x[0] == '/') return std::string(x) + "/zumret";
  std::string home;
  if (const char* h = std::getenv("HOME"); h && *h) {
    home = h;
  } else if (const struct passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) {
    home = pw->pw_dir;
  }
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  if (home == "/") home.clear();
  return home + "/.config/zumret";
}

void InvalidateCache() {
  std::lock_guard<std::mutex> lock(gCacheMutex);
  gListings.clear();
}

}  // namespace zumret::fs
