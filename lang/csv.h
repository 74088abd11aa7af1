// The CSV file of the data commands: at most one is open at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zumret {

struct EngineState;

// The scrambled modes ("rc", "wc") combine every byte of the file with this
// key by exclusive or, in both directions; tools that make or read such
// files for a game must use the same byte.
constexpr unsigned char kCsvScrambleKey = 0x3C;

// Lives from csvopen until csvclose, ResetGame or the end of the process.
// A file opened for reading is read whole at the open (fs bounds its size);
// a file opened for writing is created empty, and each csvwrite appends its
// line to it at once.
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
};

// Closes an open CSV file (deleting it when it was extracted into the
// temporary directory); nothing when none is open.
void CloseCsvFile(EngineState& e);

}  // namespace zumret
