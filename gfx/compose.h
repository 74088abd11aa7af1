// Screen composition: the background, the standing pictures and the layer
// order in which Redraw rebuilds ComposeSurface.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "gfx/surface.h"

namespace zumret {

struct EngineState;

constexpr int kStandingPictures = 3;  // left, centre, right
enum StandingPosition : int32_t { kStandLeft = 0, kStandCentre = 1, kStandRight = 2 };
constexpr int32_t kMaxHumanZ = 999;
// Sprites 0 to this - 1 are left out while a right click hides the window (mode_vell).
constexpr int32_t kMenuHiddenSprites = 10;

struct StandingPicture {
  Surface surface;
  std::string name;  // the image specification; empty = no picture
  int32_t x = 0, y = 0;
  int32_t centre = 0;  // the column `ld` centres the picture on
};

// What Redraw composes. The background, the standing pictures, humanz, the
// baseline and the centre columns live for the whole run (the save file
// stores the pictures); ResetGame empties the hidden sprite range and makes
// the background black.
struct ComposeState {
  std::string backgroundName;  // file specification, "#rrggbb", "black" or "white"
  // The background window: x = -1 means off.
  int32_t bgX = -1, bgY = 0, bgWidth = 0, bgHeight = 0;
  std::array<StandingPicture, kStandingPictures> standing;
  int32_t baseline = 0;  // y where standing pictures stand; 0 until first set = the screen height
  bool baselineSet = false;
  bool centresSet = false;  // false: the centre columns follow the screen width
  int32_t humanZ = 499;
  std::string order;  // standing-picture indices, first = drawn last (on top); empty = l, c, r
  int32_t hideFirst = 9999, hideLast = -9999;  // hidden sprite range (empty when first > last)
  bool allSpritesHidden = false;
  bool allRotatingHidden = false;
  // Set while a right click keeps the message window off the screen until
  // the next click; with mode_vell, sprites 0-9, the bars and the numbers
  // are left out of the picture meanwhile.
  bool windowHiddenByMenu = false;
  Surface screenshot;  // empty until getscreenshot
};

// Rebuilds the rectangle (inclusive; null = the whole screen) of ComposeSurface.
void Redraw(EngineState& e, const DirtyRect* rect);

// The game-reset part: the hidden range empties and the background becomes black.
void ResetComposition(EngineState& e);

// Sets the background from a name that is not an image ("#rrggbb", "black",
// "white"); false when `name` is none of them.
bool SetBackgroundColour(EngineState& e, const std::string& name);
// Loads the background picture; one of another size is centred on black.
void SetBackgroundImage(EngineState& e, const std::string& spec);

// The baseline (underline) and the centre columns, with their screen defaults.
int32_t StandingBaseline(const EngineState& e);
void SetStandingBaseline(EngineState& e, int32_t y);
int32_t StandingCentre(const EngineState& e, int position);

// Loads and places one standing picture, marking the old and new rectangles.
void LoadStandingPicture(EngineState& e, int position, const std::string& spec);
// Marks the rectangle of one standing picture and empties it.
void ClearStandingPicture(EngineState& e, int position);

// "l", "c", "r" in either case -> 0, 1, 2; -1 otherwise.
int StandingPositionOf(unsigned char letter);

// A box-filter scale of the whole of `source` into a width × height 24-bit `out`.
void ScaleBox(const Surface& source, Surface& out, int32_t width, int32_t height);

}  // namespace zumret
