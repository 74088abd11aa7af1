// Row kernels of the plain blitter for 24-bit sources. Each variant gives
// the same bytes as the table form (AlphaTable); the SIMD ones use the exact
// integer division floor(x / 255) = (x * 0x8081) >> 23 for x < 65536.
// DrawSurface uses the fastest variant the processor has; tests and
// benchmarks pick each one with SetBlitKernel.
#pragma once

#include <cstdint>

namespace zumret {

enum class BlitKernel { kScalar, kSse2, kAvx2 };

struct BlitKernels {
  // dst = T[op][src] + T[255 - op][dst], op 0-255.
  void (*opacity)(uint8_t* dst, const uint8_t* src, int32_t pixels, int32_t op);
  // Pixels whose three bytes equal `key` (0x00RRGGBB as blue | green << 8 |
  // red << 16) are left alone; the others copied (op < 0) or blended.
  void (*keyed)(uint8_t* dst, const uint8_t* src, int32_t pixels, uint32_t key, int32_t op);
  // Alpha cells: `mask` points at the mask pixels (value: blue byte);
  // op < 0 = opaque. Premultiplied colour is added to the masked dst.
  void (*alpha)(uint8_t* dst, const uint8_t* src, const uint8_t* mask, int32_t pixels, int32_t op);
  void (*alphaPremultiplied)(uint8_t* dst, const uint8_t* src, const uint8_t* mask, int32_t pixels, int32_t op);
};

bool HasBlitKernel(BlitKernel kernel);
// The table of that variant (the scalar one when the processor lacks it).
const BlitKernels& BlitKernelTable(BlitKernel kernel);
// What DrawSurface uses; starts as the best available.
const BlitKernels& ActiveBlitKernels();
BlitKernel ActiveBlitKernel();
// Tests and benchmarks: force a variant (ignored when it is missing).
void SetBlitKernel(BlitKernel kernel);
BlitKernel BestBlitKernel();
const char* BlitKernelName(BlitKernel kernel);

}  // namespace zumret
