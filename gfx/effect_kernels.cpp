/*
 * Blends a segment of one picture row from an old and a new picture, for a crossfade or a soft
 * mask wipe. The selector functions ask the processor what it supports and hand back a plain
 * function pointer, which the caller then runs row by row. The SIMD kernels work through whole
 * blocks and pass the remaining bytes to a narrower kernel, so a row of any length ends in the
 * scalar code and its AlphaTable lookups. The kernels keep no state between calls.
 */
#include "gfx/effect_kernels.h"

#include <algorithm>

#include "gfx/surface.h"

#if defined(__x86_64__) && defined(__GNUC__)
// The target attribute and __builtin_cpu_supports are GNU extensions; other builds get the scalar
// kernels alone.
#define ZUMRET_EFFECT_SIMD 1
#include <immintrin.h>
#else
#define ZUMRET_EFFECT_SIMD 0
#endif

namespace zumret {

namespace {

// Needs a in 0..255, since both a and 255 - a index the table. Bytes of the other parity stay
// untouched, so it takes a call with parity 0 and one with parity 1 to refresh a whole row.
void CrossfadeScalar(uint8_t* out, const uint8_t* newRow, const uint8_t* oldRow, int32_t bytes, int32_t parity,
                     int32_t a) {
  const uint8_t* tn = AlphaTable[a];
  const uint8_t* to = AlphaTable[255 - a];
  for (int32_t i = parity; i < bytes; i += 2) out[i] = static_cast<uint8_t>(tn[newRow[i]] + to[oldRow[i]]);
}

void SoftWipeScalar(uint8_t* out, const uint8_t* newRow, const uint8_t* oldRow, const uint8_t* maskRow,
                    int32_t bytes, int32_t a) {
  for (int32_t i = 0; i < bytes; ++i) {
    // The clamp lets a run past 255: a mask byte of 255 reaches k = 255 only at a = 510.
    const int32_t k = std::clamp(a - maskRow[i], 0, 255);
    out[i] = static_cast<uint8_t>(AlphaTable[k][newRow[i]] + AlphaTable[255 - k][oldRow[i]]);
  }
}

#if ZUMRET_EFFECT_SIMD

__attribute__((target("sse2"))) void SoftWipeSse2(uint8_t* out, const uint8_t* newRow, const uint8_t* oldRow,
                                                  const uint8_t* maskRow, int32_t bytes, int32_t a) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i level = _mm_set1_epi16(static_cast<int16_t>(a));
  const __m128i full = _mm_set1_epi16(255);
  // The high half of the product drops 16 bits and the shift by 7 makes it 23. For n = 200 and k =
  // 100: 20000 * 0x8081 gives a high half of 10039, and 10039 >> 7 = 78, the floor of 20000 / 255.
  const __m128i k8081 = _mm_set1_epi16(static_cast<int16_t>(0x8081));
  const auto half = [&](__m128i n, __m128i o, __m128i m) {
    // Signed min and max are needed because level - m can be negative. With k in 0..255 a product
    // is at most 65025, so the low 16 bits hold it whole, read as unsigned.
    const __m128i k = _mm_min_epi16(_mm_max_epi16(_mm_sub_epi16(level, m), zero), full);
    const __m128i rn = _mm_srli_epi16(_mm_mulhi_epu16(_mm_mullo_epi16(n, k), k8081), 7);
    const __m128i ro = _mm_srli_epi16(_mm_mulhi_epu16(_mm_mullo_epi16(o, _mm_sub_epi16(full, k)), k8081), 7);
    return _mm_add_epi16(rn, ro);
  };
  int32_t i = 0;
  for (; i + 16 <= bytes; i += 16) {
    const __m128i n = _mm_loadu_si128(reinterpret_cast<const __m128i*>(newRow + i));
    const __m128i o = _mm_loadu_si128(reinterpret_cast<const __m128i*>(oldRow + i));
    const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(maskRow + i));
    const __m128i lo = half(_mm_unpacklo_epi8(n, zero), _mm_unpacklo_epi8(o, zero), _mm_unpacklo_epi8(m, zero));
    const __m128i hi = half(_mm_unpackhi_epi8(n, zero), _mm_unpackhi_epi8(o, zero), _mm_unpackhi_epi8(m, zero));
    // The weights add up to 255, so no sum exceeds 255 and the saturation changes nothing. Packing
    // lo before hi restores the byte order that the unpacking split.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lo, hi));
  }
  SoftWipeScalar(out + i, newRow + i, oldRow + i, maskRow + i, bytes - i, a);
}

// Bytes at even offsets are the low halves of the 16-bit lanes, odd ones
// the high halves; the other half of `out` is kept.
__attribute__((target("sse2"))) void CrossfadeSse2(uint8_t* out, const uint8_t* newRow, const uint8_t* oldRow,
                                                   int32_t bytes, int32_t parity, int32_t a) {
  const __m128i an = _mm_set1_epi16(static_cast<int16_t>(a));
  const __m128i ao = _mm_set1_epi16(static_cast<int16_t>(255 - a));
  const __m128i k = _mm_set1_epi16(static_cast<int16_t>(0x8081));
  const __m128i low = _mm_set1_epi16(0x00FF);
  int32_t i = 0;
  for (; i + 16 <= bytes; i += 16) {
    __m128i n = _mm_loadu_si128(reinterpret_cast<const __m128i*>(newRow + i));
    __m128i o = _mm_loadu_si128(reinterpret_cast<const __m128i*>(oldRow + i));
    const __m128i cur = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + i));
    // Either way each lane ends up holding one colour byte as 0..255, so the arithmetic below is
    // the same for both parities.
    if (parity) {
      n = _mm_srli_epi16(n, 8);
      o = _mm_srli_epi16(o, 8);
    } else {
      n = _mm_and_si128(n, low);
      o = _mm_and_si128(o, low);
    }
    const __m128i rn = _mm_srli_epi16(_mm_mulhi_epu16(_mm_mullo_epi16(n, an), k), 7);
    const __m128i ro = _mm_srli_epi16(_mm_mulhi_epu16(_mm_mullo_epi16(o, ao), k), 7);
    const __m128i sum = _mm_add_epi16(rn, ro);
    // The store writes all 16 bytes, so the bytes of the other parity must come from cur. With new
    // 200, old 50 and a = 100 the sum is 78 + 30 = 108 (0x6C); for parity 1 a lane of 0x1234
    // becomes 0x6C34.
    const __m128i res = parity ? _mm_or_si128(_mm_slli_epi16(sum, 8), _mm_and_si128(cur, low))
                               : _mm_or_si128(sum, _mm_andnot_si128(low, cur));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), res);
  }
  // i is even, so the tail keeps the parity.
  CrossfadeScalar(out + i, newRow + i, oldRow + i, bytes - i, parity, a);
}

// Same steps as CrossfadeSse2 on 32 bytes. Every operation stays inside its 16-bit lane, so the
// split of AVX2 registers into 128-bit halves needs no reordering.
__attribute__((target("avx2"))) void CrossfadeAvx2(uint8_t* out, const uint8_t* newRow, const uint8_t* oldRow,
                                                   int32_t bytes, int32_t parity, int32_t a) {
  const __m256i an = _mm256_set1_epi16(static_cast<int16_t>(a));
  const __m256i ao = _mm256_set1_epi16(static_cast<int16_t>(255 - a));
  const __m256i k = _mm256_set1_epi16(static_cast<int16_t>(0x8081));
  const __m256i low = _mm256_set1_epi16(0x00FF);
  int32_t i = 0;
  for (; i + 32 <= bytes; i += 32) {
    __m256i n = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(newRow + i));
    __m256i o = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(oldRow + i));
    const __m256i cur = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(out + i));
    if (parity) {
      n = _mm256_srli_epi16(n, 8);
      o = _mm256_srli_epi16(o, 8);
    } else {
      n = _mm256_and_si256(n, low);
      o = _mm256_and_si256(o, low);
    }
    const __m256i rn = _mm256_srli_epi16(_mm256_mulhi_epu16(_mm256_mullo_epi16(n, an), k), 7);
    const __m256i ro = _mm256_srli_epi16(_mm256_mulhi_epu16(_mm256_mullo_epi16(o, ao), k), 7);
    const __m256i sum = _mm256_add_epi16(rn, ro);
    const __m256i res = parity ? _mm256_or_si256(_mm256_slli_epi16(sum, 8), _mm256_and_si256(cur, low))
                               : _mm256_or_si256(sum, _mm256_andnot_si256(low, cur));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), res);
  }
  // Up to 31 bytes remain: at most one 16-byte step there, then the scalar tail.
  CrossfadeSse2(out + i, newRow + i, oldRow + i, bytes - i, parity, a);
}

#endif

}  // namespace

bool HasEffectKernel(EffectKernel kernel) {
  switch (kernel) {
    case EffectKernel::kScalar:
      return true;
#if ZUMRET_EFFECT_SIMD
    case EffectKernel::kSse2:
      return __builtin_cpu_supports("sse2");
    case EffectKernel::kAvx2:
      return __builtin_cpu_supports("avx2");
#endif
    // Without SIMD support in the build, kSse2 and kAvx2 land here too.
    default:
      return false;
  }
}

// An unsupported kernel falls straight back to the scalar one: kAvx2 on a processor with only SSE2
// does not give the SSE2 variant.
CrossfadeRowFn CrossfadeKernel(EffectKernel kernel) {
#if ZUMRET_EFFECT_SIMD
  if (HasEffectKernel(kernel)) {
    if (kernel == EffectKernel::kAvx2) return CrossfadeAvx2;
    if (kernel == EffectKernel::kSse2) return CrossfadeSse2;
  }
#else
  (void)kernel;
#endif
  return CrossfadeScalar;
}

// SSE2 first: the frame is bound by memory traffic, and on the machines
// measured so far the 256-bit variant was slower (see bench_effect).
CrossfadeRowFn BestCrossfadeKernel() {
  // Chosen on the first call and kept, so later calls skip the processor checks.
  static const CrossfadeRowFn best = HasEffectKernel(EffectKernel::kSse2)   ? CrossfadeKernel(EffectKernel::kSse2)
                                     : HasEffectKernel(EffectKernel::kAvx2) ? CrossfadeKernel(EffectKernel::kAvx2)
                                                                            : CrossfadeKernel(EffectKernel::kScalar);
  return best;
}

SoftWipeRowFn SoftWipeKernel(EffectKernel kernel) {
#if ZUMRET_EFFECT_SIMD
  // There is no AVX2 soft wipe, so kAvx2 also yields the SSE2 kernel.
  if (kernel != EffectKernel::kScalar && HasEffectKernel(EffectKernel::kSse2)) return SoftWipeSse2;
#else
  (void)kernel;
#endif
  return SoftWipeScalar;
}

SoftWipeRowFn BestSoftWipeKernel() { return SoftWipeKernel(EffectKernel::kSse2); }

}  // namespace zumret
