#include "plugin/library.h"

#include <string>

#include "core/engine_state.h"
#include "platform/dynlib.h"
#include "platform/fs/fs.h"

namespace zumret {

namespace {

// A Windows game ships "NAME.dll"; here the loadable object is the file as
// given when it is one, else "NAME.so" or "libNAME.so" beside it.
void* OpenOptionalLibrary(const std::string& dllName) {
  std::string base = dllName.substr(0, dllName.size() - 4);  // without ".dll"
  const std::string candidates[] = {dllName, base + ".so", "lib" + base + ".so"};
  for (const std::string& name : candidates) {
    auto path = fs::Resolve(name);
    if (!path) continue;
    std::string full = (*path)[0] == '/' ? *path : fs::GameDir() + "/" + *path;
    if (void* lib = OpenLibrary(full)) return lib;
  }
  return nullptr;
}

bool AnyExists(const std::string& dllName) {
  std::string base = dllName.substr(0, dllName.size() - 4);
  return fs::Exists(dllName) || fs::Exists(base + ".so") || fs::Exists("lib" + base + ".so");
}

template <typename F>
void Resolve(void* lib, const char* name, F& fn) {
  fn = reinterpret_cast<F>(LibrarySymbol(lib, name));
}

}  // namespace

void ProbeOggLibraries(EngineState& e) {
  OggLibrary& o = e.ogg;
  if (AnyExists("zrogg.dll")) {
    o.player = OpenOptionalLibrary("zrogg.dll");
    if (!o.player) return;  // present but not loadable here: the feature stays off
    Resolve(o.player, "Initialize", o.Initialize);
    Resolve(o.player, "Finalize", o.Finalize);
    Resolve(o.player, "Open", o.Open);
    Resolve(o.player, "Close", o.Close);
    Resolve(o.player, "Play", o.Play);
    Resolve(o.player, "Play2", o.Play2);
    Resolve(o.player, "IsPlaying", o.IsPlaying);
    Resolve(o.player, "Volume", o.Volume);
    for (int& c : o.channels) c = 0;
    o.playerLoaded = true;
    // There is no DirectSound object here; the player gets null and uses
    // its own output.
    if (o.Initialize) o.Initialize(nullptr);
  } else if (AnyExists("oggdec.dll")) {
    o.decoder = OpenOptionalLibrary("oggdec.dll");
    if (!o.decoder) return;
    Resolve(o.decoder, "OggOpen", o.OggOpen);
    Resolve(o.decoder, "OggDecode", o.OggDecode);
    Resolve(o.decoder, "OggClose", o.OggClose);
    Resolve(o.decoder, "OggOpen2", o.OggOpen2);
    Resolve(o.decoder, "OggDecode2", o.OggDecode2);
    Resolve(o.decoder, "OggClose2", o.OggClose2);
    Resolve(o.decoder, "OggRestart", o.OggRestart);
    o.decoderLoaded = true;
  }
}

void FinalizeOggPlayer(EngineState& e) {
  if (e.ogg.playerLoaded && e.ogg.Finalize) e.ogg.Finalize();
}

LibraryCache::~LibraryCache() {
  for (Slot& s : slots) CloseLibrary(s.handle);
}

PluginState& Plugins(EngineState& e) { return e.pluginResults.plugins; }

LibraryText SplitLibraryText(const std::string& text) {
  const size_t slash = text.find('/');
  if (slash == std::string::npos) return {text, {}};
  return {text.substr(0, slash), text.substr(slash + 1)};
}

namespace {

// The existing files that may hold a script's library, as absolute paths
// in the game directory: the name as given, then "base.so", "libbase.so".
// A name with a path part gives none: a game loads its own libraries only.
std::vector<std::string> LibraryCandidates(const std::string& library) {
  std::vector<std::string> out;
  if (library.empty() || library.size() > 255) return out;
  if (library.find_first_of("/\\:") != std::string::npos || library == "." || library == "..") return out;
  const size_t dot = library.rfind('.');
  const std::string base = dot == std::string::npos || dot == 0 ? library : library.substr(0, dot);
  for (const std::string& name : {library, base + ".so", "lib" + base + ".so"}) {
    auto path = fs::Resolve(name);
    if (!path || fs::FileSize(name) < 0) continue;
    // Always absolute: dlopen never searches the system's library path.
    out.push_back((*path)[0] == '/' ? *path : fs::GameDir() + "/" + *path);
  }
  return out;
}

// The first candidate that loads: a Windows DLL of the same name is passed
// over for the ".so" beside it.
void* LoadGameLibrary(const std::string& library) {
  for (const std::string& path : LibraryCandidates(library))
    if (void* lib = OpenLibrary(path)) return lib;
  return nullptr;
}

}  // namespace

std::string LibraryFile(const std::string& library) {
  std::vector<std::string> c = LibraryCandidates(library);
  return c.empty() ? std::string() : c.front();
}

void* ResolveLibrary(EngineState& e, const std::string& library, const char* function) {
  LibraryCache& c = Plugins(e).cache;
  for (const LibraryCache::Slot& s : c.slots)
    if (s.name == library) return LibrarySymbol(s.handle, function);
  if (c.slots.size() >= kLibrarySlots) return nullptr;
  c.slots.push_back({library, LoadGameLibrary(library)});
  return LibrarySymbol(c.slots.back().handle, function);
}

// "Finalize" of every layer that has one, in slot order; the entries stay.
void FinalizeLayers(EngineState& e) {
  for (LayerSlot& l : Plugins(e).layers)
    if (l.Finalize) l.Finalize();
}

}  // namespace zumret
