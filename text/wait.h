// Click waits and timed waits.
#pragma once

#include <cstdint>
#include <string>

namespace zumret {

struct EngineState;

// Waits for a click (or Space or Enter) with click cursor `cursor` (0 after
// "@", 1 after "\\"), pumping messages meanwhile. True when the wait was
// interrupted by a jump (a trap, a menu action, a reset request): the caller
// then drops the rest of its line.
bool WaitClick(EngineState& e, int cursor = 0);
// Waits `ms` milliseconds; a skippable wait ends early on a click or in skip
// mode. True when interrupted by a jump.
bool WaitTime(EngineState& e, int32_t ms, bool skippable);
// The two click cursors (0 after "@", 1 after "\\") and where the running
// wait draws its cursor.
struct ClickCursor {
  std::string spec;        // CP932 image specification
  int32_t relative = 1;    // placed after the text rather than at the offset
  int32_t offsetX = 0, offsetY = 0;
};
struct CursorState {
  ClickCursor cursors[2];
  int32_t x = 0, y = 0;    // top-left pixel of the cursor of the next wait
};

// Sets the cursor position for the next wait from the pen position after
// the last character (relative cursors) or the cursor's offset.
void SetCursorPosition(EngineState& e, int cursor, int32_t penX, int32_t penY);

}  // namespace zumret
