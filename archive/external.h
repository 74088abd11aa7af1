// The external archives of the arc list: the built-in reader of the plain
// external archive format (entries naming "zrunarc.dll") and archive
// plug-ins ("GetFileInfo", "GetFile").
#pragma once

#include <string>
#include <string_view>

namespace zumret {

struct EngineState;

// Copies `request` (CP932, "/" already turned into "\") from the first
// external archive that holds it into the temporary directory; the UTF-8
// path of the copy, or false when none holds it.
bool ExtractExternal(EngineState& e, const std::string& request, std::string* path);

// The plain format alone: the payload of `name` (compared byte for byte
// with the stored names) in the archive bytes, or false when it is not
// there or the table or payload runs past the end.
bool PlainArchiveFind(std::string_view archive, std::string_view name, std::string_view* payload);

}  // namespace zumret
