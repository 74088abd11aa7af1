// exec_dll with the example command plug-in: the main function's contract,
// its results, and the exports it calls back.
#include "tests/unit/plugin_support.h"

namespace zumret::test {
namespace {

class ExecDllTest : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    Install("hello", "hello.so");
    // Sprite 5: a 4 x 4 red square.
    SpriteSlot& s = e().sprites.sprites[5];
    s.name = "red";
    CreateSurface(s.surface, 4, 4, 24);
    FillSurface(s.surface, 0, 0, 4, 4, 0x0000FF);
    s.surface.mode = kCopy;
  }
};

TEST_F(ExecDllTest, MainDrawsThroughTheExportsAndAnswersTheScript) {
  const uint32_t before = Host().now;
  Command("exec_dll", "\"hello.dll/5,10,20,2\"");
  EXPECT_EQ(e().pluginResults.intResult, 0xFF0000);  // the sprite is on DisplaySurface
  EXPECT_EQ(e().pluginResults.stringResult, "640 x 480");
  EXPECT_EQ(PixelAt(e().screen.display, 13, 23), 0xFF0000u);
  EXPECT_EQ(PixelAt(e().screen.display, 14, 23), 0u);
  EXPECT_EQ(PixelAt(e().screen.compose, 10, 20), 0u);
  EXPECT_TRUE(e().screen.dirty.Empty());     // the exports mark nothing
  EXPECT_GE(Host().now, before + 2);         // ZumrDoEvents slept
  EXPECT_EQ(e().flags.paintSuspended, 0);
  EXPECT_EQ(Host().presents, 0);             // 2 is no request to repaint

  Command("exec_dll", "\"hello.dll/5,0,0,1\"");
  EXPECT_EQ(Host().presents, 1);
  EXPECT_EQ(e().pluginResults.intResult, 0xFF0000);

  // A text the plug-in does not understand comes back as its message.
  Command("exec_dll", "\"hello.dll\"");
  EXPECT_EQ(e().pluginResults.stringResult, "bad arguments: ");
}

TEST_F(ExecDllTest, LibrariesThatCannotServeAreFatal) {
  Install("snow", "snow.so");
  for (const char* text : {"\"missing.dll\"", "\"/5,0,0,1\"", "\"snow.dll/5,0,0,1\"", "\"sub/hello.dll\""})
    EXPECT_EQ(ErrorOf("exec_dll", text), "エラー|exec_dllへのDLL指定が不正です") << text;
}

}  // namespace
}  // namespace zumret::test
