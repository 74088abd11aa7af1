// Data commands' state that outlives a command: the open CSV file.
#pragma once

namespace zumret {

struct EngineState;

// Closes an open CSV file (deleting it when it was created for writing and
// is marked so); nothing when none is open.
void CloseCsvFile(EngineState& e);

}  // namespace zumret
