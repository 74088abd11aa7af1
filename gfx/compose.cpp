#include "gfx/compose.h"

#include "core/engine_state.h"

namespace zumret {

// The background alone, until the layers are composed here.
void Redraw(EngineState& e, const DirtyRect* rect) {
  ScreenState& s = e.screen;
  DirtyRect r = rect ? *rect : DirtyRect{0, 0, s.width - 1, s.height - 1};
  CopyToSurface(s.compose, r.left, r.top, r.right - r.left + 1, r.bottom - r.top + 1, s.background, r.left, r.top);
}

}  // namespace zumret
