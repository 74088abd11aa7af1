// Cell animations of sprites and cursors, advanced by every wait.
#pragma once

namespace zumret {

struct EngineState;

void AnimationStep(EngineState& e);

}  // namespace zumret
