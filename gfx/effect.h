// Transition effects: how a rebuilt picture reaches DisplaySurface and the window.
#pragma once

namespace zumret {

struct EngineState;

// Reads the effect arguments at the read position (an effect number and,
// for numbers above 1, a duration and an image), rebuilds DirtyRect with
// Redraw and shows it with PlayEffect.
void EffectArgs(EngineState& e);

}  // namespace zumret
