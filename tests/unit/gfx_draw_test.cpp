// Drawing commands and screen filters: the draw family on the DisplaySurface,
// the negative and monochrome filters and the bars and numbers in Redraw's
// layer order, the shakes' frames at fixed virtual times, the reset and the
// errors.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/commands.h"
#include "core/engine_state.h"
#include "core/executor.h"
#include "gfx/draw.h"
#include "gfx/image.h"
#include "platform/fs/fs.h"
#include "tests/unit/test_support.h"
#include "ui/menu.h"

namespace zumret {
namespace {

using test::Bmp24;
using test::CatchFatal;
using test::NewEngine;
using test::SetScript;
using test::Sjis;

uint32_t Pixel(const Surface& s, int x, int y) {
  const uint8_t* p = s.Row(y) + x * 3;
  return static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
}
uint32_t Pixel(const FrameBuffer& f, int x, int y) {
  const uint8_t* p = f.At(x, y);
  return static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
}

void Do(EngineState& e, const char* word, const std::string& args) {
  SetScript(e, args);
  CommandFn fn = FindCommand(word);
  ASSERT_NE(fn, nullptr) << word;
  fn(e);
}

// Keeps the window's pixels of every presented frame with its virtual time.
class RecordingHost : public test::FakeHost {
 public:
  struct Frame {
    uint32_t at;
    std::vector<uint8_t> pixels;
  };
  std::vector<Frame> frames;
  void Present(const FrameBuffer& f, const Rect* r) override {
    FakeHost::Present(f, r);
    frames.push_back({now, f.pixels});
  }
};

class DrawTest : public test::GameDirTest {
 protected:
  void SetUp() override {
    GameDirTest::SetUp();
    e_ = &NewEngine();
  }
  EngineState& e() { return *e_; }
  const Surface& display() { return e_->screen.display; }
  uint32_t Composed(int x, int y) { return Pixel(e_->screen.compose, x, y); }
  // A background whose pixel (x, y) is `colour(x, y)`, shown at once.
  void Background(const std::function<uint32_t(int, int)>& colour) {
    Put("bg.bmp", Bmp24(640, 480, colour));
    Do(e(), "bg", "\"bg.bmp\",1");
  }

 private:
  EngineState* e_ = nullptr;
};

constexpr uint32_t kBg = 0x4080C0;

TEST_F(DrawTest, DrawFamilyWorksOnTheDisplayUntilDrawShowsIt) {
  Do(e(), "bg", "#102030,1");
  Do(e(), "drawfill", "255,128,1");
  EXPECT_EQ(Pixel(display(), 5, 5), 0xFF8001u);
  EXPECT_NE(Pixel(e().screen.window, 5, 5), 0xFF8001u);  // not yet shown
  Do(e(), "draw", "");
  EXPECT_EQ(Pixel(e().screen.window, 639, 479), 0xFF8001u);
  Do(e(), "drawbg", "");
  EXPECT_EQ(Pixel(display(), 300, 200), 0x102030u);
  Do(e(), "drawclear", "");
  EXPECT_EQ(Pixel(display(), 300, 200), 0u);

  // A three-cell sprite (red, green, blue cells of 2 x 2) drawn without clip.
  Put("cells.bmp", Bmp24(6, 2, [](int x, int) { return x < 2 ? 0xFF0000u : x < 4 ? 0x00FF00u : 0x0000FFu; }));
  Do(e(), "lsph", "5,\":c/3,0,3;cells.bmp\",0,0");
  struct Case {
    const char* args;
    uint32_t at;
  };
  const Case cases[] = {
      {"5,1,255,10,10", 0x00FF00},
      {"5,9,255,10,10", 0x0000FF},   // beyond the last cell: the last
      {"5,-4,255,10,10", 0xFF0000},  // below zero: the first
      {"5,0,999,10,10", 0xFF0000},   // opacity limited to 255
  };
  for (const Case& c : cases) {
    Do(e(), "drawclear", "");
    Do(e(), "drawsp", c.args);
    EXPECT_EQ(Pixel(display(), 11, 11), c.at) << c.args;
    EXPECT_EQ(Pixel(display(), 12, 11), 0u) << c.args;
  }
  EXPECT_EQ(e().sprites.sprites[5].surface.currentCell, 0);  // the cell stays
  EXPECT_EQ(e().sprites.sprites[5].surface.opacity, 255);
  // drawsp2 keeps the cell but restores the opacity.
  e().sprites.sprites[5].surface.opacity = 77;
  Do(e(), "drawclear", "");
  Do(e(), "drawsp2", "5,2,255,50,50,100,100,0");
  EXPECT_EQ(e().sprites.sprites[5].surface.currentCell, 2);
  EXPECT_EQ(e().sprites.sprites[5].surface.opacity, 77);
  EXPECT_EQ(Pixel(display(), 50, 50), 0x0000FFu);
}

TEST_F(DrawTest, DrawtextAndTransformedDrawsLandOnTheDisplay) {
  Background([](int x, int y) { return static_cast<uint32_t>(x << 8 | (y & 255)); });
  const uint32_t composed = Composed(30, 30);
  MessageWindow& w = e().window;
  w.textMode = 1;
  w.left = 20;
  w.top = 20;
  w.right = 40;
  w.bottom = 40;
  w.backColour = 0x808080;  // multiplies
  Do(e(), "drawfill", "255,255,255");
  Do(e(), "drawtext", "");
  EXPECT_EQ(Pixel(display(), 30, 30), 0x808080u);
  EXPECT_EQ(Pixel(display(), 41, 30), 0xFFFFFFu);
  EXPECT_EQ(Composed(30, 30), composed);  // the scene is not touched

  e().screen.background.opacity = 10;
  Do(e(), "drawbg2", "320,240,100,100,0");  // background forced opaque
  EXPECT_EQ(Pixel(display(), 100, 50), static_cast<uint32_t>(100 << 8 | 50));
  EXPECT_EQ(e().screen.background.opacity, 255);

  // Alpha picture: 2 x 2 red, opaque mask; drawn doubled around (50, 60).
  Put("s.bmp", Bmp24(4, 2, [](int x, int) { return x < 2 ? 0xFF0000u : 0u; }));
  Do(e(), "lsph", "7,\":a;s.bmp\",0,0");
  Do(e(), "drawclear", "");
  Do(e(), "drawsp3", "7,0,255,50,60,2000,0,0,2000");
  EXPECT_EQ(Pixel(display(), 49, 59), 0xFF0000u);
  EXPECT_EQ(Pixel(display(), 53, 63), 0u);
  EXPECT_EQ(e().sprites.sprites[7].surface.opacity, -1);  // restored
}

TEST_F(DrawTest, WindowCopiesFeedTheDisplayAndBackground) {
  Do(e(), "bg", "#123456,1");
  Do(e(), "drawclear", "");
  Do(e(), "ofscopy", "");
  EXPECT_EQ(Pixel(display(), 7, 7), 0x123456u);
  Do(e(), "drawclear", "");
  Do(e(), "bgcpy", "");
  EXPECT_EQ(Pixel(e().screen.background, 7, 7), 0x123456u);
  EXPECT_EQ(e().compose.backgroundName, "*bgcpy");
}

// The filters on one background colour, as Redraw applies them.
TEST_F(DrawTest, FiltersFollowTheirFormulas) {
  const auto mono = [](uint32_t rgb, uint32_t tint) {
    const uint32_t r = rgb >> 16 & 255, g = rgb >> 8 & 255, b = rgb & 255;
    const uint32_t grey = (r + g + b) / 3;
    return (grey * (tint >> 16 & 255) / 255) << 16 | (grey * (tint >> 8 & 255) / 255) << 8 |
           grey * (tint & 255) / 255;
  };
  struct Case {
    const char* monocro;
    int nega;
    uint32_t expected;
  };
  const Case cases[] = {
      {"off", 0, kBg},
      {"off", 1, 0xFFFFFF - kBg},
      {"off", 2, 0xFFFFFF - kBg},
      {"#ffffff", 0, 0x808080},  // (0x40 + 0x80 + 0xC0) / 3
      {"#ff8040", 0, mono(kBg, 0xFF8040)},
      {"#ff8040", 1, mono(0xFFFFFF - kBg, 0xFF8040)},
      {"#ff8040", 2, 0xFFFFFF - mono(kBg, 0xFF8040)},
      {"#ff8040", 3, mono(kBg, 0xFF8040)},  // other modes are off
  };
  Do(e(), "bg", "#4080c0,1");
  for (const Case& c : cases) {
    Do(e(), "monocro", c.monocro);
    Do(e(), "nega", std::to_string(c.nega));
    EXPECT_EQ(e().screen.dirty.right, 639);
    Do(e(), "print", "1");
    EXPECT_EQ(Pixel(display(), 320, 240), c.expected) << c.monocro << " " << c.nega;
  }
  // A picture with differing pixels: every one is filtered.
  Background([](int x, int y) { return static_cast<uint32_t>(x * 0x010203 + y); });
  Do(e(), "monocro", "#80ff20");
  Do(e(), "print", "1");
  for (int x : {0, 17, 333, 639})
    EXPECT_EQ(Pixel(display(), x, 9), mono(static_cast<uint32_t>(x * 0x010203 + 9), 0x80FF20)) << x;
}

TEST_F(DrawTest, BarsAreDrawnOverTheFiltersAndScaledToTheirMaximum) {
  Do(e(), "bg", "#4080c0,1");
  Do(e(), "nega", "1");
  struct Case {
    const char* args;
    int lastRedColumn;  // -1: nothing drawn
  };
  const Case cases[] = {
      {"0,50,100,10,40,4,100,#ff0000", 119},   // 40 * 50 / 100 = 20 columns, x 100-119
      {"0,0,100,10,40,4,100,#ff0000", -1},     // value 0
      {"0,-5,100,10,40,4,100,#ff0000", -1},    // below 0
      {"0,150,100,10,40,4,100,#ff0000", 159},  // beyond the maximum: wider
      {"0,5,100,10,40,4,0,#ff0000", -1},       // no maximum: nothing rather than a fault
  };
  for (const Case& c : cases) {
    Do(e(), "bar", c.args);
    Do(e(), "print", "1");
    for (int x = 98; x < 162; ++x) {
      const bool red = x >= 100 && x <= c.lastRedColumn;
      EXPECT_EQ(Pixel(display(), x, 12), red ? 0xFF0000u : 0xFFFFFF - kBg) << c.args << " x " << x;
    }
    // Rows 10-13 only.
    EXPECT_EQ(Pixel(display(), 100, 13), c.lastRedColumn > 0 ? 0xFF0000u : 0xFFFFFF - kBg) << c.args;
    EXPECT_EQ(Pixel(display(), 100, 14), 0xFFFFFF - kBg) << c.args;
    EXPECT_EQ(Pixel(display(), 100, 9), 0xFFFFFF - kBg) << c.args;
  }
  Do(e(), "barclear", "");  // marks nothing: gone at the next recomposition
  Do(e(), "repaint", "");
  EXPECT_EQ(Pixel(display(), 100, 10), 0xFFFFFF - kBg);
}

// The fake font fills each character's box inset by a sixth of its cell:
// with digit cells of 6 x 6 drawn at 18 x 18, a digit covers scratch columns
// 3-14 of its cell, so the reduced cell is fully covered at columns 2-3.
TEST_F(DrawTest, NumbersAreRightAlignedInThreeCellsOverTheBars) {
  Do(e(), "bg", "#000000,1");
  Do(e(), "bar", "1,1,0,0,100,100,1,#0000ff");
  Do(e(), "prnum", "0,7,10,20,6,6,#ffffff");
  Do(e(), "print", "1");
  for (int cell = 0; cell < 2; ++cell) EXPECT_EQ(Pixel(display(), 10 + 6 * cell + 2, 23), 0x0000FFu) << cell;
  EXPECT_EQ(Pixel(display(), 10 + 12 + 2, 23), 0xFFFFFFu);  // over the bar
  EXPECT_EQ(Pixel(display(), 10 + 12 + 2, 20), 0x0000FFu);  // above the box
  const int before = test::FakeFonts().calls;
  Do(e(), "prnum", "0,1234,10,20,6,6,#ffffff");
  Do(e(), "print", "1");
  EXPECT_EQ(test::FakeFonts().calls - before, 3);  // "123": the fourth does not fit
  for (int cell = 0; cell < 3; ++cell) EXPECT_EQ(Pixel(display(), 10 + 6 * cell + 2, 23), 0xFFFFFFu) << cell;
  EXPECT_EQ(Pixel(display(), 10 + 18 + 2, 23), 0x0000FFu);
  Do(e(), "prnumclear", "");
  Do(e(), "repaint", "");
  EXPECT_EQ(Pixel(display(), 10 + 12 + 2, 23), 0x0000FFu);
}

class ShakeTest : public DrawTest {
 protected:
  void SetUp() override {
    DrawTest::SetUp();
    e().host = &host_;
    Background([](int x, int y) { return static_cast<uint32_t>((x & 255) << 8 | (y & 255)); });
    host_.frames.clear();
    host_.now = 1000;
  }
  // Pixel of a recorded frame.
  uint32_t At(size_t frame, int x, int y) {
    FrameBuffer f;
    f.Resize(640, 480);
    f.pixels = host_.frames.at(frame).pixels;
    return Pixel(f, x, y);
  }
  // The frame shows the picture moved by (dx, dy), black where uncovered.
  void ExpectShift(size_t frame, int dx, int dy) {
    for (int x : {0, 5, 20, 320, 630, 639})
      for (int y : {0, 7, 240, 475, 479}) {
        const int sx = x - dx, sy = y - dy;
        const bool in = sx >= 0 && sx < 640 && sy >= 0 && sy < 480;
        EXPECT_EQ(At(frame, x, y), in ? static_cast<uint32_t>((sx & 255) << 8 | (sy & 255)) : 0u)
            << "frame " << frame << " at " << x << "," << y;
      }
  }
  RecordingHost host_;
};

TEST_F(ShakeTest, QuakexAndQuakeyGoOutAndBackAtTheirPause) {
  Do(e(), "quakex", "1,160");  // pause 10 ms; offsets 0 4 8 12 | 16 12 8 4 | 0 -4 ... | -16 ... -4
  ASSERT_EQ(host_.frames.size(), 17u);
  EXPECT_EQ(host_.frames[4].at, 1040u);
  ExpectShift(4, 16, 0);
  ExpectShift(15, -4, 0);
  ExpectShift(16, 0, 0);
  EXPECT_EQ(host_.now, 1160u);

  host_.frames.clear();
  Do(e(), "quakey", "2,320");  // pause 10; pass 1: reach 24 step 6; pass 2: reach 12 step 3
  ASSERT_EQ(host_.frames.size(), 33u);
  ExpectShift(4, 0, 24);
  ExpectShift(8, 0, 0);
  ExpectShift(12, 0, -24);
  ExpectShift(20, 0, 12);
  EXPECT_EQ(host_.frames[20].at, 1160u + 200u);
  ExpectShift(32, 0, 0);
}

TEST_F(ShakeTest, QuakeShiftsByRandomStepsOf100Ms) {
  e().randomState = 12345;
  uint32_t seed = 12345;
  const auto next = [&seed] {
    seed = seed * 214013u + 2531011u;
    return static_cast<int>(seed >> 16 & 0x7FFF);
  };
  Do(e(), "quake", "5,250");  // two steps
  ASSERT_EQ(host_.frames.size(), 3u);
  for (size_t i = 0; i < 2; ++i) {
    const int dx = 5 * (next() % 7 - 3);
    const int dy = 5 * (next() % 7 - 3);
    EXPECT_EQ(host_.frames[i].at, 1000u + 100u * i);
    ExpectShift(i, dx, dy);
  }
  ExpectShift(2, 0, 0);
  EXPECT_EQ(host_.now, 1200u);

  struct Case {
    const char* word;
    const char* args;
  };
  const Case only_final_copy[] = {{"quake", "5,99"}, {"quakex", "0,500"}, {"quakey", "-3,500"}};
  for (const Case& c : only_final_copy) {
    host_.frames.clear();
    Do(e(), c.word, c.args);
    ASSERT_EQ(host_.frames.size(), 1u) << c.word;
    ExpectShift(0, 0, 0);
    EXPECT_EQ(host_.now, 1200u) << c.word;
  }
}

// Shakes look at the message queue while they wait: one that would last
// for weeks ends at a reset from the menu, with the picture put back.
TEST_F(ShakeTest, ShakesOfAnyLengthEndAtAReset) {
  struct Case {
    const char* word;
    const char* args;
  };
  const Case cases[] = {{"quake", "5,2147483647"},
                        {"quakex", "1,2147483647"},
                        {"quakey", "3,2147483647"},
                        {"flushout", "2147483647"},
                        {"yugami", "2147483647"}};
  host_.timeLimit = 20000;  // a shake that ignored the reset would run into this
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    e().flags.resetRequested = 0;
    host_.frames.clear();
    const uint32_t start = host_.now;
    host_.events.push_back({start + 500, Message{kMsgCommand, static_cast<uint32_t>(kCmdReset), 0}});
    Do(e(), c.word, c.args);
    EXPECT_EQ(e().flags.resetRequested, 1);
    EXPECT_LE(host_.now, start + 501);
    ASSERT_FALSE(host_.frames.empty());
    if (c.word[0] == 'q') ExpectShift(host_.frames.size() - 1, 0, 0);
  }
}

TEST_F(ShakeTest, FlushoutEndsWhiteAndPanoramaBendsColumns) {
  Do(e(), "panoramatest", "");
  ASSERT_EQ(host_.frames.size(), 1u);
  // Column 0: y0 = trunc(640 * (1 - cos(-320 * 3.14 / 640)) / 24) = 26; the
  // rows 26-453 are stretched onto 480.
  EXPECT_EQ(At(0, 0, 0), 26u);
  EXPECT_EQ(At(0, 0, 479), static_cast<uint32_t>((26 + 479 * 428 / 480) & 255));
  EXPECT_EQ(At(0, 320, 100), static_cast<uint32_t>((320 & 255) << 8 | 100));  // the centre is straight

  host_.frames.clear();
  Do(e(), "flushout", "270");  // 28 frames of 10 ms
  EXPECT_EQ(host_.now, 1000u + 280u);
  ASSERT_EQ(host_.frames.size(), 29u);
  EXPECT_NE(At(0, 320, 240), At(27, 320, 240));
  for (const Surface* s : {&e().screen.display, &e().screen.compose, &e().screen.background}) {
    EXPECT_EQ(Pixel(*s, 100, 100), 0xFFFFFFu);
    EXPECT_TRUE(s->name.empty());
  }
  for (int x : {0, 320, 639}) EXPECT_EQ(At(28, x, 479), 0xFFFFFFu);
}


class ToolTest : public DrawTest {
 protected:
  // Pixel of a BMP the tools wrote.
  uint32_t Written(const std::string& name, int x, int y, int* w = nullptr, int* h = nullptr) {
    Surface s;
    LoadImage(e(), s, name);
    EXPECT_TRUE(s.exists) << name;
    if (!s.exists) return 0xDEADBEEF;
    if (w) *w = s.width;
    if (h) *h = s.height;
    return Pixel(s, x, y);
  }
};

// On black: a black top row and black outer columns around red, with one
// dark grey pixel; on white the same picture with white where it was black.
uint32_t OnBlack(int x, int y) {
  if (y == 0 || x == 0 || x == 3) return 0x000000;
  return x == 2 && y == 2 ? 0x202020 : 0xFF0000;
}
uint32_t OnWhite(int x, int y) {
  if (y == 0 || x == 0 || x == 3) return 0xFFFFFF;
  return x == 2 && y == 2 ? 0x606060 : 0xFF0000;
}

TEST_F(ToolTest, AlphaToolsWritePictureAndMaskIntoOut) {
  Put("sub/a_b.bmp", Bmp24(4, 3, OnBlack));
  Put("sub/a_w.bmp", Bmp24(4, 3, OnWhite));
  Put("b/x.bmp", Bmp24(4, 3, OnBlack));
  Put("w/x.bmp", Bmp24(4, 3, OnWhite));
  Do(e(), "bw2a", "\"sub\\a\"");  // written as out/a.bmp: nothing outside "out"
  int w = 0, h = 0;
  struct Case {
    int x, y;
    uint32_t rgb;
  };
  // Trimmed: one column each side, the top row; picture left, mask right.
  const Case trimmed[] = {{0, 0, 0xFF0000}, {1, 1, 0x202020}, {2, 0, 0}, {3, 1, 0x404040}};
  for (const Case& c : trimmed) EXPECT_EQ(Written("out/a.bmp", c.x, c.y, &w, &h), c.rgb) << c.x << "," << c.y;
  EXPECT_EQ(w, 4);
  EXPECT_EQ(h, 2);

  Do(e(), "bw2a3", "\"x.bmp\"");  // untrimmed
  const Case full[] = {{0, 0, 0}, {4, 0, 0xFFFFFF}, {5, 1, 0}, {6, 2, 0x404040}, {7, 1, 0xFFFFFF}};
  for (const Case& c : full) EXPECT_EQ(Written("out/x.bmp", c.x, c.y, &w, &h), c.rgb) << c.x << "," << c.y;
  EXPECT_EQ(w, 8);
  EXPECT_EQ(h, 3);

  Do(e(), "bw2a2", "\"sub\\a\"");  // the white version is all white
  EXPECT_EQ(Written("out/a.bmp", 2, 0, &w, &h), 0xAAAAAAu);  // (765 - 255) / 3
  EXPECT_EQ(Written("out/a.bmp", 3, 1), 0xDFDFDFu);          // (765 - 96) / 3
  EXPECT_EQ(w, 4);
  EXPECT_EQ(h, 2);
}

TEST_F(ToolTest, CutChainAndHistogram) {
  const auto quadrant = [](int x, int y) { return static_cast<uint32_t>((x < 2 ? 0x10 : 0x20) + (y < 1 ? 1 : 2)); };
  Put("t.bmp", Bmp24(4, 2, quadrant));
  Do(e(), "bmpcut", "\"t.bmp\",2,2");
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) {
      int w = 0, h = 0;
      const std::string name = "_t.bmp" + std::to_string(i) + std::to_string(j) + ".bmp";
      EXPECT_EQ(Written(name, 1, 0, &w, &h), quadrant(2 * i + 1, j)) << name;
      EXPECT_EQ(w, 2);
      EXPECT_EQ(h, 1);
    }

  // A cut into a file per pixel column stops at 100 columns.
  Put("wide.bmp", Bmp24(300, 1, [](int x, int) { return static_cast<uint32_t>(x); }));
  Do(e(), "bmpcut", "\"wide.bmp\",300,1");
  EXPECT_EQ(Written("_wide.bmp990.bmp", 0, 0), 297u);  // tiles of 3 pixels
  EXPECT_FALSE(fs::Exists("_wide.bmp1000.bmp"));

  Put("p.bmp", Bmp24(2, 3, [](int, int) { return 0x00FF00u; }));
  Do(e(), "chainbmp", "\"t.bmp\"");
  Do(e(), "chainbmp", "\"p.bmp\"");
  int w = 0, h = 0;
  EXPECT_EQ(Written("out.bmp", 3, 1, &w, &h), quadrant(3, 1));
  EXPECT_EQ(Written("out.bmp", 4, 2), 0x00FF00u);
  EXPECT_EQ(w, 6);
  EXPECT_EQ(h, 3);  // the new picture's height

  Put("g.bmp", Bmp24(2, 2, [](int, int) { return 0x010203u; }));
  Do(e(), "grptest", "\"g.bmp\"");
  std::string text;
  ASSERT_TRUE(fs::ReadFile("out.txt", text));
  EXPECT_EQ(text, "\"g.bmp\" " + Sjis("解析結果") + "\n0 = 921597\n1 = 1\n2 = 1\n3 = 1\n");
}

TEST_F(ToolTest, Font2bmpAndBlt) {
  Do(e(), "font2bmp", "\"face\",6,12");
  int w = 0, h = 0;
  EXPECT_EQ(Written("testfont.bmp", 2, 6, &w, &h), 0u);  // the space
  EXPECT_EQ(Written("testfont.bmp", 6 + 2, 6), 0xFFFFFFu);  // "0"
  EXPECT_EQ(Written("testfont.bmp", 56 * 6 + 2, 6), 0xFFFFFFu);  // ":"
  EXPECT_EQ(w, 57 * 6);
  EXPECT_EQ(h, 12);

  Put("btn.bmp", Bmp24(4, 4, [](int x, int y) { return static_cast<uint32_t>(x << 8 | y); }));
  LoadImage(e(), e().buttons.picture, "btn.bmp");
  Do(e(), "blt", "10,20,4,4,1,1,2,2");  // twice the size
  EXPECT_EQ(Pixel(e().screen.window, 10, 20), 0x0101u);
  EXPECT_EQ(Pixel(e().screen.window, 12, 23), 0x0202u);
  Do(e(), "blt", "630,470,20,20,0,0");  // cut at the window's edge
  EXPECT_EQ(Pixel(e().screen.window, 633, 472), 0x0302u);
  EXPECT_EQ(Pixel(e().screen.window, 639, 479), 0u);  // beyond the picture
}

TEST_F(DrawTest, TalSetsTheStandingOpacityAndPlaysTheEffect) {
  Do(e(), "bg", "#000000,1");
  Put("c.bmp", Bmp24(4, 4, [](int, int) { return 0xFFFFFFu; }));
  Do(e(), "humanpos", "10,12,14");
  Do(e(), "ld", "c,\":c;c.bmp\",1");
  Do(e(), "tal", "c,128,1");
  EXPECT_EQ(e().compose.standing[1].surface.opacity, 128);
  EXPECT_EQ(Pixel(display(), 11, 478), 0x808080u);
  Do(e(), "tal", "C,999,1");
  EXPECT_EQ(Pixel(display(), 11, 478), 0xFFFFFFu);
  Do(e(), "tal", "x,0,1");  // another letter: nothing changes
  EXPECT_EQ(Pixel(display(), 11, 478), 0xFFFFFFu);
  EXPECT_EQ(e().script.Cur(), 0);
}

TEST_F(DrawTest, ResetClearsFiltersBarsAndNumbers) {
  Do(e(), "monocro", "#ff0000");
  Do(e(), "nega", "2");
  Do(e(), "bar", "99,1,0,0,1,1,1,#ff0000");
  Do(e(), "prnum", "99,1,0,0,1,1,#ff0000");
  SetScript(e(), "*start\n", true);
  ResetGame(e());
  EXPECT_FALSE(e().draw.monochrome);
  EXPECT_EQ(e().draw.negative, 0);
  EXPECT_EQ(e().draw.bars[99].x, -1);
  EXPECT_EQ(e().draw.numbers[99].x, -1);
}

TEST_F(DrawTest, Errors) {
  struct Case {
    const char* word;
    const char* args;
    const char* message;
  };
  const Case cases[] = {
      {"monocro", "on", "monocro命令の次は#rrggbbで色指定、もしくは、offでモノクロ指定を解除、です。"},
      {"monocro", "#12345", "カラー指定が間違っています"},
      {"bar", "100,1,0,0,1,1,1,#ff0000", "bar番号100は範囲外です。"},
      {"prnum", "-1,1,0,0,1,1,#ff0000", "prnum番号-1は範囲外です。"},
      {"bar", "1,1,0,0,1,1,1,red", "カラー指定が間違っています"},
      {"drawsp", "1000,0,255,0,0", "スプライト番号1000は範囲外です。"},
      {"drawfill", "1,2", "コンマが必要なところにコンマが有りません。"},
  };
  for (const Case& c : cases) {
    const auto fatal = CatchFatal([&] { Do(e(), c.word, c.args); });
    ASSERT_TRUE(fatal.has_value()) << c.word << " " << c.args;
    EXPECT_NE(fatal->message.find(c.message), std::string::npos) << c.word << ": " << fatal->message;
  }
}

}  // namespace
}  // namespace zumret
