#include "lang/data.h"

#include "core/engine_state.h"

namespace zumret {

// No command opens a CSV file yet.
void CloseCsvFile(EngineState& e) {}

}  // namespace zumret
