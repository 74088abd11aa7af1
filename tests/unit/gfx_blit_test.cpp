// The blitters: the per-mode rules on hand-computed pixels, every SIMD row
// kernel against the scalar table kernel, clipping, cells, keys, and the
// rotated and affine walks with their colour reuse.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <random>
#include <vector>

#include "core/engine_state.h"
#include "gfx/blit_kernels.h"
#include "gfx/surface.h"
#include "tests/unit/test_support.h"

namespace zumret {
namespace {

using Bgr = std::array<uint8_t, 3>;

Bgr Px(const Surface& s, int x, int y) {
  const uint8_t* p = s.Row(y) + x * 3;
  return {p[0], p[1], p[2]};
}
void SetPx(Surface& s, int x, int y, Bgr c) {
  uint8_t* p = s.Row(y) + x * 3;
  p[0] = c[0];
  p[1] = c[1];
  p[2] = c[2];
}
Surface Make24(int w, int h, const std::function<Bgr(int, int)>& f) {
  Surface s;
  CreateSurface(s, w, h, 24);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) SetPx(s, x, y, f(x, y));
  return s;
}
Surface Solid(int w, int h, Bgr c) {
  return Make24(w, h, [&](int, int) { return c; });
}
// Deterministic noise that differs per pixel and channel.
Bgr Noise(int x, int y, int seed = 0) {
  uint32_t v = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u ^
               static_cast<uint32_t>(seed) * 83492791u;
  v *= 2654435761u;
  return {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
}

// Every test here runs once per kernel variant the processor has.
class BlitTest : public ::testing::TestWithParam<BlitKernel> {
 protected:
  EngineState& e = test::NewEngine();
  void SetUp() override {
    if (!HasBlitKernel(GetParam())) GTEST_SKIP() << "processor lacks " << BlitKernelName(GetParam());
    SetBlitKernel(GetParam());
  }
  void TearDown() override { SetBlitKernel(BestBlitKernel()); }
};

INSTANTIATE_TEST_SUITE_P(Kernels, BlitTest,
                         ::testing::Values(BlitKernel::kScalar, BlitKernel::kSse2, BlitKernel::kAvx2),
                         [](const auto& info) { return std::string(BlitKernelName(info.param)); });

constexpr Bgr kSrc = {200, 100, 50};
constexpr Bgr kDst = {40, 80, 120};
constexpr Bgr kKey = {10, 20, 30};
constexpr int kMask = 64;

struct ModeCase {
  int32_t mode;
  int32_t premultiplied;
  int32_t opacity;
  Bgr expected;  // the drawn pixel; key pixels keep kDst
};

// Computed by hand from floor(a * b / 255): e.g. opacity 128 over kDst is
// 25600/255 -> 100 plus 127*40/255 -> 19 = 119.
const ModeCase kModeCases[] = {
    {kCopy, 0, -1, kSrc},
    {kCopy, 0, 0, kDst},
    {kCopy, 0, 128, {119, 89, 84}},
    {kCopy, 0, 255, kSrc},
    {kLeftUp, 0, -1, kSrc},
    {kLeftUp, 0, 0, kDst},
    {kLeftUp, 0, 128, {119, 89, 84}},
    {kLeftUp, 0, 255, kSrc},
    {kRightUp, 0, -1, kSrc},
    {kRightUp, 0, 0, kDst},
    {kRightUp, 0, 128, {119, 89, 84}},
    {kRightUp, 0, 255, kSrc},
    {kColorKey, 0, -1, kSrc},
    {kColorKey, 0, 0, kDst},
    {kColorKey, 0, 128, {119, 89, 84}},
    {kColorKey, 0, 255, kSrc},
    // mask 64: a = 191 opaque, T[191][128] = 95 at opacity 128
    {kAlpha, 0, -1, {159, 94, 67}},
    {kAlpha, 0, 0, kDst},
    {kAlpha, 0, 128, {99, 87, 93}},
    {kAlpha, 0, 255, {159, 94, 67}},
    // premultiplied: src (or T[op][src]) + T[64][dst]
    {kAlpha, 1, -1, {210, 120, 80}},
    {kAlpha, 1, 0, {10, 20, 30}},
    {kAlpha, 1, 128, {110, 70, 55}},
    {kAlpha, 1, 255, {210, 120, 80}},
};

TEST_P(BlitTest, ModesOnHandComputedPixels) {
  // 78 columns: whole SIMD blocks plus a tail; keyed pictures start and end
  // with the key so LeftUp and RightUp find it.
  constexpr int kCell = 78, kH = 3, kX = 5, kY = 1;
  for (const ModeCase& c : kModeCases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " premultiplied " << c.premultiplied << " opacity "
                                    << c.opacity);
    const bool keyed = c.mode == kLeftUp || c.mode == kRightUp || c.mode == kColorKey;
    Surface src = c.mode == kAlpha ? Make24(kCell * 2, kH,
                                            [](int x, int) {
                                              // mask: only the blue byte counts
                                              return x < kCell ? kSrc : Bgr{kMask, 7, 250};
                                            })
                                   : Make24(kCell, kH, [&](int x, int) { return keyed && x % 3 != 1 ? kKey : kSrc; });
    src.mode = c.mode;
    src.premultiplied = c.premultiplied;
    src.opacity = c.opacity;
    src.keyBlue = kKey[0];
    src.keyGreen = kKey[1];
    src.keyRed = kKey[2];
    Surface dst = Solid(90, 5, kDst);
    DrawSurface(e, src, dst, nullptr, kX, kY);
    for (int y = 0; y < 5; ++y) {
      for (int x = 0; x < 90; ++x) {
        const bool inside = x >= kX && x < kX + kCell && y >= kY && y < kY + kH;
        const bool key = keyed && (x - kX) % 3 != 1;
        Bgr want = inside && !key ? c.expected : kDst;
        ASSERT_EQ(Px(dst, x, y), want) << "at " << x << "," << y;
      }
    }
  }
}

TEST_P(BlitTest, PremultipliedSumSaturates) {
  Surface src = Make24(80, 1, [](int x, int) { return x < 40 ? Bgr{250, 250, 250} : Bgr{128, 0, 0}; });
  src.mode = kAlpha;
  src.premultiplied = 1;
  Surface dst = Solid(40, 1, {255, 255, 255});
  DrawSurface(e, src, dst, nullptr, 0, 0);
  for (int x = 0; x < 40; ++x) EXPECT_EQ(Px(dst, x, 0), (Bgr{255, 255, 255}));
}

// The SIMD row kernels give the table's bytes: every opacity over every
// (src, dst) byte pair, every mask value, lengths around the block sizes.
TEST_P(BlitTest, RowKernelsMatchTheTable) {
  const BlitKernels& ref = BlitKernelTable(BlitKernel::kScalar);
  const BlitKernels& k = BlitKernelTable(GetParam());
  std::mt19937 rng(7);
  auto bytes = [&](size_t n) {
    std::vector<uint8_t> v(n);
    for (uint8_t& b : v) b = static_cast<uint8_t>(rng());
    return v;
  };

  constexpr int kPairs = 65535 / 3;
  std::vector<uint8_t> src(kPairs * 3), dst(kPairs * 3);
  for (int i = 0; i < kPairs * 3; ++i) {
    src[i] = static_cast<uint8_t>(i);
    dst[i] = static_cast<uint8_t>(i >> 8);
  }
  for (int op = 0; op < 256; ++op) {
    std::vector<uint8_t> a = dst, b = dst;
    ref.opacity(a.data(), src.data(), kPairs, op);
    k.opacity(b.data(), src.data(), kPairs, op);
    ASSERT_EQ(a, b) << "opacity " << op;
  }

  // Alpha: mask values cycle through 0-255 over random colours.
  constexpr int kPixels = 1031;
  const std::vector<uint8_t> colour = bytes(kPixels * 3), under = bytes(kPixels * 3);
  std::vector<uint8_t> mask = bytes(kPixels * 3);
  for (int i = 0; i < kPixels; ++i) mask[i * 3] = static_cast<uint8_t>(i * 7);
  for (int op = -1; op < 256; ++op) {
    for (int pre = 0; pre < 2; ++pre) {
      auto fa = pre ? ref.alphaPremultiplied : ref.alpha;
      auto fb = pre ? k.alphaPremultiplied : k.alpha;
      std::vector<uint8_t> a = under, b = under;
      fa(a.data(), colour.data(), mask.data(), kPixels, op);
      fb(b.data(), colour.data(), mask.data(), kPixels, op);
      ASSERT_EQ(a, b) << "alpha opacity " << op << " premultiplied " << pre;
    }
  }

  // Short rows at every length up to a few blocks: the tails, and the
  // keyed kernel's look-ahead, stay inside the row.
  for (int n = 0; n <= 100; ++n) {
    const std::vector<uint8_t> s0 = bytes(n * 3), m0 = bytes(n * 3), d0 = bytes(n * 3);
    std::vector<uint8_t> s = s0;
    // Key pixels, and near misses that share one or two bytes with the key.
    for (int i = 0; i < n; ++i) {
      const uint32_t pick = rng() % 6;
      if (pick < 2) s[i * 3] = 1, s[i * 3 + 1] = 2, s[i * 3 + 2] = 3;
      if (pick == 2) s[i * 3] = 1, s[i * 3 + 1] = 2;
      if (pick == 3) s[i * 3 + 1] = 2, s[i * 3 + 2] = 3;
      if (pick == 4) s[i * 3 + 2] = 3;
    }
    for (int op : {-1, 0, 1, 128, 254, 255}) {
      std::vector<uint8_t> a = d0, b = d0;
      ref.keyed(a.data(), s.data(), n, 0x030201, op);
      k.keyed(b.data(), s.data(), n, 0x030201, op);
      ASSERT_EQ(a, b) << "keyed length " << n << " opacity " << op;
      if (op < 0) continue;
      a = d0, b = d0;
      ref.opacity(a.data(), s.data(), n, op);
      k.opacity(b.data(), s.data(), n, op);
      ASSERT_EQ(a, b) << "opacity length " << n;
    }
    for (int op : {-1, 77}) {
      std::vector<uint8_t> a = d0, b = d0;
      ref.alpha(a.data(), s0.data(), m0.data(), n, op);
      k.alpha(b.data(), s0.data(), m0.data(), n, op);
      ASSERT_EQ(a, b) << "alpha length " << n;
      a = d0, b = d0;
      ref.alphaPremultiplied(a.data(), s0.data(), m0.data(), n, op);
      k.alphaPremultiplied(b.data(), s0.data(), m0.data(), n, op);
      ASSERT_EQ(a, b) << "premultiplied length " << n;
    }
  }
}

// A whole picture through DrawSurface at an offset that cuts the left and
// top: the kernel in use gives what the scalar one gives.
TEST_P(BlitTest, DrawSurfaceMatchesScalarOverAPicture) {
  for (int32_t mode : {kCopy, kLeftUp, kAlpha}) {
    for (int32_t op : {-1, 99}) {
      Surface src = Make24(2 * 3 * 50, 37, [](int x, int y) { return Noise(x, y, 1); });
      for (int x = 0; x < src.width; x += 5) SetPx(src, x, 3, Px(src, 0, 0));  // some key pixels
      src.mode = mode;
      src.opacity = op;
      src.cellCount = 3;
      src.currentCell = 1;
      Surface want = Make24(120, 40, [](int x, int y) { return Noise(x, y, 2); });
      Surface got = want;
      DrawSurface(e, src, got, nullptr, -7, -3);
      SetBlitKernel(BlitKernel::kScalar);
      DrawSurface(e, src, want, nullptr, -7, -3);
      SetBlitKernel(GetParam());
      EXPECT_EQ(got.pixels, want.pixels) << "mode " << mode << " opacity " << op;
    }
  }
}

TEST(DrawSurface, CurrentCellBeyondTheCountDrawsTheLastAndIsCorrected) {
  EngineState& e = test::NewEngine();
  Surface src = Make24(12, 2, [](int x, int) { return Bgr{static_cast<uint8_t>(x / 4), 0, 0}; });
  src.cellCount = 3;
  src.currentCell = 7;
  Surface dst = Solid(8, 2, {99, 99, 99});
  DrawSurface(e, src, dst, nullptr, 1, 0);
  EXPECT_EQ(src.currentCell, 2);
  EXPECT_EQ(Px(dst, 0, 0), (Bgr{99, 99, 99}));
  for (int x = 1; x < 5; ++x) EXPECT_EQ(Px(dst, x, 1), (Bgr{2, 0, 0}));
  EXPECT_EQ(Px(dst, 5, 0), (Bgr{99, 99, 99}));
}

TEST(DrawSurface, ClipIsCutToTheScreenAndToTheDestination) {
  EngineState& e = test::NewEngine();  // screen 640 x 480
  Surface src = Solid(100, 100, {1, 2, 3});
  Surface big = Solid(700, 500, {0, 0, 0});
  DirtyRect clip{-50, -50, 699, 499};
  DrawSurface(e, src, big, &clip, 600, 450);
  EXPECT_EQ(Px(big, 639, 479), (Bgr{1, 2, 3}));
  EXPECT_EQ(Px(big, 640, 479), (Bgr{0, 0, 0}));
  EXPECT_EQ(Px(big, 639, 480), (Bgr{0, 0, 0}));
  EXPECT_EQ(Px(big, 599, 450), (Bgr{0, 0, 0}));

  // A destination smaller than the clip is never written past its edges.
  Surface small = Solid(10, 10, {0, 0, 0});
  DrawSurface(e, src, small, &clip, -95, 5);
  EXPECT_EQ(Px(small, 4, 9), (Bgr{1, 2, 3}));
  EXPECT_EQ(Px(small, 5, 9), (Bgr{0, 0, 0}));
  EXPECT_EQ(Px(small, 4, 4), (Bgr{0, 0, 0}));

  DirtyRect inner{2, 3, 4, 5};
  Surface d = Solid(10, 10, {0, 0, 0});
  DrawSurface(e, src, d, &inner, 0, 0);
  int drawn = 0;
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) drawn += Px(d, x, y) == Bgr{1, 2, 3};
  EXPECT_EQ(drawn, 9);  // inclusive corners
  EXPECT_EQ(Px(d, 2, 3), (Bgr{1, 2, 3}));
  EXPECT_EQ(Px(d, 4, 5), (Bgr{1, 2, 3}));
}

// Full-width opaque copies go as one block: rows must still land where
// they belong and stop at the destination's bottom.
TEST(DrawSurface, FullWidthCopyKeepsRowsInPlace) {
  EngineState& e = test::NewEngine();
  for (int y : {-2, 0, 3}) {
    Surface src = Make24(5, 4, [](int x, int r) { return Noise(x, r, 8); });
    Surface dst = Solid(5, 6, {1, 1, 1});
    DrawSurface(e, src, dst, nullptr, 0, y);
    for (int r = 0; r < 6; ++r)
      for (int x = 0; x < 5; ++x) {
        const bool inside = r - y >= 0 && r - y < 4;
        EXPECT_EQ(Px(dst, x, r), (inside ? Px(src, x, r - y) : Bgr{1, 1, 1})) << "y " << y << " at " << x << "," << r;
      }
  }
}

Surface Palette8(int w, int h) {
  Surface s;
  CreateSurface(s, w, h, 8);
  for (int i = 0; i < 256; ++i) {
    s.palette[i * 4] = static_cast<uint8_t>(i);
    s.palette[i * 4 + 1] = static_cast<uint8_t>(255 - i);
    s.palette[i * 4 + 2] = 9;
  }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) s.Row(y)[x] = static_cast<uint8_t>(x + 10 * y);
  return s;
}

TEST(DrawSurface, EightBitSourcesGoThroughThePalette) {
  EngineState& e = test::NewEngine();
  Surface src = Palette8(5, 2);  // row 0: indices 0-4, row 1: 10-14
  Surface dst = Solid(5, 2, {7, 7, 7});
  src.mode = kColorKey;
  src.keyIndex = 12;
  DrawSurface(e, src, dst, nullptr, 0, 0);
  EXPECT_EQ(Px(dst, 3, 0), (Bgr{3, 252, 9}));
  EXPECT_EQ(Px(dst, 1, 1), (Bgr{11, 244, 9}));
  EXPECT_EQ(Px(dst, 2, 1), (Bgr{7, 7, 7}));  // the key index

  src.mode = kCopy;
  src.opacity = 128;
  dst = Solid(5, 2, {7, 7, 7});
  DrawSurface(e, src, dst, nullptr, 0, 0);
  EXPECT_EQ(Px(dst, 4, 0), (Bgr{2 + 3, 125 + 3, 4 + 3}));

  // Alpha needs a mask half, which palette pictures do not carry.
  src.mode = kAlpha;
  dst = Solid(5, 2, {7, 7, 7});
  DrawSurface(e, src, dst, nullptr, 0, 0);
  EXPECT_EQ(dst.pixels, Solid(5, 2, {7, 7, 7}).pixels);
}

TEST(DrawSurface, OtherDepthsAndMissingPixelsDrawNothing) {
  EngineState& e = test::NewEngine();
  Surface dst = Solid(4, 4, {7, 7, 7});
  const auto before = dst.pixels;
  for (int bits : {1, 4, 32}) {
    Surface s;
    CreateSurface(s, 4, 4, bits);
    DrawSurface(e, s, dst, nullptr, 0, 0);
    DrawSurfaceRotated(e, s, dst, 2, 2, 100, 100, 0, false);
  }
  Surface released = Solid(4, 4, {1, 1, 1});
  ReleaseSurface(released);
  DrawSurface(e, released, dst, nullptr, 0, 0);
  DrawSurfaceRotated(e, released, dst, 2, 2, 100, 100, 0, false);
  DrawSurfaceAffine(e, released, dst, 2, 2, 1000, 0, 0, 1000);
  EXPECT_EQ(dst.pixels, before);
}

// Two cells whose top-right pixels differ: the plain blit keys on the whole
// image's top-right pixel, the rotated one on the current cell's.
TEST(Blitters, RightUpKeyPlainVersusRotated) {
  EngineState& e = test::NewEngine();
  constexpr Bgr kA = {1, 1, 1}, kB = {2, 2, 2}, kPlain = {50, 60, 70};
  Surface src = Make24(8, 4, [&](int x, int) { return x == 1 ? kA : x == 7 ? kB : kPlain; });
  SetPx(src, 3, 0, kA);  // top-right of cell 0
  SetPx(src, 3, 1, kB);
  src.mode = kRightUp;
  src.cellCount = 2;

  Surface plain = Solid(4, 4, {0, 0, 0});
  DrawSurface(e, src, plain, nullptr, 0, 0);
  EXPECT_EQ(Px(plain, 1, 2), kA);             // not the key here
  EXPECT_EQ(Px(plain, 3, 1), (Bgr{0, 0, 0}));  // kB is the key
  EXPECT_EQ(Px(plain, 3, 0), kA);

  Surface rotated = Solid(4, 4, {0, 0, 0});
  DrawSurfaceRotated(e, src, rotated, 2, 2, 100, 100, 0, false);
  EXPECT_EQ(Px(rotated, 1, 2), (Bgr{0, 0, 0}));  // kA is the key
  EXPECT_EQ(Px(rotated, 3, 0), (Bgr{0, 0, 0}));
  EXPECT_EQ(Px(rotated, 3, 1), kB);
  EXPECT_EQ(Px(rotated, 0, 0), kPlain);
}

TEST(Blitters, RotatedAtUnitScaleAndZeroAngleEqualsThePlainBlit) {
  EngineState& e = test::NewEngine();
  for (int32_t mode : {kCopy, kColorKey, kAlpha}) {
    Surface src = Make24(mode == kAlpha ? 16 : 8, 6, [](int x, int y) { return Noise(x, y, 3); });
    SetPx(src, 2, 2, {0, 0, 0});
    src.mode = mode;  // key fields 0: black is the key
    src.opacity = 200;
    Surface a = Make24(30, 20, [](int x, int y) { return Noise(x, y, 4); });
    Surface b = a;
    DrawSurface(e, src, a, nullptr, 5, 7);
    DrawSurfaceRotated(e, src, b, 5 + 4, 7 + 3, 100, 100, 0, false);
    EXPECT_EQ(a.pixels, b.pixels) << "mode " << mode;
  }
  // Palette pictures, keyed by index and blended.
  for (int32_t op : {-1, 90}) {
    Surface src;
    CreateSurface(src, 8, 6, 8);
    for (int i = 0; i < 256; ++i)
      for (int k = 0; k < 3; ++k) src.palette[i * 4 + k] = static_cast<uint8_t>(i * (k + 3));
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 8; ++x) src.Row(y)[x] = static_cast<uint8_t>(x * 8 + y);
    src.mode = kColorKey;
    src.keyIndex = 3 * 8 + 2;
    src.opacity = op;
    Surface a = Make24(30, 20, [](int x, int y) { return Noise(x, y, 4); });
    Surface b = a;
    DrawSurface(e, src, a, nullptr, 5, 7);
    DrawSurfaceRotated(e, src, b, 5 + 4, 7 + 3, 100, 100, 0, false);
    EXPECT_EQ(a.pixels, b.pixels) << "8-bit, opacity " << op;
    EXPECT_EQ(Px(a, 5 + 3, 7 + 2), Px(Make24(30, 20, [](int x, int y) { return Noise(x, y, 4); }), 8, 9));
  }
}

TEST(Blitters, RotationByMinus90And270DrawsTheSame) {
  EngineState& e = test::NewEngine();
  Surface src = Make24(7, 4, [](int x, int y) { return Noise(x, y, 5); });
  Surface a = Solid(30, 30, {0, 0, 0});
  Surface b = a;
  DrawSurfaceRotated(e, src, a, 15, 15, 100, 100, -90, false);
  DrawSurfaceRotated(e, src, b, 15, 15, 100, 100, 270, false);
  EXPECT_EQ(a.pixels, b.pixels);
  // The picture turned a quarter: the source's top row runs down one column
  // on the right of the centre, its left column along the top.
  for (int i = 0; i < 7; ++i) EXPECT_EQ(Px(a, 15 + 2 - 0, 15 - 3 + i), Px(src, i, 0)) << i;
  for (int j = 0; j < 4; ++j) EXPECT_EQ(Px(a, 15 + 2 - j, 15 - 3), Px(src, 0, j)) << j;
}

// A 2 x 2 magnification at opacity 128: each horizontal pair maps to one
// source pixel and both get the first pixel's mix over its own destination.
TEST(Blitters, MagnifiedPairsReuseTheFirstBlend) {
  EngineState& e = test::NewEngine();
  Surface src = Make24(2, 2, [](int x, int y) { return Bgr{static_cast<uint8_t>(200 + 10 * x + 20 * y), 0, 0}; });
  src.opacity = 128;
  auto under = [](int x, int y) { return Bgr{static_cast<uint8_t>(x * 20 + y), 0, 0}; };
  Surface dst = Make24(8, 8, under);
  DrawSurfaceRotated(e, src, dst, 4, 4, 200, 200, 0, false);
  for (int y = 2; y < 6; ++y) {
    for (int x = 2; x < 6; ++x) {
      const int first = x - (x % 2);  // left pixel of the pair
      const uint8_t s = Px(src, (x - 2) / 2, (y - 2) / 2)[0];
      const uint8_t mix = static_cast<uint8_t>(AlphaTable[128][s] + AlphaTable[127][under(first, y)[0]]);
      EXPECT_EQ(Px(dst, x, y)[0], mix) << x << "," << y;
    }
  }
  EXPECT_EQ(Px(dst, 1, 3), under(1, 3));
  EXPECT_EQ(Px(dst, 6, 3), under(6, 3));

  // One column wide: the second row starts on the source pixel the first
  // row ended on, so it repeats that colour too.
  Surface column = Solid(1, 2, {250, 250, 250});
  column.opacity = 128;
  Surface d2 = Make24(8, 8, under);
  DrawSurfaceRotated(e, column, d2, 4, 4, 200, 200, 0, false);
  const uint8_t mix = static_cast<uint8_t>(AlphaTable[128][250] + AlphaTable[127][under(4, 2)[0]]);
  for (int y = 2; y < 4; ++y)
    for (int x = 4; x < 6; ++x) EXPECT_EQ(Px(d2, x, y)[0], mix) << x << "," << y;
  EXPECT_NE(Px(d2, 4, 4)[0], mix);
}

TEST(Blitters, RotatedOpacityAndAdditiveRules) {
  EngineState& e = test::NewEngine();
  struct Case {
    int32_t mode, opacity;
    bool additive;
    Bgr expected;  // source (200, 100, 50), mask 64, over (40, 80, 120)
  } cases[] = {
      {kCopy, -1, false, kSrc},
      {kCopy, 255, false, kSrc},
      {kCopy, 300, false, kSrc},  // 255 and above count as opaque
      {kCopy, 128, false, {119, 89, 84}},
      {kCopy, -1, true, {240, 180, 170}},
      {kCopy, 128, true, {140, 130, 145}},
      {kColorKey, 128, true, {140, 130, 145}},
      {kAlpha, -1, false, {159, 94, 67}},
      {kAlpha, 128, false, {99, 87, 93}},
      {kAlpha, -1, true, {189, 154, 157}},  // + T[191][src]
      {kAlpha, 128, true, {114, 117, 138}}, // + T[95][src]
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " opacity " << c.opacity << " additive " << c.additive);
    Surface src = c.mode == kAlpha ? Make24(4, 2, [](int x, int) { return x < 2 ? kSrc : Bgr{kMask, 0, 0}; })
                                   : Solid(2, 2, kSrc);
    src.mode = c.mode;
    src.opacity = c.opacity;
    src.keyBlue = 1;  // no pixel is the key
    Surface dst = Solid(4, 4, kDst);
    DrawSurfaceRotated(e, src, dst, 2, 2, 100, 100, 0, c.additive);
    EXPECT_EQ(Px(dst, 1, 1), c.expected);
    EXPECT_EQ(Px(dst, 2, 2), c.expected);
    EXPECT_EQ(Px(dst, 0, 0), kDst);
  }
}

TEST(Blitters, AffineIdentityDrawsAsAlphaAndSetsTheMode) {
  EngineState& e = test::NewEngine();
  Surface src = Make24(2 * 9, 6, [](int x, int y) { return x < 9 ? Noise(x, y, 6) : Bgr{static_cast<uint8_t>(x * 20), 0, 0}; });
  src.mode = kCopy;
  src.opacity = 140;
  Surface a = Make24(30, 20, [](int x, int y) { return Noise(x, y, 7); });
  Surface b = a;
  DrawSurfaceAffine(e, src, a, 10, 8, 1000, 0, 0, 1000);
  EXPECT_EQ(src.mode, kAlpha);
  DrawSurface(e, src, b, nullptr, 10 - 4, 8 - 3);
  EXPECT_EQ(a.pixels, b.pixels);

  // A singular matrix draws nothing and leaves the mode alone.
  src.mode = kCopy;
  Surface c = a;
  DrawSurfaceAffine(e, src, c, 10, 8, 1000, 500, 2000, 1000);
  EXPECT_EQ(c.pixels, a.pixels);
  EXPECT_EQ(src.mode, kCopy);
}

TEST(Blitters, AffineDoubleWidthReusesPairs) {
  EngineState& e = test::NewEngine();
  Surface src = Make24(4, 1, [](int x, int) { return x < 2 ? Bgr{static_cast<uint8_t>(100 + 100 * x), 0, 0} : Bgr{0, 0, 0}; });
  src.opacity = 128;
  auto under = [](int x, int) { return Bgr{static_cast<uint8_t>(x * 30), 0, 0}; };
  Surface dst = Make24(10, 3, under);
  DrawSurfaceAffine(e, src, dst, 5, 1, 2000, 0, 0, 1000);
  // u = 1 + dx / 2: columns 3-4 read source column 0, 5-6 column 1.
  for (int x = 3; x < 7; ++x) {
    const int first = x - (x % 2 == 0 ? 1 : 0);
    const uint8_t s = x < 5 ? 100 : 200;
    EXPECT_EQ(Px(dst, x, 1)[0], AlphaTable[128][s] + AlphaTable[127][under(first, 1)[0]]) << x;
  }
  EXPECT_EQ(Px(dst, 2, 1), under(2, 1));
  EXPECT_EQ(Px(dst, 7, 1), under(7, 1));
}

TEST(Blitters, RotatedBoxIsClippedToTheDestination) {
  EngineState& e = test::NewEngine();
  Surface src = Solid(40, 40, {9, 9, 9});
  Surface dst = Solid(16, 16, {0, 0, 0});
  for (int angle : {0, 33, 180, -45})
    for (int scale : {50, 100, 300, -100}) {
      DrawSurfaceRotated(e, src, dst, 1, 15, scale, scale, angle, angle == 33);
      DrawSurfaceAffine(e, src, dst, 15, 1, scale * 10, 300, -200, 1000);
    }
  Surface copy = Solid(40, 40, {9, 9, 9});  // the affine blits made `src` an Alpha picture
  Surface fresh = Solid(16, 16, {0, 0, 0});
  DrawSurfaceRotated(e, copy, fresh, 1, 15, 100, 100, 0, false);
  EXPECT_EQ(Px(fresh, 0, 0), (Bgr{9, 9, 9}));
  EXPECT_EQ(Px(fresh, 15, 15), (Bgr{9, 9, 9}));
  // A zero scale has no inverse: nothing is drawn.
  const auto before = fresh.pixels;
  Surface other = Solid(4, 4, {1, 1, 1});
  DrawSurfaceRotated(e, other, fresh, 8, 8, 0, 100, 0, false);
  DrawSurfaceRotated(e, other, fresh, 8, 8, 100, 0, 0, true);
  EXPECT_EQ(fresh.pixels, before);
}

}  // namespace
}  // namespace zumret
