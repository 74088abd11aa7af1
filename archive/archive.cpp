#include "archive/archive.h"

#include "core/engine_state.h"

namespace zumret {

// Until the archive reader exists no archive is ever in use.
bool ArchiveInUse(const EngineState& e) { return false; }
int64_t ArchiveLookup(EngineState& e, std::string_view name, ArchiveEntry* entry) { return -1; }
bool ArchiveContains(EngineState& e, std::string_view name) { return false; }
bool ArchiveReadBytes(EngineState& e, const ArchiveEntry& entry, std::string& out) { return false; }
bool ArchiveReadStored(EngineState& e, const ArchiveEntry& entry, std::string& out) { return false; }
bool SpbDecodeEntry(EngineState& e, const ArchiveEntry& entry, Surface& out) { return false; }
bool SpbDecodeFile(EngineState& e, std::string_view sjisName, Surface& out) { return false; }
bool ExtractToTemp(EngineState& e, std::string_view name, std::string* path) { return false; }

}  // namespace zumret
