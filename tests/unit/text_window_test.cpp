// The message window: glyph blending and shadows against the formulas (with
// the fake rasteriser's boxes), recomposition from the text layer, the
// window tint, setwindow and its image form, line overflow, and the erase
// settings of scene changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/commands.h"
#include "core/engine_state.h"
#include "gfx/compose.h"
#include "tests/unit/test_support.h"

namespace zumret {
namespace {

using test::CatchFatal;
using test::NewEngine;
using test::SetScript;
using test::Sjis;

uint32_t Pixel(const Surface& s, int x, int y) {
  const uint8_t* p = s.Row(y) + x * 3;
  return static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
}

void Fill(Surface& s, uint32_t rgb) {
  // FillSurface takes 0x00BBGGRR.
  const uint32_t bgr = (rgb & 0xFF) << 16 | (rgb & 0xFF00) | (rgb >> 16 & 0xFF);
  FillSurface(s, 0, 0, s.width, s.height, bgr);
}

void Do(EngineState& e, const char* word, const std::string& args) {
  SetScript(e, args);
  CommandFn fn = FindCommand(word);
  ASSERT_NE(fn, nullptr) << word;
  fn(e);
}

// The reduced coverage of a full-width cell of the fake rasteriser, computed
// here from its box and the 1 2 1 / 2 4 2 / 1 2 1 weights.
std::vector<int> ExpectedCoverage(int w, int h) {
  const int sw = 3 * w, sh = 3 * h, fh = 3 * h, fw = 3 * w / 2;
  std::vector<int> scratch(static_cast<size_t>(sw * sh), 0);
  for (int y = fh / 6; y < fh - fh / 6; ++y)
    for (int x = fw / 3; x < 2 * fw - fw / 3; ++x)
      if (x < sw && y < sh) scratch[static_cast<size_t>(y * sw + x)] = 255;
  auto s = [&](int y, int x) { return scratch[static_cast<size_t>(y * sw + x)]; };
  std::vector<int> a(static_cast<size_t>(w * h));
  for (int i = 0; i < h; ++i)
    for (int j = 0; j < w; ++j) {
      const int y = 3 * i, x = 3 * j;
      const int sum = s(y, x) + s(y, x + 2) + s(y + 2, x) + s(y + 2, x + 2) +
                      2 * (s(y, x + 1) + s(y + 1, x) + s(y + 1, x + 2) + s(y + 2, x + 1)) + 4 * s(y + 1, x + 1);
      a[static_cast<size_t>(i * w + j)] = sum >> 4;
    }
  return a;
}

int Mul(int a, int b) { return a * b / 255; }

struct ShadowCase {
  const char* name;
  int shadow, offsetSet, dx, dy;
  int x0 = 40;  // 634: the cell is cut by the right edge of the screen
};

class GlyphBlend : public ::testing::TestWithParam<ShadowCase> {};

// One character drawn by DrawGlyph over a flat background, compared pixel by
// pixel with the blend and shadow formulas; the text layer and the mask hold
// the premultiplied colour and the coverage.
TEST_P(GlyphBlend, MatchesTheFormulas) {
  const ShadowCase& c = GetParam();
  EngineState& e = NewEngine();
  MessageWindow& w = e.window;
  w.fontWidth = 10;
  w.fontHeight = 8;
  w.bold = 0;
  w.shadow = c.shadow;
  w.shadowOffsetSet = c.offsetSet;
  w.shadowDX = c.dx;
  w.shadowDY = c.dy;
  w.textR = 0xF0;
  w.textG = 0x80;
  w.textB = 0x10;
  const uint32_t bg = 0x3C6E9A;
  Fill(e.screen.display, bg);
  const int x0 = c.x0, y0 = 30;
  DrawGlyph(e, x0, y0, 0x82, 0xA0);  // あ

  const std::vector<int> a = ExpectedCoverage(10, 8);
  auto alpha = [&](int x, int y) {
    const int j = x - x0, i = y - y0;
    return (i >= 0 && i < 8 && j >= 0 && j < 10) ? a[static_cast<size_t>(i * 10 + j)] : 0;
  };
  const int text[3] = {0x10, 0x80, 0xF0};  // blue, green, red
  const int back[3] = {0x9A, 0x6E, 0x3C};
  for (int y = y0 - 2; y < y0 + 12; ++y)
    for (int x = x0 - 2; x < std::min(x0 + 15, 640); ++x) {
      int ch[3] = {back[0], back[1], back[2]};
      // The offset shadow darkens first; the right shadow follows each blend.
      const int sa = c.shadow && c.offsetSet ? alpha(x - c.dx, y - c.dy) : 0;
      const int ra = c.shadow && !c.offsetSet ? alpha(x - 1, y) : 0;
      const int al = alpha(x, y);
      for (int k = 0; k < 3; ++k) {
        ch[k] = Mul(ch[k], 255 - sa);
        ch[k] = Mul(ch[k], 255 - ra);
        if (al) ch[k] = std::min(255, Mul(ch[k], 255 - al) + Mul(text[k], al));
      }
      const uint32_t want = static_cast<uint32_t>(ch[2] << 16 | ch[1] << 8 | ch[0]);
      ASSERT_EQ(Pixel(e.screen.display, x, y), want) << c.name << " at " << x << "," << y;
      ASSERT_EQ(w.mask[static_cast<size_t>(y * w.maskWidth + x)], al) << x << "," << y;
      const uint32_t layer = static_cast<uint32_t>(Mul(0xF0, al) << 16 | Mul(0x80, al) << 8 | Mul(0x10, al));
      ASSERT_EQ(Pixel(w.textLayer, x, y), layer);
    }
}

INSTANTIATE_TEST_SUITE_P(Shadows, GlyphBlend,
                         ::testing::Values(ShadowCase{"none", 0, 0, 0, 0}, ShadowCase{"right", 1, 0, 0, 0},
                                           ShadowCase{"offset", 1, 1, 3, 2}, ShadowCase{"rightAtEdge", 1, 0, 0, 0, 634},
                                           ShadowCase{"offsetAtEdge", 1, 1, 3, 2, 634}),
                         [](const auto& info) { return std::string(info.param.name); });

// The window recomposed from the text layer shows what the glyphs drew: the
// right shadow of one character falls on the next cell, is overdrawn by its
// blend and stays where that character's coverage is partial.
TEST(TextWindow, RecomposedWindowEqualsDrawnText) {
  EngineState& e = NewEngine();
  MessageWindow& w = e.window;
  w.fontWidth = 12;
  w.fontHeight = 12;
  w.pitchX = 12;  // cells touch: each right shadow falls on the next cell
  w.backColour = 0xFFFFFF;
  for (Surface* s : {&e.screen.display, &e.screen.background, &e.screen.compose}) Fill(*s, 0x204060);
  w.shown = w.inComposition = 1;
  const char* text = "\x82\xA0\x82\xA2\x82\xA4";
  for (int i = 0; i < 3; ++i)
    DrawGlyph(e, 30 + i * w.pitchX, 20, static_cast<uint8_t>(text[2 * i]), static_cast<uint8_t>(text[2 * i + 1]));
  Redraw(e, nullptr);
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 90; ++x)
      ASSERT_EQ(Pixel(e.screen.compose, x, y), Pixel(e.screen.display, x, y)) << x << "," << y;

  // texthide: the background of the window without its text.
  w.textHidden = 1;
  Redraw(e, nullptr);
  EXPECT_EQ(Pixel(e.screen.compose, 36, 26), 0x204060u);
  // textmode 0: the window is not drawn at all (no tint either).
  w.textHidden = 0;
  w.backColour = 0x000000;
  w.textMode = 0;
  Redraw(e, nullptr);
  EXPECT_EQ(Pixel(e.screen.compose, 5, 5), 0x204060u);
}

TEST(TextWindow, TintMultipliesEachChannel) {
  struct Case {
    int32_t colour;
    uint32_t want;
  } cases[] = {
      {0xFFFFFF, 0x80C0FF},                             // white leaves the picture
      {0x000000, 0x000000},                             // black blacks it out
      {0x808080, 0x406080},                             // floor(c * 128 / 255)
      {0xFF0000, 0x800000},                             // per channel
  };
  for (const Case& c : cases) {
    EngineState& e = NewEngine();
    e.window.backColour = c.colour;
    Fill(e.screen.compose, 0x80C0FF);
    DrawWindowBack(e, 10, 10, 20, 20, e.screen.compose);
    EXPECT_EQ(Pixel(e.screen.compose, 15, 15), c.want) << std::hex << c.colour;
    EXPECT_EQ(Pixel(e.screen.compose, 21, 15), 0x80C0FFu) << "outside the rectangle";
  }
}

TEST(TextWindow, SetwindowReadsGeometryAndRejectsNegativeCounts) {
  EngineState& e = NewEngine();
  Do(e, "setwindow", "8,16,20,3,24,22,2,4,10,0,1,#336699,5,6,600,400");
  const MessageWindow& w = e.window;
  EXPECT_EQ(w.textX, 8);
  EXPECT_EQ(w.charsPerLine, 20);
  EXPECT_EQ(w.lineCount, 3);
  EXPECT_EQ(w.pitchX, 26);
  EXPECT_EQ(w.pitchY, 26);
  EXPECT_EQ(w.textSpeed, 10);
  EXPECT_EQ(w.bold, 0);
  EXPECT_EQ(w.backColour, 0x336699);
  EXPECT_EQ(w.right, 600);
  EXPECT_EQ(w.bottom, 400);

  for (const char* args : {"0,0,0,0,26,26,0,0,20,1,1,#999999,0,0,639,479"}) {
    EngineState& f = NewEngine();
    EXPECT_FALSE(CatchFatal([&] { Do(f, "setwindow", args); }));
  }

  // Numbers at the ends of the range are held within +-10^9 (a pitch is
  // added up in 64 bits first), so that no sum of them overflows later.
  struct Extreme {
    const char* args;
    int32_t textX, charsPerLine, fontHeight, pitchX, pitchY, right;
  } extremes[] = {
      {"2147483647,0,2147483647,3,26,2147483647,2147483647,2147483647,0,0,0,#999999,0,0,2147483647,9",
       1000000000, 1000000000, 1000000000, 1000000000, 1000000000, 1000000000},
      {"-2147483647-1,0,1,1,-2147483647-1,-2147483647-1,-2147483647-1,-5,0,0,0,#999999,0,0,-2147483647-1,9",
       -1000000000, 1, -1000000000, -1000000000, -1000000000, -1000000000},
      {"0,0,1,1,26,26,-30,2147483647,0,0,0,#999999,0,0,639,9", 0, 1, 26, -4, 1000000000, 639},
  };
  for (const Extreme& c : extremes) {
    EngineState& f = NewEngine();
    ASSERT_FALSE(CatchFatal([&] { Do(f, "setwindow", c.args); })) << c.args;
    const MessageWindow& x = f.window;
    EXPECT_EQ(x.textX, c.textX) << c.args;
    EXPECT_EQ(x.charsPerLine, c.charsPerLine) << c.args;
    EXPECT_EQ(x.fontHeight, c.fontHeight) << c.args;
    EXPECT_EQ(x.pitchX, c.pitchX) << c.args;
    EXPECT_EQ(x.pitchY, c.pitchY) << c.args;
    EXPECT_EQ(x.right, c.right) << c.args;
  }
  for (const char* args : {"0,0,-1,16,26,26,0,0,20,1,1,#999999,0,0,639,479",
                           "0,0,23,-1,26,26,0,0,20,1,1,#999999,0,0,639,479"}) {
    EngineState& f = NewEngine();
    auto err = CatchFatal([&] { Do(f, "setwindow3", args); });
    ASSERT_TRUE(err);
    EXPECT_NE(err->message.find("setwindowの縦横文字数指定が間違っています。"), std::string::npos);
  }
}

TEST(TextWindow, ColourErrors) {
  struct Case {
    const char* word;
    const char* args;
    const char* message;
  } cases[] = {
      {"textcolor", "#12345g", "カラー指定が間違っています。HTMLと同じ形式（例：#75fe1b）で指定してください。"},
      {"textcolor", "#1234", "カラー指定が間違っています。HTMLと同じ形式（例：#75fe1b）で指定してください。"},
      {"setcolor", "256,#ffffff", "setcolorの番号は0-255です"},
      {"setcolor", "-1,#ffffff", "setcolorの番号は0-255です"},
  };
  for (const Case& c : cases) {
    EngineState& e = NewEngine();
    auto err = CatchFatal([&] { Do(e, c.word, c.args); });
    ASSERT_TRUE(err) << c.args;
    EXPECT_NE(err->message.find(c.message), std::string::npos) << err->message;
  }
  EngineState& e = NewEngine();
  Do(e, "setcolor", "255,#A0b0C0");
  EXPECT_EQ(e.window.colourTable[255], 0xA0B0C0u);
  Do(e, "textcolor", "#0a0B0c");
  EXPECT_EQ(e.window.textR, 10);
  EXPECT_EQ(e.window.textB, 12);
}

class WindowImageTest : public test::GameDirTest {};

// The image form takes the rectangle from the picture; setwindow2 changes
// the picture and keeps the rectangle.
TEST_F(WindowImageTest, ImageWindowRectangle) {
  Put("win.bmp", test::Bmp24(100, 50, [](int, int) { return 0x00FF00; }));
  Put("big.bmp", test::Bmp24(300, 200, [](int, int) { return 0x0000FF; }));
  EngineState& e = NewEngine();
  Do(e, "setwindow", "8,16,20,3,24,22,2,4,10,0,1,\"win.bmp\",30,40");
  const MessageWindow& w = e.window;
  EXPECT_EQ(w.backColour, -1);
  EXPECT_EQ(w.left, 30);
  EXPECT_EQ(w.top, 40);
  EXPECT_EQ(w.right, 129);
  EXPECT_EQ(w.bottom, 89);
  Do(e, "setwindow2", "\":c;big.bmp\"");
  EXPECT_EQ(w.right, 129);
  EXPECT_EQ(w.bottom, 89);
  EXPECT_EQ(w.backImage.width, 300);
  // The window image is in the picture now, inside the rectangle.
  EXPECT_EQ(Pixel(e.screen.display, 50, 50), 0x0000FFu);
  EXPECT_EQ(Pixel(e.screen.display, 20, 50), 0x000000u);
}

TEST(TextWindow, LineBreaksStopAtTheLastLine) {
  for (int vertical = 0; vertical < 2; ++vertical) {
    EngineState& e = NewEngine();
    MessageWindow& w = e.window;
    w.vertical = vertical;
    w.lineCount = vertical ? 9 : 2;
    w.charsPerLine = vertical ? 2 : 9;
    NewLine(e);
    EXPECT_EQ(w.line, 1);
    auto err = CatchFatal([&] { WrapLine(e); });
    ASSERT_TRUE(err);
    EXPECT_NE(err->message.find("文字が枠をはみ出してしまいました。"), std::string::npos);
  }
  // A line at the end of the range (locate takes any number) breaks to the
  // overflow error, not past the largest int.
  {
    EngineState& e = NewEngine();
    e.window.line = INT32_MAX;
    auto err = CatchFatal([&] { NewLine(e); });
    ASSERT_TRUE(err);
    EXPECT_EQ(e.window.line, INT32_MAX);
  }
  // An automatic break indents and logs the indentation.
  EngineState& e = NewEngine();
  e.window.indent = 2;
  e.log.current.clear();
  WrapLine(e);
  EXPECT_EQ(e.window.column, 2);
  EXPECT_EQ(e.log.current, "\n" + Sjis("　　"));
}

// erasetextwindow: 0 keeps the window through scene changes; 2 keeps it
// through standing-picture changes only.
TEST(TextWindow, EraseModesOfSceneChanges) {
  struct Case {
    int mode;
    bool standing;
    bool stays;
  } cases[] = {{1, false, false}, {1, true, false}, {0, false, true}, {2, true, true}, {2, false, false}};
  for (const Case& c : cases) {
    EngineState& e = NewEngine();
    Do(e, "erasetextwindow", std::to_string(c.mode));
    e.window.shown = e.window.inComposition = 1;
    HideWindowForSceneChange(e, c.standing);
    EXPECT_EQ(e.window.shown == 1, c.stays) << c.mode << " " << c.standing;
  }
  // setwindow and textoff force it off.
  EngineState& e = NewEngine();
  Do(e, "erasetextwindow", "0");
  e.window.shown = 1;
  Do(e, "textoff", "");
  EXPECT_EQ(e.window.shown, 0);
}

// A new face is taken up by the next page clear, not at once.
TEST(TextWindow, FontChangesAtThePageClear) {
  EngineState& e = NewEngine();
  e.window.fontName = "old";
  Do(e, "font", "\"new\"");
  EXPECT_EQ(e.window.fontName, "old");
  ClearPage(e);
  EXPECT_EQ(e.window.fontName, "new");
  Do(e, "defaultfont", "\"dflt\"");
  TakeDefaultFont(e);
  EXPECT_EQ(e.window.fontName, "dflt");
  EXPECT_EQ(e.settings.pendingFontName, "dflt");
}

}  // namespace
}  // namespace zumret
