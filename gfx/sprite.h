// Sprites, as far as other subsystems reach them.
#pragma once

#include <cstdint>

namespace zumret {

struct EngineState;

// Sets sprite n's visible flag (the window chips follow the message window).
void SetSpriteVisible(EngineState& e, int32_t n, bool visible);

}  // namespace zumret
