// The CSV file of the data commands: at most one is open at a time.
#pragma once

#include <cstdint>
#include <string>

namespace zumret {

struct EngineState;

// Lives until csvclose, ResetGame or the end of the process.
struct CsvState {
  std::string fileName;  // empty = no file open
};

// Closes an open CSV file (deleting it when it was extracted into the
// temporary directory); nothing when none is open.
void CloseCsvFile(EngineState& e);

}  // namespace zumret
