// The drawing commands: direct drawing on the DisplaySurface, screen filters,
// shakes, gauges and numbers, and the author's image tools.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <string>
#include <utility>
#include <vector>

#include "core/commands.h"
#include "core/engine_state.h"
#include "core/error.h"
#include "core/window.h"
#include "gfx/button.h"
#include "gfx/compose.h"
#include "gfx/draw.h"
#include "gfx/effect.h"
#include "gfx/image.h"
#include "gfx/sprite.h"
#include "gfx/surface.h"
#include "lang/data.h"
#include "lang/readers.h"
#include "platform/fonts/rasterizer.h"
#include "platform/fs/fs.h"
#include "platform/text/sjis.h"
#include "text/glyph.h"
#include "text/window.h"

namespace zumret {

namespace {

// quakex and quakey passes beyond this shift the picture wholly out of any
// screen; more would only keep the game busy.
constexpr int32_t kMaxShakePasses = 256;

// Both bounds must fit in 32 bits, with lo not above hi, or the narrowing and std::clamp lose
// their meaning.
int32_t Clamp(int64_t v, int64_t lo, int64_t hi) { return static_cast<int32_t>(std::clamp(v, lo, hi)); }

int32_t IntThenComma(EngineState& e) {
  // Commands chain this in one declaration. Its initialisers run from left to right, so the
  // arguments are taken in script order.
  const int32_t v = ReadInteger(e);
  ReadComma(e);
  return v;
}

// A colour written "#rrggbb" at the read position.
uint32_t ReadColourWord(EngineState& e) {
  ScriptImage& s = e.script;
  if (SkipBlanks(e) != '#')
    ErrorReport(e, "構文エラー", "カラー指定が間違っています。HTMLと同じ形式（例：#75fe1b）で指定してください。");
  // ReadColour gets a pointer into the script text, so the read position is moved here by hand:
  // one for the '#' and six for the digits.
  const uint32_t c = ReadColour(e, s.text.c_str() + s.pos + 1);
  s.pos += 7;
  SkipBlanks(e);
  return c;
}

// Marks (left, top) - (left + width, top + height) without overflowing.
void MarkArea(EngineState& e, int32_t left, int32_t top, int64_t width, int64_t height) {
  // Sums are made in 64 bits and held to 2^30 either way: left 2000000000 plus width 2000000000
  // becomes 1073741824 instead of wrapping to a negative edge.
  constexpr int64_t lo = -(int64_t{1} << 30), hi = int64_t{1} << 30;
  MarkDirty(e, Clamp(left, lo, hi), Clamp(top, lo, hi), Clamp(int64_t{left} + width, lo, hi),
            Clamp(int64_t{top} + height, lo, hi));
}

void MarkScreen(EngineState& e) { MarkDirty(e, 0, 0, e.screen.width, e.screen.height); }

// What the byte copies below require: three bytes per pixel and rows that really hold data.
bool Drawable(const Surface& s) { return s.exists && s.bits == 24 && !s.pixels.empty(); }

FrameBuffer& WindowBuffer(EngineState& e) {
  FrameBuffer& fb = e.screen.window;
  const Surface& d = e.screen.display;
  // Resizing happens on a mismatch alone, so the picture in the buffer stays for the commands that
  // read it back, such as ofscopy and bgcopy. Equal sizes also let whole rows be copied between
  // buffer and DisplaySurface.
  if (fb.width != d.width || fb.height != d.height) fb.Resize(d.width, d.height);
  return fb;
}

// The window shows `source` moved by (dx, dy); what it leaves uncovered is black.
void ShowShifted(EngineState& e, const Surface& source, int64_t dx, int64_t dy) {
  FrameBuffer& fb = WindowBuffer(e);
  if (!Drawable(source) || source.width != fb.width || source.height != fb.height) return;
  const int64_t w = fb.width;
  // l and r bound the covered columns of the window. At width 640, dx = 30 gives 30 to 640, read
  // from source column 0; dx = -30 gives 0 to 610, read from column 30. A shift of a full width or
  // more leaves l equal to r, and the row is black.
  const int64_t l = std::clamp<int64_t>(dx, 0, w), r = std::clamp<int64_t>(w + dx, 0, w);
  for (int32_t y = 0; y < fb.height; ++y) {
    uint8_t* out = fb.At(0, y);
    const int64_t sy = y - dy;
    if (sy < 0 || sy >= fb.height || l >= r) {
      std::memset(out, 0, static_cast<size_t>(w) * 3);
      continue;
    }
    const uint8_t* in = source.Row(static_cast<int32_t>(sy));
    std::memset(out, 0, static_cast<size_t>(l) * 3);
    std::memcpy(out + l * 3, in + (l - dx) * 3, static_cast<size_t>(r - l) * 3);
    std::memset(out + r * 3, 0, static_cast<size_t>(w - r) * 3);
  }
  // The source is not changed, so a later call with (0, 0) brings the unshifted picture back.
  e.host->Present(fb, nullptr);
}

bool Stopping(const EngineState& e) { return e.flags.closing || e.flags.resetRequested; }

// Sleeps 1 ms at a time until `ms` have passed since `start`. Each turn
// looks at the message queue, as the transitions do, so that a shake of any
// length can be closed or reset (and the headless host's idle end comes):
// the work per millisecond stays one look and one sleep. False when the
// game is stopping.
bool WaitSince(EngineState& e, uint32_t start, int64_t ms) {
  // Subtracting as uint32_t keeps the elapsed time right when the millisecond clock wraps: from
  // 0xFFFFFFF0 to 0x10 is 32 ms.
  while (!Stopping(e) && static_cast<int64_t>(static_cast<uint32_t>(e.host->NowMs() - start)) < ms) {
    PumpOne(e, PumpSleep::None);
    // The message just pumped may have set a stop flag, so it is looked at again before sleeping.
    if (Stopping(e)) break;
    e.host->SleepMs(1);
  }
  return !Stopping(e);
}

// One frame of a shake: the picture shifted, held until `ms` have passed.
bool ShakeFrame(EngineState& e, int64_t dx, int64_t dy, int64_t ms) {
  // The clock is read before drawing, so the time spent on the picture counts towards the frame's
  // ms.
  const uint32_t start = e.host->NowMs();
  ShowShifted(e, e.screen.display, dx, dy);
  return WaitSince(e, start, ms);
}

// Nearest-pixel stretch of (sx, sy, sw, sh) of `src` over the whole of `dst`.
void StretchInto(Surface& dst, const Surface& src, int32_t sx, int32_t sy, int32_t sw, int32_t sh) {
  if (!Drawable(dst) || !Drawable(src) || sw <= 0 || sh <= 0) return;
  for (int32_t y = 0; y < dst.height; ++y) {
    // The source rectangle may reach past the picture; clamping then repeats the edge pixels. With
    // sh = 360 and a target 480 high, row 240 reads sy + 180.
    const int32_t from = Clamp(sy + int64_t{y} * sh / dst.height, 0, src.height - 1);
    const uint8_t* in = src.Row(from);
    uint8_t* out = dst.Row(y);
    for (int32_t x = 0; x < dst.width; ++x) {
      const int32_t fx = Clamp(sx + int64_t{x} * sw / dst.width, 0, src.width - 1);
      std::memcpy(out + x * 3, in + fx * 3, 3);
    }
  }
}

// ---- the draw family

void cmd_drawclear(EngineState& e) {
  Surface& d = e.screen.display;
  if (d.exists) FillSurface(d, 0, 0, d.width, d.height, 0);
}

void cmd_drawfill(EngineState& e) {
  const int32_t r = IntThenComma(e), g = IntThenComma(e), b = ReadInteger(e);
  Surface& d = e.screen.display;
  // Packed as 0xBBGGRR for FillSurface. Each component keeps its low eight bits, so 300 counts as
  // 44.
  const uint32_t gdi = static_cast<uint32_t>(b & 255) << 16 | static_cast<uint32_t>(g & 255) << 8 |
                       static_cast<uint32_t>(r & 255);
  if (d.exists) FillSurface(d, 0, 0, d.width, d.height, gdi);
}

void cmd_drawbg(EngineState& e) {
  ScreenState& s = e.screen;
  if (s.display.exists && s.background.exists)
    CopyToSurface(s.display, 0, 0, s.width, s.height, s.background, 0, 0);
}

void cmd_drawbg2(EngineState& e) {
  const int32_t cx = IntThenComma(e), cy = IntThenComma(e), sx = IntThenComma(e), sy = IntThenComma(e);
  const int32_t angle = ReadInteger(e);
  Surface& bg = e.screen.background;
  // Whatever settings the background surface carried are replaced before drawing: plain copy,
  // first cell, full opacity. They are not put back afterwards.
  bg.mode = kCopy;
  bg.cellCount = 1;
  bg.currentCell = 0;
  bg.opacity = 255;
  if (bg.exists && e.screen.display.exists) DrawSurfaceRotated(e, bg, e.screen.display, cx, cy, sx, sy, angle, false);
}

SpriteSlot& ReadSprite(EngineState& e) {
  const int32_t n = ReadInteger(e);
  // ErrorReport must not return here, since the index below has no other check. The comma after
  // the number is left to the caller.
  if (n < 0 || n >= kSpriteCount) {
    char message[96];
    std::snprintf(message, sizeof message, "スプライト番号%dは範囲外です。", static_cast<int>(n));
    ErrorReport(e, "エラー", message);
  }
  return e.sprites.sprites[static_cast<size_t>(n)];
}

// The cell (limited to the sprite's cells) and the opacity (0-255).
void SetCellAndOpacity(Surface& s, int32_t cell, int32_t opacity) {
  // With four cells, 9 becomes 3 and -2 becomes 0. A cellCount of 0 gives -1 as the upper limit,
  // which the clamp lifts to 0.
  s.currentCell = Clamp(std::min<int64_t>(cell, int64_t{s.cellCount} - 1), 0, INT32_MAX);
  s.opacity = Clamp(opacity, 0, 255);
}

void cmd_drawsp(EngineState& e) {
  SpriteSlot& sp = ReadSprite(e);
  ReadComma(e);
  const int32_t cell = IntThenComma(e), opacity = IntThenComma(e), x = IntThenComma(e), y = ReadInteger(e);
  // Cell and opacity stay in the slot after this command; drawsp2 and drawsp3 put the opacity back
  // but keep the cell.
  SetCellAndOpacity(sp.surface, cell, opacity);
  if (sp.surface.exists && e.screen.display.exists) DrawSurface(e, sp.surface, e.screen.display, nullptr, x, y);
}

void cmd_drawsp2(EngineState& e) {
  SpriteSlot& sp = ReadSprite(e);
  ReadComma(e);
  const int32_t cell = IntThenComma(e), opacity = IntThenComma(e), cx = IntThenComma(e), cy = IntThenComma(e);
  const int32_t sx = IntThenComma(e), sy = IntThenComma(e), angle = ReadInteger(e);
  // Must be read before SetCellAndOpacity overwrites it, so that the sprite's own opacity survives
  // the direct drawing.
  const int32_t kept = sp.surface.opacity;
  SetCellAndOpacity(sp.surface, cell, opacity);
  if (sp.surface.exists && e.screen.display.exists)
    DrawSurfaceRotated(e, sp.surface, e.screen.display, cx, cy, sx, sy, angle, false);
  sp.surface.opacity = kept;
}

void cmd_drawsp3(EngineState& e) {
  SpriteSlot& sp = ReadSprite(e);
  ReadComma(e);
  const int32_t cell = IntThenComma(e), opacity = IntThenComma(e), x = IntThenComma(e), y = IntThenComma(e);
  const int32_t a = IntThenComma(e), b = IntThenComma(e), c = IntThenComma(e), d = ReadInteger(e);
  const int32_t kept = sp.surface.opacity;
  SetCellAndOpacity(sp.surface, cell, opacity);
  // The four numbers a to d are handed on in script order, with x and y as the position; cell and
  // opacity have to be set in the slot before this call.
  if (sp.surface.exists && e.screen.display.exists) DrawSurfaceAffine(e, sp.surface, e.screen.display, x, y, a, b, c, d);
  sp.surface.opacity = kept;
}

// The window's drawing targets the ComposeSurface; the two surfaces trade
// places for the call so that it lands on the DisplaySurface instead.
void cmd_drawtext(EngineState& e) {
  std::swap(e.screen.display, e.screen.compose);
  DrawWindow(e, nullptr);
  std::swap(e.screen.display, e.screen.compose);
}

// The fills and copies above change a surface without presenting it; in this family, PaintWindow
// is called from here.
void cmd_draw(EngineState& e) { PaintWindow(e); }

void CopyWindowToDisplay(EngineState& e) {
  Surface& d = e.screen.display;
  // Fetched first because it brings the buffer to the DisplaySurface's size, which the row copies
  // below rely on.
  const FrameBuffer& fb = WindowBuffer(e);
  if (!Drawable(d)) return;
  for (int32_t y = 0; y < d.height; ++y) std::memcpy(d.Row(y), fb.At(0, y), static_cast<size_t>(d.width) * 3);
}

void cmd_ofscopy(EngineState& e) { CopyWindowToDisplay(e); }

void cmd_bgcopy(EngineState& e) {
  // The window's picture goes by way of the DisplaySurface, so this command changes that surface
  // as well as the background.
  CopyWindowToDisplay(e);
  ScreenState& s = e.screen;
  if (!Drawable(s.display)) return;
  // The background may still have the size or depth of something else; it is made anew unless it
  // is a 24-bit surface of exactly the screen's size.
  if (!s.background.exists || s.background.width != s.width || s.background.height != s.height ||
      s.background.bits != 24)
    CreateSurface(s.background, s.width, s.height, 24);
  CopyToSurface(s.background, 0, 0, s.width, s.height, s.display, 0, 0);
  // The pixels came from the window, so the name of an earlier file or colour would no longer
  // describe them.
  e.compose.backgroundName = "*bgcpy";
}

// ---- filters

void cmd_monocro(EngineState& e) {
  DrawState& d = e.draw;
  // Either a colour, which switches the filter on, or the word "off". The tint values stay behind
  // after "off" but have no effect while monochrome is false.
  if (SkipBlanks(e) == '#') {
    const uint32_t c = ReadColour(e, e.script.text.c_str() + e.script.pos + 1);
    e.script.pos += 7;
    SkipBlanks(e);
    d.monochrome = true;
    d.tintRed = static_cast<int32_t>(c >> 16 & 0xFF);
    d.tintGreen = static_cast<int32_t>(c >> 8 & 0xFF);
    d.tintBlue = static_cast<int32_t>(c & 0xFF);
  } else {
    std::string word;
    ReadToken(e, word);
    if (word != "off")
      ErrorReport(e, "構文エラー", "monocro命令の次は#rrggbbで色指定、もしくは、offでモノクロ指定を解除、です。");
    d.monochrome = false;
  }
  // The filters are applied when a picture is composed, so the whole screen has to be rebuilt
  // before the change shows.
  MarkScreen(e);
}

void cmd_nega(EngineState& e) {
  // Stored as read; ApplyDrawFilters acts on 1 and 2 and treats other values as off.
  e.draw.negative = ReadInteger(e);
  MarkScreen(e);
}

// ---- shakes and other window animations

void cmd_quake(EngineState& e) {
  const int32_t amplitude = IntThenComma(e), duration = ReadInteger(e);
  // One frame per full 100 ms: a duration of 250 gives two, and one below 100 gives none.
  for (int32_t i = 0; i < duration / 100; ++i) {
    // The offset is the remainder less 3, times the amplitude: a remainder of 5 with amplitude 4
    // moves the picture 8 pixels. x is drawn from the generator before y, in separate statements,
    // which fixes the order of the random numbers.
    const int64_t x = int64_t{amplitude} * (NextRandom(e) % 7 - 3);
    const int64_t y = int64_t{amplitude} * (NextRandom(e) % 7 - 3);
    if (!ShakeFrame(e, x, y, 100)) break;
  }
  // Also reached after an early stop, so the picture is not left displaced.
  ShowShifted(e, e.screen.display, 0, 0);
}

// quakex / quakey: n passes out to +reach and -reach and back, the reach
// and the step shrinking after each pass.
void Shake(EngineState& e, bool horizontal) {
  const int32_t n = IntThenComma(e), duration = ReadInteger(e);
  if (n > 0) {
    const int64_t unit = horizontal ? 4 : 3;
    // The reach is four steps in each pass, so a pass has four legs of four frames, 16 in all, and
    // n passes share the duration. With n = 2 and 640 ms, each frame lasts 640 / 32 = 20 ms. The
    // test for n > 0 keeps the divisor from being zero.
    const int64_t pause = duration / (16 * int64_t{n});
    bool going = true;
    const auto frame = [&](int64_t o) {
      // Once a frame reports a stop, going stays false and the remaining legs end without drawing
      // anything more.
      going = going && ShakeFrame(e, horizontal ? o : 0, horizontal ? 0 : o, pause);
      return going;
    };
    // For quakex with n = 2 the first pass reaches 32 pixels in steps of 8 and the second 16 in
    // steps of 4. The step is still one unit in the last pass, so the legs below cannot stall on a
    // step of zero.
    int64_t reach = 4 * unit * n, step = unit * n;
    for (int32_t pass = 0; going && pass < std::min(n, kMaxShakePasses); ++pass, reach -= 4 * unit, step -= unit) {
      for (int64_t o = 0; o < reach && frame(o); o += step) {
      }
      for (int64_t o = reach; o > 0 && frame(o); o -= step) {
      }
      for (int64_t o = 0; o > -reach && frame(o); o -= step) {
      }
      for (int64_t o = -reach; o < 0 && frame(o); o += step) {
      }
    }
  }
  ShowShifted(e, e.screen.display, 0, 0);
}

void cmd_quakex(EngineState& e) { Shake(e, true); }
void cmd_quakey(EngineState& e) { Shake(e, false); }

void cmd_flushout(EngineState& e) {
  const int32_t duration = ReadInteger(e);
  ScreenState& s = e.screen;
  if (!Drawable(s.display) || !Drawable(s.compose) || !Drawable(s.previous)) return;
  const int32_t w = s.width, h = s.height;
  {
    const FrameBuffer& fb = WindowBuffer(e);
    for (int32_t y = 0; y < h && y < s.previous.height; ++y)
      std::memcpy(s.previous.Row(y), fb.At(0, y), static_cast<size_t>(std::min(w, s.previous.width)) * 3);
  }
  // The previous surface serves as scratch for the zoomed frames; its own mode and opacity are
  // kept to be put back after each drawing.
  const int32_t mode = s.previous.mode, opacity = s.previous.opacity;
  for (int32_t i = 4; i <= 31; ++i) {
    const uint32_t start = e.host->NowMs();
    // A centred part of the DisplaySurface, shrinking as i grows, is stretched over the whole
    // surface, which gives the zoom. At width 640, i = 4 takes 480 columns from 80, and i = 31
    // takes 61 columns from 290.
    StretchInto(s.previous, s.display, w / 2 - (3 * w / 2) / i, h / 2 - (3 * h / 2) / i, 3 * w / i, 3 * h / i);
    // The brightening runs from 32 up to 248, so the last frames are almost white.
    const int add = 8 * i;
    for (uint8_t& b : s.previous.pixels) b = static_cast<uint8_t>(std::min(255, b + add));
    s.previous.mode = kCopy;
    // The ComposeSurface is not cleared between frames, so a partial opacity lets the earlier,
    // less magnified frames linger as a trail.
    s.previous.opacity = 64;
    DrawSurface(e, s.previous, s.compose, nullptr, 0, 0);
    // Restored inside the loop, so that the break below leaves no altered settings behind.
    s.previous.mode = mode;
    s.previous.opacity = opacity;
    ShowShifted(e, s.compose, 0, 0);
    if (!WaitSince(e, start, duration / 27)) break;
  }
  // Whether the loop ended or was stopped, the scene finishes on white. The surface names are
  // cleared because their pixels no longer match what was loaded.
  for (Surface* sf : {&s.display, &s.compose, &s.background}) {
    if (sf->exists) FillSurface(*sf, 0, 0, sf->width, sf->height, 0xFFFFFF);
    sf->name.clear();
  }
  e.compose.backgroundName.clear();
  ShowShifted(e, s.compose, 0, 0);
}

void cmd_panoramatest(EngineState& e) {
  Redraw(e, nullptr);
  Surface& c = e.screen.compose;
  if (!Drawable(c)) return;
  const int32_t w = c.width, h = c.height;
  std::vector<uint8_t> column(static_cast<size_t>(h) * 3);
  for (int32_t x = 0; x < w; ++x) {
    const double d = x - w / 2;
    // The cut at top and bottom grows from the centre column to the sides. With w = 640, column 0
    // gives 26, the middle gives 0.
    const int32_t y0 = std::abs(static_cast<int32_t>(std::trunc(w * (1 - std::cos(d * 3.14 / w)) / 24)));
    const int32_t rows = h - 2 * y0;
    // A cut of zero would copy the column onto itself, and without any rows left there is nothing
    // to stretch.
    if (y0 == 0 || rows <= 0) continue;
    // The column is saved first, since the stretch writes into the same pixels it reads from.
    for (int32_t y = 0; y < h; ++y) std::memcpy(&column[static_cast<size_t>(y) * 3], c.Row(y) + x * 3, 3);
    for (int32_t y = 0; y < h; ++y) {
      // With h = 480 and a cut of 26, the 428 rows from 26 to 453 are spread over the full height.
      const int64_t from = y0 + int64_t{y} * rows / h;
      std::memcpy(c.Row(y) + x * 3, &column[static_cast<size_t>(from) * 3], 3);
    }
  }
  ShowShifted(e, c, 0, 0);
}

// ---- bars and numbers

template <typename Table>
auto& Entry(EngineState& e, Table& table, int32_t n, const char* what) {
  // Shared by bars and numbers, the table's own size being the limit. As with ReadSprite, the
  // index below depends on ErrorReport not returning.
  if (n < 0 || n >= static_cast<int32_t>(table.size())) {
    char message[96];
    std::snprintf(message, sizeof message, "%s番号%dは範囲外です。", what, static_cast<int>(n));
    ErrorReport(e, "エラー", message);
  }
  return table[static_cast<size_t>(n)];
}

// A value above the maximum fills beyond the width: the filled part is
// marked too, so that no stale part of a longer bar stays on the screen.
void MarkBar(EngineState& e, const BarEntry& b) {
  MarkArea(e, b.x, b.y, std::max<int64_t>(b.width, BarFilledWidth(b)), b.height);
}

void cmd_bar(EngineState& e) {
  BarEntry& b = Entry(e, e.draw.bars, IntThenComma(e), "bar");
  // The arguments go into a separate entry because the old one is still needed: its area has to be
  // marked before it is overwritten, or a moved bar would leave its former picture on the screen.
  BarEntry n;
  n.value = IntThenComma(e);
  n.x = IntThenComma(e);
  n.y = IntThenComma(e);
  n.width = IntThenComma(e);
  n.height = IntThenComma(e);
  n.maximum = IntThenComma(e);
  n.colour = ReadColourWord(e);
  if (b.x != -1) MarkBar(e, b);
  b = n;
  MarkBar(e, b);
}

// Default entries have x = -1 and are therefore free. Nothing is marked, so the bars disappear
// when their area is next redrawn.
void cmd_barclear(EngineState& e) { e.draw.bars.fill(BarEntry{}); }

void cmd_prnum(EngineState& e) {
  NumberEntry& p = Entry(e, e.draw.numbers, IntThenComma(e), "prnum");
  NumberEntry n;
  n.value = IntThenComma(e);
  n.x = IntThenComma(e);
  n.y = IntThenComma(e);
  n.digitWidth = IntThenComma(e);
  n.height = IntThenComma(e);
  n.colour = ReadColourWord(e);
  // Three digit cells is the widest DrawNumbers paints, whatever the value. The old place is
  // marked before the entry is replaced, the new one after.
  if (p.x != -1) MarkArea(e, p.x, p.y, 3 * int64_t{p.digitWidth}, p.height);
  p = n;
  MarkArea(e, p.x, p.y, 3 * int64_t{p.digitWidth}, p.height);
}

// As with barclear, no area is marked here; the freed numbers vanish at the next redraw of their
// place.
void cmd_prnumclear(EngineState& e) { e.draw.numbers.fill(NumberEntry{}); }

void cmd_tal(EngineState& e) {
  HideWindowForSceneChange(e, true);
  int index = -1;
  // Setting bit 0x20 turns an ASCII capital into its small letter, so 'L' and 'l' choose the same
  // picture. SkipBlanks does not consume the letter.
  switch (SkipBlanks(e) | 0x20) {
    case 'l': index = 0; break;
    case 'c': index = 1; break;
    case 'r': index = 2; break;
    default: break;
  }
  const unsigned char letter = SkipBlanks(e);
  // An unknown letter is consumed too, and the opacity and effect arguments are still read, so the
  // script position stays right even when no picture is changed.
  if ((letter >= 'a' && letter <= 'z') || (letter >= 'A' && letter <= 'Z')) ++e.script.pos;
  ReadComma(e);
  const int32_t opacity = ReadInteger(e);
  if (index >= 0) {
    StandingPicture& p = e.compose.standing[static_cast<size_t>(index)];
    // The opacity is kept in the picture's surface and lasts beyond this command; the marked area
    // makes the coming redraw use it.
    p.surface.opacity = Clamp(opacity, 0, 255);
    MarkArea(e, p.x, p.y, int64_t{CellWidth(p.surface)} + 1, int64_t{p.surface.height} + 1);
  }
  ReadComma(e);
  EffectArgs(e);
}


// ---- blt

void cmd_blt(EngineState& e) {
  const int32_t dx = IntThenComma(e), dy = IntThenComma(e), dw = IntThenComma(e), dh = IntThenComma(e);
  const int32_t sx = IntThenComma(e);
  // Without a source size the destination's size is used, so the picture is copied pixel for
  // pixel.
  int32_t sy = ReadInteger(e), sw = dw, sh = dh;
  if (SkipBlanks(e) == ',') {
    ReadComma(e);
    sw = IntThenComma(e);
    sh = ReadInteger(e);
  }
  const Surface& src = e.buttons.picture;
  // Pixels go directly into the window buffer and no surface is changed, so a later full picture
  // from a surface replaces them.
  FrameBuffer& fb = WindowBuffer(e);
  if (!Drawable(src) || dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return;
  // Only the part of the destination inside the window is visited.
  const int64_t x0 = std::max<int64_t>(dx, 0), x1 = std::min<int64_t>(int64_t{dx} + dw, fb.width);
  const int64_t y0 = std::max<int64_t>(dy, 0), y1 = std::min<int64_t>(int64_t{dy} + dh, fb.height);
  for (int64_t y = y0; y < y1; ++y) {
    // The offset is measured from the uncut corner, so clipping does not shift the picture: dy =
    // -20 makes window row 0 the 20th row in. With sh = 50 and dh = 100, that is source row sy +
    // 10.
    const int64_t py = sy + (y - dy) * sh / dh;
    for (int64_t x = x0; x < x1; ++x) {
      const int64_t px = sx + (x - dx) * sw / dw;
      uint8_t* out = fb.At(static_cast<int>(x), static_cast<int>(y));
      // Source positions outside the button picture come out black instead of being read.
      if (px < 0 || py < 0 || px >= src.width || py >= src.height)
        std::memset(out, 0, 3);
      else
        std::memcpy(out, src.Row(static_cast<int32_t>(py)) + px * 3, 3);
    }
  }
  e.host->Present(fb, nullptr);
}

// ---- the author's image tools

// The tools' loads: a picture past the limits ends the game naming it.
void Load(EngineState& e, Surface& s, const std::string& name) {
  GuardPicture(e, name, [&] { LoadImage(e, s, name); });
}

// The members stand in the byte order of a 24-bit row. The comparison lets MaskGrey recognise
// pixels that are the same on both backgrounds.
struct Bgr {
  uint8_t b = 0, g = 0, r = 0;
  bool operator==(const Bgr&) const = default;
};

Bgr PixelAt(const Surface& s, int32_t x, int32_t y) {
  // Positions outside the picture read as black, which lets Cut and chainbmp go past the edge of a
  // smaller image.
  if (!s.exists || x < 0 || y < 0 || x >= s.width || y >= s.height) return {};
  const uint8_t* row = s.Row(y);
  if (s.bits == 24) return {row[x * 3], row[x * 3 + 1], row[x * 3 + 2]};
  if (s.bits == 8) {
    // Palette entries are four bytes long, blue first; an index past the end of the palette falls
    // through to black.
    const size_t i = static_cast<size_t>(row[x]) * 4;
    if (i + 2 < s.palette.size()) return {s.palette[i], s.palette[i + 1], s.palette[i + 2]};
  }
  return {};
}

void PutPixel(Surface& s, int32_t x, int32_t y, Bgr c) {
  // No bounds or depth check: the callers loop within a 24-bit surface.
  uint8_t* p = s.Row(y) + x * 3;
  p[0] = c.b;
  p[1] = c.g;
  p[2] = c.r;
}

// The output names keep only the last component of the script's name, so
// the tools write nowhere but where they are meant to.
std::string BaseName(const std::string& name) {
  const size_t cut = name.find_last_of("\\/:");
  return cut == std::string::npos ? name : name.substr(cut + 1);
}

void MakeOutDirectory() {
  const std::string path = fs::PathForCreate("out");
  std::error_code ec;
  // The error_code form does not throw on a file system failure, and a directory that already
  // exists is fine. The fs cache is dropped afterwards because the directory was made without
  // going through fs.
  if (!path.empty()) std::filesystem::create_directory(path, ec);
  fs::InvalidateCache();
}

// The mask of an image on black and on white: black where both agree,
// else the mean brightening (limited to 0-255).
uint8_t MaskGrey(Bgr b, Bgr w) {
  if (b == w) return 0;
  // A solid pixel looks alike on both backgrounds and gives 0, while one that is fully clear is 0
  // on black and 255 on white and gives 255. In between, (10, 20, 30) against (110, 120, 130)
  // gives 100.
  const int v = (w.b + w.g + w.r - b.b - b.g - b.r) / 3;
  return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

// Writes one picture twice as wide: the colours from the black version on the left, the mask as
// grey on the right. Both halves are cut alike, so a pixel and its mask stay exactly one half
// apart.
void WriteAlphaImage(EngineState& e, const Surface& black, const Surface* white, bool trim, const std::string& out) {
  const int32_t w = black.width, h = black.height;
  if (!black.exists || w <= 0 || h <= 0) return;
  std::vector<uint8_t> mask(static_cast<size_t>(w) * h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const Bgr b = PixelAt(black, x, y);
      // Beyond a smaller white picture both are taken as equal.
      const bool inside = white == nullptr || (x < white->width && y < white->height);
      // Without a white picture every pixel is compared with pure white, so the mask becomes 255
      // less the mean of the black version's channels.
      const Bgr wc = white == nullptr ? Bgr{255, 255, 255} : inside ? PixelAt(*white, x, y) : b;
      mask[static_cast<size_t>(y) * w + x] = MaskGrey(b, wc);
    }
  const auto white_column = [&](int32_t x) {
    for (int32_t y = 0; y < h; ++y)
      if (mask[static_cast<size_t>(y) * w + x] != 255) return false;
    return true;
  };
  const auto white_row = [&](int32_t y) {
    for (int32_t x = 0; x < w; ++x)
      if (mask[static_cast<size_t>(y) * w + x] != 255) return false;
    return true;
  };
  // The same number of columns goes from both sides, so the figure's horizontal centre does not
  // move: 10 clear columns on the left and 6 on the right make k = 6, and a width of 100 becomes
  // 88. Rows are removed from the top alone, which keeps the bottom edge in place.
  int32_t k = 0, top = 0;
  if (trim) {
    // At least one column and one row stay.
    while (2 * (k + 1) < w && white_column(k) && white_column(w - 1 - k)) ++k;
    while (top + 1 < h && white_row(top)) ++top;
  }
  const int32_t ow = w - 2 * k, oh = h - top;
  Surface o;
  CreateSurface(o, 2 * ow, oh, 24);
  for (int32_t y = 0; y < oh; ++y)
    for (int32_t x = 0; x < ow; ++x) {
      PutPixel(o, x, y, PixelAt(black, x + k, y + top));
      // The mask was made for the uncut picture, so the trimmed columns and rows are added back
      // here.
      const uint8_t m = mask[static_cast<size_t>(y + top) * w + x + k];
      PutPixel(o, ow + x, y, {m, m, m});
    }
  // The directory has to exist before the picture is saved into it.
  MakeOutDirectory();
  SaveBmp(o, "out\\" + out);
  (void)e;
}

void cmd_bw2a(EngineState& e) {
  std::string name;
  ReadString(e, name);
  Surface b, w;
  Load(e, b, name + "_b.bmp");
  Load(e, w, name + "_w.bmp");
  WriteAlphaImage(e, b, &w, true, BaseName(name) + ".bmp");
}

void cmd_bw2a2(EngineState& e) {
  std::string name;
  ReadString(e, name);
  // One picture is enough here; the null white picture makes WriteAlphaImage assume a pure white
  // counterpart.
  Surface b;
  Load(e, b, name + "_b.bmp");
  WriteAlphaImage(e, b, nullptr, true, BaseName(name) + ".bmp");
}

void cmd_bw2a3(EngineState& e) {
  std::string name;
  ReadString(e, name);
  Surface b, w;
  // The two versions share one file name in the folders b and w. The name already carries its
  // extension, and nothing is trimmed, so the result keeps the source's height and has twice its
  // width.
  Load(e, b, "b\\" + name);
  Load(e, w, "w\\" + name);
  WriteAlphaImage(e, b, &w, false, BaseName(name));
}

// A w × h copy of `s` from (x, y), 24-bit.
Surface Cut(const Surface& s, int32_t x, int32_t y, int32_t w, int32_t h) {
  Surface o;
  // PixelAt converts 8-bit sources through their palette, so the copy is 24-bit whatever the
  // source was.
  CreateSurface(o, w, h, 24);
  for (int32_t j = 0; j < h; ++j)
    for (int32_t i = 0; i < w; ++i) PutPixel(o, i, j, PixelAt(s, x + i, y + j));
  return o;
}

// Tiles are written one file each; past this many columns or rows the names
// ("_%s%d%d.bmp") long repeat each other, and a script could fill the disk.
constexpr int32_t kMaxCutTiles = 100;

void cmd_bmpcut(EngineState& e) {
  std::string name;
  ReadString(e, name);
  ReadComma(e);
  const int32_t nx = std::min(IntThenComma(e), kMaxCutTiles), ny = std::min(ReadInteger(e), kMaxCutTiles);
  Surface s;
  Load(e, s, name);
  if (!s.exists || nx <= 0 || ny <= 0) return;
  // The division drops the remainder: a width of 650 in four columns gives tiles of 162, and the
  // last two columns are not written. More tiles than pixels gives 0, which ends the command
  // below.
  const int32_t tw = CellWidth(s) / nx, th = s.height / ny;
  if (tw <= 0 || th <= 0) return;
  const std::string base = BaseName(name);
  for (int32_t i = 0; i < nx; ++i)
    for (int32_t j = 0; j < ny; ++j) {
      char file[kSurfaceNameBytes + 32];
      // Column first, then row, both from 0: the third column of the second row ends in "21.bmp".
      // The buffer size cuts an overlong name.
      std::snprintf(file, sizeof file, "_%s%d%d.bmp", base.c_str(), static_cast<int>(i), static_cast<int>(j));
      SaveBmp(Cut(s, i * tw, j * th, tw, th), file);
    }
}

void cmd_chainbmp(EngineState& e) {
  std::string name;
  ReadString(e, name);
  Surface s;
  Load(e, s, name);
  if (!s.exists) return;
  const int32_t w = CellWidth(s);
  // The strip grows over several calls: the first writes out.bmp, and later ones add their picture
  // at its right end.
  if (!fs::Exists("out.bmp")) {
    SaveBmp(Cut(s, 0, 0, w, s.height), "out.bmp");
    return;
  }
  Surface old;
  Load(e, old, "out.bmp");
  const int32_t ow = old.exists ? CellWidth(old) : 0;
  // A strip that would grow too wide is left as it is on disk.
  if (int64_t{ow} + w > kMaxSurfaceSide) return;
  Surface o;
  // The newest picture sets the height. A taller strip loses its lower rows, and a shorter one is
  // filled up with black.
  CreateSurface(o, ow + w, s.height, 24);
  for (int32_t y = 0; y < s.height; ++y) {
    for (int32_t x = 0; x < ow; ++x) PutPixel(o, x, y, PixelAt(old, x, y));
    for (int32_t x = 0; x < w; ++x) PutPixel(o, ow + x, y, PixelAt(s, x, y));
  }
  SaveBmp(o, "out.bmp");
}

void cmd_grptest(EngineState& e) {
  std::string name;
  ReadString(e, name);
  Surface s;
  Load(e, s, name);
  if (!s.exists || s.width <= 0 || s.height <= 0) return;
  constexpr int32_t kW = 640, kH = 480;
  Surface g;
  CreateSurface(g, kW, kH, 24);
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x)
      PutPixel(g, x, y, PixelAt(s, static_cast<int32_t>(int64_t{x} * s.width / kW),
                                static_cast<int32_t>(int64_t{y} * s.height / kH)));
  FrameBuffer& fb = WindowBuffer(e);
  for (int32_t y = 0; y < std::min(kH, fb.height); ++y)
    std::memcpy(fb.At(0, y), g.Row(y), static_cast<size_t>(std::min(kW, fb.width)) * 3);
  e.host->Present(fb, nullptr);
  // Differences between two bytes run from -255 to 255, which makes 511 counters with zero at
  // index 255.
  std::vector<int64_t> counts(511, 0);
  for (int c = 0; c < 3; ++c) {
    int previous = 0;
    // Each colour channel is followed separately by stepping three bytes. The chain runs on from
    // the end of one row into the next.
    for (size_t i = static_cast<size_t>(c); i < g.pixels.size(); i += 3) {
      // Values 10 and then 7 differ by -3 and raise counter 252. Since previous starts at 0, the
      // first pixel counts with its own value.
      ++counts[static_cast<size_t>(g.pixels[i] - previous + 255)];
      previous = g.pixels[i];
    }
  }
  std::string out = "\"" + name + "\" " + Utf8ToSjis("解析結果") + "\n";
  for (int d = -255; d <= 255; ++d) {
    const int64_t n = counts[static_cast<size_t>(d + 255)];
    // Differences that did not occur are left out, so the report has one line for each value
    // found.
    if (n) out += std::to_string(d) + " = " + std::to_string(n) + "\n";
  }
  fs::WriteFileAtomic("out.txt", out);
}

void cmd_convgif(EngineState& e) {
  std::string name;
  ReadString(e, name);
  Surface s;
  Load(e, s, name);
  Surface& bg = e.screen.background;
  if (!s.exists || !Drawable(bg)) return;
  // Copied unscaled from the top left corner; where the background is larger, its remaining pixels
  // stay.
  for (int32_t y = 0; y < std::min(s.height, bg.height); ++y)
    for (int32_t x = 0; x < std::min(s.width, bg.width); ++x) PutPixel(bg, x, y, PixelAt(s, x, y));
}

void cmd_font2bmp(EngineState& e) {
  std::string face;
  ReadString(e, face);
  ReadComma(e);
  // Limiting each side to 256 bounds the coverage buffer, and the minimum of 1 keeps the surface
  // from being empty.
  const int32_t w = std::clamp(IntThenComma(e), 1, 256), h = std::clamp(ReadInteger(e), 1, 256);
  static constexpr char kChars[] = " 0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ'.?!+-=*/<>[]^\\%&$\":";
  constexpr int32_t kCount = sizeof kChars - 1;
  static_assert(kCount == 57);
  std::vector<uint8_t> coverage(static_cast<size_t>(kCount) * w * h, 0);
  const CoverageTarget target{coverage.data(), kCount * w, h, kCount * w};
  FontSpec font;
  font.face = face;
  font.height = h;
  font.width = w;
  FontRasterizer& raster = Rasterizer(e);
  // Character i starts at column i × w, so with w = 16 the 'A', at index 11, begins at 176. Blanks
  // need no drawing because the coverage starts out as zero.
  for (int32_t i = 0; i < kCount; ++i)
    if (kChars[i] != ' ') raster.DrawCell(font, static_cast<uint8_t>(kChars[i]), 0, target, i * w, 0);
  Surface o;
  CreateSurface(o, kCount * w, h, 24);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < kCount * w; ++x) {
      // Coverage is written as grey, giving white letters on black.
      const uint8_t a = coverage[static_cast<size_t>(y) * kCount * w + x];
      PutPixel(o, x, y, {a, a, a});
    }
  SaveBmp(o, "testfont.bmp");
}

// Some commands have two spellings with one handler: ofscopy and ofscpy, bgcopy and bgcpy,
// flushout and yugami.
const CommandEntry rows[] = {
    {"drawclear", cmd_drawclear},
    {"drawfill", cmd_drawfill},
    {"drawbg", cmd_drawbg},
    {"drawbg2", cmd_drawbg2},
    {"drawsp", cmd_drawsp},
    {"drawsp2", cmd_drawsp2},
    {"drawsp3", cmd_drawsp3},
    {"drawtext", cmd_drawtext},
    {"draw", cmd_draw},
    {"blt", cmd_blt},
    {"ofscopy", cmd_ofscopy},
    {"ofscpy", cmd_ofscopy},
    {"bgcopy", cmd_bgcopy},
    {"bgcpy", cmd_bgcopy},
    {"monocro", cmd_monocro},
    {"nega", cmd_nega},
    {"quake", cmd_quake},
    {"quakex", cmd_quakex},
    {"quakey", cmd_quakey},
    {"flushout", cmd_flushout},
    {"yugami", cmd_flushout},
    {"panoramatest", cmd_panoramatest},
    {"bar", cmd_bar},
    {"barclear", cmd_barclear},
    {"prnum", cmd_prnum},
    {"prnumclear", cmd_prnumclear},
    {"tal", cmd_tal},
    {"bw2a", cmd_bw2a},
    {"bw2a2", cmd_bw2a2},
    {"bw2a3", cmd_bw2a3},
    {"bmpcut", cmd_bmpcut},
    {"chainbmp", cmd_chainbmp},
    {"grptest", cmd_grptest},
    {"convgif", cmd_convgif},
    {"font2bmp", cmd_font2bmp},
};
}  // namespace

// A const at namespace scope is private to its file by default; extern gives the table a name
// other files can link to.
extern const CommandTable kDrawCommandTable = MakeTable("gfx/draw_commands.cpp", rows);

}  // namespace zumret
