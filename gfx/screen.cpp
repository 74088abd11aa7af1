/*
 * Makes the 24-bit surfaces and the window's framebuffer from the width and height in ScreenState,
 * fills each surface with black, and creates the text layer last, when the rest already exists.
 */
#include "gfx/screen.h"

#include "core/engine_state.h"
#include "text/window.h"

namespace zumret {

void CreateScreenSurfaces(EngineState& e) {
  ScreenState& s = e.screen;
  for (Surface* surface : {&s.display, &s.compose, &s.background}) {
    CreateSurface(*surface, s.width, s.height, 24);
    FillSurface(*surface, 0, 0, s.width, s.height, 0);
  }
  // Text is drawn white on black into the glyph scratch.
  CreateSurface(s.glyph, 128, 128, 24);
  FillSurface(s.glyph, 0, 0, 128, 128, 0);
  CreateSurface(s.previous, s.width, s.height, 24);
  FillSurface(s.previous, 0, 0, s.width, s.height, 0);
  s.window.Resize(s.width, s.height);
  CreateTextLayer(e);
}

}  // namespace zumret
