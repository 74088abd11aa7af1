#include "gfx/sprite.h"

#include "core/engine_state.h"

namespace zumret {

// The sprite table arrives with the sprite commands; until then there is no
// sprite whose flag could change.
void SetSpriteVisible(EngineState& e, int32_t n, bool visible) {}

}  // namespace zumret
