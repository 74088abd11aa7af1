#include "text/wait.h"

#include "core/engine_state.h"
#include "core/window.h"

namespace zumret {

namespace {

bool SkipKeyHeld(EngineState& e) {
  if (!e.host->KeyHeld(kVkControl)) return false;
  return !e.defs.ctrlAltSkip || e.host->KeyHeld(kVkMenu);
}

// A wait was cut short by a jump when the script moved meanwhile or the
// game is ending or resetting.
bool Interrupted(EngineState& e, int32_t pos) {
  return e.flags.closing || e.exec.resetAfterWait || e.flags.resetRequested || e.script.pos != pos;
}

}  // namespace

// The click wait without cursors, auto mode or the right-click menu: those
// come with the reading subsystem. Clicks from before the wait do not count;
// the skip key and skip mode pass it.
bool WaitClick(EngineState& e, int cursor) {
  const int32_t pos = e.script.pos;
  e.input.leftClick = 0;
  e.input.rightClick = 0;
  while (!e.input.leftClick && !e.flags.closing) {
    if (e.input.skipMode || SkipKeyHeld(e)) {
      PumpOne(e, PumpSleep::None);
      break;
    }
    PumpOne(e, PumpSleep::IfEmpty5);
    e.input.rightClick = 0;
    if (Interrupted(e, pos)) break;
  }
  e.input.leftClick = 0;
  return Interrupted(e, pos);
}

bool WaitTime(EngineState& e, int32_t ms, bool skippable) {
  const int32_t pos = e.script.pos;
  const uint32_t start = e.host->NowMs();
  e.input.leftClick = 0;
  while (!e.flags.closing && static_cast<int64_t>(static_cast<uint32_t>(e.host->NowMs() - start)) < ms) {
    if (skippable && (e.input.leftClick || e.input.skipMode || SkipKeyHeld(e))) break;
    PumpOne(e, PumpSleep::IfEmpty5);
    if (Interrupted(e, pos)) break;
  }
  e.input.leftClick = 0;
  return Interrupted(e, pos);
}

void SetCursorPosition(EngineState& e, int cursor, int32_t penX, int32_t penY) {
  CursorState& c = e.cursors;
  const ClickCursor& k = c.cursors[cursor == 1 ? 1 : 0];
  c.x = k.relative ? penX + k.offsetX : k.offsetX;
  c.y = k.relative ? penY + k.offsetY : k.offsetY;
}

}  // namespace zumret
