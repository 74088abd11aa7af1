// Surfaces: layout and headers, the release and reset rules, fills and
// raster copies, cell widths, BMP files and the dirty rectangle.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/engine_state.h"
#include "gfx/surface.h"
#include "platform/bmp.h"
#include "platform/fs/fs.h"
#include "tests/unit/test_support.h"

namespace zumret {
namespace {

namespace stdfs = std::filesystem;
using Bgr = std::array<uint8_t, 3>;

// Returns the three bytes in memory order: blue, green, red. The step of three bytes a pixel fits
// only 24-bit surfaces, and y counts from the top because Row does.
Bgr Px(const Surface& s, int x, int y) {
  const uint8_t* p = s.Row(y) + x * 3;
  return {p[0], p[1], p[2]};
}

TEST(Surface, AlphaTableRoundsDown) {
  // The table has to be filled before it is read. Entry [a][b] is a * b / 255 rounded down, so 255
  // leaves the other factor unchanged and 0 gives 0.
  InitAlphaTable();
  EXPECT_EQ(AlphaTable[255][255], 255);
  EXPECT_EQ(AlphaTable[128][200], 100);  // 25600 / 255 = 100.4
  EXPECT_EQ(AlphaTable[127][40], 19);    // 19.9
  EXPECT_EQ(AlphaTable[254][1], 0);
  for (int a = 0; a < 256; ++a) {
    EXPECT_EQ(AlphaTable[a][255], a);
    EXPECT_EQ(AlphaTable[a][0], 0);
  }
}

TEST(Surface, CreateMakesTheBottomUpLayoutAndHeader) {
  // Rows are padded to a multiple of four bytes. Five pixels of 24 bits take 15 bytes and become
  // 16; nine pixels of 4 bits take 36 bits, so two 32-bit units, 8 bytes. Depths up to 8 bits get
  // 2^bits palette entries of four bytes, deeper ones none.
  struct Case {
    int w, h, bits, rowBytes, paletteEntries;
  } cases[] = {{5, 3, 24, 16, 0}, {4, 2, 24, 12, 0}, {5, 3, 8, 8, 256}, {9, 2, 1, 4, 2}, {9, 2, 4, 8, 16}, {3, 1, 32, 12, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    Surface s;
    CreateSurface(s, c.w, c.h, c.bits);
    EXPECT_TRUE(s.exists);
    EXPECT_EQ(s.RowBytes(), c.rowBytes);
    EXPECT_EQ(s.imageSize, c.rowBytes * c.h);
    EXPECT_EQ(s.pixels.size(), static_cast<size_t>(c.rowBytes * c.h));
    EXPECT_EQ(s.paletteEntries, c.paletteEntries);
    EXPECT_EQ(s.palette.size(), static_cast<size_t>(c.paletteEntries * 4));
    EXPECT_EQ(s.info.size, 40u);
    EXPECT_EQ(s.info.width, c.w);
    EXPECT_EQ(s.info.height, c.h);
    EXPECT_EQ(s.info.planes, 1);
    EXPECT_EQ(s.info.bitCount, c.bits);
    EXPECT_EQ(s.info.compression, 0u);
    EXPECT_EQ(s.info.imageSize, static_cast<uint32_t>(c.rowBytes * c.h));
    // In a BMP header, zero here means the full palette of the bit depth, so it stays 0 even when
    // 256 entries exist.
    EXPECT_EQ(s.info.colorsUsed, 0u);
    // Row 0 (the top) is the last row in memory.
    EXPECT_EQ(s.Row(0), s.pixels.data() + c.rowBytes * (c.h - 1));
    EXPECT_EQ(s.Row(c.h - 1), s.pixels.data());
  }
}

// Sizes whose row or image size does not fit 32 bits used to wrap to a small
// buffer that the next fill overran; they are refused before any allocation.
TEST(Surface, CreateRefusesSizesThatDoNotFit) {
  // For 65536 x 65537 a row is 196608 bytes and the image 3 * 2^32 + 196608, which would wrap to
  // just 196608 in 32 bits. The 32768 square needs 3 GiB, past a signed 32-bit size. The side
  // limit is tried once in each direction.
  struct Case {
    int32_t w, h, bits;
  } cases[] = {{65536, 65537, 24}, {32768, 32768, 24}, {kMaxMadeSurfaceSide + 1, 1, 24},
               {1, kMaxMadeSurfaceSide + 1, 8}, {INT32_MAX, INT32_MAX, 24}, {INT32_MAX, 1, 32}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    Surface s;
    // The surface starts with valid pixels, 4 rows of 12 bytes, so the checks after the refusal
    // can tell that a failed re-creation still drops them.
    CreateSurface(s, 4, 4, 24);
    const int64_t before = LivePictureBytes();
    bool refused = false;
    try {
      CreateSurface(s, c.w, c.h, c.bits);
    } catch (const PictureMemoryError& error) {
      refused = true;
      EXPECT_TRUE(error.tooLarge);
      EXPECT_EQ(error.width, c.w);
      EXPECT_EQ(error.height, c.h);
    }
    EXPECT_TRUE(refused);
    EXPECT_FALSE(s.exists);
    EXPECT_TRUE(s.pixels.empty());
    // The old pixels were given back.
    EXPECT_EQ(LivePictureBytes(), before - 4 * 12);
  }
  // A negative side is an empty surface, as before.
  Surface empty;
  // The negative width becomes 0 and nothing is thrown. Note that such a surface counts as
  // existing although it has no pixels.
  CreateSurface(empty, -5, 4, 24);
  EXPECT_TRUE(empty.exists);
  EXPECT_EQ(empty.width, 0);
  EXPECT_TRUE(empty.pixels.empty());
}

TEST(Surface, LivePictureBytesFollowEverySurface) {
  // Counts are compared with this starting value, since the total is shared by the whole process.
  const int64_t base = LivePictureBytes();
  {
    Surface a;
    CreateSurface(a, 5, 3, 24);  // rows of 16 bytes
    EXPECT_EQ(LivePictureBytes(), base + 48);
    Surface b = a;  // a copy holds pixels of its own
    EXPECT_EQ(LivePictureBytes(), base + 96);
    // A move hands over the pixels together with their charge, so the total stays; the copy
    // assignment below charges another 48 bytes.
    Surface c = std::move(b);
    EXPECT_EQ(LivePictureBytes(), base + 96);
    b = c;
    EXPECT_EQ(LivePictureBytes(), base + 144);
    ReleaseSurface(a);
    EXPECT_EQ(LivePictureBytes(), base + 96);
    ResetSurface(b);
    EXPECT_EQ(LivePictureBytes(), base + 48);
    // Only c still holds pixels here. Its 48 bytes go and two rows of 2 bytes, padded to 4, come
    // in: 8 bytes.
    CreateSurface(c, 2, 2, 8);  // re-made: the old pixels go first
    EXPECT_EQ(LivePictureBytes(), base + 8);
  }
  EXPECT_EQ(LivePictureBytes(), base);
}

TEST(Surface, CreateRefusesWhatWouldPassTheLimitOfLivePictures) {
  // Ballast standing for pictures already loaded, up to just under the limit.
  PictureCharge loaded;
  // Leaves room for 100 bytes. The first 64 bring that down to 36, too little for the second 64;
  // releasing s restores the 100.
  loaded.Set(kPictureMemoryLimit - LivePictureBytes() - 100);
  Surface s;
  CreateSurface(s, 8, 8, 8);  // 64 bytes still fit
  EXPECT_TRUE(s.exists);
  Surface t;
  bool refused = false;
  try {
    CreateSurface(t, 8, 8, 8);  // 64 more do not
  } catch (const PictureMemoryError& error) {
    refused = true;
    // The flag tells the two refusals apart: this size is fine by itself and fails only because of
    // what is already loaded.
    EXPECT_FALSE(error.tooLarge);
    EXPECT_EQ(error.bytes, 64);
  }
  EXPECT_TRUE(refused);
  EXPECT_FALSE(t.exists);
  ReleaseSurface(s);
  CreateSurface(t, 8, 8, 8);  // room again once a picture went
  EXPECT_TRUE(t.exists);
}

TEST(Surface, ReleaseKeepsHowItIsDrawnAndResetRestoresDefaults) {
  Surface s;
  CreateSurface(s, 4, 4, 24);
  // The drawing and animation values set here differ from the defaults expected after
  // ResetSurface, so a kept value and a restored one cannot be confused.
  s.name = "bg.bmp";
  s.premultiplied = 1;
  s.mode = kAlpha;
  s.opacity = 100;
  s.cellCount = 2;
  s.currentCell = 1;
  s.cellTime = -1;
  s.cellTimes = {10, 20};
  s.animationKind = 2;
  s.animationDirection = -1;
  ReleaseSurface(s);
  EXPECT_FALSE(s.exists);
  EXPECT_TRUE(s.pixels.empty());
  EXPECT_TRUE(s.name.empty());
  EXPECT_EQ(s.premultiplied, 0);
  EXPECT_EQ(s.mode, kAlpha);
  EXPECT_EQ(s.opacity, 100);
  EXPECT_EQ(s.cellCount, 2);
  EXPECT_EQ(s.currentCell, 1);
  EXPECT_EQ(s.animationKind, 2);

  CreateSurface(s, 4, 4, 24);
  ResetSurface(s);
  EXPECT_FALSE(s.exists);
  EXPECT_TRUE(s.pixels.empty());
  EXPECT_EQ(s.mode, kCopy);
  EXPECT_EQ(s.opacity, -1);
  EXPECT_EQ(s.cellCount, 1);
  EXPECT_EQ(s.currentCell, 0);
  EXPECT_EQ(s.cellTime, 0);
  EXPECT_TRUE(s.cellTimes.empty());
  EXPECT_EQ(s.animationKind, 0);
  EXPECT_EQ(s.animationDirection, 1);
  EXPECT_EQ(s.animationStart, 0u);
}

TEST(Surface, FillIsRightAndBottomExclusiveAndClearsTheName) {
  Surface s;
  CreateSurface(s, 5, 4, 24);
  FillSurface(s, 0, 0, 5, 4, 0);
  // Named only after the first fill, because a fill clears the name.
  s.name = "x.bmp";
  FillSurface(s, 1, 1, 3, 4, 0x00332211);  // 0x00BBGGRR
  EXPECT_TRUE(s.name.empty());
  EXPECT_EQ(Px(s, 1, 1), (Bgr{0x33, 0x22, 0x11}));
  EXPECT_EQ(Px(s, 2, 3), (Bgr{0x33, 0x22, 0x11}));
  EXPECT_EQ(Px(s, 3, 1), (Bgr{0, 0, 0}));
  EXPECT_EQ(Px(s, 1, 0), (Bgr{0, 0, 0}));
  // The bottom row of the picture is the first in memory.
  EXPECT_EQ(s.pixels[3], 0x33);
  FillSurface(s, -10, -10, 100, 100, 0x00FFFFFF);  // clipped, no overrun
  EXPECT_EQ(Px(s, 4, 0), (Bgr{255, 255, 255}));
}

TEST(Surface, CellWidth) {
  // The width is divided by the cell count, and in kAlpha halved again, as each cell has a mask
  // beside its colours: 300 / 3 / 2 = 50. Remainders are dropped, so 301 / 3 gives 100.
  struct Case {
    int width, cells, mode, expected;
  } cases[] = {{300, 3, kCopy, 100}, {301, 3, kCopy, 100}, {300, 3, kAlpha, 50}, {101, 1, kAlpha, 50}, {640, 1, kLeftUp, 640}};
  for (const Case& c : cases) {
    Surface s;
    s.width = c.width;
    s.cellCount = c.cells;
    s.mode = c.mode;
    EXPECT_EQ(CellWidth(s), c.expected) << c.width << "/" << c.cells;
  }
}

// Each pixel carries its own column in blue and row in green, so after a copy its value tells
// where it came from.
Surface Numbered(int w, int h) {
  Surface s;
  CreateSurface(s, w, h, 24);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = s.Row(y) + x * 3;
      p[0] = static_cast<uint8_t>(x);
      p[1] = static_cast<uint8_t>(y);
      p[2] = 7;
    }
  return s;
}

TEST(Surface, CopyToSurfaceClipsBothSidesAndHandlesOverlap) {
  Surface src = Numbered(6, 5);
  Surface dst;
  CreateSurface(dst, 4, 4, 24);
  FillSurface(dst, 0, 0, 4, 4, 0);
  // Destination (x, y) takes source (x + 2, y - 2). Of the 10 x 10 asked for, only columns 0-3 and
  // rows 2-3 lie inside, and column 3 reads the last source column, 5.
  CopyToSurface(dst, -1, 2, 10, 10, src, 1, 0);
  // Column -1 is cut: destination column 0 gets source column 2.
  EXPECT_EQ(Px(dst, 0, 2), (Bgr{2, 0, 7}));
  EXPECT_EQ(Px(dst, 3, 3), (Bgr{5, 1, 7}));
  EXPECT_EQ(Px(dst, 0, 1), (Bgr{0, 0, 0}));

  // Within one surface, shifted down and right by one.
  Surface self = Numbered(6, 5);
  // Copying forward from the top left would fail here: (1, 1) receives (0, 0) and would then be
  // read again as the source of (2, 2).
  CopyToSurface(self, 1, 1, 5, 4, self, 0, 0);
  for (int y = 1; y < 5; ++y)
    for (int x = 1; x < 6; ++x) EXPECT_EQ(Px(self, x, y), (Bgr{uint8_t(x - 1), uint8_t(y - 1), 7})) << x << "," << y;
  EXPECT_EQ(Px(self, 0, 3), (Bgr{0, 3, 7}));

  // 8-bit sources through the palette.
  Surface pal;
  CreateSurface(pal, 2, 1, 8);
  // Palette entries are four bytes, blue first. Only pixel 1 uses entry 5, and the 24-bit
  // destination must receive its colour, not the index.
  pal.palette[5 * 4] = 1;
  pal.palette[5 * 4 + 1] = 2;
  pal.palette[5 * 4 + 2] = 3;
  pal.Row(0)[1] = 5;
  CopyToSurface(dst, 0, 0, 2, 1, pal, 0, 0);
  EXPECT_EQ(Px(dst, 1, 0), (Bgr{1, 2, 3}));
}

class SaveBmpTest : public test::GameDirTest {
 protected:
};

// Copies the bytes because header fields such as the one at offset 2 are not aligned for a direct
// read. There is no bounds check, so callers assert the file size first.
uint32_t U32(const std::string& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

TEST_F(SaveBmpTest, TwentyFourBitRoundTrip) {
  Surface s = Numbered(5, 3);  // rows of 15 bytes padded to 16
  ASSERT_TRUE(SaveBmp(s, "shot.bmp"));
  std::string bytes;
  ASSERT_TRUE(fs::ReadFile("shot.bmp", bytes));
  ASSERT_EQ(bytes.size(), 54u + 48u);
  EXPECT_EQ(bytes.substr(0, 2), "BM");
  EXPECT_EQ(U32(bytes, 2), 54u + 48u);
  EXPECT_EQ(U32(bytes, 10), 54u);
  EXPECT_EQ(U32(bytes, 14), 40u);
  EXPECT_EQ(U32(bytes, 34), 0u);  // image size 0
  // Memory and file share the bottom-up order and the row padding, so the pixel bytes must match
  // exactly.
  EXPECT_EQ(bytes.substr(54), std::string(s.pixels.begin(), s.pixels.end()));

  FrameBuffer fb;
  ASSERT_TRUE(DecodeBmp24(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), fb));
  ASSERT_EQ(fb.width, 5);
  ASSERT_EQ(fb.height, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(0, std::memcmp(fb.At(x, y), s.Row(y) + x * 3, 3));

  // Created or truncated: a smaller picture replaces the larger file.
  Surface small = Numbered(1, 1);
  ASSERT_TRUE(SaveBmp(small, "shot.bmp"));
  ASSERT_TRUE(fs::ReadFile("shot.bmp", bytes));
  EXPECT_EQ(bytes.size(), 58u);
}

TEST_F(SaveBmpTest, EightBitWritesThePaletteItsOffsetsCount) {
  Surface s;
  CreateSurface(s, 3, 2, 8);
  for (int i = 0; i < 256; ++i) s.palette[i * 4] = static_cast<uint8_t>(i);
  s.Row(0)[2] = 200;
  ASSERT_TRUE(SaveBmp(s, "pal.bmp"));
  std::string bytes;
  ASSERT_TRUE(fs::ReadFile("pal.bmp", bytes));
  // The pixels follow the 54 header bytes and 256 palette entries of four bytes. Two rows of 3
  // bytes, padded to 4, add the last 8.
  const size_t offset = 54 + 1024;
  ASSERT_EQ(bytes.size(), offset + 8);
  EXPECT_EQ(U32(bytes, 2), offset + 8);
  EXPECT_EQ(U32(bytes, 10), offset);
  EXPECT_EQ(static_cast<uint8_t>(bytes[54 + 4 * 77]), 77);
  EXPECT_EQ(static_cast<uint8_t>(bytes[offset + 4 + 2]), 200);  // top row is stored last

  // A surface that was never created has nothing to save: the call fails and must leave no file
  // behind.
  Surface empty;
  EXPECT_FALSE(SaveBmp(empty, "none.bmp"));
  EXPECT_FALSE(fs::Exists("none.bmp"));
}

TEST(Surface, MarkDirtyGrowsAndClampsToTheScreen) {
  EngineState& e = test::NewEngine();  // 640 x 480
  // A rectangle without area must not pull the dirty area towards the origin.
  MarkDirty(e, 0, 0, 0, 0);
  EXPECT_TRUE(e.screen.dirty.Empty());
  MarkDirty(e, 10, 20, 30, 40);
  // The result is the smallest rectangle around both marks: left and top take the minimum, right
  // and bottom the maximum.
  MarkDirty(e, 5, 25, 20, 50);
  EXPECT_EQ(e.screen.dirty.left, 5);
  EXPECT_EQ(e.screen.dirty.top, 20);
  EXPECT_EQ(e.screen.dirty.right, 30);
  EXPECT_EQ(e.screen.dirty.bottom, 50);
  MarkDirty(e, -10, -10, 1000, 1000);
  EXPECT_EQ(e.screen.dirty.left, 0);
  EXPECT_EQ(e.screen.dirty.top, 0);
  // The clamp is to the last column and row, 639 and 479, not to the screen's width and height.
  EXPECT_EQ(e.screen.dirty.right, 639);
  EXPECT_EQ(e.screen.dirty.bottom, 479);
}

}  // namespace
}  // namespace zumret
