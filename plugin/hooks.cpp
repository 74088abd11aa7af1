// The plug-in kinds that other parts of the engine call: effect type 99,
// text pictures of rendering type 3, image plug-ins (spi) and sound
// expanders (soundpressplgin).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/engine_state.h"
#include "core/error.h"
#include "gfx/effect.h"
#include "platform/fs/fs.h"
#include "platform/text/sjis.h"
#include "plugin/exports.h"
#include "plugin/library.h"
#include "text/text_picture.h"

namespace zumret {

namespace {

constexpr int kVkControl = 0x11;
constexpr int kVkMenu = 0x12;

bool Skipping(EngineState& e) {
  if (e.input.skipMode) return true;
  if (!e.host || !e.host->KeyHeld(kVkControl)) return false;
  return !e.defs.ctrlAltSkip || e.host->KeyHeld(kVkMenu);
}

using EffectEntry = void (*)(ZumrDC*, ZumrDC*, ZumrDC*, uint8_t*, uint8_t*, int32_t*, const char*, int32_t);

// The effect plug-in performs the whole transition; the caller then copies
// the block from ComposeSurface to the screen, so the picture ends exact.
bool RunEffectPlugin(EngineState& e, int32_t duration, const std::string& mask, int32_t left, int32_t top,
                     int32_t width, int32_t height) {
  ScreenState& s = e.screen;
  int32_t rect[4] = {left, top, left + width - 1, top + height - 1};
  rect[0] = std::clamp(rect[0], 0, std::max(0, s.width - 1));
  rect[2] = std::clamp(rect[2], 0, std::max(0, s.width - 1));
  rect[1] = std::clamp(rect[1], 0, std::max(0, s.height - 1));
  rect[3] = std::clamp(rect[3], 0, std::max(0, s.height - 1));
  if (e.effects.speed == 1) duration /= 2;
  if (Skipping(e)) duration /= 8;
  const LibraryText t = SplitLibraryText(mask);
  auto effect = reinterpret_cast<EffectEntry>(ResolveLibrary(e, t.library, "Effect"));
  if (!effect) ErrorReport(e, "エラー", "エフェクトに指定したDLLが不正です");
  if (!s.display.exists || !s.compose.exists || s.display.pixels.empty() || s.compose.pixels.empty()) return true;
  ZumrDC display, compose;
  // A transition of the whole screen is one without a rectangle.
  const bool whole = left == 0 && top == 0 && width == s.width && height == s.height;
  effect(WindowDC(e), SurfaceDC(s.display, display), SurfaceDC(s.compose, compose), s.display.pixels.data(),
         s.compose.pixels.data(), whole ? nullptr : rect, t.arguments.c_str(), duration);
  return true;
}

bool RunFontPlugin(EngineState& e, uint8_t c1, uint8_t c2, uint8_t* pixels, int32_t w, int32_t h, int32_t red,
                   int32_t green, int32_t blue, const std::string& face) {
  const FontEntry font = Plugins(e).font;
  if (!font) return false;
  font(int32_t{c1} << 8 | c2, pixels, w, h, red, green, blue, face.c_str());
  return true;
}

}  // namespace

// GetPicture: file mode (flag 0, the file's path) or memory mode (flag 1,
// the bytes). The plug-in hands back a DIB header with its palette and the
// rows, both from malloc; every size in them is checked before a byte is read.
bool LoadPluginPicture(EngineState& e, const std::string& library, const std::string& path, const uint8_t* data,
                       size_t size, Surface& out) {
  using GetPicture = int32_t (*)(const char*, long, unsigned, void**, void**, void*, long);
  auto get = reinterpret_cast<GetPicture>(ResolveLibrary(e, library, "GetPicture"));
  if (!get) return false;
  void* info = nullptr;
  void* bits = nullptr;
  int32_t result = data ? get(reinterpret_cast<const char*>(data), static_cast<long>(size), 1, &info, &bits, nullptr, 0)
                        : get(path.c_str(), 0, 0, &info, &bits, nullptr, 0);
  struct Free {
    void* p;
    ~Free() { std::free(p); }
  } freeInfo{info}, freeBits{bits};
  if (result != 0 || !info || !bits) return false;
  BitmapInfoHeader h;
  std::memcpy(&h, info, sizeof h);
  const int32_t depth = h.bitCount;
  if (h.width <= 0 || h.width > kMaxSurfaceSide || h.height == 0 || h.height > kMaxSurfaceSide ||
      h.height < -kMaxSurfaceSide || (depth != 24 && depth != 8 && depth != 32)) {
    std::fprintf(stderr, "zumret: image plug-in %s gave a picture of absurd size or depth (%d x %d, %d bits)\n",
                 library.c_str(), h.width, h.height, depth);
    return false;
  }
  const bool topDown = h.height < 0;
  const int32_t height = topDown ? -h.height : h.height;
  CreateSurface(out, h.width, height, depth == 8 ? 8 : 24);
  const size_t srcRow = ((size_t(h.width) * depth + 31) / 32) * 4;
  if (depth == 8) {
    const size_t colours = h.colorsUsed ? std::min<size_t>(h.colorsUsed, 256) : 256;
    out.palette.assign(static_cast<const uint8_t*>(info) + sizeof h,
                       static_cast<const uint8_t*>(info) + sizeof h + colours * 4);
    out.paletteEntries = static_cast<int32_t>(colours);
  }
  const auto* src = static_cast<const uint8_t*>(bits);
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = src + srcRow * static_cast<size_t>(topDown ? y : height - 1 - y);
    uint8_t* to = out.Row(y);
    if (depth == 32) {
      for (int32_t x = 0; x < h.width; ++x) std::memcpy(to + x * 3, row + x * 4, 3);
    } else {
      std::memcpy(to, row, static_cast<size_t>(out.RowBytes()));
    }
  }
  return true;
}

bool ExpandSound(EngineState& e, const std::string& source, const std::string& destination) {
  const size_t dot = source.rfind('.');
  const std::string ext = dot == std::string::npos ? std::string() : source.substr(dot + 1);
  for (const std::string& entry : Plugins(e).soundList) {
    const size_t bar = entry.find('|');
    if (bar == std::string::npos || entry.compare(bar + 1, std::string::npos, ext) != 0) continue;
    auto expand = reinterpret_cast<int32_t (*)(const char*, const char*)>(
        ResolveLibrary(e, entry.substr(0, bar), "expand"));
    if (!expand) return false;  // that sound cannot be had: the loader gives up quietly
    // The expander opens the file itself: it gets the path on disk.
    const auto onDisk = fs::Resolve(source);
    if (!onDisk) return false;
    expand(onDisk->c_str(), destination.c_str());
    return true;
  }
  return false;
}

void InstallPluginHooks(EngineState& e) {
  SetEffectPluginHook(&RunEffectPlugin);
  SetFontPluginHook(&RunFontPlugin);
}

}  // namespace zumret
