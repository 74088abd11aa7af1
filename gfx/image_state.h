// The image loader's process-wide switches and hooks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "gfx/surface.h"

namespace zumret {

struct EngineState;

// A text picture request (":s"), parsed by the loader and drawn by the text
// code through ImageState::buildTextImage.
constexpr int kMaxTextImageColours = 11;
struct TextImageSpec {
  bool hasSize = false;   // the "/W,H,S[,T];" part was given
  int32_t fontWidth = 0;  // W
  int32_t fontHeight = 0; // H
  int32_t spacing = 0;    // S: the advance per full-width character is W + S
  bool hasType = false;
  int32_t type = 0;       // T, else the mojitype setting
  std::vector<uint32_t> colours;  // 0xRRGGBB, 1 to 11
  std::string text;               // CP932; "$n" already replaced by the variable
};

// Builds the pixels of a text picture: a 24-bit surface of (2 × w × colours)
// × h, colour picture and mask per cell. The loader sets the name, mode,
// premultiplied flag and cells afterwards.
using TextImageBuilder = void (*)(EngineState& e, const TextImageSpec& spec, Surface& out);

// An image plug-in's GetPicture as the loader calls it. File mode: `path`
// (UTF-8) set, `data` null. Memory mode: `data`/`size` set. True on success
// with `out` holding the picture.
using ImagePluginLoad = bool (*)(EngineState& e, const std::string& library, const std::string& path,
                                 const uint8_t* data, size_t size, Surface& out);

// One ImagePluginList entry: from the list "library|ext" of the plug-in
// lists, with the loader that calls the library's GetPicture.
struct ImagePluginEntry {
  std::string library;    // CP932 library name
  std::string extension;  // lower case, without the dot
  ImagePluginLoad load = nullptr;
};

// Process-wide: set by their commands and never cleared by a reset.
struct ImageState {
  int32_t defaultMode = kLeftUp;  // transmode; LeftUp at start
  int32_t jpegMode = 0;           // jpegmode
  // While the default click cursors load at start-up, missing pictures
  // become 2 × 2 black surfaces instead of errors.
  int32_t dummyImages = 0;
  // While the optional start-up pictures load (the lookback buttons), every
  // error of the load is held back: a picture that cannot be had is left
  // empty and the game goes on.
  int32_t quietLoad = 0;
  // Filled by the plug-in list code; searched before the built-in decoders
  // (PNG) that stand for plug-ins.
  std::vector<ImagePluginEntry> plugins;
  TextImageBuilder buildTextImage = nullptr;
};

}  // namespace zumret
