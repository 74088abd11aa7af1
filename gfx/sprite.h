// Sprites: the 1000 corner-placed sprites and the 256 centre-placed rotating
// sprites, the text-sprite font and the lookback marks.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "gfx/surface.h"

namespace zumret {

struct EngineState;

constexpr int32_t kSpriteCount = 1000;
constexpr int32_t kSprite2Count = 256;

struct SpriteSlot {
  std::string name;  // image specification; empty = none; "*n" plug-in layer; "bklg" text sprite
  int32_t visible = 0;
  int32_t x = 0, y = 0;
  Surface surface;
};

struct Sprite2Slot {
  int32_t x = 0, y = 0;  // centre
  int32_t scaleX = 100, scaleY = 100;
  int32_t angle = 0;
  std::string name;
  int32_t visible = 0;
  int32_t additive = 0;
  Surface surface;
};

// The font of text pictures made by ":s" and of text sprites, when set.
struct SpriteFont {
  bool set = false;
  std::string face;  // CP932
  int32_t width = 0, height = 0;
  int32_t advanceX = 0, advanceY = 0;
  int32_t bold = 0, shadow = 0;
};

// Lives for the whole run; a game reset keeps it, a new definition pass
// empties it (ResetSprites).
struct SpriteState {
  std::array<SpriteSlot, kSpriteCount> sprites;
  std::array<Sprite2Slot, kSprite2Count> sprites2;
  SpriteFont font;
  std::string cursorFile;  // mousecursor: the cursor file in use; empty = the system arrow
};

// Clears both tables (positions to -1000, as csp -1 does) and the sprite font.
void ResetSprites(EngineState& e);

// Sets sprite n's visible flag (the window chips follow the message window);
// a sprite without a name, or a number out of range, is left alone.
void SetSpriteVisible(EngineState& e, int32_t n, bool visible);
// Sets sprite n's current cell and restarts its animation; marks it if shown.
void SetSpriteCell(EngineState& e, int32_t n, int32_t cell);
// The rectangle sprite n marks when it changes; false when n is out of range
// or the sprite has no name.
bool SpriteRect(EngineState& e, int32_t n, DirtyRect& out);
void MarkSprite(EngineState& e, int32_t n);
void MarkSprite2(EngineState& e, int32_t n);

// The composer's sprite layers: sprites `first` down to `last` (clipped to
// r, honouring the hidden range), the full-screen cover test of the
// background skip, and the rotating sprites 255 down to 0.
void DrawSprites(EngineState& e, const DirtyRect& r, int32_t first, int32_t last);
bool AnySpriteCoversScreen(const EngineState& e);
void DrawSprites2(EngineState& e);

// Advances the cell animation of one surface at `now`; true when its cell
// changed (or the picture must be marked).
bool StepCellAnimation(Surface& s, uint32_t now);
// The sprite part of the animation step; true when something was marked.
bool AnimateSprites(EngineState& e, uint32_t now);

}  // namespace zumret
