/*
 * Holds the two sprite tables in e.sprites, works out which part of the screen a sprite dirties,
 * draws sprites into the compose surface and steps their cell animations. Marking reads the slot
 * as it stands, so whoever moves or replaces a shown sprite marks it once before the change and
 * once after. Drawing runs from high numbers to low, so a lower number ends up on top. A name
 * starting with "*" is a layer: it marks the whole screen.
 */
#include "gfx/sprite.h"

#include <algorithm>
#include <cmath>

#include "core/engine_state.h"

namespace zumret {

namespace {

bool IsLayer(const std::string& name) { return !name.empty() && name[0] == '*'; }

// Saturates instead of wrapping, so a position near INT32_MAX plus a picture size still gives a
// far edge to the right of the near one.
int32_t ClampToInt(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

void MarkScreen(EngineState& e) { MarkDirty(e, 0, 0, e.screen.width, e.screen.height); }

void ClearSlot(SpriteSlot& s) {
  s.name.clear();
  ResetSurface(s.surface);
}

}  // namespace

void ResetSprites(EngineState& e) {
  SpriteState& t = e.sprites;
  for (SpriteSlot& s : t.sprites) {
    ClearSlot(s);
    s.visible = 0;
    s.x = s.y = -1000;
  }
  for (Sprite2Slot& s : t.sprites2) {
    s.name.clear();
    ResetSurface(s.surface);
    s.visible = 0;
    s.additive = 0;
    s.x = s.y = -1000;
    s.scaleX = s.scaleY = 100;
    s.angle = 0;
  }
  t.font = SpriteFont{};
}

bool SpriteRect(EngineState& e, int32_t n, DirtyRect& out) {
  if (n < 0 || n >= kSpriteCount) return false;
  const SpriteSlot& s = e.sprites.sprites[static_cast<size_t>(n)];
  if (s.name.empty()) return false;
  if (IsLayer(s.name)) {
    out = DirtyRect{0, 0, e.screen.width, e.screen.height};
    return true;
  }
  // The far edge is position plus cell size plus one: a cell 100 wide at x 10 gives 10 to 111.
  out = DirtyRect{s.x, s.y, ClampToInt(int64_t{s.x} + CellWidth(s.surface) + 1),
                  ClampToInt(int64_t{s.y} + s.surface.height + 1)};
  return true;
}

void MarkSprite(EngineState& e, int32_t n) {
  if (n < 0 || n >= kSpriteCount) return;
  const SpriteSlot& s = e.sprites.sprites[static_cast<size_t>(n)];
  if (IsLayer(s.name)) {
    MarkScreen(e);
    return;
  }
  MarkDirty(e, s.x, s.y, ClampToInt(int64_t{s.x} + CellWidth(s.surface) + 1),
            ClampToInt(int64_t{s.y} + s.surface.height + 1));
}

void MarkSprite2(EngineState& e, int32_t n) {
  if (n < 0 || n >= kSprite2Count) return;
  const Sprite2Slot& s = e.sprites.sprites2[static_cast<size_t>(n)];
  if (IsLayer(s.name)) {
    MarkScreen(e);
    return;
  }
  // The position is the centre, so a square of half the scaled diagonal holds the sprite at every
  // angle. A 300 x 400 cell at 100 percent has diagonal 500, so r is 250. Mirroring by a negative
  // scale gives the same r, as the sides are squared.
  const double w = static_cast<double>(int64_t{CellWidth(s.surface)} * s.scaleX / 100);
  const double h = static_cast<double>(int64_t{s.surface.height} * s.scaleY / 100);
  const int64_t r = (static_cast<int64_t>(std::sqrt(w * w + h * h)) + 1) / 2;
  MarkDirty(e, ClampToInt(s.x - r), ClampToInt(s.y - r), ClampToInt(s.x + r), ClampToInt(s.y + r));
}

void SetSpriteVisible(EngineState& e, int32_t n, bool visible) {
  if (n < 0 || n >= kSpriteCount) return;
  SpriteSlot& s = e.sprites.sprites[static_cast<size_t>(n)];
  if (s.name.empty() || (s.visible != 0) == visible) return;
  s.visible = visible ? 1 : 0;
  MarkSprite(e, n);
}

void SetSpriteCell(EngineState& e, int32_t n, int32_t cell) {
  if (n < 0 || n >= kSpriteCount) return;
  SpriteSlot& s = e.sprites.sprites[static_cast<size_t>(n)];
  s.surface.currentCell = cell;
  s.surface.animationStart = e.host ? e.host->NowMs() : 0;
  if (s.visible) MarkSprite(e, n);
}

void DrawSprites(EngineState& e, const DirtyRect& r, int32_t first, int32_t last) {
  const ComposeState& c = e.compose;
  // Both ends are brought into the table, so the loop indexes without further checks; the hidden
  // range skips both of its end numbers too.
  first = std::min(first, kSpriteCount - 1);
  last = std::max(last, 0);
  for (int32_t i = first; i >= last; --i) {
    if (i >= c.hideFirst && i <= c.hideLast) continue;
    SpriteSlot& s = e.sprites.sprites[static_cast<size_t>(i)];
    if (s.name.empty() || !s.visible) continue;
    if (IsLayer(s.name)) {
      DrawLayer(e, LayerNumber(s.name), r);  // the layer's plug-in draws at this place
      continue;
    }
    DrawSurface(e, s.surface, e.screen.compose, &r, s.x, s.y);
  }
}

bool AnySpriteCoversScreen(const EngineState& e) {
  for (const SpriteSlot& s : e.sprites.sprites) {
    if (s.name.empty() || !s.visible || !s.surface.exists) continue;
    // Only an opaque plain copy hides what lies behind it. The test is for one sprite alone: two
    // halves side by side do not count.
    if (s.surface.mode != kCopy || s.surface.opacity != 255) continue;
    if (s.x <= 0 && s.y <= 0 && int64_t{s.x} + CellWidth(s.surface) >= e.screen.width &&
        int64_t{s.y} + s.surface.height >= e.screen.height)
      return true;
  }
  return false;
}

void DrawSprites2(EngineState& e) {
  for (int32_t i = kSprite2Count - 1; i >= 0; --i) {
    Sprite2Slot& s = e.sprites.sprites2[static_cast<size_t>(i)];
    if (s.name.empty() || !s.visible || IsLayer(s.name)) continue;
    DrawSurfaceRotated(e, s.surface, e.screen.compose, s.x, s.y, s.scaleX, s.scaleY, s.angle, s.additive != 0);
  }
}

bool StepCellAnimation(Surface& s, uint32_t now) {
  if (s.cellCount <= 1) return false;
  int64_t time = s.cellTime;
  if (s.cellTime == -1) {
    // A cell beyond the table (left there by kinds other than 0-2) keeps the
    // last cell's time.
    if (s.cellTimes.empty()) return false;
    const size_t k = static_cast<size_t>(std::clamp<int64_t>(s.currentCell, 0, int64_t(s.cellTimes.size()) - 1));
    time = s.cellTimes[k];
  }
  // The subtraction is unsigned, so it stays right when the millisecond clock wraps. The
  // comparison is strict: a cell time of 100 steps at 101 ms.
  if (int64_t{static_cast<uint32_t>(now - s.animationStart)} <= time) return false;
  const int64_t next = int64_t{s.currentCell} + s.animationDirection;
  if (next >= 0 && next < s.cellCount) {
    s.currentCell = static_cast<int32_t>(next);
  } else if (s.animationKind == 0) {
    s.currentCell = 0;
  } else if (s.animationKind == 1) {
    s.currentCell = s.cellCount - 1;
    // The last cell stays. False is returned and the start time kept, so later calls end here
    // again without marking anything.
    return false;
  } else if (s.animationKind == 2) {
    // Turns round without showing the end cell twice: of 4 cells, at cell 3 going up, next is 4
    // and becomes 4 - 2 = 2.
    s.animationDirection = -s.animationDirection;
    s.currentCell = static_cast<int32_t>(std::clamp<int64_t>(next + 2 * int64_t{s.animationDirection}, 0,
                                                             s.cellCount - 1));
  } else {
    s.currentCell = ClampToInt(next);
  }
  s.animationStart = now;
  return true;
}

bool AnimateSprites(EngineState& e, uint32_t now) {
  bool marked = false;
  for (int32_t i = 0; i < kSpriteCount; ++i) {
    SpriteSlot& s = e.sprites.sprites[static_cast<size_t>(i)];
    // Plug-in layers update through their plug-in; none is loaded here.
    if (s.name.empty() || !s.visible || IsLayer(s.name)) continue;
    if (StepCellAnimation(s.surface, now)) {
      MarkSprite(e, i);
      marked = true;
    }
  }
  return marked;
}

}  // namespace zumret
