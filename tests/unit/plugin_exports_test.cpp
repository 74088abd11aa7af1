// The functions the program exports to plug-ins, called as a plug-in
// calls them.
#include <cstring>

#include "gfx/image.h"
#include "plugin/exports.h"
#include "tests/unit/plugin_support.h"

namespace zumret::test {
namespace {

class ExportsTest : public PluginTest {
 protected:
  // Sprite n: cells side by side, cell k filled with colours[k] (0x00BBGGRR).
  void MakeSprite(int n, int cellWidth, int height, std::vector<uint32_t> colours, int32_t mode = kCopy) {
    SpriteSlot& s = e().sprites.sprites[static_cast<size_t>(n)];
    s.name = "test";
    const int cells = static_cast<int>(colours.size());
    CreateSurface(s.surface, cellWidth * cells * (mode == kAlpha ? 2 : 1), height, 24);
    for (int k = 0; k < cells; ++k) FillSurface(s.surface, k * cellWidth, 0, (k + 1) * cellWidth, height, colours[k]);
    s.surface.mode = mode;
    s.surface.cellCount = cells;
  }
  Surface& Sprite(int n) { return e().sprites.sprites[static_cast<size_t>(n)].surface; }
};

TEST_F(ExportsTest, DrawSpClampsAndKeepsCellAndOpacity) {
  MakeSprite(1, 4, 4, {0x0000FF, 0x00FF00});
  struct Case {
    int32_t cell, opacity;
    int32_t storedCell, storedOpacity;
    uint32_t pixel;  // at (1, 1) afterwards; display starts black
  } cases[] = {
      {0, 255, 0, 255, 0xFF0000},
      {1, 255, 1, 255, 0x00FF00},
      {2, 255, 1, 255, 0x00FF00},   // beyond the last cell: the last
      {-3, 300, 0, 255, 0xFF0000},  // negative: 0; above 255: opaque
      {1, -1, 1, 0, 0},             // -1 is 0 here: nothing drawn
      {1, 0, 1, 0, 0},
  };
  for (const Case& c : cases) {
    FillSurface(e().screen.display, 0, 0, 640, 480, 0);
    DrawSP(1, c.cell, c.opacity, 0, 0);
    EXPECT_EQ(Sprite(1).currentCell, c.storedCell) << c.cell << "," << c.opacity;
    EXPECT_EQ(Sprite(1).opacity, c.storedOpacity) << c.cell << "," << c.opacity;
    EXPECT_EQ(PixelAt(e().screen.display, 1, 1), c.pixel) << c.cell << "," << c.opacity;
  }
  EXPECT_TRUE(e().screen.dirty.Empty());
  DrawSP(-1, 0, 255, 0, 0);  // out of the table: nothing happens
  DrawSP(1000, 0, 255, 0, 0);
}

TEST_F(ExportsTest, SpriteDataRenderAndBlitWorkOnTheirSurfaces) {
  MakeSprite(2, 50, 10, {0x0000FF, 0x00FF00}, kAlpha);  // 200 wide: two cells, colour and mask halves
  int32_t w = 0, h = 0, cells = 0;
  GetSpriteData(2, &w, &h, &cells);
  EXPECT_EQ(w, 50);
  EXPECT_EQ(h, 10);
  EXPECT_EQ(cells, 2);

  MakeSprite(3, 4, 4, {0x0000FF, 0x00FF00});
  RenderSprite(3, 1, 100, 50, 255);
  EXPECT_EQ(PixelAt(e().screen.compose, 100, 50), 0x00FF00u);
  EXPECT_EQ(PixelAt(e().screen.compose, 104, 50), 0u);  // clipped to one cell
  EXPECT_EQ(PixelAt(e().screen.display, 100, 50), 0u);
  RenderSprite(3, -4, 0, 0, 999);  // stored as given, not drawn with a bad opacity
  EXPECT_EQ(Sprite(3).currentCell, -4);
  EXPECT_EQ(Sprite(3).opacity, 999);
  EXPECT_EQ(PixelAt(e().screen.compose, 0, 0), 0u);

  // BltSpriteTo copies the whole surface, every cell, into the target.
  std::vector<uint8_t> pixels(12 * 4, 0);
  ZumrDC dc{4, 4, 12, pixels.data()};
  MakeSprite(4, 2, 4, {0x0000FF, 0xFF0000});
  BltSpriteTo(&dc, 4);
  EXPECT_EQ(pixels[2], 0xFF);      // (0, bottom row) red
  EXPECT_EQ(pixels[3 * 3], 0xFF);  // (3, bottom row) blue
  std::vector<uint8_t> small(4 * 2, 0);
  ZumrDC tiny{1, 2, 4, small.data()};
  BltBGTo(&tiny);  // cut to the target
  EXPECT_TRUE(e().screen.dirty.Empty());
}

TEST_F(ExportsTest, ScreenFillsAndTheBackground) {
  Surface& bg = e().screen.background;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      uint8_t* p = bg.Row(y) + x * 3;
      p[0] = static_cast<uint8_t>(x), p[1] = static_cast<uint8_t>(y), p[2] = static_cast<uint8_t>(x ^ y);
    }
  DrawBG();
  const std::vector<uint8_t> plain = e().screen.display.pixels;
  EXPECT_EQ(plain, bg.pixels);
  DrawClear();
  DrawBG2(320, 240, 100, 100, 0);
  EXPECT_EQ(e().screen.display.pixels, plain);
  EXPECT_EQ(bg.mode, kCopy);
  EXPECT_EQ(bg.cellCount, 1);

  e().screen.display.name = "x";
  DrawFill(0x1FF, 0x280, 0x03);  // the low 8 bits of each
  EXPECT_EQ(PixelAt(e().screen.display, 639, 479), 0xFF8003u);
  EXPECT_TRUE(e().screen.display.name.empty());
  DrawClear();
  EXPECT_EQ(PixelAt(e().screen.display, 0, 0), 0u);

  int32_t w = 0, h = 0;
  ZumrGetWindowSize(&w, &h);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  ZumrDC* dest = ZumrGetDestDC();
  EXPECT_EQ(dest->pixels, e().screen.display.pixels.data());
  EXPECT_EQ(dest->stride, 1920);
  EXPECT_EQ(ZumrGetSrcDC()->pixels, e().screen.compose.pixels.data());
  EXPECT_EQ(Host().presents, 0);
  ZumrRefreshWindow();
  EXPECT_EQ(Host().presents, 1);
  EXPECT_EQ(ZumrDoEvents(), 0);
  e().flags.closing = 1;
  EXPECT_EQ(ZumrDoEvents(), 1);
}

TEST_F(ExportsTest, AllocDibCopiesThePictureOrGivesZeros) {
  Put("pic.bmp", Bmp24(3, 2, [](int x, int y) { return static_cast<uint32_t>(x * 0x10 + y); }));
  ZumrDib dib{};
  AllocDIB(&dib, "pic.bmp");
  EXPECT_EQ(dib.width, 3);
  EXPECT_EQ(dib.height, 2);
  EXPECT_EQ(dib.paletteEntries, 0);
  ASSERT_NE(dib.pixels, nullptr);
  EXPECT_EQ(dib.pixels[3 * 2], 0x21);  // rows bottom-up: (2, 1) first; blue is the low byte
  FreeDIB(&dib);

  e().diag.noLoadError = 1;
  ZumrDib none{7, 7, 7, reinterpret_cast<uint8_t*>(&none)};
  AllocDIB(&none, "missing.bmp");
  EXPECT_EQ(none.width, 0);
  EXPECT_EQ(none.height, 0);
  EXPECT_EQ(none.paletteEntries, 0);
  EXPECT_EQ(none.pixels, nullptr);
}

TEST_F(ExportsTest, FontTypeCopiesTheNameAndFindsItsMenuItem) {
  e().settings.pendingFontName = Sjis("ＭＳ ゴシック");
  e().menu.fontFaces = {"", "Other", Sjis("ＭＳ ゴシック")};
  char name[256];
  int32_t index = -5;
  ZumrGetFontType(name, &index);
  EXPECT_EQ(std::string(name), Sjis("ＭＳ ゴシック"));
  EXPECT_EQ(index, 2);
  e().settings.pendingFontName = "Unknown";
  ZumrGetFontType(name, &index);
  EXPECT_STREQ(name, "Unknown");
  EXPECT_EQ(index, 2);  // unchanged
}

TEST_F(ExportsTest, ZraGetFileFindsArchivedEntries) {
  // One LZSS entry: 3 bytes stored, 10 decoded, 4 bytes into the data area.
  std::string arc("\x00\x01\x00\x00\x00\x19", 6);
  arc += std::string("a.txt\0\x02\x00\x00\x00\x04\x00\x00\x00\x03\x00\x00\x00\x0a", 19);
  arc += std::string(7, 'x');
  Put("arc.zra", arc);
  char path[256] = {};
  int32_t offset = -1, size = -1;
  EXPECT_EQ(ZRAGetFile("none.txt", path, &offset, &size), 0);
  ASSERT_EQ(ZRAGetFile("A.TXT", path, &offset, &size), 1);  // archive use need not be on
  EXPECT_EQ(offset, 25 + 4);
  EXPECT_EQ(size, 10);
  EXPECT_NE(std::string(path).find("arc.zra"), std::string::npos);
}

}  // namespace
}  // namespace zumret::test
