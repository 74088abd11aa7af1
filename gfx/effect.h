// Transition effects: how a rebuilt picture reaches DisplaySurface and the window.
#pragma once

#include <cstdint>
#include <string>

#include "gfx/surface.h"

namespace zumret {

struct EngineState;

// One transition: a type (-1 undefined), a duration in ms and a mask image.
struct EffectEntry {
  int32_t type = -1;
  int32_t duration = 0;
  std::string mask;  // CP932 image specification (types 15 and 18)
};

struct EffectState {
  EffectEntry table[256];  // by effect number; 0 = none, 1 = instant
  int32_t pause = 30;      // ms slept after every transition but the instant one
  int32_t speed = 0;       // 0 normal, 1 half duration, 2 all instant
  bool cut = false;        // while skipping: instant rather than eight times faster
  EffectEntry window{1, 0, {}};  // shows and hides the message window

  // Scratch of the mask wipes: the loaded mask and the old picture.
  Surface maskScratch;
  Surface oldScratch;

  EffectState() {
    table[0].type = 0;
    table[1].type = 1;
  }
};

// Reads the effect arguments at the read position (an effect number and,
// for numbers above 1, a duration and an image), rebuilds DirtyRect with
// Redraw and shows it with PlayEffect.
void EffectArgs(EngineState& e);

// Runs a transition for `rect` (inclusive; null = the whole screen) and
// returns when the window shows ComposeSurface there.
void PlayEffect(EngineState& e, int32_t type, int32_t duration, const std::string& mask, const DirtyRect* rect);

// Type 99: the effect plug-in performs the whole transition into the window
// for the rectangle (left, top, width, height). `mask` is "library/arguments".
// Returns false when no plug-in took it; the transition is then instant.
using EffectPluginHook = bool (*)(EngineState& e, int32_t duration, const std::string& mask, int32_t left,
                                  int32_t top, int32_t width, int32_t height);
void SetEffectPluginHook(EffectPluginHook hook);

// The per-frame kernels (also used by the benchmark). Rows are DIB rows of
// the 24-bit screen surfaces; `bytes` counts bytes of one row segment.
// Crossfade: every second byte from `parity`, out = T[a][new] + T[255-a][old].
void CrossfadeRow(uint8_t* out, const uint8_t* newRow, const uint8_t* oldRow, int32_t bytes, int32_t parity,
                  int32_t a);
// Soft mask wipe over `bytes` bytes: with k = a - mask (mask has the mask
// value in all three bytes of a pixel), k <= 0 keeps the old byte, k > 254
// gives the new one, else T[k][new] + T[255-k][old]. A pixel that reached
// the new colour stays there because a only grows, so no flag is kept.
void SoftWipeRow(uint8_t* out, const uint8_t* newRow, const uint8_t* oldRow, const uint8_t* maskRow,
                 int32_t bytes, int32_t a);

}  // namespace zumret
