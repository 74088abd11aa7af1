// Layer plug-ins: a sprite named "*n" stands for layer n; the layer's
// library draws into ComposeSurface at that sprite's place in Redraw and
// keeps its picture moving through its timer.
#include <cstdlib>

#include "core/engine_state.h"
#include "plugin/library.h"

namespace zumret {

int32_t LayerNumber(const std::string& name) {
  if (name.empty() || name[0] != '*') return -1;
  size_t i = 1;
  bool negative = false;
  if (i < name.size() && (name[i] == '+' || name[i] == '-')) negative = name[i++] == '-';
  int64_t n = 0;
  for (; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i) {
    n = n * 10 + (name[i] - '0');
    if (n > INT32_MAX) return -1;  // no slot has such a number
  }
  return static_cast<int32_t>(negative ? -n : n);
}

namespace {

LayerSlot* Layer(EngineState& e, int32_t n) {
  if (n < 0 || n >= kLayerSlots) return nullptr;
  return &Plugins(e).layers[static_cast<size_t>(n)];
}

}  // namespace

void InitializeLayers(EngineState& e) {
  for (LayerSlot& l : Plugins(e).layers)
    if (l.Initialize) l.Initialize(l.arguments.c_str());
}

void DrawLayer(EngineState& e, int32_t n, const DirtyRect& r) {
  LayerSlot* l = Layer(e, n);
  Surface& compose = e.screen.compose;
  if (!l || !l->Draw || !compose.exists || compose.pixels.empty()) return;
  // The plug-in's rectangle ends one beyond the last column and row.
  int32_t rect[4] = {r.left, r.top, r.right + 1, r.bottom + 1};
  l->Draw(compose.pixels.data(), rect);
}

bool StepLayerTimers(EngineState& e, uint32_t now) {
  bool marked = false;
  for (const SpriteSlot& s : e.sprites.sprites) {
    if (!s.visible || s.name.empty() || s.name[0] != '*') continue;
    LayerSlot* l = Layer(e, LayerNumber(s.name));
    if (!l || l->interval == 0) continue;
    if (now <= l->lastUpdate + static_cast<uint32_t>(l->interval)) continue;  // wraps as the clock does
    l->lastUpdate = now;
    if (l->Timer && l->Timer()) {
      MarkDirty(e, 0, 0, e.screen.width, e.screen.height);
      marked = true;
    }
  }
  return marked;
}

}  // namespace zumret
