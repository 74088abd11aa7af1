// Layer plug-ins (the snow example), effect plug-ins (the wipe example)
// and the font plug-in (the box font example).
#include <cstring>

#include "gfx/image.h"
#include "tests/unit/plugin_support.h"

namespace zumret::test {
namespace {

// Drives layer, effect and font plug-ins through script commands and engine calls, and judges them
// by pixels, the dirty rectangle and variables the libraries export. A layer test first installs
// its library, then lets setlayer fill a slot; only after that can messages, drawing and timers
// reach the plug-in. Layers draw into the compose surface, while effects carry the composed
// picture over to the display. All of this works on the one engine state behind e(), so tests
// clear surfaces and the dirty rectangle before they measure.
constexpr uint32_t kWhite = 0xFFFFFF;

class LayerTest : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    Install("snow", "snow.so");
  }
  // Sprite n stands for a layer: "*layer".
  void LayerSprite(int n, const char* name, bool visible = true) {
    SpriteSlot& s = e().sprites.sprites[static_cast<size_t>(n)];
    s.name = name;
    CreateSurface(s.surface, 1, 1, 24);
    s.visible = visible ? 1 : 0;
  }
  // Asks the plug-in for its own count through a message; the command leaves the answer in
  // pluginResults. Layer 0 needs a message entry by then, or the command ends in a fatal error.
  int Flakes() {
    Command("layermessage", "0,\"count\"");
    return e().pluginResults.intResult;
  }
};

TEST_F(LayerTest, SetLayerResolvesEntriesAndInitializeWaitsForGame) {
  Command("setlayer", "0,30,\"snow.dll/7\"");
  // The text splits at the slash: "snow.dll" names the library and "7" is kept as its arguments.
  const LayerSlot& l = Plugins(e()).layers[0];
  EXPECT_EQ(l.interval, 30);
  EXPECT_EQ(l.arguments, "7");
  EXPECT_TRUE(l.Initialize && l.Finalize && l.Timer && l.Draw && l.Message);
  EXPECT_EQ(Flakes(), 0);  // not initialised yet
  // setlayer only fills the slot. The flakes appear here, seven of them from the stored argument
  // "7".
  InitializeLayers(e());
  EXPECT_EQ(Flakes(), 7);
  EXPECT_EQ(e().pluginResults.stringResult, "7 flakes");
  FinalizeLayers(e());
  EXPECT_EQ(Flakes(), 0);
  EXPECT_NE(Plugins(e()).layers[0].Finalize, nullptr);  // the entries stay

  // A library that cannot be loaded gives empty entries and no error.
  Command("setlayer", "1,0,\"missing.dll/x\"");
  // The slot is still written when loading fails: its arguments are kept beside the empty entries.
  const LayerSlot& m = Plugins(e()).layers[1];
  EXPECT_FALSE(m.Initialize || m.Finalize || m.Timer || m.Draw || m.Message);
  EXPECT_EQ(m.arguments, "x");
}

TEST_F(LayerTest, BadLayerNumbersAndMissingMessageEntriesAreFatal) {
  for (const char* args : {"32,0,\"snow.dll\"", "-1,0,\"snow.dll\""})
    EXPECT_EQ(ErrorOf("setlayer", args), "エラー|レイヤ番号が不正です") << args;
  // Layer 0 is a valid number, but no setlayer succeeded in this test, so it has no message entry
  // and ends in the same error as 32 and -1.
  for (const char* args : {"0,\"count\"", "32,\"count\"", "-1,\"count\""})
    EXPECT_EQ(ErrorOf("layermessage", args), "エラー|そのレイヤにはメッセージ関数がありません。") << args;
}

TEST_F(LayerTest, DrawWritesTheComposedScreenWithinTheRectangle) {
  Command("setlayer", "0,0,\"snow.dll/0\"");
  // Emptied first, so that the marks checked below come from the message alone.
  e().screen.dirty = DirtyRect{};
  Command("layermessage", "0,\"flake 10,20\"");
  EXPECT_EQ(e().screen.dirty.left, 0);  // a changed picture marks the whole screen
  EXPECT_EQ(e().screen.dirty.right, 639);
  EXPECT_EQ(e().screen.dirty.bottom, 479);

  DrawLayer(e(), 0, DirtyRect{0, 0, 639, 479});
  const Surface& c = e().screen.compose;
  // One flake covers two by two pixels, columns 10 and 11 and rows 20 and 21, so column 12 and row
  // 22 stay black.
  EXPECT_EQ(PixelAt(c, 10, 20), kWhite);
  EXPECT_EQ(PixelAt(c, 11, 21), kWhite);
  EXPECT_EQ(PixelAt(c, 12, 20), 0u);
  EXPECT_EQ(PixelAt(c, 10, 22), 0u);

  // Only the rectangle being recomposed (inclusive here) is drawn.
  FillSurface(e().screen.compose, 0, 0, 640, 480, 0);
  // With 10 as the right edge, column 10 is still drawn and column 11 is cut. The fill before it
  // removes the flake of the first draw, which would otherwise still be white in column 11.
  DrawLayer(e(), 0, DirtyRect{0, 0, 10, 479});
  EXPECT_EQ(PixelAt(c, 10, 20), kWhite);
  EXPECT_EQ(PixelAt(c, 11, 20), 0u);
  // Layers without a slot, or without a library, draw nothing.
  DrawLayer(e(), 1, DirtyRect{0, 0, 639, 479});
  DrawLayer(e(), 99, DirtyRect{0, 0, 639, 479});
  DrawLayer(e(), -1, DirtyRect{0, 0, 639, 479});
}

TEST_F(LayerTest, TimerRunsForVisibleLayerSpritesInVirtualTime) {
  Command("setlayer", "0,100,\"snow.dll/0\"");
  Command("layermessage", "0,\"flake 10,20\"");
  LayerSprite(3, "*0");
  LayerSprite(4, "*1");          // a layer without a library
  LayerSprite(5, "*0", false);   // hidden: never timed
  // Returns the row of the first white pixel in column 10, or -1. The surface is cleared each
  // time, because a flake that moved from row 20 to 21 would otherwise still be found at 20.
  auto flakeRow = [&] {
    FillSurface(e().screen.compose, 0, 0, 640, 480, 0);
    DrawLayer(e(), 0, DirtyRect{0, 0, 639, 479});
    for (int y = 0; y < 480; ++y)
      if (PixelAt(e().screen.compose, 10, y) == kWhite) return y;
    return -1;
  };
  // A timer runs when now is greater than its last run plus the interval, and the last run then
  // becomes now. After the run at 101 the limit is 201, so 201 does nothing and 202 runs; counting
  // from 100 instead would already run at 201.
  struct Step {
    uint32_t now;
    bool marked;
    int row;
  } steps[] = {
      {100, false, 20},  // not later than 0 + 100
      {101, true, 21},
      {150, false, 21},
      {201, false, 21},
      {202, true, 22},
  };
  for (const Step& s : steps) {
    e().screen.dirty = DirtyRect{};
    EXPECT_EQ(StepLayerTimers(e(), s.now), s.marked) << s.now;
    EXPECT_EQ(!e().screen.dirty.Empty(), s.marked) << s.now;
    EXPECT_EQ(flakeRow(), s.row) << s.now;
  }
  // Interval 0 is never timed.
  Command("setlayer", "0,0,\"snow.dll/0\"");
  // The flake stays in row 22: setting the slot again does not reset what the plug-in holds.
  EXPECT_FALSE(StepLayerTimers(e(), 100000));
  EXPECT_EQ(flakeRow(), 22);
}

// A sign is accepted and reading stops at the first other character, so "*7abc" is 7 and a bare
// star is 0. A number too large for 32 bits gives -1, as does a name without a star. "*-2" comes
// back as -2, so callers still have to check the range.
TEST(PluginLayerNumber, ReadsTheDigitsAfterTheStar) {
  struct Case {
    const char* name;
    int32_t layer;
  } cases[] = {{"*0", 0}, {"*31", 31}, {"*", 0}, {"*+5", 5}, {"*-2", -2}, {"*7abc", 7},
               {"*99999999999", -1}, {"bg.bmp", -1}, {"", -1}};
  for (const Case& c : cases) EXPECT_EQ(LayerNumber(c.name), c.layer) << c.name;
}

class EffectPluginTest : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    Install("wipe", "wipe.so");
    // The display holds the old picture and compose the new one. FillSurface takes the colour as
    // 0x00BBGGRR while PixelAt gives 0xRRGGBB, so this 0x0000FF reads back as 0xFF0000.
    FillSurface(e().screen.display, 0, 0, 640, 480, 0x0000FF);
    FillSurface(e().screen.compose, 0, 0, 640, 480, 0x00FF00);
  }
};

TEST_F(EffectPluginTest, TheWipeShowsTheNewPictureWithItsDurationAndRectangle) {
  // Speed 1 halves the duration and skip mode divides it by eight, with whole numbers: 1000 gives
  // 500, 125, and with both 62.
  struct Case {
    int32_t speed;
    bool skip;
    int32_t duration, given;
  } cases[] = {{0, false, 100, 100}, {1, false, 1000, 500}, {0, true, 1000, 125}, {1, true, 1000, 62}};
  int calls = 0;
  for (const Case& c : cases) {
    e().effects.speed = c.speed;
    e().input.skipMode = c.skip ? 1 : 0;
    // Painted again for each case, since the previous wipe left rows 10 to 20 green.
    FillSurface(e().screen.display, 0, 0, 640, 480, 0x0000FF);
    // Reaches past both sides on purpose: the plug-in must receive 0 and 639 in place of -5 and
    // 700.
    const DirtyRect r{-5, 10, 700, 20};
    PlayEffect(e(), 99, c.duration, "wipe.dll/slow", &r);
    ASSERT_EQ(*Exported<int32_t>("wipe.dll", "wipe_calls"), ++calls);
    EXPECT_EQ(*Exported<int32_t>("wipe.dll", "wipe_last_duration"), c.given) << c.duration;
    EXPECT_STREQ(Exported<char>("wipe.dll", "wipe_last_arguments"), "slow");
    const int32_t* rect = Exported<int32_t>("wipe.dll", "wipe_last_rect");
    EXPECT_EQ(rect[0], 0);
    EXPECT_EQ(rect[1], 10);
    EXPECT_EQ(rect[2], 639);
    EXPECT_EQ(rect[3], 20);
    EXPECT_EQ(PixelAt(e().screen.display, 639, 20), 0x00FF00u);
    EXPECT_EQ(PixelAt(e().screen.display, 0, 21), 0xFF0000u);  // outside the rectangle: still old
    EXPECT_TRUE(e().screen.dirty.Empty());
  }
}

TEST_F(EffectPluginTest, WholeScreenTransitionsHaveNoRectangle) {
  PlayEffect(e(), 99, 20, "wipe.dll", nullptr);
  EXPECT_EQ(*Exported<int32_t>("wipe.dll", "wipe_had_rect"), 0);
  EXPECT_EQ(Exported<int32_t>("wipe.dll", "wipe_last_rect")[2], 639);  // it took the screen itself
  EXPECT_EQ(PixelAt(e().screen.display, 0, 0), 0x00FF00u);
  EXPECT_EQ(PixelAt(e().screen.display, 639, 479), 0x00FF00u);
  // A whole-screen transition must leave the window equal to the display too.
  EXPECT_TRUE(std::memcmp(e().screen.window.pixels.data(), e().screen.display.pixels.data(),
                          e().screen.display.pixels.size()) == 0);
}

TEST_F(EffectPluginTest, MissingEffectEntryIsFatal) {
  Install("snow", "snow.so");
  for (const char* mask : {"missing.dll", "snow.dll/x", ""}) {
    auto f = CatchFatal([&] { PlayEffect(e(), 99, 100, mask, nullptr); });
    // Stops here when nothing was caught, because the next line reads through f.
    ASSERT_TRUE(f) << mask;
    EXPECT_EQ(f->title + "|" + f->message, "エラー|エフェクトに指定したDLLが不正です") << mask;
  }
}

TEST_F(PluginTest, FontPluginDrawsTypeThreeTextPictures) {
  Install("boxfont", "boxfont.so");
  Command("dllfont", "\"boxfont.dll\"");
  ASSERT_NE(Plugins(e()).font, nullptr);
  Command("dllfont", "\"\"");  // an empty name keeps the font
  ASSERT_NE(Plugins(e()).font, nullptr);
  Surface s;
  LoadImage(e(), s, Sjis(":s/8,8,0,3;#ff0000あ"));
  ASSERT_TRUE(s.exists);
  // The plug-in gets the character as its CP932 code with the lead byte high: あ is 82 A0, hence
  // 0x82A0.
  EXPECT_EQ(*Exported<int32_t>("boxfont.dll", "boxfont_last_character"), 0x82A0);
  EXPECT_EQ(PixelAt(s, 2, 4), 0xFF0000u);
  EXPECT_EQ(PixelAt(s, 6, 4), 0u);  // the plug-in covers the left half only
  Command("dllfont", "\"missing.dll\"");  // no error; the font is gone
  EXPECT_EQ(Plugins(e()).font, nullptr);
}

}  // namespace
}  // namespace zumret::test
