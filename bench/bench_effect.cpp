// One frame of the crossfade and of the soft mask wipe over a 640 x 480
// screen, beside a memcpy of the same screen bytes: the goal is a crossfade
// frame within 3 x memcpy.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "gfx/effect.h"
#include "gfx/effect_kernels.h"
#include "gfx/surface.h"

namespace zumret {
namespace {

constexpr int kW = 640, kH = 480;
constexpr size_t kRowBytes = kW * 3;  // 640 * 3 is a multiple of 4: no padding

struct Pictures {
  std::vector<uint8_t> fresh, old, mask, out;
  Pictures() : fresh(kRowBytes * kH), old(kRowBytes * kH), mask(kRowBytes * kH), out(kRowBytes * kH) {
    InitAlphaTable();
    uint32_t v = 12345;
    for (size_t i = 0; i < fresh.size(); ++i) {
      v = v * 1103515245u + 12345u;
      fresh[i] = static_cast<uint8_t>(v >> 24);
      old[i] = static_cast<uint8_t>(v >> 16);
      mask[i] = static_cast<uint8_t>(v >> 8);
    }
  }
};

Pictures& P() {
  static Pictures p;
  return p;
}

void BM_EffectScreenMemcpy(benchmark::State& state) {
  Pictures& p = P();
  for (auto _ : state) {
    std::memcpy(p.out.data(), p.fresh.data(), p.out.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(p.out.size()));
}
BENCHMARK(BM_EffectScreenMemcpy);

// Argument: 0 scalar, 1 SSE2, 2 AVX2 (skipped when the processor lacks it).
void BM_CrossfadeFrame(benchmark::State& state) {
  Pictures& p = P();
  const auto kernel = static_cast<EffectKernel>(state.range(0));
  if (!HasEffectKernel(kernel)) {
    state.SkipWithError("kernel not available");
    return;
  }
  const CrossfadeRowFn f = CrossfadeKernel(kernel);
  int frame = 0;
  for (auto _ : state) {
    for (int y = 0; y < kH; ++y) {
      const size_t o = kRowBytes * y;
      f(p.out.data() + o, p.fresh.data() + o, p.old.data() + o, static_cast<int32_t>(kRowBytes), frame & 1, 128);
    }
    ++frame;
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(p.out.size()));
}
BENCHMARK(BM_CrossfadeFrame)->Arg(0)->Arg(1)->Arg(2);

// Level 200 over a noise mask: a mix of old, blended and new bytes.
// Argument: 0 scalar, 1 SSE2.
void BM_SoftMaskWipeFrame(benchmark::State& state) {
  Pictures& p = P();
  const auto kernel = static_cast<EffectKernel>(state.range(0));
  if (!HasEffectKernel(kernel)) {
    state.SkipWithError("kernel not available");
    return;
  }
  const SoftWipeRowFn f = SoftWipeKernel(kernel);
  for (auto _ : state) {
    for (int y = 0; y < kH; ++y) {
      const size_t o = kRowBytes * y;
      f(p.out.data() + o, p.fresh.data() + o, p.old.data() + o, p.mask.data() + o, static_cast<int32_t>(kRowBytes),
        200);
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(p.out.size()));
}
BENCHMARK(BM_SoftMaskWipeFrame)->Arg(0)->Arg(1);

}  // namespace
}  // namespace zumret
