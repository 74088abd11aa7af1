/*
 * Blends rows of 24-bit pixels in four ways (uniform opacity, colour key, per-pixel mask,
 * premultiplied source with mask), each in a scalar, an SSE2 and an AVX2 form. The scalar loops
 * read AlphaTable and define the result; the vector forms compute the same floored quotients
 * arithmetically and leave the end of a row to the scalar loops. AlphaTable must therefore be
 * filled before the first blend under SIMD too. One atomic remembers which form is active, and
 * callers fetch its table of four function pointers once and then call it row by row.
 */
#include "gfx/blit_kernels.h"

#include <algorithm>
#include <atomic>

#include "gfx/surface.h"

// The SIMD variants are compiled with target attributes and chosen at run
// time, so the binary still runs on any x86-64.
#if defined(__x86_64__) && defined(__GNUC__)
#define ZUMRET_BLIT_SIMD 1
#include <immintrin.h>
#else
// Without x86-64 and GNU extensions the vector code drops out, and HasBlitKernel accepts kScalar
// alone.
#define ZUMRET_BLIT_SIMD 0
#endif

namespace zumret {
namespace {

// ---- scalar reference: the table formulas, byte by byte ----

// Opacity treats every byte alike, so the SIMD variants hand over byte tails.
void OpacityBytes(uint8_t* dst, const uint8_t* src, int32_t bytes, int32_t op) {
  // op indexes the table directly, so it must be 0 to 255; unlike the other kernels, opacity has
  // no negative "opaque" value. DrawSurface copies the row itself in that case.
  const uint8_t* ts = AlphaTable[op];
  const uint8_t* td = AlphaTable[255 - op];
  // The two weights add up to 255, so the sum cannot pass 255. With op 128, source 200 and
  // destination 100: 100 + 49 = 149.
  for (int32_t i = 0; i < bytes; ++i) dst[i] = static_cast<uint8_t>(ts[src[i]] + td[dst[i]]);
}

void OpacityScalar(uint8_t* dst, const uint8_t* src, int32_t pixels, int32_t op) {
  OpacityBytes(dst, src, pixels * 3, op);
}

// The key holds blue in its low byte, then green, then red, the byte order of a pixel in memory.
inline bool IsKey(const uint8_t* p, uint32_t key) {
  return p[0] == (key & 0xFF) && p[1] == ((key >> 8) & 0xFF) && p[2] == ((key >> 16) & 0xFF);
}

void KeyedScalar(uint8_t* dst, const uint8_t* src, int32_t pixels, uint32_t key, int32_t op) {
  // A negative op means opaque. The rows are looked up before that is tested, so 255 and 0 stand
  // in to keep the index inside the table.
  const uint8_t* ts = AlphaTable[op < 0 ? 255 : op];
  const uint8_t* td = AlphaTable[op < 0 ? 0 : 255 - op];
  for (int32_t i = 0; i < pixels; ++i, src += 3, dst += 3) {
    if (IsKey(src, key)) continue;
    if (op < 0) {
      dst[0] = src[0];
      dst[1] = src[1];
      dst[2] = src[2];
    } else {
      for (int c = 0; c < 3; ++c) dst[c] = static_cast<uint8_t>(ts[src[c]] + td[dst[c]]);
    }
  }
}

// The mask is inverted: 0 shows the source in full, 255 keeps the destination. Only the first byte
// of each mask pixel is read.
void AlphaScalar(uint8_t* dst, const uint8_t* src, const uint8_t* mask, int32_t pixels, int32_t op) {
  for (int32_t i = 0; i < pixels; ++i, src += 3, dst += 3, mask += 3) {
    const int m = mask[0];
    // An opacity scales the weight before blending: mask 55 gives 200, and op 128 lowers that to
    // 100.
    const int a = op < 0 ? 255 - m : AlphaTable[255 - m][op];
    const uint8_t* ts = AlphaTable[a];
    const uint8_t* td = AlphaTable[255 - a];
    for (int c = 0; c < 3; ++c) dst[c] = static_cast<uint8_t>(ts[src[c]] + td[dst[c]]);
  }
}

void AlphaPremultipliedScalar(uint8_t* dst, const uint8_t* src, const uint8_t* mask, int32_t pixels,
                              int32_t op) {
  const uint8_t* ts = AlphaTable[op < 0 ? 255 : op];
  for (int32_t i = 0; i < pixels; ++i, src += 3, dst += 3, mask += 3) {
    const uint8_t* td = AlphaTable[mask[0]];
    // Source and mask are independent here, so the sum can exceed 255 and must be clamped: source
    // 200 over destination 200 with mask 100 is 200 + 78, stored as 255.
    for (int c = 0; c < 3; ++c) dst[c] = static_cast<uint8_t>(std::min(255, ts[src[c]] + td[dst[c]]));
  }
}

// Filled by position, so the order must follow the members of BlitKernels. The last two functions
// share a signature, and swapping them would still compile.
constexpr BlitKernels kScalarKernels = {OpacityScalar, KeyedScalar, AlphaScalar, AlphaPremultipliedScalar};

#if ZUMRET_BLIT_SIMD

// ---- SSE2: 16 bytes at a time in 16-bit lanes ----

#define SSE2_FN __attribute__((target("sse2")))

// Exact floor(x / 255) for every unsigned 16-bit x: multiplying by 0x8081 and shifting right by 16
// + 7 bits replaces the division. 254 gives 0, 255 gives 1, and 65025 (255 * 255) gives 255.
SSE2_FN inline __m128i Div255x8(__m128i x) {
  return _mm_srli_epi16(_mm_mulhi_epu16(x, _mm_set1_epi16(static_cast<short>(0x8081))), 7);
}

// floor(w1 * s / 255) + floor(w2 * d / 255) on 16 bytes.
SSE2_FN inline __m128i Mix16Sse2(__m128i s, __m128i d, __m128i w1, __m128i w2) {
  const __m128i z = _mm_setzero_si128();
  // Each product is divided before the addition, as in the table formula. Adding first would round
  // differently: with weights 128 and 127, values 200 and 100 give 100 + 49 = 149, but 38300 / 255
  // is 150.
  __m128i lo = _mm_add_epi16(Div255x8(_mm_mullo_epi16(_mm_unpacklo_epi8(s, z), _mm_unpacklo_epi8(w1, z))),
                             Div255x8(_mm_mullo_epi16(_mm_unpacklo_epi8(d, z), _mm_unpacklo_epi8(w2, z))));
  __m128i hi = _mm_add_epi16(Div255x8(_mm_mullo_epi16(_mm_unpackhi_epi8(s, z), _mm_unpackhi_epi8(w1, z))),
                             Div255x8(_mm_mullo_epi16(_mm_unpackhi_epi8(d, z), _mm_unpackhi_epi8(w2, z))));
  // Callers pass weights that add up to 255, so the sums fit a byte and the saturation of the pack
  // never acts.
  return _mm_packus_epi16(lo, hi);
}

// floor(w * x / 255) on 16 bytes.
SSE2_FN inline __m128i Scale16Sse2(__m128i x, __m128i w) {
  const __m128i z = _mm_setzero_si128();
  __m128i lo = Div255x8(_mm_mullo_epi16(_mm_unpacklo_epi8(x, z), _mm_unpacklo_epi8(w, z)));
  __m128i hi = Div255x8(_mm_mullo_epi16(_mm_unpackhi_epi8(x, z), _mm_unpackhi_epi8(w, z)));
  return _mm_packus_epi16(lo, hi);
}

// Works on bytes, not pixels: every byte gets the same weight, so a 16-byte step may end in the
// middle of a pixel.
SSE2_FN void OpacitySse2(uint8_t* dst, const uint8_t* src, int32_t pixels, int32_t op) {
  const int32_t n = pixels * 3;
  const __m128i w1 = _mm_set1_epi8(static_cast<char>(op)), w2 = _mm_set1_epi8(static_cast<char>(255 - op));
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), Mix16Sse2(s, d, w1, w2));
  }
  // At most 15 bytes remain. The pointers were not advanced, hence the offsets.
  if (i < n) OpacityBytes(dst + i, src + i, n - i, op);
}

// SSE2 has no byte shuffle; 16 pixels (48 bytes, three chunks) are
// handled with byte shifts instead. PixelStarts(k) marks the bytes of
// chunk k that begin a pixel (the blue bytes).
SSE2_FN inline __m128i PixelStarts(int k) {
  // Chunk k starts at byte 16 * k of the block, and pixels start at multiples of 3. Chunk 1 covers
  // bytes 16 to 31, so its first start is byte 18, index 2; chunk 2 begins at 32, so its first is
  // 33, index 1.
  switch (k) {
    case 0:
      return _mm_setr_epi8(-1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1);
    case 1:
      return _mm_setr_epi8(0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0);
    default:
      return _mm_setr_epi8(0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0);
  }
}

// Each pixel's blue byte copied over its three bytes; `b` holds the blue
// bytes (others zero) of three chunks. A pixel that starts in the last two
// bytes of a chunk continues in the next.
SSE2_FN inline void SpreadStarts(const __m128i b[3], __m128i out[3]) {
  for (int k = 0; k < 3; ++k) {
    // The bytes between starts are zero, so OR-ing copies shifted by one and two bytes fills each
    // pixel without mixing neighbours.
    __m128i v = _mm_or_si128(b[k], _mm_or_si128(_mm_slli_si128(b[k], 1), _mm_slli_si128(b[k], 2)));
    // Carries pixels over the chunk border. A start at byte 15 of the previous chunk still owes
    // bytes 0 and 1 here, a start at byte 14 only byte 0.
    if (k > 0) v = _mm_or_si128(v, _mm_or_si128(_mm_srli_si128(b[k - 1], 15), _mm_srli_si128(b[k - 1], 14)));
    out[k] = v;
  }
}

// Reads exactly 48 mask bytes, and drops green and red first because the scalar loop uses the blue
// byte alone.
SSE2_FN inline void SpreadMaskSse2(const uint8_t* mask, __m128i out[3]) {
  __m128i b[3];
  for (int k = 0; k < 3; ++k)
    b[k] = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + 16 * k)), PixelStarts(k));
  SpreadStarts(b, out);
}

// Compares bytes with the repeated key, reduces that to one flag at each pixel's first byte,
// spreads the flag over the pixel, and uses it to choose between the old destination and the new
// colour.
SSE2_FN void KeyedSse2(uint8_t* dst, const uint8_t* src, int32_t pixels, uint32_t key, int32_t op) {
  // The key's bytes repeated from the phase each chunk starts at.
  alignas(16) uint8_t pattern[48];
  // For key 0x112233 the bytes run 33 22 11 33 and so on. Chunk 1 starts at byte 16, one byte into
  // a pixel, and so begins with 22.
  for (int j = 0; j < 48; ++j) pattern[j] = static_cast<uint8_t>(key >> (8 * (j % 3)));
  __m128i keys[3];
  for (int k = 0; k < 3; ++k) keys[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(pattern + 16 * k));
  // For a negative op these weights are meaningless, and the colour selection below does not use
  // them.
  const __m128i w1 = _mm_set1_epi8(static_cast<char>(op)), w2 = _mm_set1_epi8(static_cast<char>(255 - op));
  int32_t i = 0;
  for (; i + 16 <= pixels; i += 16, src += 48, dst += 48) {
    __m128i sv[3], eq[3], starts[3], isKey[3];
    for (int k = 0; k < 3; ++k) {
      sv[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16 * k));
      eq[k] = _mm_cmpeq_epi8(sv[k], keys[k]);
    }
    // At a pixel's first byte: all three of its bytes equal the key.
    for (int k = 0; k < 3; ++k) {
      // Shifting down by one and two lines up the results for a pixel's second and third bytes
      // with its first.
      __m128i next1 = _mm_srli_si128(eq[k], 1), next2 = _mm_srli_si128(eq[k], 2);
      // Those bytes may lie in the following chunk and are brought in at the top. The last chunk
      // needs none: its last pixel starts at byte 13 and ends at byte 15.
      if (k < 2) {
        next1 = _mm_or_si128(next1, _mm_slli_si128(eq[k + 1], 15));
        next2 = _mm_or_si128(next2, _mm_slli_si128(eq[k + 1], 14));
      }
      // A partial match must not count, so all three results are combined, and only at pixel
      // starts.
      starts[k] = _mm_and_si128(_mm_and_si128(eq[k], PixelStarts(k)), _mm_and_si128(next1, next2));
    }
    SpreadStarts(starts, isKey);
    for (int k = 0; k < 3; ++k) {
      const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + 16 * k));
      const __m128i colour = op < 0 ? sv[k] : Mix16Sse2(sv[k], d, w1, w2);
      // SSE2 has no blend instruction, so the choice is made with AND, ANDNOT and OR. Key pixels
      // get their own destination bytes written back.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16 * k),
                       _mm_or_si128(_mm_and_si128(isKey[k], d), _mm_andnot_si128(isKey[k], colour)));
    }
  }
  // The pointers have already moved past the finished blocks, so only the count is reduced.
  if (i < pixels) KeyedScalar(dst, src, pixels - i, key, op);
}

// Follows AlphaScalar 16 pixels at a time, with each mask byte first copied to all three colour
// bytes of its pixel so that the blend can run bytewise.
SSE2_FN void AlphaSse2(uint8_t* dst, const uint8_t* src, const uint8_t* mask, int32_t pixels, int32_t op) {
  const __m128i all = _mm_set1_epi8(static_cast<char>(255)), opv = _mm_set1_epi8(static_cast<char>(op));
  int32_t i = 0;
  for (; i + 16 <= pixels; i += 16, src += 48, dst += 48, mask += 48) {
    __m128i spread[3];
    SpreadMaskSse2(mask, spread);
    for (int k = 0; k < 48; k += 16) {
      // Subtracting from 255 never borrows, so byte lanes are enough.
      __m128i a = _mm_sub_epi8(all, spread[k / 16]);
      // Gives the same floor as AlphaTable[255 - m][op]. When op is negative, opv holds no usable
      // weight and is skipped.
      if (op >= 0) a = Scale16Sse2(a, opv);
      __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + k));
      __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + k));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + k), Mix16Sse2(s, d, a, _mm_sub_epi8(all, a)));
    }
  }
  if (i < pixels) AlphaScalar(dst, src, mask, pixels - i, op);
}

SSE2_FN void AlphaPremultipliedSse2(uint8_t* dst, const uint8_t* src, const uint8_t* mask, int32_t pixels,
                                    int32_t op) {
  const __m128i opv = _mm_set1_epi8(static_cast<char>(op));
  int32_t i = 0;
  for (; i + 16 <= pixels; i += 16, src += 48, dst += 48, mask += 48) {
    __m128i spread[3];
    SpreadMaskSse2(mask, spread);
    for (int k = 0; k < 48; k += 16) {
      const __m128i m = spread[k / 16];
      __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + k));
      __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + k));
      if (op >= 0) s = Scale16Sse2(s, opv);
      // The saturating add matches the clamp to 255 in the scalar loop; a plain byte add would
      // wrap bright pixels round to dark.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + k), _mm_adds_epu8(s, Scale16Sse2(d, m)));
    }
  }
  if (i < pixels) AlphaPremultipliedScalar(dst, src, mask, pixels - i, op);
}

constexpr BlitKernels kSse2Kernels = {OpacitySse2, KeyedSse2, AlphaSse2, AlphaPremultipliedSse2};

// ---- AVX2: 32 bytes at a time; pshufb spreads masks and tests keys ----

#define AVX2_FN __attribute__((target("avx2")))

AVX2_FN inline __m256i Div255x16(__m256i x) {
  return _mm256_srli_epi16(_mm256_mulhi_epu16(x, _mm256_set1_epi16(static_cast<short>(0x8081))), 7);
}

// floor(w1 * s / 255) + floor(w2 * d / 255) on 32 bytes (lane order kept:
// unpack and pack both work within 128-bit lanes).
AVX2_FN inline __m256i Mix32(__m256i s, __m256i d, __m256i w1, __m256i w2) {
  const __m256i z = _mm256_setzero_si256();
  __m256i lo = _mm256_add_epi16(
      Div255x16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(s, z), _mm256_unpacklo_epi8(w1, z))),
      Div255x16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(d, z), _mm256_unpacklo_epi8(w2, z))));
  __m256i hi = _mm256_add_epi16(
      Div255x16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(s, z), _mm256_unpackhi_epi8(w1, z))),
      Div255x16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(d, z), _mm256_unpackhi_epi8(w2, z))));
  return _mm256_packus_epi16(lo, hi);
}

// floor(w * x / 255) on 32 bytes. Unpack and pack both stay within 128-bit lanes, so the bytes
// return to their places without a permute.
AVX2_FN inline __m256i Scale32(__m256i x, __m256i w) {
  const __m256i z = _mm256_setzero_si256();
  __m256i lo = Div255x16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(x, z), _mm256_unpacklo_epi8(w, z)));
  __m256i hi = Div255x16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(x, z), _mm256_unpackhi_epi8(w, z)));
  return _mm256_packus_epi16(lo, hi);
}

AVX2_FN inline __m256i Load32(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
AVX2_FN inline void Store32(uint8_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
// Steps of 64 bytes, then 32, then single bytes through the table.
AVX2_FN void OpacityAvx2(uint8_t* dst, const uint8_t* src, int32_t pixels, int32_t op) {
  const int32_t n = pixels * 3;
  const __m256i w1 = _mm256_set1_epi8(static_cast<char>(op)), w2 = _mm256_set1_epi8(static_cast<char>(255 - op));
  int32_t i = 0;
  for (; i + 64 <= n; i += 64) {
    // Both halves are computed before either is stored.
    __m256i a = Mix32(Load32(src + i), Load32(dst + i), w1, w2);
    __m256i b = Mix32(Load32(src + i + 32), Load32(dst + i + 32), w1, w2);
    Store32(dst + i, a);
    Store32(dst + i + 32, b);
  }
  for (; i + 32 <= n; i += 32) Store32(dst + i, Mix32(Load32(src + i), Load32(dst + i), w1, w2));
  if (i < n) OpacityBytes(dst + i, src + i, n - i, op);
}

// 16 pixels (48 bytes) per step, in 128-bit registers: the four groups of
// four pixels are widened to 32-bit words and compared with the key, the
// sixteen results packed to one byte per pixel and spread over the three
// chunks by pshufb. Stores never overlap the next step's loads.
AVX2_FN inline __m128i DrawMaskWords(__m128i group, __m128i keys) {
  // An index of -1 makes the shuffle write zero, so each word is a pixel with a clear top byte.
  // Only the first 12 bytes of the group are used.
  const __m128i toWords = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  // All ones marks a pixel equal to the key, one that keeps the destination.
  return _mm_cmpeq_epi32(_mm_shuffle_epi8(group, toWords), keys);
}

AVX2_FN void KeyedAvx2(uint8_t* dst, const uint8_t* src, int32_t pixels, uint32_t key, int32_t op) {
  // Whole words are compared, so the key's top byte must be zero or nothing matches; the scalar
  // test ignores that byte. KeyOf builds its 24-bit keys that way.
  const __m128i keys = _mm_set1_epi32(static_cast<int>(key));
  // Entry j of the three shuffles together is j / 3, the pixel that byte j belongs to. Pixel 5
  // covers bytes 15 to 17, so it ends c0 and begins c1.
  const __m128i c0 = _mm_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5);
  const __m128i c1 = _mm_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10);
  const __m128i c2 = _mm_setr_epi8(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15);
  const __m128i w1 = _mm_set1_epi8(static_cast<char>(op)), w2 = _mm_set1_epi8(static_cast<char>(255 - op));
  int32_t i = 0;
  for (; i + 16 <= pixels; i += 16, src += 48, dst += 48) {
    const __m128i s0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    const __m128i s1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16));
    const __m128i s2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 32));
    const __m128i k0 = DrawMaskWords(s0, keys);
    // Four pixels take 12 bytes, so the groups start at bytes 0, 12, 24 and 36. The middle two
    // straddle a chunk border and are joined from two registers.
    const __m128i k1 = DrawMaskWords(_mm_alignr_epi8(s1, s0, 12), keys);
    const __m128i k2 = DrawMaskWords(_mm_alignr_epi8(s2, s1, 8), keys);
    const __m128i k3 = DrawMaskWords(_mm_srli_si128(s2, 4), keys);
    // One byte per pixel: 0xFF where the pixel is the key.
    const __m128i isKey = _mm_packs_epi16(_mm_packs_epi32(k0, k1), _mm_packs_epi32(k2, k3));
    const __m128i d0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst));
    const __m128i d1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + 16));
    const __m128i d2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + 32));
    __m128i n0 = s0, n1 = s1, n2 = s2;
    if (op >= 0) {
      n0 = Mix16Sse2(s0, d0, w1, w2);
      n1 = Mix16Sse2(s1, d1, w1, w2);
      n2 = Mix16Sse2(s2, d2, w1, w2);
    }
    // The blend takes the destination where the flag is set and the new colour elsewhere.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_blendv_epi8(n0, d0, _mm_shuffle_epi8(isKey, c0)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16), _mm_blendv_epi8(n1, d1, _mm_shuffle_epi8(isKey, c1)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 32), _mm_blendv_epi8(n2, d2, _mm_shuffle_epi8(isKey, c2)));
  }
  if (i < pixels) KeyedScalar(dst, src, pixels - i, key, op);
}

// The mask of 16 pixels (48 bytes) spread over their colour bytes: three
// 16-byte loads at 0, 15 and 30 hold the blue byte of every pixel each
// output chunk needs.
AVX2_FN inline void SpreadMaskAvx2(const uint8_t* mask, __m128i out[3]) {
  const __m128i c0 = _mm_setr_epi8(0, 0, 0, 3, 3, 3, 6, 6, 6, 9, 9, 9, 12, 12, 12, 15);
  // Chunk 1 begins at byte 16, inside pixel 5, whose blue byte is at 15. Loading from 15 puts the
  // blue bytes of pixels 5 to 10 at indexes 0, 3, up to 15.
  const __m128i c1 = _mm_setr_epi8(0, 0, 3, 3, 3, 6, 6, 6, 9, 9, 9, 12, 12, 12, 15, 15);
  const __m128i c2 = _mm_setr_epi8(0, 3, 3, 3, 6, 6, 6, 9, 9, 9, 12, 12, 12, 15, 15, 15);
  out[0] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(mask)), c0);
  out[1] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + 15)), c1);
  // Starts at byte 30, the blue byte of pixel 10, and ends at byte 45, still inside the 48 mask
  // bytes.
  out[2] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + 30)), c2);
}

// 32 pixels = 96 bytes = three 32-byte vectors per step.
AVX2_FN inline void SpreadMask96(const uint8_t* mask, __m256i out[3]) {
  __m128i a[3], b[3];
  SpreadMaskAvx2(mask, a);
  SpreadMaskAvx2(mask + 48, b);
  // The six 16-byte pieces are paired in memory order, so out[k] lines up with colour bytes 32 * k
  // to 32 * k + 31.
  out[0] = _mm256_inserti128_si256(_mm256_castsi128_si256(a[0]), a[1], 1);
  out[1] = _mm256_inserti128_si256(_mm256_castsi128_si256(a[2]), b[0], 1);
  out[2] = _mm256_inserti128_si256(_mm256_castsi128_si256(b[1]), b[2], 1);
}

// floor(a * s / 255) + floor((255 - a) * d / 255) with the weights a of
// the low and high unpacked halves already in 16-bit lanes.
AVX2_FN inline __m256i MixWeighted(__m256i s, __m256i d, __m256i aLo, __m256i aHi) {
  const __m256i z = _mm256_setzero_si256(), full = _mm256_set1_epi16(255);
  // aLo and aHi must come from the same in-lane unpacking as s and d, or weights would meet the
  // wrong bytes.
  __m256i lo = _mm256_add_epi16(Div255x16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(s, z), aLo)),
                                Div255x16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(d, z), _mm256_sub_epi16(full, aLo))));
  __m256i hi = _mm256_add_epi16(Div255x16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(s, z), aHi)),
                                Div255x16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(d, z), _mm256_sub_epi16(full, aHi))));
  return _mm256_packus_epi16(lo, hi);
}

// Keeps the weights in 16-bit lanes from mask to blend, which saves packing them to bytes and
// unpacking them again.
AVX2_FN void AlphaAvx2(uint8_t* dst, const uint8_t* src, const uint8_t* mask, int32_t pixels, int32_t op) {
  const __m256i z = _mm256_setzero_si256(), full = _mm256_set1_epi16(255);
  const __m256i opv = _mm256_set1_epi16(static_cast<short>(op));
  int32_t i = 0;
  for (; i + 32 <= pixels; i += 32, src += 96, dst += 96, mask += 96) {
    __m256i m[3];
    SpreadMask96(mask, m);
    for (int k = 0; k < 3; ++k) {
      // a = 255 - m, or T[255 - m][op] under an opacity.
      __m256i aLo = _mm256_sub_epi16(full, _mm256_unpacklo_epi8(m[k], z));
      __m256i aHi = _mm256_sub_epi16(full, _mm256_unpackhi_epi8(m[k], z));
      if (op >= 0) {
        // The quotient is at most 255, so it can serve directly as the next weight.
        aLo = Div255x16(_mm256_mullo_epi16(aLo, opv));
        aHi = Div255x16(_mm256_mullo_epi16(aHi, opv));
      }
      Store32(dst + 32 * k, MixWeighted(Load32(src + 32 * k), Load32(dst + 32 * k), aLo, aHi));
    }
  }
  // Up to 31 pixels go through the scalar loop, twice the limit of the SSE2 form.
  if (i < pixels) AlphaScalar(dst, src, mask, pixels - i, op);
}

AVX2_FN void AlphaPremultipliedAvx2(uint8_t* dst, const uint8_t* src, const uint8_t* mask, int32_t pixels,
                                    int32_t op) {
  const __m256i opv = _mm256_set1_epi8(static_cast<char>(op));
  int32_t i = 0;
  for (; i + 32 <= pixels; i += 32, src += 96, dst += 96, mask += 96) {
    __m256i m[3];
    SpreadMask96(mask, m);
    for (int k = 0; k < 3; ++k) {
      __m256i s = Load32(src + 32 * k);
      if (op >= 0) s = Scale32(s, opv);
      // The mask byte is the destination's weight as it stands, not inverted as in AlphaAvx2.
      Store32(dst + 32 * k, _mm256_adds_epu8(s, Scale32(Load32(dst + 32 * k), m[k])));
    }
  }
  if (i < pixels) AlphaPremultipliedScalar(dst, src, mask, pixels - i, op);
}

constexpr BlitKernels kAvx2Kernels = {OpacityAvx2, KeyedAvx2, AlphaAvx2, AlphaPremultipliedAvx2};

#endif  // ZUMRET_BLIT_SIMD

// -1 until a kernel is chosen, then the BlitKernel value. Relaxed order is enough because the
// number only selects among constant tables and publishes no other data.
std::atomic<int> g_active{-1};

}  // namespace

// Tells whether a kernel is both compiled in and supported by this processor; values outside the
// enumeration give false.
bool HasBlitKernel(BlitKernel kernel) {
  switch (kernel) {
    case BlitKernel::kScalar:
      return true;
#if ZUMRET_BLIT_SIMD
    case BlitKernel::kSse2:
      return __builtin_cpu_supports("sse2");
    case BlitKernel::kAvx2:
      // Also checks that the system saves the AVX registers.
      return __builtin_cpu_supports("avx2");
#else
    default:
      return false;
#endif
  }
  return false;
}

// Falls back to the scalar table for a kernel that cannot run here, so the result can always be
// called. The tables are constants, and the reference stays valid.
const BlitKernels& BlitKernelTable(BlitKernel kernel) {
  if (!HasBlitKernel(kernel)) return kScalarKernels;
  switch (kernel) {
#if ZUMRET_BLIT_SIMD
    case BlitKernel::kSse2:
      return kSse2Kernels;
    case BlitKernel::kAvx2:
      return kAvx2Kernels;
#endif
    default:
      return kScalarKernels;
  }
}

BlitKernel BestBlitKernel() {
  if (HasBlitKernel(BlitKernel::kAvx2)) return BlitKernel::kAvx2;
  if (HasBlitKernel(BlitKernel::kSse2)) return BlitKernel::kSse2;
  return BlitKernel::kScalar;
}

// The first call without an earlier SetBlitKernel detects the best kernel and stores it; later
// calls only load the value. Threads that detect at the same time arrive at the same answer.
BlitKernel ActiveBlitKernel() {
  int k = g_active.load(std::memory_order_relaxed);
  if (k < 0) {
    k = static_cast<int>(BestBlitKernel());
    g_active.store(k, std::memory_order_relaxed);
  }
  return static_cast<BlitKernel>(k);
}

// DrawSurface fetches this once before its row loop, so a kernel change does not affect a draw
// already in its rows.
const BlitKernels& ActiveBlitKernels() { return BlitKernelTable(ActiveBlitKernel()); }

// An unsupported kernel is ignored without a report and the previous choice stays;
// ActiveBlitKernel shows what is in force.
void SetBlitKernel(BlitKernel kernel) {
  if (HasBlitKernel(kernel)) g_active.store(static_cast<int>(kernel), std::memory_order_relaxed);
}

// Names a kernel whether or not it can run here; an unknown value gives "?", never null.
const char* BlitKernelName(BlitKernel kernel) {
  switch (kernel) {
    case BlitKernel::kScalar:
      return "scalar";
    case BlitKernel::kSse2:
      return "sse2";
    case BlitKernel::kAvx2:
      return "avx2";
  }
  return "?";
}

}  // namespace zumret
