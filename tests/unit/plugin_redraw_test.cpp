// Layer plug-ins inside the composition: the snow example drawn at its
// sprite's place between other sprites, and moved by the animation step.
#include "gfx/animation.h"
#include "gfx/compose.h"
#include "tests/unit/plugin_support.h"

namespace zumret::test {
namespace {

class RedrawLayerTest : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    Install("snow", "snow.so");
    Command("setlayer", "0,100,\"snow.dll/0\"");
    Command("layermessage", "0,\"flake 10,20\"");
    Command("layermessage", "0,\"flake 100,100\"");
    Square(5, 10, 20, 0x0000FF);     // drawn after the layer: over it
    Square(15, 100, 100, 0xFF0000);  // drawn before it: under it
    SpriteSlot& layer = e().sprites.sprites[10];
    layer.name = "*0";
    CreateSurface(layer.surface, 1, 1, 24);
    layer.visible = 1;
  }
  void Square(int n, int x, int y, uint32_t colour) {
    SpriteSlot& s = e().sprites.sprites[static_cast<size_t>(n)];
    s.name = "square";
    CreateSurface(s.surface, 4, 4, 24);
    FillSurface(s.surface, 0, 0, 4, 4, colour);
    s.surface.mode = kCopy;
    s.x = x, s.y = y, s.visible = 1;
  }
};

TEST_F(RedrawLayerTest, TheLayerDrawsBetweenTheSprites) {
  const DirtyRect all{0, 0, 639, 479};
  Redraw(e(), &all);
  const Surface& c = e().screen.compose;
  EXPECT_EQ(PixelAt(c, 10, 20), 0xFF0000u);   // the red sprite hides the flake
  EXPECT_EQ(PixelAt(c, 100, 100), 0xFFFFFFu); // the flake lies on the blue sprite
  EXPECT_EQ(PixelAt(c, 102, 102), 0x0000FFu);
  e().sprites.sprites[10].visible = 0;  // a hidden layer draws nothing
  Redraw(e(), &all);
  EXPECT_EQ(PixelAt(c, 100, 100), 0x0000FFu);
}

TEST_F(RedrawLayerTest, TheTimerMovesTheSnowOnTheScreen) {
  e().host->SleepMs(101);
  AnimationStep(e());
  const Surface& d = e().screen.display;
  EXPECT_EQ(PixelAt(d, 100, 101), 0xFFFFFFu);  // one pixel down, shown
  EXPECT_EQ(PixelAt(d, 100, 100), 0x0000FFu);
  AnimationStep(e());  // not 100 ms later: nothing moves
  EXPECT_EQ(PixelAt(d, 100, 101), 0xFFFFFFu);
  EXPECT_EQ(PixelAt(d, 100, 102), 0xFFFFFFu);
  EXPECT_EQ(PixelAt(d, 100, 103), 0x0000FFu);
}

}  // namespace
}  // namespace zumret::test
