#include "lang/csv.h"

#include "core/engine_state.h"

namespace zumret {

void CloseCsvFile(EngineState& e) { e.csv.fileName.clear(); }

}  // namespace zumret
