// Resource lookup in the archives, as the data commands use it.
#pragma once

#include <string>
#include <string_view>

namespace zumret {

struct EngineState;

// Whether an archive in use holds the file (name as the script gives it).
bool ArchiveContains(EngineState& e, std::string_view name);
// Extracts the file from the archives into the temporary directory; the
// UTF-8 path of the copy, or false when no archive holds it.
bool ExtractToTemp(EngineState& e, std::string_view name, std::string* path);

}  // namespace zumret
