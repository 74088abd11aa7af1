#include "text/wait.h"

#include "core/engine_state.h"
#include "core/window.h"

namespace zumret {

// The plain click wait: no cursor, no skip or auto mode yet. Pending clicks
// from before the wait do not count.
void WaitClick(EngineState& e) {
  e.input.leftClick = 0;
  e.input.rightClick = 0;
  while (!e.input.leftClick && !e.flags.closing) {
    PumpOne(e, PumpSleep::IfEmpty5);
    e.input.rightClick = 0;
  }
  e.input.leftClick = 0;
}

}  // namespace zumret
