#include "archive/archive.h"

#include "core/engine_state.h"

namespace zumret {

// No archive is in use until the archive commands exist.
bool ArchiveContains(EngineState& e, std::string_view name) { return false; }
bool ExtractToTemp(EngineState& e, std::string_view name, std::string* path) { return false; }

}  // namespace zumret
