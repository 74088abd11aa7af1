// Screen composition through the scene commands, in a game directory of
// tiny BMP pictures: layer order, background window and centring, standing
// picture placement, clearing, the humanz range and the screenshot scale.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "core/commands.h"
#include "core/engine_state.h"
#include "gfx/compose.h"
#include "gfx/image.h"
#include "tests/unit/test_support.h"

namespace zumret {
namespace {

using test::CatchFatal;
using test::NewEngine;
using test::SetScript;

using test::Bmp24;

// Returns the bytes of a one-colour BMP for Put. The colour is 0xRRGGBB, the same form Pixel
// returns, so one constant serves for both the picture and the expectation. FillSurface takes the
// opposite byte order.
std::string Solid(int w, int h, uint32_t rgb) {
  return Bmp24(w, h, [rgb](int, int) { return rgb; });
}

// Rebuilds 0xRRGGBB from the three bytes a surface keeps per pixel in the order blue, green, red:
// bytes 30 20 10 (hex) give 0x102030. Coordinates are not checked, so they must lie inside the
// surface.
uint32_t Pixel(const Surface& s, int x, int y) {
  const uint8_t* p = s.Row(y) + x * 3;
  return static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
}

// Runs one command with its arguments as the script text.
void Do(EngineState& e, const char* word, const std::string& args) {
  // No newline is appended, so the arguments are the whole script and a command that reads them
  // all stops on the terminating zero. The cl test depends on this.
  SetScript(e, args);
  CommandFn fn = FindCommand(word);
  // A failed ASSERT returns from this helper alone. The calling test carries on, with the command
  // not run.
  ASSERT_NE(fn, nullptr) << word;
  fn(e);
}

class ComposeTest : public test::GameDirTest {
 protected:
  void SetUp() override {
    GameDirTest::SetUp();
    // The fixture only points at the engine and does not own it. Fetching a new one here keeps
    // pictures, baseline and hidden ranges of one test out of the next.
    e_ = &NewEngine();
  }
  EngineState& e() { return *e_; }
  uint32_t Shown(int x, int y) { return Pixel(e_->screen.display, x, y); }

 private:
  EngineState* e_ = nullptr;
};

constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF;

TEST_F(ComposeTest, StandingPicturesOverlapInLayerOrder) {
  Put("l.bmp", Solid(4, 4, kRed));
  Put("c.bmp", Solid(4, 4, kGreen));
  Put("r.bmp", Solid(4, 4, kBlue));
  Do(e(), "bg", "#102030,1");
  // Columns 8-11 (left), 10-13 (centre), 12-15 (right), rows 476-479.
  Do(e(), "humanpos", "10,12,14");
  // A picture's left edge is its centre minus half its width, here 10 - 2 = 8, and its top is the
  // baseline minus its height, 480 - 4 = 476. Neighbours therefore share two columns: 10-11 for
  // left and centre, 12-13 for centre and right.
  Do(e(), "ld", "l,\":c;l.bmp\",1");
  Do(e(), "ld", "c,\":c;c.bmp\",1");
  Do(e(), "ld", "r,\":c;r.bmp\",1");
  EXPECT_EQ(Shown(8, 476), kRed);
  EXPECT_EQ(Shown(11, 479), kGreen);  // without an order the right is on top
  EXPECT_EQ(Shown(13, 477), kBlue);
  EXPECT_EQ(Shown(16, 477), 0x102030u);
  EXPECT_EQ(Shown(9, 475), 0x102030u);

  struct Case {
    const char* order;
    uint32_t at11, at13, at8;
  };
  // Column 11 tells left from centre, column 13 centre from right, and column 8 belongs to the
  // left picture alone. The rows run in sequence on one engine: "xyz" comes after "c", so getting
  // all three pictures back shows a return to the default order rather than the previous order
  // being kept.
  const Case cases[] = {
      {"\"lcr\"", kRed, kGreen, kRed},    // first letter on top
      {"\"RcL\"", kGreen, kBlue, kRed},   // either case
      {"\"c\"", kGreen, kGreen, 0x102030},  // only the letters given are drawn
      {"\"xyz\"", kGreen, kBlue, kRed},   // no letter kept: the default order
  };
  for (const Case& c : cases) {
    Do(e(), "humanorder", std::string(c.order) + ",1");
    EXPECT_EQ(Shown(11, 477), c.at11) << c.order;
    EXPECT_EQ(Shown(13, 477), c.at13) << c.order;
    EXPECT_EQ(Shown(8, 477), c.at8) << c.order;
  }
}

TEST_F(ComposeTest, BackgroundWordsColoursAndCentredImage) {
  struct Case {
    const char* arg;
    uint32_t colour;
  };
  // The arguments are bare words, not quoted strings. The last colour mixes upper and lower case
  // digits, and the stored name must keep that spelling even though the colour is the same.
  const Case words[] = {{"white", 0xFFFFFF}, {"black", 0}, {"#a0b1c2", 0xA0B1C2}, {"#0A0b0C", 0x0A0B0C}};
  for (const Case& c : words) {
    Do(e(), "bg", std::string(c.arg) + ",1");
    EXPECT_EQ(Shown(0, 0), c.colour) << c.arg;
    EXPECT_EQ(Shown(639, 479), c.colour) << c.arg;
  }
  EXPECT_EQ(e().compose.backgroundName, "#0A0b0C");

  Put("small.bmp", Solid(320, 240, kRed));
  // White goes first so that the black margins checked below must come from loading the small
  // image, not from what was there before.
  Do(e(), "bg", "white,1");
  Do(e(), "bg", "\"small.bmp\",1");
  EXPECT_EQ(e().compose.backgroundName, "small.bmp");
  EXPECT_EQ(e().screen.background.width, 640);
  // The image is centred on the 640x480 background: (640 - 320) / 2 = 160 and (480 - 240) / 2 =
  // 120, so it covers 160-479 by 120-359. These points are its corners and inside; the next list
  // holds points just outside its edges.
  for (auto [x, y] : {std::pair{160, 120}, {479, 359}, {300, 200}}) EXPECT_EQ(Shown(x, y), kRed) << x << "," << y;
  for (auto [x, y] : {std::pair{159, 120}, {160, 119}, {480, 359}, {479, 360}, {0, 0}})
    EXPECT_EQ(Shown(x, y), 0u) << x << "," << y;
}

TEST_F(ComposeTest, BgClearsStandingPictures) {
  Put("p.bmp", Solid(4, 4, kGreen));
  Do(e(), "ld", "c,\":c;p.bmp\",1");
  EXPECT_EQ(Shown(320, 478), kGreen);
  Do(e(), "bg", "white,1");
  EXPECT_EQ(Shown(320, 478), 0xFFFFFFu);
  for (const StandingPicture& p : e().compose.standing) EXPECT_TRUE(p.name.empty());
}

TEST_F(ComposeTest, LdPlacesOnCentreColumnAndBaseline) {
  Put("wide.bmp", Solid(400, 10, kRed));
  // Centre 320 less half of 400 gives x 120, and 480 - 10 gives y 470, so the last covered pixel
  // is (519, 479).
  Do(e(), "ld", "c,\":c;wide.bmp\",1");
  const StandingPicture& c = e().compose.standing[kStandCentre];
  EXPECT_EQ(c.x, 120);
  EXPECT_EQ(c.y, 470);
  EXPECT_EQ(Shown(120, 470), kRed);
  EXPECT_EQ(Shown(519, 479), kRed);
  EXPECT_EQ(Shown(119, 470), 0u);
  EXPECT_EQ(Shown(120, 469), 0u);

  // Baseline and centres are changed before the next ld because the position is worked out from
  // them: x = 100 - 20 = 80, y = 300 - 20 = 280. The capital L also shows that the position letter
  // may be in either case.
  SetStandingBaseline(e(), 300);
  Do(e(), "humanpos", "100,200,300");
  Put("s.bmp", Solid(40, 20, kBlue));
  Do(e(), "ld", "L,\":c;s.bmp\",1");
  const StandingPicture& l = e().compose.standing[kStandLeft];
  EXPECT_EQ(l.x, 80);
  EXPECT_EQ(l.y, 280);
  EXPECT_EQ(Shown(80, 280), kBlue);
  EXPECT_EQ(Shown(119, 299), kBlue);
  EXPECT_EQ(Shown(120, 299), 0u);

  // A picture replaced by a smaller one leaves no trace of the old one.
  Do(e(), "ld", "c,\":c;s.bmp\",1");
  // This point lay inside the 400-pixel picture. The smaller one now sits around centre 200,
  // covering 180-219 by 280-299, so the redraw has to cover the old area as well as the new.
  EXPECT_EQ(Shown(120, 475), 0u);
  EXPECT_EQ(Shown(200, 290), kBlue);
}

TEST_F(ComposeTest, DefaultCentresFollowTheScreenWidth) {
  // The defaults are a quarter, a half and three quarters of the 640-pixel width, and the baseline
  // is the screen height.
  EXPECT_EQ(StandingCentre(e(), kStandLeft), 160);
  EXPECT_EQ(StandingCentre(e(), kStandCentre), 320);
  EXPECT_EQ(StandingCentre(e(), kStandRight), 480);
  EXPECT_EQ(StandingBaseline(e()), 480);
}

TEST_F(ComposeTest, ClRemovesOneOrAll) {
  Put("p.bmp", Solid(4, 4, kGreen));
  for (const char* at : {"l", "c", "r"}) Do(e(), "ld", std::string(at) + ",\":c;p.bmp\",1");
  // An unknown position letter removes nothing, yet the effect number after it must still be
  // consumed, or the script would go on from the middle of the arguments.
  Do(e(), "cl", "x,1");
  EXPECT_EQ(e().script.Cur(), '\0');  // the effect arguments were read
  EXPECT_EQ(Shown(160, 478), kGreen);
  Do(e(), "cl", "l,1");
  EXPECT_EQ(Shown(160, 478), 0u);
  EXPECT_EQ(Shown(320, 478), kGreen);
  Do(e(), "cl", "a,1");
  for (int x : {160, 320, 480}) EXPECT_EQ(Shown(x, 478), 0u) << x;
  // Removal has to drop the surface as well as the name.
  for (const StandingPicture& p : e().compose.standing) {
    EXPECT_TRUE(p.name.empty());
    EXPECT_FALSE(p.surface.exists);
  }
  // The comma before the effect is missing, and the error text must mention it.
  auto err = CatchFatal([&] { Do(e(), "cl", "a 1"); });
  ASSERT_TRUE(err.has_value());
  EXPECT_NE(err->message.find("コンマ"), std::string::npos);
}

TEST_F(ComposeTest, BackgroundWindow) {
  // The window is x, y, width, height, so it covers 10-13 by 20-22. It is set before bg because
  // the background surface made there takes the window's size.
  Do(e(), "bgalia", "10,20,4,3");
  Do(e(), "bg", "#ff0000,1");
  EXPECT_EQ(e().screen.background.width, 4);
  EXPECT_EQ(e().screen.background.height, 3);
  for (auto [x, y] : {std::pair{10, 20}, {13, 22}}) EXPECT_EQ(Shown(x, y), kRed) << x << "," << y;
  for (auto [x, y] : {std::pair{9, 20}, {14, 22}, {10, 23}, {10, 19}}) EXPECT_EQ(Shown(x, y), 0u) << x << "," << y;

  // The window shows the background's top-left part; the rest of the screen is black.
  Do(e(), "bgalia", "-1,0,0,0");
  // Each pixel encodes its own position, x in green and y in blue, so a screen pixel tells which
  // source pixel it came from. With the window at (100, 50), screen (119, 59) must show source
  // (19, 9), which is 0x001309.
  Put("grad.bmp", Bmp24(640, 480, [](int x, int y) { return static_cast<uint32_t>(x % 256) << 8 | (y % 256); }));
  Do(e(), "bgalia", "100,50,20,10");
  Do(e(), "bg", "\"grad.bmp\",1");
  EXPECT_EQ(Shown(100, 50), 0u);
  EXPECT_EQ(Shown(119, 59), static_cast<uint32_t>(19 << 8 | 9));
  EXPECT_EQ(Shown(120, 59), 0u);
  EXPECT_EQ(Shown(200, 200), 0u);
}

TEST_F(ComposeTest, HiddenCoveringPictureDoesNotSkipTheBackground) {
  // This picture hides every background pixel, a case where drawing the background could be left
  // out. Once the picture is hidden, the background must be drawn again, or old green would stay
  // on the screen.
  Put("full.bmp", Solid(640, 480, kGreen));
  Do(e(), "bg", "white,1");
  Do(e(), "ld", "c,\":c;full.bmp\",1");
  EXPECT_EQ(Shown(5, 5), kGreen);
  Do(e(), "allsphide", "");
  Do(e(), "print", "1");
  EXPECT_EQ(Shown(5, 5), 0xFFFFFFu);
  Do(e(), "allspresume", "");
  Do(e(), "print", "1");
  EXPECT_EQ(Shown(5, 5), kGreen);
}

// With mode_vell, a picture composed while a right click hides the window
// leaves out sprites 0-9 (in front of the standing pictures or behind them),
// the bars and the numbers.
TEST_F(ComposeTest, ModeVellLeavesLowSpritesAndBarsOutWhileTheWindowIsHidden) {
  Put("low.bmp", Solid(4, 4, kRed));
  Put("high.bmp", Solid(4, 4, kGreen));
  Do(e(), "bg", "white,1");
  Do(e(), "lsp", "5,\":c;low.bmp\",10,10");
  Do(e(), "lsp", "15,\":c;high.bmp\",20,10");
  // The blue bar is 4 by 4 at (30, 10), so the point (31, 11) checked below lies inside it.
  Do(e(), "bar", "0,100,30,10,4,4,100,#0000ff");
  struct Case {
    const char* what;
    bool vell, hidden;
    int32_t humanz;
    bool lowShown;
  };
  const Case cases[] = {
      {"window shown", true, false, 499, true},
      {"hidden without mode_vell", false, true, 499, true},
      {"hidden with mode_vell", true, true, 499, false},
      {"hidden with mode_vell, low sprites behind", true, true, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The state is set directly and the compose surface is read, because Redraw is called here
    // without a command that would bring the result to the display. Both flags must be set for
    // anything to be left out; sprite 15 is drawn in each case.
    e().defs.hideLowSpritesInMenu = c.vell;
    e().compose.windowHiddenByMenu = c.hidden;
    e().compose.humanZ = c.humanz;
    Redraw(e(), nullptr);
    const Surface& s = e().screen.compose;
    EXPECT_EQ(Pixel(s, 11, 11), c.lowShown ? kRed : 0xFFFFFFu);
    EXPECT_EQ(Pixel(s, 21, 11), kGreen);
    EXPECT_EQ(Pixel(s, 31, 11), c.lowShown ? kBlue : 0xFFFFFFu);
  }
  e().compose.windowHiddenByMenu = false;
}

TEST_F(ComposeTest, HumanzRangeIsReportedAndStored) {
  Do(e(), "humanz", "0");
  EXPECT_EQ(e().compose.humanZ, 0);
  Do(e(), "humanz", "999");
  EXPECT_EQ(e().compose.humanZ, 999);
  for (const char* v : {"1000", "-1"}) {
    auto err = CatchFatal([&] { Do(e(), "humanz", v); });
    ASSERT_TRUE(err.has_value()) << v;
    EXPECT_EQ(err->title, "エラー");
    EXPECT_EQ(err->message, "humanz指定が範囲外です。");
    // The value is stored before the range error is raised, so the rejected number stays in
    // humanZ.
    EXPECT_EQ(e().compose.humanZ, std::stoi(v));
  }
}

TEST_F(ComposeTest, ScreenshotIsABoxFilteredCopyOfTheDisplay) {
  Surface& d = e().screen.display;
  FillSurface(d, 0, 0, 320, 480, 0xFFFFFF);
  FillSurface(d, 320, 0, 640, 480, 0);
  Do(e(), "getscreenshot", "3,1");
  const Surface& shot = e().compose.screenshot;
  ASSERT_TRUE(shot.exists);
  // Column boxes 0-212, 213-425, 426-639; the middle one is 107 white of 213.
  EXPECT_EQ(Pixel(shot, 0, 0), 0xFFFFFFu);
  // Averaging gives 255 * 107 / 213, about 128, which is 0x80 in each channel. Picking a single
  // source pixel would give pure white or black.
  EXPECT_EQ(Pixel(shot, 1, 0), 0x808080u);
  EXPECT_EQ(Pixel(shot, 2, 0), 0u);

  // savescreenshot2 keeps the screenshot while savescreenshot releases it, so this order lets one
  // capture produce both files.
  Do(e(), "savescreenshot2", "\"keep.bmp\"");
  EXPECT_TRUE(e().compose.screenshot.exists);
  Do(e(), "savescreenshot", "\"shot.bmp\"");
  EXPECT_FALSE(e().compose.screenshot.exists);
  Surface back;
  LoadImage(e(), back, ":c;shot.bmp");
  ASSERT_EQ(back.width, 3);
  ASSERT_EQ(back.height, 1);
  EXPECT_EQ(Pixel(back, 1, 0), 0x808080u);
  EXPECT_TRUE(std::filesystem::exists("keep.bmp"));

  // Sizes no surface can have leave no screenshot and write no file.
  Do(e(), "getscreenshot", "0,10");
  EXPECT_FALSE(e().compose.screenshot.exists);
  Do(e(), "savescreenshot", "\"none.bmp\"");
  EXPECT_FALSE(std::filesystem::exists("none.bmp"));
}

// A white picture labelled with its name in black at (0, 180), half-width
// characters 50 pixels apart (the fake face draws a box per character).
TEST_F(ComposeTest, CreateDummyWritesALabelledWhitePicture) {
  Do(e(), "createdummy", "\"dummy.bmp\"");
  Surface s;
  LoadImage(e(), s, ":c;dummy.bmp");
  ASSERT_EQ(s.width, 640);
  ASSERT_EQ(s.height, 480);
  EXPECT_EQ(Pixel(s, 0, 0), 0xFFFFFFu);
  EXPECT_EQ(Pixel(s, 639, 479), 0xFFFFFFu);
  // Character n fills the 50 pixels from 50 * n, so 50 * n + 25 samples its middle. The nine
  // characters of the name are numbers 0 to 8, which puts the last at x 425 and the first blank
  // cell at 475.
  EXPECT_EQ(Pixel(s, 25, 230), 0x000000u);        // "d"
  EXPECT_EQ(Pixel(s, 75, 230), 0x000000u);        // "u"
  EXPECT_EQ(Pixel(s, 50, 230), 0xFFFFFFu);        // between the two
  EXPECT_EQ(Pixel(s, 25, 190), 0xFFFFFFu);        // above the box
  EXPECT_EQ(Pixel(s, 9 * 50 + 25, 230), 0xFFFFFFu);  // past "dummy.bmp"
  EXPECT_EQ(Pixel(s, 8 * 50 + 25, 230), 0x000000u);  // its last "p"
}

TEST_F(ComposeTest, ResetEmptiesTheHiddenRangeAndBlackensTheBackground) {
  Do(e(), "sphide", "10,20");
  EXPECT_EQ(e().compose.hideFirst, 10);
  EXPECT_EQ(e().compose.hideLast, 20);
  Do(e(), "bg", "white,1");
  ResetComposition(e());
  // An empty range is one whose first number is above its last, so no sprite number can fall
  // within it.
  EXPECT_GT(e().compose.hideFirst, e().compose.hideLast);
  EXPECT_EQ(e().compose.backgroundName, "black");
  EXPECT_EQ(Pixel(e().screen.background, 3, 3), 0u);
}

TEST_F(ComposeTest, RedrawKeepsToItsRectangle) {
  Do(e(), "bg", "white,1");
  Surface& c = e().screen.compose;
  FillSurface(c, 0, 0, 640, 480, 0x0000FF);  // stale pixels in the 0x00BBGGRR of FillSurface
  // An empty rectangle draws nothing, unlike a null pointer, which redraws the whole screen.
  const DirtyRect empty{};
  Redraw(e(), &empty);
  EXPECT_EQ(Pixel(c, 0, 0), kRed);
  // The members are left, top, right and bottom, with the last two inclusive: (7, 8) is redrawn,
  // while (8, 8) and (7, 9) keep the stale red.
  const DirtyRect r{5, 6, 7, 8};
  Redraw(e(), &r);
  EXPECT_EQ(Pixel(c, 5, 6), 0xFFFFFFu);
  EXPECT_EQ(Pixel(c, 7, 8), 0xFFFFFFu);
  EXPECT_EQ(Pixel(c, 8, 8), kRed);
  EXPECT_EQ(Pixel(c, 7, 9), kRed);
  const DirtyRect wide{600, 470, 5000, 5000};  // cut to the screen
  Redraw(e(), &wide);
  EXPECT_EQ(Pixel(c, 639, 479), 0xFFFFFFu);
}

}  // namespace
}  // namespace zumret
