/*
 * Builds the screen picture from its layers and manages the background and the standing pictures
 * that go into it. Redraw clips a rectangle to the screen and paints into the compose surface from
 * back to front, with humanZ deciding which sprites lie behind the standing pictures and a window
 * setting deciding where the message window goes. The setters change the shared screen and compose
 * state without painting; standing pictures mark their old and new areas dirty for a later redraw.
 * ScaleBox stands apart and shrinks or enlarges a picture by averaging.
 */
#include "gfx/compose.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "core/engine_state.h"
#include "gfx/draw.h"
#include "gfx/image.h"
#include "gfx/sprite.h"
#include "text/window.h"

namespace zumret {

namespace {

// ---- Layers drawn by other subsystems' code.

// Bars, then numbers over the rectangle.
void DrawBarsAndNumbers(EngineState& e, const DirtyRect& r) {
  DrawBars(e, r);
  DrawNumbers(e, r);
}
// The message window when Redraw is to include it.
void DrawMessageWindowLayer(EngineState& e, const DirtyRect& r) {
  if (e.window.inComposition) DrawWindow(e, &r);
}
// The message window draws behind the sprites drawn after humanz (windowback).
bool WindowBehindFrontSprites(const EngineState& e) { return e.window.behindSprites != 0; }
// noteraseman: standing pictures stay when all sprites are hidden.
bool StandingPicturesKeptWhenSpritesHidden(const EngineState& e) { return e.window.keepStandingOnSpriteHide != 0; }

// ----

bool StandingPicturesDrawn(const EngineState& e) {
  return !e.compose.allSpritesHidden || StandingPicturesKeptWhenSpritesHidden(e);
}

// True only when a single picture hides the whole screen; two that cover it together do not count.
// Copy mode is required because other modes may let the background show through.
bool StandingCoversScreen(const EngineState& e) {
  // Hidden pictures must not count as cover, or Redraw would skip the background with nothing
  // painted over it.
  if (!StandingPicturesDrawn(e)) return false;
  const ScreenState& s = e.screen;
  for (const StandingPicture& p : e.compose.standing) {
    if (p.name.empty() || !p.surface.exists || p.surface.mode != kCopy) continue;
    // Positions can be clamped to the int32 limits, so the far edges are added in 64 bits.
    if (p.x <= 0 && p.y <= 0 && int64_t{p.x} + CellWidth(p.surface) >= s.width &&
        int64_t{p.y} + p.surface.height >= s.height)
      return true;
  }
  return false;
}

void DrawBackground(EngineState& e, const DirtyRect& r) {
  ScreenState& s = e.screen;
  const ComposeState& c = e.compose;
  // The rectangle's edges are inclusive, hence the + 1.
  const int32_t w = r.right - r.left + 1, h = r.bottom - r.top + 1;
  // -1 in bgX means the background has no window of its own and maps to the screen one to one.
  if (c.bgX == -1) {
    CopyToSurface(s.compose, r.left, r.top, w, h, s.background, r.left, r.top);
    return;
  }
  // Whatever lies outside the background window stays black. FillSurface gets its right and bottom
  // one past the last pixel.
  FillSurface(s.compose, r.left, r.top, r.right + 1, r.bottom + 1, 0);
  // Intersects the rectangle with the window, with right and bottom exclusive from here on. A
  // window at x 100, 400 wide, and a rectangle from 0 to 639 give 100 to 500, copied from source x
  // 0.
  const int64_t left = std::max<int64_t>(r.left, c.bgX), top = std::max<int64_t>(r.top, c.bgY);
  const int64_t right = std::min<int64_t>(int64_t{r.right} + 1, int64_t{c.bgX} + c.bgWidth);
  const int64_t bottom = std::min<int64_t>(int64_t{r.bottom} + 1, int64_t{c.bgY} + c.bgHeight);
  if (left >= right || top >= bottom) return;
  CopyToSurface(s.compose, static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right - left),
                static_cast<int32_t>(bottom - top), s.background, static_cast<int32_t>(left - c.bgX),
                static_cast<int32_t>(top - c.bgY));
}

void DrawStandingPictures(EngineState& e, const DirtyRect& r) {
  ComposeState& c = e.compose;
  const auto draw = [&](int i) {
    StandingPicture& p = c.standing[static_cast<size_t>(i)];
    if (!p.name.empty()) DrawSurface(e, p.surface, e.screen.compose, &r, p.x, p.y);
  };
  if (c.order.empty()) {
    for (int i = 0; i < kStandingPictures; ++i) draw(i);
  } else {
    // A given order is walked backwards, so its first entry is painted last and ends up on top.
    for (size_t k = c.order.size(); k-- > 0;) draw(c.order[k]);
  }
}

int32_t Clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

void MarkStanding(EngineState& e, const StandingPicture& p) {
  MarkDirty(e, p.x, p.y, Clamp32(int64_t{p.x} + CellWidth(p.surface) + 1), Clamp32(int64_t{p.y} + p.surface.height + 1));
}

}  // namespace

// A null rectangle means the whole screen, while an empty one means there is nothing to do.
void Redraw(EngineState& e, const DirtyRect* rect) {
  ScreenState& s = e.screen;
  ComposeState& c = e.compose;
  if (rect && rect->Empty()) return;
  DirtyRect r = rect ? *rect : DirtyRect{0, 0, s.width - 1, s.height - 1};
  r.left = std::max(r.left, 0);
  r.top = std::max(r.top, 0);
  r.right = std::min(r.right, s.width - 1);
  r.bottom = std::min(r.bottom, s.height - 1);
  if (r.left > r.right || r.top > r.bottom) return;

  // mode_vell while the right click hides the window: the low sprites, the
  // bars and the numbers stay out of the picture.
  const bool menuPicture = c.windowHiddenByMenu && e.defs.hideLowSpritesInMenu;
  // Raises the lower end of both sprite passes, so sprites numbered below it are left out.
  const int32_t lowest = menuPicture ? kMenuHiddenSprites : 0;
  // humanz may hold any number a save file gave it.
  const int32_t behind = static_cast<int32_t>(std::clamp<int64_t>(int64_t{c.humanZ} + 1, lowest, kMaxHumanZ + 1));
  const int32_t front = static_cast<int32_t>(std::min<int64_t>(c.humanZ, kMaxHumanZ));

  // The background is skipped when one sprite or standing picture hides it completely.
  if (!AnySpriteCoversScreen(e) && !StandingCoversScreen(e)) DrawBackground(e, r);
  if (!c.allSpritesHidden) DrawSprites(e, r, kMaxHumanZ, behind);
  if (StandingPicturesDrawn(e)) DrawStandingPictures(e, r);
  const bool windowBack = WindowBehindFrontSprites(e);
  // Here the filters and rotating sprites come before the window, and the front sprites are
  // painted over it afterwards, so those front sprites and the window are not filtered.
  if (windowBack) {
    ApplyDrawFilters(e, r);
    if (!c.allRotatingHidden) DrawSprites2(e);
    DrawMessageWindowLayer(e, r);
  }
  if (!c.allSpritesHidden) DrawSprites(e, r, front, lowest);
  // In the usual order the filters run after the sprites and rotating sprites, which are therefore
  // filtered too. Bars, numbers and the window follow and keep their own colours.
  if (!windowBack) {
    if (!c.allRotatingHidden) DrawSprites2(e);
    ApplyDrawFilters(e, r);
  }
  if (!menuPicture) DrawBarsAndNumbers(e, r);
  if (!windowBack) DrawMessageWindowLayer(e, r);
}

void ResetComposition(EngineState& e) {
  ComposeState& c = e.compose;
  // First above last describes an empty range, so no sprite falls within it.
  c.hideFirst = 9999;
  c.hideLast = -9999;
  SetBackgroundColour(e, "black");
}

bool SetBackgroundColour(EngineState& e, const std::string& name) {
  uint32_t rgb = 0;
  if (name == "white") {
    rgb = 0xFFFFFF;
  } else if (name != "black") {
    const auto hex = [](char ch) { return std::isxdigit(static_cast<unsigned char>(ch)) != 0; };
    // All checks come before the first change, so a refused name leaves the background as it was.
    // They also guarantee that stoul below gets six hex digits and cannot throw.
    if (name.size() != 7 || name[0] != '#' || !std::all_of(name.begin() + 1, name.end(), hex)) return false;
    rgb = static_cast<uint32_t>(std::stoul(name.substr(1), nullptr, 16));
  }
  ScreenState& s = e.screen;
  ComposeState& c = e.compose;
  // With a background window the surface takes the window's size, otherwise the screen's.
  const bool window = c.bgX != -1;
  ResetSurface(s.background);
  CreateSurface(s.background, window ? c.bgWidth : s.width, window ? c.bgHeight : s.height, 24);
  // FillSurface takes 0x00BBGGRR.
  const uint32_t bgr = (rgb >> 16 & 0xFF) | (rgb & 0xFF00) | (rgb & 0xFF) << 16;
  FillSurface(s.background, 0, 0, s.background.width, s.background.height, bgr);
  c.backgroundName = name;
  return true;
}

void SetBackgroundImage(EngineState& e, const std::string& spec) {
  ScreenState& s = e.screen;
  LoadImage(e, s.background, spec);
  s.background.mode = kCopy;
  e.compose.backgroundName = spec;
  const int32_t cw = CellWidth(s.background);
  // A picture that fits the screen exactly is used as loaded; any other size is centred on black
  // below.
  if (cw == s.width && s.background.height == s.height) return;
  // The previous surface serves as scratch space, because the background is itself the source of
  // the copy. Its earlier contents are lost.
  FillSurface(s.previous, 0, 0, s.width, s.height, 0);
  // A 400 pixel wide picture on a 640 pixel screen starts at 320 - 200 = 120.
  CopyToSurface(s.previous, s.width / 2 - cw / 2, s.height / 2 - s.background.height / 2, cw, s.background.height,
                s.background, 0, 0);
  ResetSurface(s.background);
  CreateSurface(s.background, s.width, s.height, 24);
  CopyToSurface(s.background, 0, 0, s.width, s.height, s.previous, 0, 0);
}

// Until a baseline has been set, the pictures stand on the bottom edge of the screen.
int32_t StandingBaseline(const EngineState& e) {
  return e.compose.baselineSet ? e.compose.baseline : e.screen.height;
}

void SetStandingBaseline(EngineState& e, int32_t y) {
  e.compose.baseline = y;
  e.compose.baselineSet = true;
}

int32_t StandingCentre(const EngineState& e, int position) {
  // The flag covers all positions at once, so every centre must be filled in before it is set.
  if (e.compose.centresSet) return e.compose.standing[static_cast<size_t>(position)].centre;
  const int32_t w = e.screen.width;
  // On a 640 pixel screen the defaults are 160, 320 and 480.
  return position == kStandLeft ? w / 4 : position == kStandCentre ? w / 2 : (w / 4) * 3;
}

void LoadStandingPicture(EngineState& e, int position, const std::string& spec) {
  StandingPicture& p = e.compose.standing[static_cast<size_t>(position)];
  // Marks the area of the old picture while its position and size are still known; the call at the
  // end marks the new one. Without this one, parts of a larger old picture could stay on the
  // screen.
  MarkStanding(e, p);
  p.name = spec;
  LoadImage(e, p.surface, spec);
  // humanpos and underline take any number.
  p.x = Clamp32(int64_t{StandingCentre(e, position)} - CellWidth(p.surface) / 2);
  p.y = Clamp32(int64_t{StandingBaseline(e)} - p.surface.height);
  MarkStanding(e, p);
}

void ClearStandingPicture(EngineState& e, int position) {
  StandingPicture& p = e.compose.standing[static_cast<size_t>(position)];
  // Must come before the reset, since the marked area is computed from the surface's size.
  MarkStanding(e, p);
  ResetSurface(p.surface);
  p.name.clear();
}

int StandingPositionOf(unsigned char letter) {
  switch (letter) {
    case 'l': case 'L': return kStandLeft;
    case 'c': case 'C': return kStandCentre;
    case 'r': case 'R': return kStandRight;
    // Callers have to test for -1 before using the result as a position, because positions index
    // the array of pictures.
    default: return -1;
  }
}

// Each target pixel is the average of the source box it covers. `out` must not be the source
// itself, as it is reset first.
void ScaleBox(const Surface& source, Surface& out, int32_t width, int32_t height) {
  ResetSurface(out);
  CreateSurface(out, width, height, 24);
  // An unusable source leaves `out` created at the requested size with no pixels written from it.
  const bool usable = source.exists && source.bits == 24 && source.width > 0 && source.height > 0 &&
                      source.pixels.size() >= static_cast<size_t>(source.RowBytes()) * source.height;
  if (!usable || width <= 0 || height <= 0) return;
  const int64_t sw = source.width, sh = source.height;
  for (int32_t dy = 0; dy < height; ++dy) {
    const int64_t y0 = dy * sh / height;
    // At least one source row is always taken, so enlarging repeats rows and the divisor below is
    // never 0. Scaling 10 rows to 4, target row 1 averages source rows 2 to 4.
    const int64_t y1 = std::max(y0 + 1, (dy + 1) * sh / height);
    uint8_t* d = out.Row(dy);
    for (int32_t dx = 0; dx < width; ++dx, d += 3) {
      const int64_t x0 = dx * sw / width;
      const int64_t x1 = std::max(x0 + 1, (dx + 1) * sw / width);
      uint64_t sum[3] = {0, 0, 0};
      for (int64_t y = y0; y < y1; ++y) {
        const uint8_t* p = source.Row(static_cast<int32_t>(y)) + x0 * 3;
        for (int64_t x = x0; x < x1; ++x, p += 3) {
          sum[0] += p[0];
          sum[1] += p[1];
          sum[2] += p[2];
        }
      }
      const uint64_t n = static_cast<uint64_t>((x1 - x0) * (y1 - y0));
      // Adding half the divisor rounds to nearest: a sum of 10 over 4 pixels gives 12 / 4 = 3, not
      // 2.
      for (int k = 0; k < 3; ++k) d[k] = static_cast<uint8_t>((sum[k] + n / 2) / n);
    }
  }
}

}  // namespace zumret
