#include "gfx/effect.h"

#include "core/engine_state.h"
#include "core/window.h"
#include "gfx/compose.h"
#include "lang/readers.h"

namespace zumret {

// The instant transition for every effect number, until the others exist.
void EffectArgs(EngineState& e) {
  ReadInteger(e);
  ScreenState& s = e.screen;
  DirtyRect r = s.dirty.Empty() ? DirtyRect{0, 0, s.width - 1, s.height - 1} : s.dirty;
  Redraw(e, &r);
  CopyToSurface(s.display, r.left, r.top, r.right - r.left + 1, r.bottom - r.top + 1, s.compose, r.left, r.top);
  s.dirty = DirtyRect{};
  PaintWindow(e);
}

}  // namespace zumret
