// Optional libraries loaded at run time, and the probe for the Ogg
// libraries that start-up makes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zumret {

struct EngineState;
struct DirtyRect;

using OggFn = void*;

// The Ogg player ("zrogg") and decoder ("oggdec"); see ProbeOggLibraries.
struct OggLibrary {
  bool playerLoaded = false;
  bool decoderLoaded = false;
  void* player = nullptr;   // library handle
  void* decoder = nullptr;
  // Player entries.
  int (*Initialize)(void*) = nullptr;
  int (*Finalize)() = nullptr;
  int (*Open)(int, const char*, int, int) = nullptr;
  int (*Close)(int) = nullptr;
  int (*Play)(int, int) = nullptr;
  int (*Play2)(int, double) = nullptr;
  int (*IsPlaying)(int) = nullptr;
  int (*Volume)(int, int) = nullptr;
  int channels[200] = {};
  // Decoder entries.
  int (*OggOpen)(const char*, int*, int*, int*) = nullptr;
  int (*OggDecode)(void*, int) = nullptr;
  int (*OggClose)() = nullptr;
  void* OggOpen2 = nullptr;
  void* OggDecode2 = nullptr;
  void* OggClose2 = nullptr;
  void* OggRestart = nullptr;
};

// Every optional library the system loads, by the name it was asked for
// (case matters). A slot is kept for a failed load too, with a null handle,
// so a missing library is looked for once. Libraries stay loaded until the
// cache goes with the engine state at process exit.
constexpr int kLibrarySlots = 256;
struct LibraryCache {
  struct Slot {
    std::string name;
    void* handle = nullptr;
  };
  std::vector<Slot> slots;
  LibraryCache() = default;
  LibraryCache(const LibraryCache&) = delete;
  LibraryCache& operator=(const LibraryCache&) = delete;
  ~LibraryCache();
};

// A library text "name/arguments" split at its first "/".
struct LibraryText {
  std::string library;
  std::string arguments;
};
LibraryText SplitLibraryText(const std::string& text);

// The three plug-in lists: "archive|library" (arc) and "library|ext" (spi,
// soundpressplgin), stored with A-Z lowered; at most 50 entries each.
constexpr int kMaxPluginListEntries = 50;

// A layer plug-in (setlayer); sprites named "*n" stand for layer n.
constexpr int kLayerSlots = 32;
struct LayerSlot {
  int32_t interval = 0;     // ms between "Timer" turns; 0 = never
  uint32_t lastUpdate = 0;  // host time of the last turn
  void (*Initialize)(const char*) = nullptr;
  void (*Finalize)() = nullptr;
  int32_t (*Timer)() = nullptr;
  void (*Draw)(uint8_t*, int32_t*) = nullptr;
  int32_t (*Message)(const char*, int32_t*, char*) = nullptr;
  std::string arguments;
};

using FontEntry = int32_t (*)(int32_t, uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*);

// Plug-in state of the process: nothing here is cleared by a reset or by
// definereset; it goes with the engine state.
struct PluginState {
  LibraryCache cache;
  std::vector<std::string> archiveList;  // arc
  std::vector<std::string> imageList;    // spi
  std::vector<std::string> soundList;    // soundpressplgin
  std::array<LayerSlot, kLayerSlots> layers;
  FontEntry font = nullptr;  // dllfont
};

// What a plug-in last returned (getret reads it; csvread clears the number).
struct PluginResults {
  int32_t intResult = 0;
  std::string stringResult;  // CP932
  PluginState plugins;
};

PluginState& Plugins(EngineState& e);

// The address of `function` in the library named `library` (the script's
// name), loading the library on first use; null when the library cannot be
// loaded here, lacks the function, or all slots are taken.
void* ResolveLibrary(EngineState& e, const std::string& library, const char* function);
// The on-disk path of the loadable object for a script's library name:
// "foo.dll" is the file as given, else "foo.so", else "libfoo.so", each in
// the game directory. Empty for a name with a path part (a game loads only
// its own libraries) and when none of them exists.
std::string LibraryFile(const std::string& library);

// Ties the plug-in kinds into the engine (effect type 99, text pictures of
// type 3, the spi list in the image loader). Called once at process start.
void InstallPluginHooks(EngineState& e);

// Layers: "Initialize" of every slot that has it (the game command);
// "Draw" of layer n for the rectangle being recomposed (right and bottom
// inclusive, as Redraw keeps them); the timers of the visible layer
// sprites (from the animation step; true when a layer marked the screen).
void InitializeLayers(EngineState& e);
void DrawLayer(EngineState& e, int32_t layer, const DirtyRect& r);
bool StepLayerTimers(EngineState& e, uint32_t now);
// The layer number of a sprite name "*n" (sign allowed, no digits = 0).
int32_t LayerNumber(const std::string& name);

// Runs the sound expander of the soundpressplgin entry for the extension of
// `source` (CP932), writing `destination` (UTF-8). False when no entry
// serves the extension or its library cannot help.
bool ExpandSound(EngineState& e, const std::string& source, const std::string& destination);

// Looks for "zrogg.dll" (player) and else "oggdec.dll" (decoder) in the game
// directory; on this system the library itself is "NAME.so" or "libNAME.so"
// beside it (or the file as given when it is a loadable ELF object).
void ProbeOggLibraries(EngineState& e);
void FinalizeOggPlayer(EngineState& e);
// Calls "Finalize" of every loaded layer plug-in.
void FinalizeLayers(EngineState& e);

}  // namespace zumret
