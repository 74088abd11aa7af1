// A full-screen Redraw at 800 x 600: background, three alpha standing
// pictures and fifty 96 x 96 alpha sprites (half behind the standing
// pictures, half in front), beside a memcpy of the screen. The goal is under
// 2 ms.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/bench_support.h"
#include "core/engine_state.h"
#include "gfx/compose.h"
#include "gfx/sprite.h"
#include "gfx/surface.h"

namespace zumret {
namespace {

constexpr int kW = 800, kH = 600;

void Noise(Surface& s, uint32_t seed) {
  for (uint8_t& b : s.pixels) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<uint8_t>(seed >> 24);
  }
}

// An alpha picture: colour on the left, a mask on the right with an opaque
// middle, a transparent border and a soft ring between.
void AlphaPicture(Surface& s, int w, int h, uint32_t seed) {
  CreateSurface(s, 2 * w, h, 24);
  Noise(s, seed);
  for (int y = 0; y < h; ++y) {
    uint8_t* m = s.Row(y) + static_cast<size_t>(w) * 3;
    for (int x = 0; x < w; ++x) {
      const int edge = std::min(std::min(x, w - 1 - x), std::min(y, h - 1 - y));
      const uint8_t v = edge < 4 ? 255 : edge < 12 ? static_cast<uint8_t>(255 - (edge - 4) * 30) : 0;
      m[x * 3] = m[x * 3 + 1] = m[x * 3 + 2] = v;
    }
  }
  s.mode = kAlpha;
  s.name = "bench";
}

struct Scene {
  bench::NullHost host;
  Scene() {
    InitAlphaTable();
    ResetProcessState(&host);
    EngineState& e = Engine();
    e.screen.width = kW;
    e.screen.height = kH;
    CreateScreenSurfaces(e);
    Noise(e.screen.background, 7);
    for (int i = 0; i < kStandingPictures; ++i) {
      StandingPicture& p = e.compose.standing[static_cast<size_t>(i)];
      AlphaPicture(p.surface, 300, 560, 100 + i);
      p.name = "bench";
      p.x = 20 + i * 240;
      p.y = kH - 560;
    }
    for (int i = 0; i < 50; ++i) {
      SpriteSlot& s = e.sprites.sprites[static_cast<size_t>(i < 25 ? i : 500 + i)];
      AlphaPicture(s.surface, 96, 96, 500 + i);
      s.name = "bench";
      s.visible = 1;
      s.x = (i * 137) % (kW - 96);
      s.y = (i * 71) % (kH - 96);
    }
  }
};

Scene& S() {
  static Scene s;
  return s;
}

void BM_ComposeScreenMemcpy(benchmark::State& state) {
  std::vector<uint8_t> a(static_cast<size_t>(kW) * 3 * kH, 1), b(a.size());
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), a.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(a.size()));
}
BENCHMARK(BM_ComposeScreenMemcpy);

void BM_RedrawBackgroundStandingSprites(benchmark::State& state) {
  S();
  EngineState& e = Engine();
  for (auto _ : state) {
    Redraw(e, nullptr);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kW * kH * 3);
}
BENCHMARK(BM_RedrawBackgroundStandingSprites)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zumret
