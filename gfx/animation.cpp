/*
 * Moves sprites, layer timers and standing pictures on to the host's current time and, if one of
 * them changed, redraws and presents the dirty area.
 */
#include "gfx/animation.h"

#include "core/engine_state.h"
#include "gfx/effect.h"
#include "gfx/sprite.h"

namespace zumret {

void AnimationStep(EngineState& e) {
  if (!e.host) return;
  const uint32_t now = e.host->NowMs();
  bool marked = AnimateSprites(e, now);
  if (StepLayerTimers(e, now)) marked = true;
  for (StandingPicture& p : e.compose.standing) {
    if (p.name.empty() || !StepCellAnimation(p.surface, now)) continue;
    MarkDirty(e, p.x, p.y, SaturateInt32(int64_t{p.x} + CellWidth(p.surface) + 1),
              SaturateInt32(int64_t{p.y} + p.surface.height + 1));
    marked = true;
  }
  if (!marked) return;
  // A copy, so both calls below get the same rectangle.
  const DirtyRect r = e.screen.dirty;
  Redraw(e, &r);
  PlayEffect(e, 1, 0, "", &r);
}

}  // namespace zumret
