// Files of the game directory. Names come from scripts as CP932 bytes with
// "\" or "/" separators; they are converted to UTF-8 and matched
// case-insensitively, component by component, against what is on disk, so a
// Windows game naming "BG\Title.BMP" finds "bg/title.bmp". Files the engine
// creates get the names the script gives. All relative names resolve against
// the working directory, which start-up sets to the game directory.
//
// A game reaches only its own folders. Every function here that takes a
// script's name (CP932) refuses a name that leaves them: a drive letter
// ("C:\..."), a ".." above the game directory, an absolute path elsewhere,
// or a component that is a link to somewhere else. The folders are the
// roots: the game directory (the working directory) first, then those added
// with AddRoot; the private temporary directory, which holds copies of the
// game's own archived files, can be read too. A refused name counts as
// missing (nullopt, false, -1, an empty path) after the outside handler,
// when one is set, has been told; the engine's handler ends the game with a
// fatal error. Paths the engine names itself (its temporary copies, the
// configuration directory) go through the functions that take a "path"
// (UTF-8, on disk) instead.
#pragma once

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zumret::fs {

// Files larger than this are refused by ReadFile and AppendTextFile.
constexpr int64_t kMaxReadSize = int64_t(1) << 30;
// Name of the single-instance lock file in the game directory.
constexpr const char* kLockFileName = ".zumret.lock";

// Makes `dirUtf8` the working directory. False if it is no directory.
bool EnterGameDir(const std::string& dirUtf8, std::string* error);
// Absolute UTF-8 path of the working directory.
std::string GameDir();

// ---------------------------------------------------------------------------
// Roots

enum class Access { kRead, kWrite };

// Adds a folder that script names may reach besides the game directory
// (absolute, UTF-8; links in it are resolved now). With kRead the folder can
// be read but nothing in it made or removed. False when it is no directory.
bool AddRoot(const std::string& dirUtf8, Access access);
// Forgets the roots AddRoot added (the game directory always stays).
void ClearAddedRoots();

// ---------------------------------------------------------------------------
// A game that cannot be written

// Whether a new file can be made in the directory (tried, not guessed from
// the mode bits: a read-only mount, a missing permission and a full inode
// table all say no).
bool DirectoryTakesFiles(const std::string& dirUtf8);
// The per-user data directory ($XDG_DATA_HOME/zumret or
// ~/.local/share/zumret), without a trailing "/".
std::string DataDir();
// From now on the files the engine makes under relative names (saves, the
// global files, screenshots, CSV, logs) are made in `dirUtf8` instead of the
// game directory: PathForCreate, WriteFileAtomic and AppendToFile give paths
// there (making the folders of the name that the game directory has), and
// Resolve, ReadFile, Exists and RemoveFile look there first. The directory
// is made when missing and added as a root with write access. Empty `dirUtf8`
// ends the redirection. False when the directory cannot be made.
bool SetWriteRedirect(const std::string& dirUtf8);
// The directory of SetWriteRedirect (absolute, no trailing "/"), or empty.
std::string WriteRedirect();

// Whether the script's name leaves every root that allows `access`. The
// file need not exist: for a missing one its deepest existing folder
// counts. An empty name leaves nothing.
bool LeavesRoots(std::string_view sjisName, Access access);

// Told of every refused name (CP932, as the script gave it) before the
// function that refused it returns. Null: refusals are silent.
using OutsideHandler = void (*)(std::string_view sjisName);
void SetOutsideHandler(OutsideHandler handler);

// ---------------------------------------------------------------------------
// Script names

// The on-disk path (UTF-8, relative to the working directory or absolute as
// given) of an existing file or directory, or nullopt. As on Windows, ".."
// takes away the component before it by name ("nodir\..\a.txt" is "a.txt"),
// "." and empty components are dropped, and a name ends at a NUL byte.
std::optional<std::string> Resolve(std::string_view sjisName);
// The path under which a file of that name is created: existing directories
// are matched case-insensitively, an existing file of the same name (any
// case) is reused, otherwise the last component is taken as given. Empty for
// an empty or refused name (refused with write access).
std::string PathForCreate(std::string_view sjisName);

bool Exists(std::string_view sjisName);
// Size in bytes, or -1 when the file does not exist or is no regular file.
int64_t FileSize(std::string_view sjisName);
// The local time of a file's last change (year in full, month 1-12).
struct FileTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
// False when the file does not exist.
bool ModificationTime(std::string_view sjisName, FileTime& out);

// Whole file, bytes as stored. False when missing or unreadable, when it is
// no regular file or larger than `maxBytes`; `out` is then empty.
bool ReadFile(std::string_view sjisName, std::string& out, int64_t maxBytes = kMaxReadSize);
// Whole file the way a Windows text-mode stream reads it: every CR LF pair
// becomes LF and the first 0x1A byte ends the file. Appends to `out`; on
// false `out` is unchanged.
bool AppendTextFile(std::string_view sjisName, std::string& out);
// Folds a buffer in place as AppendTextFile does (exposed for tests/bench).
void FoldTextMode(std::string& data, size_t from);
// The folding kernels, so that tests and benchmarks run each one against the
// portable one; FoldTextMode takes the fastest the processor has.
enum class FoldKernel { kPortable, kAvx2 };
bool HasFoldKernel(FoldKernel kernel);
// As FoldTextMode, with that kernel (the portable one when it is missing).
void FoldTextModeWith(FoldKernel kernel, std::string& data, size_t from);

// Writes the whole file through an AtomicWriter: afterwards the file holds
// `data`, or, on false, exactly what it held before (`error` says why).
bool WriteFileAtomic(std::string_view sjisName, std::string_view data, std::string* error = nullptr);
bool AppendToFile(std::string_view sjisName, std::string_view data);
// Needs write access: a file of a read-only root stays.
bool RemoveFile(std::string_view sjisName);

// ---------------------------------------------------------------------------
// Paths of the engine's own (UTF-8, on disk; never confined)

// As ReadFile.
bool ReadPath(const std::string& pathUtf8, std::string& out, int64_t maxBytes = kMaxReadSize);
// As WriteFileAtomic.
bool WritePathAtomic(const std::string& pathUtf8, std::string_view data, std::string* error = nullptr);
bool RemovePath(const std::string& pathUtf8);
// Makes the directory and its missing parents (new ones with `mode`).
bool MakeDirectories(const std::string& dirUtf8, unsigned mode = 0777);

// A file written whole or not at all. Open makes a temporary file in the
// target's directory (so the rename stays on one file system); Write adds
// bytes to it; Commit flushes them to the disk and renames the temporary
// file over the target, keeping the old file's permissions. Every failure
// (a short write, a failed sync or close, a failed rename) removes the
// temporary file and leaves the target as it was, so a full disk or a crash
// never leaves half a file. Destroying an uncommitted writer abandons it.
class AtomicWriter {
 public:
  AtomicWriter() = default;
  ~AtomicWriter();
  AtomicWriter(AtomicWriter&& other) noexcept;
  AtomicWriter& operator=(AtomicWriter&& other) noexcept;
  AtomicWriter(const AtomicWriter&) = delete;
  AtomicWriter& operator=(const AtomicWriter&) = delete;

  // False when the directory takes no new file or `pathUtf8` is a directory.
  bool Open(const std::string& pathUtf8, std::string* error);
  // False once a write has failed; later writes do nothing, Commit fails.
  bool Write(std::string_view bytes);
  bool Commit(std::string* error);
  void Abandon();

  bool IsOpen() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }
  // Why the first failed write failed, empty while none has.
  const std::string& error() const { return error_; }

 private:
  int fd_ = -1;
  std::string path_, temp_, error_;
};

// Test seam: makes the engine's file writes fail as a full disk does. While
// `bytesLeft` >= 0, writes go through until that many bytes were written
// and fail with `error` from then on (a short write first when a write
// straddles the limit); with `failSync`, syncing a file fails with `error`.
struct WriteFault {
  int64_t bytesLeft = -1;
  bool failSync = false;
  int error = ENOSPC;
};
void SetWriteFault(const WriteFault& fault);

// ---------------------------------------------------------------------------
// Process-wide services

// The private temporary directory (mkdtemp at first use, removed by
// RemoveTempDir at exit; the next call after that makes a new one). Returned
// with a trailing "/"; empty when no directory could be made.
const std::string& TempDir();
void RemoveTempDir();

// Single instance: an exclusive lock on a lock file in the game directory.
// False when another process holds it. True when this process holds it
// already, and when no lock file can be made (a read-only game medium): the
// game must still run then.
bool AcquireInstanceLock();
void ReleaseInstanceLock();

// The per-user configuration directory ($XDG_CONFIG_HOME/zumret or
// ~/.config/zumret), without a trailing "/".
std::string ConfigDir();

// Drops cached directory listings (after the engine created or removed files
// behind fs's back, e.g. through a spawned program).
void InvalidateCache();

}  // namespace zumret::fs
