// The lookback: the viewer of the committed pages of the text log.
#pragma once

#include <cstdint>
#include <string>

#include "gfx/surface.h"

namespace zumret {

struct EngineState;

// Shows the log pages in the message window until the player leaves it
// (the wheel back past the newest page, a click outside the buttons, the
// right button).
void ShowLookback(EngineState& e);

}  // namespace zumret
