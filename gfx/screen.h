// The screen surfaces as far as the window needs them: DisplaySurface (what
// the window shows) and WindowSurface (the window's own framebuffer, which
// the host presents). Pictures and blitters build on these.
#pragma once

#include "platform/host.h"

namespace zumret {

struct EngineState;

// Re-made at every definition pass at the screen size.
struct ScreenState {
  int32_t width = 640;
  int32_t height = 480;
  FrameBuffer display;   // DisplaySurface
  FrameBuffer window;    // WindowSurface
};

// (Re)creates the screen-sized surfaces, black.
void CreateScreenSurfaces(EngineState& e);

}  // namespace zumret
