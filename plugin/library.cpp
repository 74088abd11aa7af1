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

// Layer plug-ins arrive with plug-in loading; none is loaded before that.
void FinalizeLayers(EngineState& e) {}

}  // namespace zumret
