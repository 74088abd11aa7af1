/*
 * Plays the transition from the picture on display to the newly composed one, presenting
 * intermediate frames from the window buffer. EffectArgs reads the script arguments, redraws the
 * dirty area and calls PlayEffect, which clips the area, adjusts type and duration for speed and
 * skipping, and dispatches to one routine per group of types. Most routines end in Finish, which
 * copies the composed block into the display surface and the window, so a routine need not reach
 * each pixel itself. The previous surface is shared working space: blend output, wipe mask or
 * saved picture depending on the type, so its old content does not survive those transitions.
 */
#include "gfx/effect.h"

#include <algorithm>
#include <cstring>

#include "core/engine_state.h"
#include "core/error.h"
#include "core/window.h"
#include "gfx/compose.h"
#include "gfx/effect_kernels.h"
#include "gfx/image.h"
#include "lang/readers.h"

namespace zumret {

namespace {

constexpr int kVkControl = 0x11;
constexpr int kVkMenu = 0x12;

// Tried for type 99 only. While it is null, or when it returns false, that type ends up as a plain
// type 1 copy.
EffectPluginHook gPluginHook = nullptr;

// The pixel block (x, y, w, h) in screen coordinates, already clipped.
struct Block {
  int32_t x = 0, y = 0, w = 0, h = 0;
  // Rect edges are inclusive, hence the minus one: x 0 with w 640 gives a right edge of 639.
  Rect AsRect() const { return Rect{x, y, x + w - 1, y + h - 1}; }
};

bool Skipping(EngineState& e) {
  // Skip mode wins without looking at the keys. Otherwise Control must be held, and with
  // ctrlAltSkip set the Menu key must be held as well.
  if (e.input.skipMode) return true;
  if (!e.host->KeyHeld(kVkControl)) return false;
  return !e.defs.ctrlAltSkip || e.host->KeyHeld(kVkMenu);
}

void Pause(EngineState& e) {
  if (e.effects.pause > 0) e.host->SleepMs(static_cast<uint32_t>(e.effects.pause));
}

// Dispatches at most one message, then sleeps what is left of the step.
// A step that ran late is not made up by the next one.
void EndStep(EngineState& e, uint32_t start, int64_t stepMs) {
  // The message is pumped before the time is taken, so time spent handling it counts towards the
  // step instead of lengthening it.
  PumpOne(e, PumpSleep::None);
  // Unsigned subtraction keeps the result right when the 32-bit clock wraps: start 0xFFFFFFF0 and
  // now 0x10 give 32 ms.
  const int64_t spent = static_cast<uint32_t>(e.host->NowMs() - start);
  if (spent < stepMs) e.host->SleepMs(static_cast<uint32_t>(stepMs - spent));
}

// Sleeps up to `ms` counted from `start`.
void SleepRest(EngineState& e, uint32_t start, int64_t ms) {
  const int64_t spent = static_cast<uint32_t>(e.host->NowMs() - start);
  if (spent < ms) e.host->SleepMs(static_cast<uint32_t>(ms - spent));
}

void EnsureWindow(EngineState& e) {
  const Surface& d = e.screen.display;
  FrameBuffer& w = e.screen.window;
  // A window that already has the right size keeps its pixels. After a resize it is seeded from
  // the display surface, because several effects change only part of it per step and the rest must
  // show the old picture.
  if (w.width == d.width && w.height == d.height) return;
  w.Resize(d.width, d.height);
  if (d.pixels.size() == w.pixels.size()) std::memcpy(w.pixels.data(), d.pixels.data(), d.pixels.size());
}

// Copies a block of a screen-sized surface into the window (no present).
void ToWindow(EngineState& e, const Surface& src, const Block& b) {
  FrameBuffer& w = e.screen.window;
  // Copies rows of 3 bytes per pixel with no bounds check, so the block must already be clipped to
  // the screen.
  for (int32_t y = b.y; y < b.y + b.h; ++y)
    std::memcpy(w.At(b.x, y), src.Row(y) + static_cast<size_t>(b.x) * 3, static_cast<size_t>(b.w) * 3);
}

void Present(EngineState& e, const Block& b) {
  const Rect r = b.AsRect();
  e.host->Present(e.screen.window, &r);
}

void CopyBlock(Surface& dst, const Surface& src, const Block& b) {
  CopyToSurface(dst, b.x, b.y, b.w, b.h, src, b.x, b.y);
}

// Makes `s` a 24-bit surface of the screen size.
void EnsureScratch(Surface& s, int32_t w, int32_t h) {
  // A surface that already fits is kept with its old pixels, so callers must fill the area they
  // are going to read.
  if (!s.exists || s.width != w || s.height != h || s.bits != 24) CreateSurface(s, w, h, 24);
}

// Types 2-5: 16 passes of every 16th column or row.
void Comb(EngineState& e, int32_t type, int64_t d, const Block& b) {
  const Surface& c = e.screen.compose;
  FrameBuffer& w = e.screen.window;
  for (int32_t p = 0; p < 16; ++p) {
    const uint32_t start = e.host->NowMs();
    // Types 2 and 4 run the passes upwards, 3 and 5 downwards. With b.x at 100, the first pass of
    // type 3 has m = 15 and copies columns 115, 131, 147 and so on.
    const int32_t m = (type == 2 || type == 4) ? p : 15 - p;
    if (type <= 3) {
      for (int32_t x = b.x + m; x < b.x + b.w; x += 16)
        for (int32_t y = b.y; y < b.y + b.h; ++y) std::memcpy(w.At(x, y), c.Row(y) + x * 3, 3);
    } else {
      for (int32_t y = b.y + m; y < b.y + b.h; y += 16)
        std::memcpy(w.At(b.x, y), c.Row(y) + b.x * 3, static_cast<size_t>(b.w) * 3);
    }
    Present(e, b);
    EndStep(e, start, d / 16);
  }
}

// Types 6-9: each step copies 24 lines 23 apart, the sweep moving by 24.
void Curtain(EngineState& e, int32_t type, int64_t d, const Block& b) {
  const Surface& c = e.screen.compose;
  FrameBuffer& w = e.screen.window;
  const ScreenState& s = e.screen;
  const bool columns = type <= 7;
  const bool forward = type == 6 || type == 8;
  // The sweep runs past the screen edge because the trailing lines lag up to 23 * 23 = 529 behind
  // it. At width 640 the limit is 1169, which makes 49 steps of d / 48 ms.
  const int32_t limit = columns ? s.width * 1170 / 640 - 1 : s.height * 1010 / 480 - 1;
  const int64_t step = columns ? d * s.width / 30720 : d * s.height / 20160;
  const int32_t lo = columns ? b.x : b.y;
  const int32_t hi = columns ? b.x + b.w - 1 : b.y + b.h - 1;
  for (int32_t sweep = forward ? 0 : limit; forward ? sweep <= limit : sweep >= 0; sweep += forward ? 24 : -24) {
    const uint32_t start = e.host->NowMs();
    for (int32_t j = 0; j < 24; ++j) {
      const int32_t line = sweep - 23 * j;
      if (line < lo || line > hi) continue;
      if (columns) {
        for (int32_t y = b.y; y < b.y + b.h; ++y) std::memcpy(w.At(line, y), c.Row(y) + line * 3, 3);
      } else {
        std::memcpy(w.At(b.x, line), c.Row(line) + b.x * 3, static_cast<size_t>(b.w) * 3);
      }
    }
    Present(e, b);
    EndStep(e, start, step);
  }
}

void Crossfade(EngineState& e, int64_t d, const Block& b) {
  ScreenState& s = e.screen;
  // The blend is written to the previous surface, so the display surface keeps the untouched old
  // picture as input for each frame. Finish updates the display afterwards.
  CopyBlock(s.previous, s.display, b);
  int32_t a = 1;
  for (int32_t frame = 0;; ++frame) {
    const uint32_t start = e.host->NowMs();
    for (int32_t y = b.y; y < b.y + b.h; ++y) {
      const size_t off = static_cast<size_t>(b.x) * 3;
      CrossfadeRow(s.previous.Row(y) + off, s.compose.Row(y) + off, s.display.Row(y) + off, b.w * 3, frame & 1, a);
    }
    ToWindow(e, s.previous, b);
    Present(e, b);
    PumpOne(e, PumpSleep::None);
    // Tested after presenting, so the frame with a = 255 is shown before the loop ends. The clamp
    // below makes sure that exact value is reached.
    if (a == 255) break;
    // The weight advances by measured frame time, so slow frames take bigger steps: with d = 1000,
    // a 20 ms frame adds 20 * 256 / 1000 = 5. A frame too short to add anything waits d / 256 ms
    // and adds 1.
    const int64_t u = static_cast<uint32_t>(e.host->NowMs() - start);
    // A zero duration finishes with the next frame rather than dividing by zero.
    int64_t v = d > 0 ? u * 256 / d : 255;
    if (v == 0) {
      SleepRest(e, start, d / 256);
      v = 1;
    }
    a = static_cast<int32_t>(std::min<int64_t>(255, a + v));
  }
}

// Scrolls the whole window by 8 columns or 6 rows per step, feeding the
// freed strip from ComposeSurface.
void Scroll(EngineState& e, int32_t type, int64_t d) {
  const ScreenState& s = e.screen;
  const Surface& c = s.compose;
  FrameBuffer& w = e.screen.window;
  const int32_t W = s.width, H = s.height;
  const Block whole{0, 0, W, H};
  if (type <= 12) {
    // A narrower screen would make W - 8 negative, and as a size_t the byte count for memmove
    // would become huge.
    if (W < 8) return;
    // At width 640 this is d / 80, matching the 80 steps of 8 columns.
    const int64_t step = d * W / 51200;
    const size_t moved = static_cast<size_t>(W - 8) * 3;
    // Shifts each row by 24 bytes, which is 8 pixels, then fills the gap at column `at` from the
    // composed picture. The shifted ranges overlap, so memmove is required.
    const auto feed = [&](int32_t column, int32_t at) {
      const uint32_t start = e.host->NowMs();
      for (int32_t y = 0; y < H; ++y) {
        uint8_t* row = w.At(0, y);
        if (type == 11)
          std::memmove(row + 24, row, moved);
        else
          std::memmove(row, row + 24, moved);
        std::memcpy(row + at * 3, c.Row(y) + column * 3, 24);
      }
      Present(e, whole);
      EndStep(e, start, step);
    };
    // Type 11 moves the picture right, so the new one enters with its right edge first and the
    // source columns run downwards. Type 12 is the mirror case.
    if (type == 11)
      for (int32_t col = W - 8; col >= 0; col -= 8) feed(col, 0);
    else
      for (int32_t col = 0; col < W - 7; col += 8) feed(col, W - 8);
  } else {
    if (H < 6) return;
    const int64_t step = d * H / 38400;
    const size_t rowBytes = static_cast<size_t>(W) * 3;
    const auto feed = [&](int32_t source, int32_t at) {
      const uint32_t start = e.host->NowMs();
      // Row order matters: moving down must start at the bottom and moving up at the top, or rows
      // would be overwritten before they are read. Rows 6 apart do not overlap, so memcpy is
      // enough.
      if (type == 13)
        for (int32_t y = H - 1; y >= 6; --y) std::memcpy(w.At(0, y), w.At(0, y - 6), rowBytes);
      else
        for (int32_t y = 0; y < H - 6; ++y) std::memcpy(w.At(0, y), w.At(0, y + 6), rowBytes);
      for (int32_t i = 0; i < 6; ++i) std::memcpy(w.At(0, at + i), c.Row(source + i), rowBytes);
      Present(e, whole);
      EndStep(e, start, step);
    };
    if (type == 13)
      for (int32_t row = H - 6; row >= 0; row -= 6) feed(row, 0);
    else
      for (int32_t row = 0; row <= H - 6; row += 6) feed(row, H - 6);
  }
}

// Tiles the mask image over PreviousSurface; the blue byte is the mask value.
void PrepareMask(EngineState& e, const std::string& mask) {
  ScreenState& s = e.screen;
  Surface& m = e.effects.maskScratch;
  // The mask ends up in the previous surface, so this must run before HardWipe or SoftWipe, which
  // read it from there.
  GuardPicture(e, mask, [&] { LoadImage(e, m, mask); });
  m.mode = kCopy;
  const int32_t cw = CellWidth(m);
  // The size checks also protect the tiling loops below, which would never advance with a zero
  // cell width or height.
  if (!m.exists || cw <= 0 || m.height <= 0) {
    // Nothing loaded (a silent load failure): every pixel waits for the end.
    FillSurface(s.previous, 0, 0, s.width, s.height, 0xFFFFFF);
    return;
  }
  for (int32_t y = 0; y < s.height; y += m.height)
    for (int32_t x = 0; x < s.width; x += cw) CopyToSurface(s.previous, x, y, cw, m.height, m, 0, 0);
  // The blue byte in all three, so the soft wipe reads one mask byte per byte.
  for (int32_t y = 0; y < s.height; ++y) {
    uint8_t* p = s.previous.Row(y);
    for (int32_t x = 0; x < s.width; ++x, p += 3) p[1] = p[2] = p[0];
  }
}

void HardWipe(EngineState& e, int64_t d, const Block& b) {
  ScreenState& s = e.screen;
  const int64_t frameMs = d / 256;
  int64_t t = 1;
  // The threshold stays below 255 while drawing, so pixels with mask 255 are left for Finish.
  while (t < 255) {
    const uint32_t start = e.host->NowMs();
    for (int32_t y = b.y; y < b.y + b.h; ++y) {
      uint8_t* mask = s.previous.Row(y) + b.x * 3;
      uint8_t* out = s.display.Row(y) + b.x * 3;
      const uint8_t* in = s.compose.Row(y) + b.x * 3;
      for (int32_t i = 0; i < b.w * 3; i += 3) {
        // A pixel switches to the new picture once the threshold reaches its mask value. It is
        // then set to 255 so that later frames skip it, which means the mask is used up by one
        // wipe.
        if (mask[i] > t) continue;
        std::memcpy(out + i, in + i, 3);
        mask[i] = 255;
      }
    }
    ToWindow(e, s.display, b);
    Present(e, b);
    PumpOne(e, PumpSleep::None);
    const int64_t spent = static_cast<uint32_t>(e.host->NowMs() - start);
    // Counts elapsed levels: with d = 2560 a level lasts 10 ms, so a 35 ms frame moves on by 3.
    // Below 256 ms frameMs is 0 and each elapsed millisecond counts as one level.
    int64_t u = spent / std::max<int64_t>(1, frameMs);
    if (u == 0) {
      SleepRest(e, start, frameMs);
      u = 1;
    }
    t += u;
  }
}

void SoftWipe(EngineState& e, int64_t d, const Block& b) {
  ScreenState& s = e.screen;
  // Three inputs and an output are needed here. Previous holds the mask and display receives the
  // result, so the old picture has to be saved in a surface of its own.
  Surface& old = e.effects.oldScratch;
  EnsureScratch(old, s.width, s.height);
  CopyBlock(old, s.display, b);
  int64_t a = 1;
  do {
    const uint32_t start = e.host->NowMs();
    for (int32_t y = b.y; y < b.y + b.h; ++y) {
      const size_t off = static_cast<size_t>(b.x) * 3;
      SoftWipeRow(s.display.Row(y) + off, s.compose.Row(y) + off, old.Row(y) + off, s.previous.Row(y) + off,
                  b.w * 3, static_cast<int32_t>(std::min<int64_t>(a, 1 << 20)));
    }
    ToWindow(e, s.display, b);
    Present(e, b);
    PumpOne(e, PumpSleep::None);
    const int64_t spent = static_cast<uint32_t>(e.host->NowMs() - start);
    // As with the crossfade, a zero duration ends after this frame.
    int64_t u = d > 0 ? spent * 512 / d : 512;
    if (u == 0) {
      SleepRest(e, start, d / 512);
      u = 1;
    }
    a += u;
  } while (a <= 511);
}

// Fills `out` with blocks of `size` aligned to the bottom-left corner, each
// the colour of its bottom-left pixel in `in`.
void Mosaic(Surface& out, const Surface& in, int32_t size) {
  const int32_t W = out.width, H = out.height;
  // The stride of `out` is also used to address `in`, so both surfaces must have the same width
  // and pixel format.
  const size_t stride = static_cast<size_t>(out.RowBytes());
  for (int32_t by = 0; by < H; by += size) {  // DIB rows: 0 is the bottom
    const uint8_t* base = in.pixels.data() + stride * by;
    for (int32_t bx = 0; bx < W; bx += size) {
      const uint8_t* colour = base + bx * 3;
      // Blocks at the right edge are cut to the surface width, and the row loop does the same at
      // the top.
      const int32_t xe = std::min(W, bx + size);
      for (int32_t r = by; r < std::min(H, by + size); ++r) {
        uint8_t* p = out.pixels.data() + stride * r;
        for (int32_t x = bx; x < xe; ++x) std::memcpy(p + x * 3, colour, 3);
      }
    }
  }
}

void MosaicSteps(EngineState& e, const Surface& source, bool growing, int64_t d) {
  ScreenState& s = e.screen;
  // Type 16 passes the previous surface as `source`, so this copy is what supplies its picture. It
  // must come before the first Mosaic call, which overwrites the display.
  CopyToSurface(s.previous, 0, 0, s.width, s.height, s.display, 0, 0);
  const bool narrow = s.width < 640;
  const int32_t count = narrow ? 5 : 6;
  // Narrow screens spend the full duration in 5 steps. Wider ones use 6 steps of a tenth, so d =
  // 1000 takes about 600 ms.
  const int64_t step = narrow ? d / 5 : d / 10;
  const Block whole{0, 0, s.width, s.height};
  for (int32_t i = 0; i < count; ++i) {
    // Growing sizes are 5, 10, 20, 40, 80 and, on wide screens, 160. Otherwise the same sizes run
    // backwards, down to 5.
    const int32_t size = 5 << (growing ? i : count - 1 - i);
    const uint32_t start = e.host->NowMs();
    Mosaic(s.display, source, size);
    ToWindow(e, s.display, whole);
    Present(e, whole);
    EndStep(e, start, step);
  }
}

void Hold(EngineState& e, int64_t d) {
  ScreenState& s = e.screen;
  const Block whole{0, 0, s.width, s.height};
  CopyToSurface(s.previous, 0, 0, s.width, s.height, s.display, 0, 0);
  for (int32_t i = 0; i < 10; ++i) {
    const uint32_t start = e.host->NowMs();
    // Handles messages until PumpOne returns false. The screen height merely caps the count, so a
    // steady stream of messages cannot stall the frame.
    for (int32_t m = 0; m < s.height && PumpOne(e, PumpSleep::None); ++m) {
    }
    ToWindow(e, s.display, whole);
    Present(e, whole);
    CopyToSurface(s.previous, 0, 0, s.width, s.height, s.display, 0, 0);
    SleepRest(e, start, d / 10);
  }
}

// ComposeSurface to DisplaySurface and the window for the block.
void Finish(EngineState& e, int32_t type, const Block& b) {
  ScreenState& s = e.screen;
  // The display is updated first because the window is then filled from it.
  CopyBlock(s.display, s.compose, b);
  ToWindow(e, s.display, b);
  Present(e, b);
  if (type != 1) Pause(e);
}

bool KnownType(int32_t type) { return (type >= 1 && type <= 18) || type == 90; }

}  // namespace

void SetEffectPluginHook(EffectPluginHook hook) { gPluginHook = hook; }

void CrossfadeRow(uint8_t* out, const uint8_t* newRow, const uint8_t* oldRow, int32_t bytes, int32_t parity,
                  int32_t a) {
  BestCrossfadeKernel()(out, newRow, oldRow, bytes, parity, a);
}

void SoftWipeRow(uint8_t* out, const uint8_t* newRow, const uint8_t* oldRow, const uint8_t* maskRow,
                 int32_t bytes, int32_t a) {
  BestSoftWipeKernel()(out, newRow, oldRow, maskRow, bytes, a);
}

void PlayEffect(EngineState& e, int32_t type, int32_t duration, const std::string& mask, const DirtyRect* rect) {
  EffectState& fx = e.effects;
  ScreenState& s = e.screen;
  // Sampled once at the start, so pressing or releasing the skip keys during a transition does not
  // change its speed.
  const bool skipping = Skipping(e);

  // The block: cut at all four edges of the screen (a negative corner would
  // read outside the surfaces).
  Block b{0, 0, s.width, s.height};
  if (rect) {
    // The arithmetic is 64-bit so that extreme rectangle edges cannot overflow. Left -10 and right
    // 99 give w = 110, then x = 0 and w = 100. A rectangle wholly off screen gets a negative size,
    // which is raised to 0.
    int64_t x = rect->left, y = rect->top;
    int64_t w = int64_t{rect->right} - x + 1, h = int64_t{rect->bottom} - y + 1;
    if (x < 0) w += x, x = 0;
    if (y < 0) h += y, y = 0;
    w = std::min<int64_t>(w, s.width - x);
    h = std::min<int64_t>(h, s.height - y);
    b = Block{static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(std::max<int64_t>(0, w)),
              static_cast<int32_t>(std::max<int64_t>(0, h))};
  }
  const bool ready = s.display.exists && s.compose.exists && s.previous.exists &&
                     s.display.width == s.width && s.display.height == s.height;

  // The hook receives the duration as given, before the speed and skip reductions below. It is
  // bypassed when the transition would be reduced to a plain copy anyway.
  if (type == 99 && fx.speed != 2 && !(fx.cut && skipping) && gPluginHook) {
    s.dirty = DirtyRect{};
    if (gPluginHook(e, duration, mask, b.x, b.y, b.w, b.h)) {
      if (ready && b.w > 0 && b.h > 0) {
        EnsureWindow(e);
        CopyBlock(s.display, s.compose, b);
        ToWindow(e, s.display, b);
        Present(e, b);
      }
      Pause(e);
      return;
    }
  }
  if (type == -1) ErrorReport(e, "エラー", "未定義のエフェクトを使いました");
  // Returns before the dirty area is cleared, so the next transition still covers it.
  if (type == 0) return;

  s.dirty = DirtyRect{};
  int64_t d = std::max(0, duration);
  if (fx.speed == 1) d /= 2;
  if (fx.speed == 2) type = 1;
  // Checked after the speed override, so speed 2 needs no mask, but before the skip handling, so a
  // cut does not hide a missing one.
  if ((type == 15 || type == 18) && mask.empty())
    ErrorReport(e, "エラー", "エフェクトの三番目の画像指定がありません。");
  // Combines with speed 1: a duration of 800 becomes 400 and then 50.
  if (skipping) {
    if (fx.cut)
      type = 1;
    else
      d /= 8;
  }
  if (b.w <= 0 || b.h <= 0) return;
  if (type == 99) type = 1;  // no plug-in took it
  if (!KnownType(type)) ErrorReport(e, "エラー", "不正なエフェクト番号です。EFFECT命令をチェックしてください。");
  if (!ready) return;
  EnsureWindow(e);

  const Block whole{0, 0, s.width, s.height};
  switch (type) {
    case 2: case 3: case 4: case 5:
      Comb(e, type, d, b);
      break;
    case 6: case 7: case 8: case 9:
      Curtain(e, type, d, b);
      break;
    case 10:
      Crossfade(e, d, b);
      break;
    case 11: case 12: case 13: case 14:
      Scroll(e, type, d);
      break;
    case 15:
      PrepareMask(e, mask);
      HardWipe(e, d, b);
      break;
    case 18:
      PrepareMask(e, mask);
      SoftWipe(e, d, b);
      break;
    case 16:
      // Leaves the display showing the coarsest mosaic of the old picture and never copies the
      // composed one. The whole screen is marked dirty after the earlier reset, so the next
      // transition replaces all of it.
      MosaicSteps(e, s.previous, true, d);
      Pause(e);
      MarkDirty(e, 0, 0, s.width - 1, s.height - 1);
      return;
    case 17:
      MosaicSteps(e, s.compose, false, d);
      // The mosaic overwrote the whole screen, so the whole screen is finished, not just the
      // block.
      Finish(e, type, whole);
      return;
    case 90:
      Hold(e, d);
      Pause(e);
      MarkDirty(e, 0, 0, s.width - 1, s.height - 1);
      return;
    // Type 1 has no intermediate frames and goes straight to Finish.
    default:
      break;
  }
  Finish(e, type, b);
}

void EffectArgs(EngineState& e) {
  const int32_t n = ReadInteger(e);
  ScreenState& s = e.screen;
  // With a comma, the duration and optional mask come from the script and n is the effect type
  // itself. Without one, n is an index into the effect table, and a lone 0 does nothing, not even
  // a redraw.
  if (SkipBlanks(e) == ',') {
    ++e.script.pos;
    SkipBlanks(e);
    const int32_t duration = ReadInteger(e);
    std::string mask;
    if (SkipBlanks(e) == ',') {
      ++e.script.pos;
      SkipBlanks(e);
      ReadString(e, mask);
    }
    // A copy is taken because PlayEffect resets the dirty area while it still needs the rectangle.
    DirtyRect r = s.dirty;
    Redraw(e, &r);
    PlayEffect(e, n, duration, mask, &r);
  } else if (n != 0) {
    // A number outside the table is as undefined as an unset entry.
    const EffectEntry none;
    const EffectEntry& entry = (n >= 0 && n < 256) ? e.effects.table[n] : none;
    DirtyRect r = s.dirty;
    Redraw(e, &r);
    PlayEffect(e, entry.type, entry.duration, entry.mask, &r);
  }
  // PlayEffect empties DirtyRect itself; the mosaic out and the hold leave
  // the whole screen dirty for the next transition.
}

}  // namespace zumret
