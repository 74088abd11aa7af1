// Run-time loading of shared libraries (plug-ins and optional libraries).
#pragma once

#include <string>

namespace zumret {

// Null when the file is missing or not loadable here.
void* OpenLibrary(const std::string& pathUtf8);
void* LibrarySymbol(void* library, const char* name);
void CloseLibrary(void* library);

}  // namespace zumret
