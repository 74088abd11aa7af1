// The CSV file of the data commands: at most one is open at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/fs/fs.h"

namespace zumret {

struct EngineState;

// The scrambled modes ("rc", "wc") combine every byte of the file with this
// key by exclusive or, in both directions; tools that make or read such
// files for a game must use the same byte.
constexpr unsigned char kCsvScrambleKey = 0x3C;

// Lives from csvopen until csvclose, ResetGame or the end of the process.
// A file opened for reading is read whole at the open (fs bounds its size).
// A file opened for writing is written to a temporary file beside it, each
// csvwrite's line at once, and the close renames it over the old file: a
// crash or a disk that fills up never leaves half a file, and the old one
// stays until the new one is complete.
struct CsvState {
  std::string fileName;       // CP932 as the script gave it; empty = no file open
  int32_t reading = 0;        // 1 for "r" and "rc"
  int32_t scrambled = 0;      // 1 for "rc" and "wc"
  int32_t firstLine = 0;      // 1 until the first csvwrite
  int32_t deleteOnClose = 0;  // 1 when the file was extracted from an archive
  int32_t atEnd = 0;          // 1 once a read has met the end of the file
  std::string tempPath;       // UTF-8 path of the extracted copy
  std::string data;           // reading: the file's bytes as stored
  size_t readPos = 0;         // reading: the next byte of `data`
  fs::AtomicWriter writer;    // writing: the new file until the close
};

// Closes an open CSV file (deleting it when it was extracted into the
// temporary directory; putting a written one in place); nothing when none
// is open. A written file that cannot be completed is a fatal error.
void CloseCsvFile(EngineState& e);

}  // namespace zumret
