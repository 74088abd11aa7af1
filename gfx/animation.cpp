#include "gfx/animation.h"

#include "core/engine_state.h"

namespace zumret {

// Nothing animates until sprites and cursors exist.
void AnimationStep(EngineState& e) {}

}  // namespace zumret
