// Sprites through their commands, in a game directory of tiny BMPs: layer
// order against the standing pictures, the hiding switches, rotating sprites
// on top, dirty rectangles, opacity and angle arithmetic, cell animation at
// fixed virtual times, text sprites, the gradient and the errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/commands.h"
#include "core/engine_state.h"
#include "gfx/animation.h"
#include "gfx/compose.h"
#include "gfx/sprite.h"
#include "tests/unit/test_support.h"
#include "text/text_picture.h"

namespace zumret {
namespace {

using test::Bmp24;
using test::CatchFatal;
using test::NewEngine;
using test::SetScript;

std::string Solid(int w, int h, uint32_t rgb) {
  return Bmp24(w, h, [rgb](int, int) { return rgb; });
}

uint32_t Pixel(const Surface& s, int x, int y) {
  const uint8_t* p = s.Row(y) + x * 3;
  return static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
}

void Do(EngineState& e, const char* word, const std::string& args) {
  SetScript(e, args);
  CommandFn fn = FindCommand(word);
  ASSERT_NE(fn, nullptr) << word;
  fn(e);
}

bool SameRect(const DirtyRect& a, const DirtyRect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kBack = 0x102030;

class SpriteTest : public test::GameDirTest {
 protected:
  void SetUp() override {
    GameDirTest::SetUp();
    e_ = &NewEngine();
    Put("r.bmp", Solid(4, 4, kRed));
    Put("g.bmp", Solid(4, 4, kGreen));
    Put("b.bmp", Solid(4, 4, kBlue));
    Do(e(), "bg", "#102030,1");
  }
  EngineState& e() { return *e_; }
  uint32_t Shown(int x, int y) { return Pixel(e_->screen.display, x, y); }
  DirtyRect& Dirty() { return e_->screen.dirty; }
  SpriteSlot& Sp(int n) { return e_->sprites.sprites[static_cast<size_t>(n)]; }
  Sprite2Slot& Sp2(int n) { return e_->sprites.sprites2[static_cast<size_t>(n)]; }
  void Print() { Do(e(), "print", "1"); }

 private:
  EngineState* e_ = nullptr;
};

TEST_F(SpriteTest, LayersAroundStandingPicturesAndHidingSwitches) {
  // Standing picture (green) at columns 8-11, rows 476-479.
  Do(e(), "humanpos", "10,320,500");
  Do(e(), "ld", "l,\":c;g.bmp\",1");
  Do(e(), "lsp", "600,\":c;r.bmp\",6,476");  // above humanz: behind the picture
  Do(e(), "lsp", "10,\":c;b.bmp\",10,476");  // in front
  Print();
  EXPECT_EQ(Shown(6, 476), kRed);
  EXPECT_EQ(Shown(9, 476), kGreen);
  EXPECT_EQ(Shown(10, 476), kBlue);
  EXPECT_EQ(Shown(14, 476), 0x102030u);

  Do(e(), "humanz", "700");  // now both in front; 600 above 10
  Do(e(), "repaint", "");
  EXPECT_EQ(Shown(9, 476), kRed);
  EXPECT_EQ(Shown(10, 476), kBlue);

  Do(e(), "sphide", "5,10");
  Print();
  EXPECT_EQ(Shown(10, 476), kGreen);
  EXPECT_EQ(Shown(12, 476), kBack);
  Do(e(), "spresume", "");
  Do(e(), "allsphide", "");
  Do(e(), "print", "1");
  // All sprites off, and the standing picture with them.
  for (int x : {6, 9, 10}) EXPECT_EQ(Shown(x, 476), kBack) << x;
  Do(e(), "allspresume", "");
  Do(e(), "print", "1");
  EXPECT_EQ(Shown(10, 476), kBlue);

  // A rotating sprite lies over every sprite; at 100 % and angle 0 its
  // centre (12, 478) puts it at columns 10-13.
  Do(e(), "lsp2", "3,\":c;r.bmp\",12,478,100,100,0");
  Print();
  EXPECT_EQ(Shown(10, 476), kRed);
  EXPECT_EQ(Shown(13, 479), kRed);
  Do(e(), "vsp2", "3,0");
  Print();
  EXPECT_EQ(Shown(10, 476), kBlue);
}

TEST_F(SpriteTest, CommandsMarkTheirRectangles) {
  struct Case {
    const char* word;
    const char* args;
    DirtyRect expected;  // all zero: nothing marked
  };
  const Case cases[] = {
      {"lsp", "1,\":c;r.bmp\",100,50", {100, 50, 105, 55}},
      {"lsph", "2,\":c;g.bmp\",10,10", {}},
      {"msp", "1,10,-5", {100, 45, 115, 55}},  // old and new
      {"amsp", "1,0,0", {0, 0, 115, 50}},
      {"msp", "2,1,1", {}},  // hidden: nothing
      {"vsp", "2,1", {11, 11, 16, 16}},
      {"vsp", "2,1", {}},  // unchanged
      {"cell", "1,0", {0, 0, 5, 5}},
      {"csp", "1", {0, 0, 5, 5}},
      {"csp", "1", {}},  // no name any more
      // 40 × 30 at 50 %: w = 20, h = 15, r = (25 + 1) / 2 = 13.
      {"lsp2", "0,\":c;big.bmp\",100,100,50,50,45", {87, 87, 113, 113}},
      {"lsph2", "1,\":c;big.bmp\",100,100,50,50,45", {}},
      {"lsp", "5,\"*3\"", {0, 0, 639, 479}},  // a plug-in layer marks the screen
  };
  Put("big.bmp", Solid(40, 30, kRed));
  for (const Case& c : cases) {
    Dirty() = DirtyRect{};
    Do(e(), c.word, c.args);
    EXPECT_TRUE(SameRect(Dirty(), c.expected))
        << c.word << " " << c.args << ": " << Dirty().left << "," << Dirty().top << "," << Dirty().right << ","
        << Dirty().bottom;
  }
  // csp keeps the position; csp -1 moves every cleared sprite away.
  EXPECT_EQ(Sp(1).x, 0);
  Do(e(), "csp", "-1");
  EXPECT_EQ(Sp(2).x, -1000);
  EXPECT_EQ(Sp(2).y, -1000);
  EXPECT_TRUE(Sp(5).name.empty());
  Do(e(), "csp2", "-1");
  EXPECT_EQ(Sp2(0).x, -1000);
  EXPECT_TRUE(Sp2(1).name.empty());
}

TEST_F(SpriteTest, OpacityAndAngleArithmetic) {
  Do(e(), "lsp", "1,\":c;r.bmp\",0,0");
  EXPECT_EQ(Sp(1).surface.opacity, -1);
  Do(e(), "msp", "1,0,0,-55");  // an unset opacity counts as 255 first
  EXPECT_EQ(Sp(1).surface.opacity, 200);
  Do(e(), "msp", "1,0,0,100");
  EXPECT_EQ(Sp(1).surface.opacity, 255);
  Do(e(), "amsp", "1,0,0,-3");
  EXPECT_EQ(Sp(1).surface.opacity, 0);
  Do(e(), "lsp", "1,\":c;r.bmp\",0,0,300");  // stored unclamped
  EXPECT_EQ(Sp(1).surface.opacity, 300);
  Do(e(), "cell", "1,2");
  Do(e(), "lsp", "1,\":c;r.bmp\",7,8");  // same picture: opacity kept, cell 0
  EXPECT_EQ(Sp(1).surface.opacity, 300);
  EXPECT_EQ(Sp(1).surface.currentCell, 0);
  EXPECT_EQ(Sp(1).x, 7);

  Do(e(), "lsp2", "0,\":c;r.bmp\",0,0,100,100,0");
  EXPECT_EQ(Sp2(0).surface.opacity, 255);
  struct Angle {
    const char* word;
    const char* args;
    int32_t angle;
  };
  const Angle angles[] = {
      {"amsp2", "0,0,0,100,100,370", 10},  {"amsp2", "0,0,0,100,100,-10", 350},
      {"amsp2", "0,0,0,100,100,800", 440}, {"amsp2", "0,0,0,100,100,350", 350},
      {"msp2", "0,0,0,0,0,20", 10},        {"msp2", "0,0,0,0,0,-20", 350},
  };
  for (const Angle& a : angles) {
    Do(e(), a.word, a.args);
    EXPECT_EQ(Sp2(0).angle, a.angle) << a.word << " " << a.args;
  }
  Do(e(), "msp2", "0,5,6,-10,10,0,-300");
  EXPECT_EQ(Sp2(0).x, 5);
  EXPECT_EQ(Sp2(0).scaleX, 90);
  EXPECT_EQ(Sp2(0).scaleY, 110);
  EXPECT_EQ(Sp2(0).surface.opacity, 0);

  // vsp on a sprite without a name stores nothing.
  Do(e(), "vsp", "9,1");
  EXPECT_EQ(Sp(9).visible, 0);
}

TEST_F(SpriteTest, CellsAnimateAtFixedTimes) {
  // Three cells of 2 × 2: red, green, blue.
  Put("anim.bmp", Bmp24(6, 2, [](int x, int) { return x < 2 ? kRed : x < 4 ? kGreen : kBlue; }));
  auto& host = test::Host();
  struct Case {
    const char* spec;
    std::vector<int32_t> cells;  // after each 100 ms step
  };
  const Case cases[] = {
      {"\":c/3,100,2;anim.bmp\"", {1, 2, 1, 0, 1, 2}},
      {"\":c/3,100,0;anim.bmp\"", {1, 2, 0, 1}},
      {"\":c/3,<100 300 100>,0;anim.bmp\"", {1, 1, 1, 2}},
      {"\":c/3,100,1;anim.bmp\"", {1, 2, 2, 2}},
  };
  for (const Case& c : cases) {
    Do(e(), "csp", "-1");
    Do(e(), "lsp", std::string("1,") + c.spec + ",20,20");
    Print();
    EXPECT_EQ(Shown(20, 20), kRed);
    AnimationStep(e());  // not due yet
    EXPECT_EQ(Sp(1).surface.currentCell, 0);
    for (size_t k = 0; k < c.cells.size(); ++k) {
      host.now += 101;
      AnimationStep(e());
      EXPECT_EQ(Sp(1).surface.currentCell, c.cells[k]) << c.spec << " step " << k;
    }
  }
  // The screen follows the cell; a stopped animation marks nothing more.
  EXPECT_EQ(Shown(21, 21), kBlue);
  host.now += 101;
  Dirty() = DirtyRect{};
  const int presents = host.presents;
  AnimationStep(e());
  EXPECT_EQ(host.presents, presents);
}

TEST_F(SpriteTest, SpwaitReturnsAtTheAwaitedCell) {
  Put("anim.bmp", Bmp24(6, 2, [](int x, int) { return x < 2 ? kRed : x < 4 ? kGreen : kBlue; }));
  auto& host = test::Host();
  Do(e(), "lsp", "1,\":c/3,100,0;anim.bmp\",0,0");
  const uint32_t start = host.now;
  Do(e(), "spwait", "1");
  EXPECT_EQ(Sp(1).surface.currentCell, 2);
  // Two steps to the last cell, then held there for one cell time.
  EXPECT_GE(host.now - start, 300u);
  EXPECT_LT(host.now - start, 330u);
  EXPECT_EQ(Sp(1).surface.cellTime, 100);
  // Nothing to wait for: a single cell, or a hidden sprite.
  Do(e(), "lsp", "2,\":c;r.bmp\",0,0");
  Do(e(), "lsph", "3,\":c/3,100,0;anim.bmp\",0,0");
  const uint32_t before = host.now;
  Do(e(), "spwait", "2");
  Do(e(), "spwait", "3");
  EXPECT_EQ(host.now, before);
}

TEST_F(SpriteTest, TextSpriteHasOneCellPerColourAndRestoresTheFont) {
  const MessageWindow before = e().window;
  // 3 columns × 2 rows of 10 × 12 with spacing 2, 4: 36 × 32, shadow +1, +2.
  Do(e(), "strsp", "4,\"AB\",30,40,3,2,10,12,2,4,0,1,#ff0000,#00ff00");
  const SpriteSlot& s = Sp(4);
  EXPECT_EQ(s.name, "bklg");
  EXPECT_EQ(s.visible, 1);
  EXPECT_EQ(s.surface.mode, kAlpha);
  EXPECT_EQ(s.surface.cellCount, 2);
  EXPECT_EQ(CellWidth(s.surface), 39);
  EXPECT_EQ(s.surface.width, 39 * 4);
  EXPECT_EQ(s.surface.height, 34);
  EXPECT_EQ(s.surface.animationKind, 3);
  // The mask half of each cell is white away from the text and black on
  // it; the colour half carries that cell's colour.
  EXPECT_EQ(Pixel(s.surface, 39 + 38, 33), 0xFFFFFFu);
  EXPECT_EQ(Pixel(s.surface, 39 + 2, 5), 0u);
  EXPECT_EQ(Pixel(s.surface, 3 * 39 + 2, 5), 0u);
  EXPECT_EQ(Pixel(s.surface, 2, 5), kRed);
  EXPECT_EQ(Pixel(s.surface, 2 * 39 + 2, 5), kGreen);
  EXPECT_EQ(e().window.fontWidth, before.fontWidth);
  EXPECT_EQ(e().window.pitchY, before.pitchY);
  EXPECT_EQ(e().window.charsPerLine, before.charsPerLine);
  Print();
  EXPECT_EQ(Shown(32, 45), kRed);
  EXPECT_EQ(Shown(30, 40), kBack);
  Do(e(), "cell", "4,1");
  Print();
  EXPECT_EQ(Shown(32, 45), kGreen);

  // logsph: the window's own box, hidden, white.
  Do(e(), "logsph", "5,\"A\",0,0");
  const MessageWindow& w = e().window;
  EXPECT_EQ(Sp(5).visible, 0);
  EXPECT_EQ(Sp(5).surface.cellCount, 1);
  EXPECT_EQ(CellWidth(Sp(5).surface), w.charsPerLine * w.pitchX + (w.shadow ? 1 : 0) + 2);
}

TEST_F(SpriteTest, SpfontFeedsTextPictures) {
  const TextPictureFont window = DefaultTextPictureFont(e());
  Do(e(), "spfont", "\"face\",20,22,3,4,0,1");
  TextPictureFont f = DefaultTextPictureFont(e());
  EXPECT_EQ(f.face, "face");
  EXPECT_EQ(f.width, 20);
  EXPECT_EQ(f.advance, 23);
  EXPECT_FALSE(f.bold);
  EXPECT_TRUE(f.shadow);
  Do(e(), "spfont", "\"other\"");  // the rest from the window
  f = DefaultTextPictureFont(e());
  EXPECT_EQ(f.face, "other");
  EXPECT_EQ(f.width, window.width);
  EXPECT_EQ(f.advance, window.advance);
  Do(e(), "spfont", "clear");
  EXPECT_EQ(DefaultTextPictureFont(e()).face, window.face);
}

TEST_F(SpriteTest, GradationRecoloursKeyRowsAndTheirMask) {
  // 2 × 5 colour part beside its mask; key colour (1, 2, 3) in rows 1-3 of
  // column 0 and row 2 of column 1.
  Put("k.bmp", Bmp24(4, 5, [](int x, int y) {
        if (x >= 2) return 0x000000u;
        return (x == 0 && y >= 1 && y <= 3) || (x == 1 && y == 2) ? 0x010203u : 0x777777u;
      }));
  Do(e(), "lsp", "1,\":a;k.bmp\",0,0");
  Do(e(), "sp_rgb_gradation", "1,0,0,0,200,100,50,1,2,3,9");
  const Surface& s = Sp(1).surface;
  EXPECT_EQ(Pixel(s, 0, 1), 0x000000u);
  EXPECT_EQ(Pixel(s, 0, 2), 0x643219u);  // half way: (100, 50, 25)
  EXPECT_EQ(Pixel(s, 1, 2), 0x643219u);
  EXPECT_EQ(Pixel(s, 0, 3), 0xC86432u);
  EXPECT_EQ(Pixel(s, 0, 0), 0x777777u);
  EXPECT_EQ(Pixel(s, 2, 2), 0x090909u);
  EXPECT_EQ(Pixel(s, 3, 0), 0x000000u);
  // One key row and a picture with no mask half: no division by zero, no
  // write past the cell.
  Put("one.bmp", Bmp24(2, 2, [](int, int y) { return y == 0 ? 0x010203u : 0u; }));
  Do(e(), "lsp", "2,\":c;one.bmp\",0,0");
  Do(e(), "sp_rgb_gradation", "2,10,20,30,200,100,50,1,2,3,9");
  EXPECT_EQ(Pixel(Sp(2).surface, 1, 0), 0x0A141Eu);
}

TEST_F(SpriteTest, Errors) {
  struct Case {
    const char* word;
    const char* args;
    const char* title;
    const char* message;
  };
  const Case cases[] = {
      {"msp", "7,1,1", "エラー", "定義されていないスプライト7を使おうとしました。"},
      {"amsp", "8,1,1", "エラー", "定義されていないスプライト8を使おうとしました。"},
      {"msp2", "7,1,1,1,1,1", "エラー", "定義されていないスプライト２7を使おうとしました。"},
      {"amsp2", "9,1,1,1,1,1", "エラー", "定義されていないスプライト２9を使おうとしました。"},
      {"getspsize", "0,$1,%2", "構文エラー", "getspsizeの第ニ引数は数字変数です。"},
      {"getspsize", "0,%1,$2", "構文エラー", "getspsizeの第三引数は数字変数です。"},
      {"getspsize", "0,%1,%2,$3", "構文エラー", "getspsizeの第四引数は数字変数です。"},
      {"getspmode", "$1,0", "構文エラー", "getspmodeの第一引数は数字変数です。"},
      {"spfont", "bold", "エラー", "spfontの引数は、文字列もしくはclearです。"},
      {"mousecursor", "on", "エラー", "mousecursorのパラメータは、offかファイル名です。"},
      {"mousecursor", "\"none.cur\"", "エラー", "カーソルファイルが見つかりません。"},
      {"lsp", "1000,\":c;r.bmp\",0,0", "エラー", "スプライト番号1000は範囲外です。"},
      {"vsp2", "256,1", "エラー", "スプライト番号256は範囲外です。"},
      {"cell", "-1,0", "エラー", "スプライト番号-1は範囲外です。"},
  };
  for (const Case& c : cases) {
    auto err = CatchFatal([&] { Do(e(), c.word, c.args); });
    ASSERT_TRUE(err.has_value()) << c.word << " " << c.args;
    EXPECT_EQ(err->title, c.title) << c.word << " " << c.args;
    EXPECT_EQ(err->message, c.message) << c.word << " " << c.args;
  }
  Put("arrow.cur", "x");
  Do(e(), "mousecursor", "\"arrow.cur\"");
  EXPECT_EQ(e().sprites.cursorFile, "arrow.cur");
  Do(e(), "mousecursor", "off");
  EXPECT_TRUE(e().sprites.cursorFile.empty());

  Do(e(), "lsp", "3,\":c/3,100,0;r.bmp\",0,0");
  Do(e(), "getspsize", "3,%1,%2,%3");
  Do(e(), "getspmode", "%4,3");
  EXPECT_EQ(e().vars.numeric[1], 1);
  EXPECT_EQ(e().vars.numeric[2], 4);
  EXPECT_EQ(e().vars.numeric[3], 3);
  EXPECT_EQ(e().vars.numeric[4], 1);
}

// A picture that would take the live pictures past their limit ends the
// game with the engine's error, naming what was being loaded.
TEST_F(SpriteTest, PicturesPastTheMemoryLimitEndTheGame) {
  struct Case {
    const char* word;
    const char* args;
    const char* message;
  };
  const std::string limit = "zumret: out of memory for pictures (limit 2048 MiB) ";
  const Case cases[] = {
      {"lsp", "1,\":c;r.bmp\",0,0", "for a picture of 4 x 4 while loading :c;r.bmp"},
      {"lsp2", "1,\":c;g.bmp\",0,0,100,100,0", "for a picture of 4 x 4 while loading :c;g.bmp"},
      {"strsp", "2,\"ab\",0,0,2,1,8,8,0,0,0,0", "for a picture of 18 x 10"},
  };
  // Stands for pictures already loaded, up to just under the limit.
  PictureCharge loaded;
  loaded.Set(kPictureMemoryLimit - LivePictureBytes() - 40);
  for (const Case& c : cases) {
    auto err = CatchFatal([&] { Do(e(), c.word, c.args); });
    ASSERT_TRUE(err.has_value()) << c.word;
    EXPECT_EQ(err->title, "zumret");
    EXPECT_EQ(err->message, limit + c.message);
  }
  loaded.Set(0);
  Do(e(), "lsp", "1,\":c;r.bmp\",0,0");
  EXPECT_TRUE(Sp(1).surface.exists);
}

}  // namespace
}  // namespace zumret
