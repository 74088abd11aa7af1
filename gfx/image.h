// Image specifications and the loader: the one way pictures are loaded.
//
//   ImageSpec = [ "<" filters ">" ] [ ":" tag ";" ] file name | "*" anything
//
// Filters: "B" n (brightness), "Rgb" r "," g "," b (colour multiplication).
// Tags: a, c, l, r, "#rrggbb", "!" n, "m" mask, "s" text picture; then an
// optional cell part "/" cells "," (ms | "<" t1 … tn ">") "," kind.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gfx/image_state.h"
#include "gfx/surface.h"

namespace zumret {

struct EngineState;

// Cell time of kind 3: the cell never advances by itself.
constexpr int32_t kCellTimeNever = 0xFFFFFF;
// More cells than a picture can have columns are refused as a tag error.
constexpr int32_t kMaxCells = kMaxSurfaceSide;

struct ImageSpec {
  bool placeholder = false;   // "*...": a 1 × 1 stand-in for a plug-in layer
  bool hasBrightness = false;
  int32_t brightness = 0;
  bool hasMultiply = false;
  int32_t mulRed = 0, mulGreen = 0, mulBlue = 0;
  bool hasTag = false;
  int32_t mode = kLeftUp;
  int32_t keyRed = 0, keyGreen = 0, keyBlue = 0;
  int32_t keyIndex = 0;
  bool hasMask = false;
  std::string maskName;
  bool isText = false;
  TextImageSpec textImage;
  int32_t cellCount = 1;
  int32_t cellTime = 0;         // -1: cellTimes holds one time per cell
  std::vector<int32_t> cellTimes;
  int32_t animationKind = 0;
  std::string fileName;
};

// Parses `text` (CP932). The mode starts as the default transparency mode.
// A malformed filter or tag ends the game through ErrorReport.
void ParseImageSpec(EngineState& e, std::string_view text, ImageSpec& out);

// Loads the picture named by `spec` into `s`; every failure is reported
// through ErrorReport unless jpegmode or noloaderror keeps it silent.
void LoadImage(EngineState& e, Surface& s, std::string_view spec);

// The jpegmode retry name: the b, m, p after the last "." become j, p, g.
std::string JpegRetryName(std::string_view name);

// For the code that calls an image plug-in's GetPicture: the picture it
// handed back (`info`: the 40-byte info header and the palette behind it;
// `bits`: the bottom-up rows) as a surface. The size the header declares is
// checked before anything is allocated: a side over kMaxSurfaceSide is the
// loader's size error for `name` (CP932), false under a quiet load. False
// too for a header, palette or rows shorter than the header asks for.
bool SurfaceFromDib(EngineState& e, std::string_view name, const uint8_t* info, size_t infoBytes,
                    const uint8_t* bits, size_t bitsBytes, Surface& out);

// The PNG decoder standing for an image plug-in that serves ".png".
bool LoadPngPicture(EngineState& e, const std::string& library, const std::string& path, const uint8_t* data,
                    size_t size, Surface& out);

}  // namespace zumret
