// Optional libraries loaded at run time, and the probe for the Ogg
// libraries that start-up makes.
#pragma once

#include <cstdint>
#include <string>

namespace zumret {

struct EngineState;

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

// What a plug-in last returned (getret reads it; csvread clears the number).
struct PluginResults {
  int32_t intResult = 0;
  std::string stringResult;  // CP932
};

// Looks for "zrogg.dll" (player) and else "oggdec.dll" (decoder) in the game
// directory; on this system the library itself is "NAME.so" or "libNAME.so"
// beside it (or the file as given when it is a loadable ELF object).
void ProbeOggLibraries(EngineState& e);
void FinalizeOggPlayer(EngineState& e);
// Calls "Finalize" of every loaded layer plug-in.
void FinalizeLayers(EngineState& e);

}  // namespace zumret
