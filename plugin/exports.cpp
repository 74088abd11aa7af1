// The twenty functions plug-ins call back into the program. They work on
// the screen surfaces and the sprite table directly: none marks DirtyRect
// or runs Redraw, so what a plug-in draws shows only when it asks for it
// (ZumrRefreshWindow) or when a later picture is built over it.
#include "plugin/exports.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "archive/archive.h"
#include "core/engine_state.h"
#include "core/window.h"
#include "gfx/image.h"
#include "gfx/surface.h"

namespace zumret {

// exec_dll passes this as the first argument of ZumrPlugInMain, so plug-ins receive null there.
void* ProgramInstance() { return nullptr; }

// The handle is the address of the engine's own frame buffer, not a system window handle.
void* ProgramWindow(EngineState& e) { return &e.screen.window; }

// Nothing is copied: `pixels` points into the surface, so what a plug-in writes lands there, and
// the pointer is good until the surface's storage changes. A missing surface gives zero sizes and
// null pixels.
ZumrDC* SurfaceDC(Surface& s, ZumrDC& dc) {
  dc.width = s.exists ? s.width : 0;
  dc.height = s.exists ? s.height : 0;
  dc.stride = s.exists ? s.RowBytes() : 0;
  dc.pixels = s.exists && !s.pixels.empty() ? s.pixels.data() : nullptr;
  return &dc;
}

ZumrDC* WindowDC(EngineState& e) {
  static ZumrDC dc;
  FrameBuffer& w = e.screen.window;
  // The buffer follows the display's size. After a resize it starts from the display's picture,
  // provided both take the same number of bytes.
  if (w.width != e.screen.display.width || w.height != e.screen.display.height) {
    w.Resize(e.screen.display.width, e.screen.display.height);
    if (e.screen.display.pixels.size() == w.pixels.size())
      std::memcpy(w.pixels.data(), e.screen.display.pixels.data(), w.pixels.size());
  }
  // Filled anew on each call because Resize can move the pixels. The DC is shared, so a later call
  // overwrites what an earlier caller holds.
  dc = ZumrDC{w.width, w.height, w.stride, w.pixels.empty() ? nullptr : w.pixels.data()};
  return &dc;
}

namespace {

// Two separate DCs let a plug-in hold the display and the compose surface at the same time.
ZumrDC g_displayDC, g_composeDC;

// Plug-in numbers are unchecked input; a number outside the table gives null, which the callers
// test for.
SpriteSlot* Sprite(int32_t n) {
  if (n < 0 || n >= kSpriteCount) return nullptr;
  return &Engine().sprites.sprites[static_cast<size_t>(n)];
}

// Plain copy of a whole surface (any depth the loaders give) into a DC at
// (0, 0), cut to the DC.
void CopyToDC(const Surface& s, ZumrDC* dst) {
  if (!dst || !dst->pixels || !s.exists || s.pixels.empty()) return;
  const int32_t w = std::min(s.width, dst->width), h = std::min(s.height, dst->height);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* from = s.Row(y);
    // The DC's rows are stored bottom-up: with a height of 480, source row 0 goes to row 479 in
    // memory.
    uint8_t* to = dst->pixels + static_cast<size_t>(dst->stride) * (dst->height - 1 - y);
    for (int32_t x = 0; x < w; ++x) {
      uint8_t b, g, r;
      if (s.bits == 24) {
        b = from[x * 3], g = from[x * 3 + 1], r = from[x * 3 + 2];
      } else if (s.bits == 32) {
        b = from[x * 4], g = from[x * 4 + 1], r = from[x * 4 + 2];
      } else if (s.bits == 8) {
        // Palette entries take four bytes, blue first: index 5 reads bytes 20 to 22. An index
        // beyond the palette gives black.
        const size_t i = size_t{from[x]} * 4;
        b = i + 2 < s.palette.size() ? s.palette[i] : 0;
        g = i + 2 < s.palette.size() ? s.palette[i + 1] : 0;
        r = i + 2 < s.palette.size() ? s.palette[i + 2] : 0;
      } else {
        // An unsupported depth ends the copy at the first pixel, before anything is written.
        return;
      }
      to[x * 3] = b, to[x * 3 + 1] = g, to[x * 3 + 2] = r;
    }
  }
}

void ClampCellAndOpacity(Surface& s, int32_t cell, int32_t opacity) {
  s.currentCell = cell;
  // The upper bound comes first, so a surface with no cells goes to -1 and then to 0. With 4
  // cells, cell 7 becomes 3.
  if (s.currentCell > s.cellCount - 1) s.currentCell = s.cellCount - 1;
  if (s.currentCell < 0) s.currentCell = 0;
  s.opacity = std::clamp(opacity, 0, 255);
}

}  // namespace

}  // namespace zumret

using namespace zumret;

extern "C" {

ZumrDC* ZumrGetDestDC(void) { return SurfaceDC(Engine().screen.display, g_displayDC); }
ZumrDC* ZumrGetSrcDC(void) { return SurfaceDC(Engine().screen.compose, g_composeDC); }
void* ZumrGetWindow(void) { return ProgramWindow(Engine()); }

void ZumrGetWindowSize(int32_t* width, int32_t* height) {
  if (width) *width = Engine().screen.width;
  if (height) *height = Engine().screen.height;
}

void ZumrRefreshWindow(void) {
  EngineState& e = Engine();
  if (e.host) PaintWindow(e);
}

// Pumps once per call and returns 1 when the program is closing, so a plug-in that loops should
// call it repeatedly and stop on 1.
int32_t ZumrDoEvents(void) {
  EngineState& e = Engine();
  if (e.host) PumpOne(e, PumpSleep::Before2);
  return e.flags.closing ? 1 : 0;
}

void ZumrGetFontType(char* name, int32_t* index) {
  EngineState& e = Engine();
  const std::string& pending = e.settings.pendingFontName;
  if (name) {
    // Writes up to 255 bytes and a zero, so the plug-in's buffer needs room for 256.
    const size_t n = std::min<size_t>(pending.size(), 255);
    std::memcpy(name, pending.data(), n);
    name[n] = 0;
  }
  const std::vector<std::string>& faces = e.menu.fontFaces;
  // When no face matches the pending name, *index keeps the value the plug-in put there.
  for (size_t i = 0; i < faces.size(); ++i)
    if (!faces[i].empty() && faces[i] == pending) {
      if (index) *index = static_cast<int32_t>(i);
      return;
    }
}

// Returns 1 when the name is found. Otherwise the result is 0 and the outputs are untouched.
// `archivePath` needs room for 256 bytes.
int32_t ZRAGetFile(const char* name, char* archivePath, int32_t* offset, int32_t* size) {
  if (!name) return 0;
  ArchiveEntry entry;
  if (ArchiveLookup(Engine(), name, &entry) < 0) return 0;
  if (archivePath) {
    const size_t n = std::min<size_t>(entry.archivePath.size(), 255);
    std::memcpy(archivePath, entry.archivePath.data(), n);
    archivePath[n] = 0;
  }
  if (offset) *offset = static_cast<int32_t>(entry.offset);
  // This is the size after decoding, which can differ from the number of bytes stored at the
  // offset.
  if (size) *size = static_cast<int32_t>(entry.decodedSize);
  return 1;
}

void AllocDIB(ZumrDib* out, const char* imageSpec) {
  if (!out) return;
  *out = ZumrDib{};
  Surface s;
  // A null specification is loaded as an empty one.
  LoadImage(Engine(), s, imageSpec ? imageSpec : "");
  if (!s.exists || s.pixels.empty()) return;
  // The surface dies with this function, so the plug-in gets its own copy. It comes from malloc to
  // match the free in FreeDIB; if it fails, the DIB stays zeroed.
  auto* copy = static_cast<uint8_t*>(std::malloc(s.pixels.size()));
  if (!copy) return;
  std::memcpy(copy, s.pixels.data(), s.pixels.size());
  *out = ZumrDib{s.width, s.height, s.paletteEntries, copy};
}

// Frees the pixels alone. The structure stays the caller's and its pointer is not cleared, so it
// must not be passed twice.
void FreeDIB(ZumrDib* dib) {
  if (dib) std::free(dib->pixels);
}

void DrawBG(void) {
  EngineState& e = Engine();
  CopyToSurface(e.screen.display, 0, 0, e.screen.width, e.screen.height, e.screen.background, 0, 0);
}

void DrawBG2(int32_t cx, int32_t cy, int32_t scaleX, int32_t scaleY, int32_t angle) {
  EngineState& e = Engine();
  Surface& bg = e.screen.background;
  // These settings are written into the background surface itself and remain after the call; they
  // make the whole picture draw as one opaque cell.
  bg.mode = kCopy;
  bg.cellCount = 1;
  bg.currentCell = 0;
  bg.opacity = 255;
  DrawSurfaceRotated(e, bg, e.screen.display, cx, cy, scaleX, scaleY, angle, false);
}

void DrawSP(int32_t sprite, int32_t cell, int32_t opacity, int32_t x, int32_t y) {
  SpriteSlot* s = Sprite(sprite);
  if (!s || !s->surface.exists) return;
  // The cell and opacity are stored in the sprite even when an opacity of 0 then skips the
  // drawing.
  ClampCellAndOpacity(s->surface, cell, opacity);
  if (s->surface.opacity == 0) return;  // nothing to draw
  DrawSurface(Engine(), s->surface, Engine().screen.display, nullptr, x, y);
}

void DrawSP2(int32_t sprite, int32_t cell, int32_t opacity, int32_t cx, int32_t cy, int32_t scaleX, int32_t scaleY,
             int32_t angle) {
  SpriteSlot* s = Sprite(sprite);
  if (!s || !s->surface.exists) return;
  ClampCellAndOpacity(s->surface, cell, opacity);
  if (s->surface.opacity == 0) return;
  DrawSurfaceRotated(Engine(), s->surface, Engine().screen.display, cx, cy, scaleX, scaleY, angle, false);
}

void DrawClear(void) {
  EngineState& e = Engine();
  FillSurface(e.screen.display, 0, 0, e.screen.width, e.screen.height, 0);
  e.screen.display.name.clear();
}

void DrawFill(int32_t red, int32_t green, int32_t blue) {
  EngineState& e = Engine();
  // Red is the lowest byte: red 255, green 128, blue 0 gives 0x0080FF. The masks keep the low 8
  // bits, so 256 counts as 0.
  const uint32_t colour = (uint32_t(blue) & 0xFF) << 16 | (uint32_t(green) & 0xFF) << 8 | (uint32_t(red) & 0xFF);
  FillSurface(e.screen.display, 0, 0, e.screen.width, e.screen.height, colour);
  e.screen.display.name.clear();
}

void BltSpriteTo(ZumrDC* dst, int32_t sprite) {
  // The surface is copied whole, with every cell; the current cell and opacity play no part.
  if (SpriteSlot* s = Sprite(sprite)) CopyToDC(s->surface, dst);
}

void BltBGTo(ZumrDC* dst) { CopyToDC(Engine().screen.background, dst); }

void GetSpriteData(int32_t sprite, int32_t* cellWidth, int32_t* height, int32_t* cells) {
  SpriteSlot* s = Sprite(sprite);
  if (!s) return;
  // For a sprite without a picture the width is reported as 0, while height and cells come
  // straight from the slot. An invalid number leaves the outputs alone.
  if (cellWidth) *cellWidth = s->surface.exists ? CellWidth(s->surface) : 0;
  if (height) *height = s->surface.height;
  if (cells) *cells = s->surface.cellCount;
}

// Stores cell and opacity as given; the blitter keeps a cell out of range
// within the picture when it draws.
void RenderSprite(int32_t sprite, int32_t cell, int32_t x, int32_t y, int32_t opacity) {
  SpriteSlot* s = Sprite(sprite);
  if (!s || !s->surface.exists) return;
  // Both values are stored before the opacity is tested, so they change even when nothing is
  // drawn.
  s->surface.currentCell = cell;
  s->surface.opacity = opacity;
  if (opacity < -1 || opacity > 255) return;  // no blend factor for that: nothing drawn
  // The edges are summed in 64 bits and capped: x 2147483600 plus a width of 100 would overflow
  // int32_t and turn the clip inside out.
  const int64_t right = int64_t{x} + CellWidth(s->surface), bottom = int64_t{y} + s->surface.height;
  const DirtyRect clip{x, y, static_cast<int32_t>(std::min<int64_t>(right, INT32_MAX)),
                       static_cast<int32_t>(std::min<int64_t>(bottom, INT32_MAX))};
  // Draws into the compose surface, where DrawSP and DrawSP2 draw straight into the display.
  DrawSurface(Engine(), s->surface, Engine().screen.compose, &clip, x, y);
}

}  // extern "C"
