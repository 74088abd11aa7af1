// Full-screen blits in every mode and kernel variant, side by side with a
// memcpy of the same screen bytes (BM_ScreenMemcpy): the goals are an
// opaque copy at memcpy speed and an Alpha blend within 4 x memcpy.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/bench_support.h"
#include "core/engine_state.h"
#include "gfx/blit_kernels.h"
#include "gfx/surface.h"

namespace zumret {
namespace {

bench::NullHost g_host;

EngineState& Screen(int w, int h) {
  static bool made = false;
  if (!made) {
    ResetProcessState(&g_host);
    InitAlphaTable();
    made = true;
  }
  EngineState& e = Engine();
  e.screen.width = w;
  e.screen.height = h;
  return e;
}

uint8_t Noise(uint32_t x, uint32_t y, uint32_t c) {
  uint32_t v = (x * 73856093u) ^ (y * 19349663u) ^ (c * 83492791u);
  return static_cast<uint8_t>((v * 2654435761u) >> 24);
}

// A picture for `mode`: keyed pictures are a disc of noise on the key colour
// (about half the pixels drawn, in long runs); Alpha pictures carry a mask
// that sweeps all values.
Surface Picture(int w, int h, int32_t mode) {
  const int full = mode == kAlpha ? 2 * w : w;
  Surface s;
  CreateSurface(s, full, h, 24);
  for (int y = 0; y < h; ++y) {
    uint8_t* p = s.Row(y);
    for (int x = 0; x < full; ++x, p += 3) {
      if (mode == kAlpha && x >= w) {
        p[0] = p[1] = p[2] = static_cast<uint8_t>((x - w + y) & 255);
        continue;
      }
      const int dx = x - w / 2, dy = y - h / 2;
      const bool key = mode == kLeftUp && (x + y == 0 || 4 * (dx * dx + dy * dy) > h * h);
      for (int c = 0; c < 3; ++c) p[c] = key ? 0 : static_cast<uint8_t>(Noise(x, y, c) | 1);
    }
  }
  s.mode = mode;
  return s;
}

Surface Target(int w, int h) {
  Surface s;
  CreateSurface(s, w, h, 24);
  for (size_t i = 0; i < s.pixels.size(); ++i) s.pixels[i] = static_cast<uint8_t>(i * 7);
  return s;
}

void BM_ScreenMemcpy(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  const size_t bytes = static_cast<size_t>((w * 3 + 3) & ~3) * h;
  std::vector<uint8_t> a(bytes, 1), b(bytes, 2);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), bytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_ScreenMemcpy)->Args({640, 480})->Args({800, 600})->Unit(benchmark::kMicrosecond);

enum Kind { kOpaqueCopy, kOpacity, kKeyed, kKeyedOpacity, kAlphaBlend, kAlphaOpacity, kPremultiplied };

// Args: width, height, kind, kernel.
void BM_DrawSurface(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  const Kind kind = static_cast<Kind>(state.range(2));
  const BlitKernel kernel = static_cast<BlitKernel>(state.range(3));
  if (!HasBlitKernel(kernel)) {
    state.SkipWithError("processor lacks this kernel");
    return;
  }
  static const char* kNames[] = {"copy", "opacity128", "keyed", "keyed+opacity", "alpha", "alpha+opacity",
                                 "premultiplied"};
  state.SetLabel(std::string(kNames[kind]) + "/" + BlitKernelName(kernel));
  EngineState& e = Screen(w, h);
  const int32_t mode = kind == kKeyed || kind == kKeyedOpacity ? kLeftUp
                       : kind >= kAlphaBlend                  ? kAlpha
                                                              : kCopy;
  Surface src = Picture(w, h, mode);
  src.opacity = kind == kOpacity || kind == kKeyedOpacity || kind == kAlphaOpacity ? 128 : -1;
  src.premultiplied = kind == kPremultiplied;
  Surface dst = Target(w, h);
  SetBlitKernel(kernel);
  for (auto _ : state) {
    DrawSurface(e, src, dst, nullptr, 0, 0);
    benchmark::ClobberMemory();
  }
  SetBlitKernel(BestBlitKernel());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * dst.imageSize);
}

void DrawArgs(benchmark::internal::Benchmark* b) {
  for (auto size : {std::pair{640, 480}, std::pair{800, 600}})
    for (int kind = kOpaqueCopy; kind <= kPremultiplied; ++kind)
      for (int kernel = 0; kernel <= 2; ++kernel) {
        if (kind == kOpaqueCopy && kernel > 0) continue;  // a memcpy per row whatever the kernel
        b->Args({size.first, size.second, kind, kernel});
      }
}
BENCHMARK(BM_DrawSurface)->Apply(DrawArgs)->Unit(benchmark::kMicrosecond);

// A screen-sized picture turned 30 degrees about the screen's centre (the
// bounding box is clipped to the screen). Args: width, height, mode,
// opacity, additive.
void BM_DrawSurfaceRotated(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  EngineState& e = Screen(w, h);
  Surface src = Picture(w, h, static_cast<int32_t>(state.range(2)));
  src.opacity = static_cast<int32_t>(state.range(3));
  Surface dst = Target(w, h);
  for (auto _ : state) {
    DrawSurfaceRotated(e, src, dst, w / 2, h / 2, 100, 100, 30, state.range(4) != 0);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * dst.imageSize);
}
BENCHMARK(BM_DrawSurfaceRotated)
    ->Args({640, 480, kCopy, -1, 0})
    ->Args({640, 480, kCopy, 128, 0})
    ->Args({640, 480, kAlpha, -1, 0})
    ->Args({640, 480, kAlpha, -1, 1})
    ->Args({800, 600, kCopy, -1, 0})
    ->Args({800, 600, kAlpha, -1, 0})
    ->Unit(benchmark::kMicrosecond);

// Magnified 2 x: every source pixel is reused for a run of two.
void BM_DrawSurfaceRotatedMagnified(benchmark::State& state) {
  EngineState& e = Screen(640, 480);
  Surface src = Picture(320, 240, kAlpha);
  Surface dst = Target(640, 480);
  for (auto _ : state) {
    DrawSurfaceRotated(e, src, dst, 320, 240, 200, 200, 0, false);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * dst.imageSize);
}
BENCHMARK(BM_DrawSurfaceRotatedMagnified)->Unit(benchmark::kMicrosecond);

// Args: width, height; a shear that keeps the picture on screen.
void BM_DrawSurfaceAffine(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  EngineState& e = Screen(w, h);
  Surface src = Picture(w, h, kAlpha);
  Surface dst = Target(w, h);
  for (auto _ : state) {
    DrawSurfaceAffine(e, src, dst, w / 2, h / 2, 1000, 200, 0, 1000);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * dst.imageSize);
}
BENCHMARK(BM_DrawSurfaceAffine)->Args({640, 480})->Args({800, 600})->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zumret
