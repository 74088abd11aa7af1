#include "platform/dynlib.h"

#include <dlfcn.h>

namespace zumret {

// RTLD_NOW: a plug-in with a missing symbol fails here, not at its first
// call in the middle of a game. RTLD_LOCAL: two plug-ins may export the same
// names. A name without "/" is searched on the library path, as dlopen does.
void* OpenLibrary(const std::string& pathUtf8) {
  if (pathUtf8.empty()) return nullptr;
  void* lib = ::dlopen(pathUtf8.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) ::dlerror();  // clear the message; failure is reported as null
  return lib;
}

void* LibrarySymbol(void* library, const char* name) {
  if (!library || !name) return nullptr;
  void* sym = ::dlsym(library, name);
  if (!sym) ::dlerror();
  return sym;
}

void CloseLibrary(void* library) {
  if (library) ::dlclose(library);
}

}  // namespace zumret
