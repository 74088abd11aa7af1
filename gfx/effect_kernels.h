// Row kernels of the crossfade and the soft mask wipe. Every variant gives the bytes of the table
// form T[a][new] + T[255 - a][old]; the SIMD ones work on 16-bit lanes, one
// byte of each lane being the half this frame updates, and use the exact
// floor(x / 255) = (x * 0x8081) >> 23 for x < 65536.
#pragma once

#include <cstdint>

namespace zumret {

enum class EffectKernel { kScalar, kSse2, kAvx2 };

using CrossfadeRowFn = void (*)(uint8_t* out, const uint8_t* newRow, const uint8_t* oldRow, int32_t bytes,
                                int32_t parity, int32_t a);

using SoftWipeRowFn = void (*)(uint8_t* out, const uint8_t* newRow, const uint8_t* oldRow, const uint8_t* maskRow,
                               int32_t bytes, int32_t a);

bool HasEffectKernel(EffectKernel kernel);
// That variant (the scalar one when the processor lacks it).
CrossfadeRowFn CrossfadeKernel(EffectKernel kernel);
// The variant the crossfade uses (the fastest one measured that the
// processor has).
CrossfadeRowFn BestCrossfadeKernel();
SoftWipeRowFn SoftWipeKernel(EffectKernel kernel);
SoftWipeRowFn BestSoftWipeKernel();

}  // namespace zumret
