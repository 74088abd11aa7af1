// Click waits.
#pragma once

namespace zumret {

struct EngineState;

// Waits for a left click (or Space or Enter), pumping messages meanwhile.
void WaitClick(EngineState& e);

}  // namespace zumret
