// Text pictures (":s" image tags) and the text sprites' pictures, drawn with
// a box font so that every expected pixel can be worked out by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine_state.h"
#include "gfx/image.h"
#include "gfx/surface.h"
#include "platform/fonts/rasterizer.h"
#include "tests/unit/test_support.h"
#include "text/display.h"
#include "text/text_picture.h"

namespace zumret {
namespace {

using test::CatchFatal;
using test::NewEngine;
using test::Sjis;

// Each half-width character is a box filling its half of the cell, except
// the cell's top pixel row; a full-width character fills the whole cell the
// same way; a blank draws nothing. At three times the size the missing top
// row leaves output row 0 at coverage (8 + 4) × 255 / 16 = 191.
class BoxFont : public FontRasterizer {
 public:
  uint8_t level = 255;
  std::vector<FontSpec> specs;  // every font asked for

  bool DrawCell(const FontSpec& font, uint8_t c1, uint8_t c2, const CoverageTarget& out, int32_t x,
                int32_t y) override {
    specs.push_back(font);
    const bool lead = (c1 >= 0x81 && c1 <= 0x9F) || (c1 >= 0xE0 && c1 <= 0xFC);
    if (lead) {
      Box(out, x, y, 2 * font.width, font.height);
      return true;
    }
    if (c1 != ' ') Box(out, x, y, font.width, font.height);
    if (c2 != ' ') Box(out, x + font.width, y, font.width, font.height);
    return true;
  }

 private:
  void Box(const CoverageTarget& out, int32_t x, int32_t y, int32_t w, int32_t h) const {
    for (int32_t r = std::max(y + 1, 0); r < std::min(y + h, out.height); ++r)
      for (int32_t c = std::max(x, 0); c < std::min(x + w, out.width); ++c)
        out.pixels[static_cast<size_t>(r) * out.stride + c] =
            std::max(out.pixels[static_cast<size_t>(r) * out.stride + c], level);
  }
};

// (blue, green, red) of a pixel as 0xRRGGBB.
uint32_t Rgb(const Surface& s, int x, int y) {
  const uint8_t* p = s.Row(y) + x * 3;
  return static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
}
uint32_t Grey(int v) { return static_cast<uint32_t>(v) * 0x010101; }

class TextPictureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    e.glyphs.rasterizer = &font;
    e.window.shadow = 0;
    e.window.bold = 0;
    InstallTextPictures(e);
  }
  void TearDown() override { SetFontPluginHook(nullptr); }

  Surface Load(const std::string& spec) {
    Surface s;
    LoadImage(e, s, spec);
    return s;
  }
  Surface Build(const TextImageSpec& spec) {
    Surface s;
    BuildTextImage(e, spec, s);
    return s;
  }
  static TextImageSpec Spec(int w, int h, int spacing, const std::string& text, std::vector<uint32_t> colours,
                            int type = -1) {
    TextImageSpec t;
    t.hasSize = true;
    t.fontWidth = w;
    t.fontHeight = h;
    t.spacing = spacing;
    t.hasType = type >= 0;
    t.type = std::max(type, 0);
    t.colours = std::move(colours);
    t.text = text;
    return t;
  }

  EngineState& e = NewEngine();
  BoxFont font;
};

TEST_F(TextPictureTest, EachColourIsACellBesideTheCommonMask) {
  Surface s = Load(":s/8,8,0;#ffffff#ff0000ABCD");
  ASSERT_TRUE(s.exists);
  EXPECT_EQ(s.width, 64);  // two cells of 2 × 16
  EXPECT_EQ(s.height, 8);
  EXPECT_EQ(s.cellCount, 2);
  EXPECT_EQ(CellWidth(s), 16);
  EXPECT_EQ(s.mode, kAlpha);
  EXPECT_EQ(s.premultiplied, 1);

  // The colour halves are premultiplied: the top row carries coverage 191.
  EXPECT_EQ(Rgb(s, 5, 0), Grey(191));
  EXPECT_EQ(Rgb(s, 5, 3), 0xFFFFFFu);
  EXPECT_EQ(Rgb(s, 32 + 5, 0), 0xBF0000u);
  EXPECT_EQ(Rgb(s, 32 + 5, 3), 0xFF0000u);
  // Both masks are 255 - coverage.
  for (int mask : {16, 48}) {
    EXPECT_EQ(Rgb(s, mask + 5, 0), Grey(64)) << mask;
    EXPECT_EQ(Rgb(s, mask + 15, 7), Grey(0)) << mask;
  }

  // Cell 1 drawn over grey 100 shows red text: src + T[mask][dst].
  Surface dest;
  CreateSurface(dest, 16, 8, 24);
  FillSurface(dest, 0, 0, 16, 8, Grey(100));
  s.currentCell = 1;
  DrawSurface(e, s, dest, nullptr, 0, 0);
  EXPECT_EQ(Rgb(dest, 5, 0), 0xD81919u);  // 191 + 25, 25, 25
  EXPECT_EQ(Rgb(dest, 5, 4), 0xFF0000u);
}

TEST_F(TextPictureTest, PairsBlanksAndTheEndOfTheText) {
  struct Case {
    const char* spec;
    int column;   // of the mask, in the top row
    int expected; // mask value there
  };
  const Case cases[] = {
      // Blanks and tabs do not move the pen: "AB" starts at 0, the rest stays clear.
      {":s/8,8,0;#ffffff  AB", 8 + 16 + 2, 255},
      {":s/8,8,0;#ffffff  AB", 16 + 2, 64},
      {":s/8,8,0;#ffffff\t\tAB", 8 + 16 + 2, 255},
      {":s/8,8,0;#ffffff\t\tAB", 16 + 2, 64},
      // With no advance a trailing "A" would land on the first cell again and
      // darken its mask to T[64][64] = 16; paired with the end it is not drawn.
      {":s/8,8,-8;#ffffff\x82\xa0" "A", 8 + 1, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    Surface s = Load(c.spec);
    ASSERT_TRUE(s.exists);
    EXPECT_EQ(Rgb(s, c.column, 0), Grey(c.expected));
  }
}

TEST_F(TextPictureTest, PictureSizeFollowsAdvanceShadowAndType) {
  struct Case {
    const char* name;
    bool slash;
    int spacing, type;
    bool shadow, offset;
    int dx, dy;
    int textBytes, colours;
    int width, height;  // of the whole surface
  };
  const Case cases[] = {
      {"plain", true, 0, 0, false, false, 0, 0, 4, 1, 32, 8},
      {"two colours", true, 0, 0, false, false, 0, 0, 4, 2, 64, 8},
      {"shadow one pixel", true, 0, 0, true, false, 0, 0, 4, 1, 34, 8},
      {"offset", true, 0, 0, true, true, 3, 2, 4, 1, 38, 10},
      {"tag size takes a negative offset", true, 0, 0, true, true, -3, -2, 4, 1, 26, 6},
      {"window size ignores a negative offset", false, 0, 0, true, true, -3, -2, 4, 1, 40, 8},
      {"window size, mixed offset", false, 0, 0, true, true, 3, -2, 4, 1, 46, 8},
      {"advance below the width", true, -4, 0, false, false, 0, 0, 4, 1, 24, 8},
      {"negative advance", true, -20, 0, false, false, 0, 0, 4, 1, 16, 8},
      {"outlined", true, 0, 2, false, false, 0, 0, 4, 1, 36, 10},
      {"odd byte", true, 0, 0, false, false, 0, 0, 5, 1, 32, 8},
      {"empty text", true, 0, 0, false, false, 0, 0, 0, 1, 2, 8},
      {"too wide", true, 0, 0, false, false, 0, 0, 100000, 11, 16368, 8},
  };
  // The window font stands in when the tag gives no size: 8 × 8, advance 10.
  e.window.fontWidth = 8;
  e.window.fontHeight = 8;
  e.window.pitchX = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    e.window.shadow = c.shadow;
    e.window.shadowOffsetSet = c.offset;
    e.window.shadowDX = c.dx;
    e.window.shadowDY = c.dy;
    TextImageSpec t = Spec(8, 8, c.spacing, std::string(c.textBytes, 'A'),
                           std::vector<uint32_t>(c.colours, 0xFFFFFF), c.type);
    t.hasSize = c.slash;
    Surface s = Build(t);
    EXPECT_EQ(s.width, c.width);
    EXPECT_EQ(s.height, c.height);
  }
}

TEST_F(TextPictureTest, PlainTypeHasOnlyEmptyAndFullPixels) {
  // Coverage from a rasteriser that smooths anyway is cut at half.
  for (int level : {255, 200, 100}) {
    SCOPED_TRACE(level);
    font.level = static_cast<uint8_t>(level);
    font.specs.clear();
    e.glyphs.cache.clear();
    Surface s = Build(Spec(8, 8, 0, "AB", {0x00FF00}, 1));
    ASSERT_EQ(s.width, 16);
    ASSERT_FALSE(font.specs.empty());
    EXPECT_EQ(font.specs[0].height, 8);
    EXPECT_EQ(font.specs[0].width, 4);
    EXPECT_FALSE(font.specs[0].smooth);
    const bool drawn = level >= 128;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        const bool covered = drawn && y >= 1;
        ASSERT_EQ(Rgb(s, x, y), covered ? 0x00FF00u : 0u) << x << "," << y;
        ASSERT_EQ(Rgb(s, 8 + x, y), covered ? 0u : 0xFFFFFFu) << x << "," << y;
      }
  }
}

TEST_F(TextPictureTest, OutlinedTypeRingsTheTextInBlack) {
  // "AB" at 1× covers columns 0-7, rows 1-7; drawn at (1, 1) in a 10 × 10 cell.
  Surface s = Build(Spec(8, 8, 0, "AB", {0xFFFFFF}, 2));
  ASSERT_EQ(s.width, 20);
  ASSERT_EQ(s.height, 10);
  struct Probe {
    int x, y;
    uint32_t colour;
    int mask;
  } probes[] = {
      {4, 5, 0xFFFFFF, 0},  // centre
      {0, 5, 0, 0},         // left ring
      {9, 5, 0, 0},         // right ring
      {4, 1, 0, 0},         // upper ring
      {4, 9, 0, 0},         // lower ring
      {0, 1, 0, 255},       // corners stay clear
      {9, 9, 0, 255},
  };
  for (const Probe& p : probes) {
    EXPECT_EQ(Rgb(s, p.x, p.y), p.colour) << p.x << "," << p.y;
    EXPECT_EQ(Rgb(s, 10 + p.x, p.y), Grey(p.mask)) << p.x << "," << p.y;
  }
}

// A font plug-in that covers the left half of its buffer fully and writes a
// colour of its own (half the one asked for), so that the picture shows it
// took the plug-in's bytes.
struct PluginCall {
  int calls = 0;
  int w = 0, h = 0;
  std::string face;
  bool answer = true;
};
PluginCall g_plugin;

bool HalfFont(EngineState&, uint8_t, uint8_t, uint8_t* pixels, int32_t w, int32_t h, int32_t red, int32_t green,
              int32_t blue, const std::string& face) {
  ++g_plugin.calls;
  g_plugin.w = w;
  g_plugin.h = h;
  g_plugin.face = face;
  if (!g_plugin.answer) return false;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w / 2; ++x) {
      uint8_t* p = pixels + (static_cast<size_t>(y) * w + x) * 4;
      p[0] = 200;
      p[1] = static_cast<uint8_t>(red / 2);
      p[2] = static_cast<uint8_t>(green / 2);
      p[3] = static_cast<uint8_t>(blue / 2);
    }
  return true;
}

TEST_F(TextPictureTest, PluginTypeTakesThePluginsPixelsOrFallsBackToSmoothed) {
  e.window.fontName = "TestFace";
  const Surface smoothed = Build(Spec(8, 8, 0, "AB", {0xFF8040}, 0));

  SetFontPluginHook(&HalfFont);
  g_plugin = PluginCall{};
  Surface s = Build(Spec(8, 8, 0, "AB", {0xFF8040}, 3));
  EXPECT_EQ(g_plugin.calls, 1);
  EXPECT_EQ(g_plugin.w, 8);
  EXPECT_EQ(g_plugin.h, 8);
  EXPECT_EQ(g_plugin.face, "TestFace");
  EXPECT_EQ(Rgb(s, 2, 6), 0x7F4020u);
  EXPECT_EQ(Rgb(s, 8 + 2, 6), Grey(55));
  EXPECT_EQ(Rgb(s, 6, 6), 0u);  // uncovered by the plug-in
  EXPECT_EQ(Rgb(s, 8 + 6, 6), Grey(255));

  // A plug-in that cannot draw, or none at all, gives the smoothed picture.
  for (bool loaded : {true, false}) {
    SCOPED_TRACE(loaded);
    g_plugin.answer = false;
    SetFontPluginHook(loaded ? &HalfFont : nullptr);
    EXPECT_EQ(Build(Spec(8, 8, 0, "AB", {0xFF8040}, 3)).pixels, smoothed.pixels);
  }
}

TEST_F(TextPictureTest, MissingColourIsReported) {
  auto fatal = CatchFatal([&] { Load(":s/8,8,0;text"); });
  ASSERT_TRUE(fatal.has_value());
  EXPECT_EQ(fatal->title, "エラー");
  EXPECT_EQ(fatal->message, "画像タグ:sの次は色指定#rrggbbです。");
}

// ---- RenderTextPicture ----

class RenderTextPictureTest : public TextPictureTest {
 protected:
  void SetUp() override {
    TextPictureTest::SetUp();
    MessageWindow& w = e.window;
    w.fontWidth = w.fontHeight = 8;
    w.pitchX = 8;
    w.pitchY = 10;
  }
  Surface Render(int width, int height, const std::string& text, uint32_t colour, bool mask) {
    Surface s;
    CreateSurface(s, width, height, 24);
    RenderTextPicture(e, s, text, colour, mask);
    return s;
  }
};

TEST_F(RenderTextPictureTest, WrapsAtTheLineLengthAndStopsAfterTheLastLine) {
  e.window.charsPerLine = 2;
  e.window.lineCount = 2;
  Surface s = Render(16, 30, "ABCDEFGHIJKL", 0, true);
  // Rows 1-7 of each line are covered: lines at y = 0 and 10, none at 20.
  for (int x : {0, 15}) {
    EXPECT_EQ(Rgb(s, x, 4), 0u) << x;
    EXPECT_EQ(Rgb(s, x, 14), 0u) << x;
    EXPECT_EQ(Rgb(s, x, 24), 0xFFFFFFu) << x;
  }
  // A line break right after a wrap does not add an empty line.
  Surface t = Render(16, 30, "ABCD\\EFGH", 0, true);
  EXPECT_EQ(Rgb(t, 0, 14), 0u);
}

TEST_F(RenderTextPictureTest, MaskAndColourFollowTheShadowRules) {
  e.window.shadow = 1;  // one pixel to the right
  Surface m = Render(16, 8, "AB", 0, true);
  EXPECT_EQ(Rgb(m, 0, 0), Grey(64));
  EXPECT_EQ(Rgb(m, 0, 4), 0u);
  EXPECT_EQ(Rgb(m, 8, 0), Grey(64));  // the shadow of column 7
  EXPECT_EQ(Rgb(m, 8, 4), 0u);
  EXPECT_EQ(Rgb(m, 9, 4), 0xFFFFFFu);

  struct Case {
    uint32_t colour;
    uint32_t edge, covered, shadowOnly, column0Top;
  } cases[] = {
      // White has no zero channel: covered pixels keep the fill unless a
      // shadow blackened them first; then they take the premultiplied colour.
      {0xFFFFFF, Grey(191), 0xFFFFFF, 0, 0xFFFFFF},
      // Red has zero channels: every covered pixel takes the premultiplied colour.
      {0xFF0000, 0xBF0000, 0xFF0000, 0, 0xBF0000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.colour);
    Surface s = Render(16, 8, "AB", c.colour, false);
    EXPECT_EQ(Rgb(s, 3, 0), c.edge);
    EXPECT_EQ(Rgb(s, 3, 4), c.covered);
    EXPECT_EQ(Rgb(s, 8, 4), c.shadowOnly);
    EXPECT_EQ(Rgb(s, 0, 0), c.column0Top);  // no shadow falls on column 0
    EXPECT_EQ(Rgb(s, 12, 4), c.colour);     // the fill
  }
}

TEST_F(RenderTextPictureTest, RubyReadingStandsAboveItsBase) {
  e.window.charsPerLine = 4;
  e.window.pitchY = 14;
  e.text.rubyOn = 1;
  e.text.rubyWidth = e.text.rubyHeight = 4;
  // The base starts at y = 14 - 8 = 6; the 4 × 4 reading at y = 2, indented
  // by (step 8 - 4) / 2 = 2.
  Surface s = Render(32, 16, "(AB/CD)EF", 0, true);
  EXPECT_EQ(Rgb(s, 3, 4), 0u);           // reading
  EXPECT_EQ(Rgb(s, 3, 10), 0u);          // base
  EXPECT_EQ(Rgb(s, 10, 4), 0xFFFFFFu);   // nothing beside the reading
  EXPECT_EQ(Rgb(s, 10, 10), 0u);         // "EF" follows the base
}

}  // namespace
}  // namespace zumret
