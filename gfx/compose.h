// Screen composition: the background, the standing pictures and the layer
// order in which Redraw rebuilds ComposeSurface.
#pragma once

#include "gfx/surface.h"

namespace zumret {

struct EngineState;

// Rebuilds the rectangle (inclusive; null = the whole screen) of ComposeSurface.
void Redraw(EngineState& e, const DirtyRect* rect);

}  // namespace zumret
