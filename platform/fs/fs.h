// Files of the game directory. Names come from scripts as CP932 bytes with
// "\" or "/" separators; they are converted to UTF-8 and matched
// case-insensitively, component by component, against what is on disk, so a
// Windows game naming "BG\Title.BMP" finds "bg/title.bmp". Files the engine
// creates get the names the script gives. All relative names resolve against
// the working directory, which start-up sets to the game directory.
#pragma once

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

// The on-disk path (UTF-8, relative to the working directory or absolute as
// given) of an existing file or directory, or nullopt. As on Windows, ".."
// takes away the component before it by name ("nodir\..\a.txt" is "a.txt"),
// "." and empty components are dropped, and a name ends at a NUL byte.
std::optional<std::string> Resolve(std::string_view sjisName);
// The path under which a file of that name is created: existing directories
// are matched case-insensitively, an existing file of the same name (any
// case) is reused, otherwise the last component is taken as given.
std::string PathForCreate(std::string_view sjisName);

bool Exists(std::string_view sjisName);
// Size in bytes, or -1 when the file does not exist or is no regular file.
int64_t FileSize(std::string_view sjisName);

// Whole file, bytes as stored. False when missing or unreadable, when it is
// no regular file or larger than kMaxReadSize; `out` is then empty.
bool ReadFile(std::string_view sjisName, std::string& out);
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

// Writes via a temporary file in the same directory and a rename, so a
// crash never leaves a half-written file.
bool WriteFileAtomic(std::string_view sjisName, std::string_view data);
bool AppendToFile(std::string_view sjisName, std::string_view data);
bool RemoveFile(std::string_view sjisName);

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
