// The screen surfaces and the window's framebuffer.
#pragma once

#include "gfx/surface.h"
#include "platform/host.h"

namespace zumret {

struct EngineState;

// The surfaces are re-made at every definition pass at the screen size;
// the dirty rectangle lives from a change to the transition that shows it.
struct ScreenState {
  int32_t width = 640;
  int32_t height = 480;
  Surface display;     // DisplaySurface: what the window shows
  Surface compose;     // ComposeSurface: where the next picture is built
  Surface background;  // BackgroundSurface
  Surface glyph;       // GlyphSurface: 128 x 128 scratch for one character
  Surface previous;    // PreviousSurface: the old picture during a transition
  FrameBuffer window;  // WindowSurface: the window's own framebuffer
  DirtyRect dirty;
};

// (Re)creates the screen-sized surfaces, black, in the start-up order.
void CreateScreenSurfaces(EngineState& e);

}  // namespace zumret
