#include "gfx/screen.h"

#include "core/engine_state.h"

namespace zumret {

void CreateScreenSurfaces(EngineState& e) {
  e.screen.display.Resize(e.screen.width, e.screen.height);
  e.screen.window.Resize(e.screen.width, e.screen.height);
}

}  // namespace zumret
