// Image plug-ins through the spi list (the PPM example).
#include "gfx/image.h"
#include "tests/unit/plugin_support.h"

namespace zumret::test {
namespace {

std::string Ppm(int w, int h, const std::string& pixels) {
  return "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n" + pixels;
}

TEST_F(PluginTest, ImagePluginDecodesLooseFilesAndRefusesAbsurdSizes) {
  Install("ppm", "ppm.so");
  Command("spi", "\"PPM.dll|PPM\"");
  Put("pic.ppm", Ppm(2, 2, std::string("\xff\x00\x00\x00\xff\x00\x00\x00\xff\x10\x20\x30", 12)));
  Surface s;
  LoadImage(e(), s, "pic.ppm");
  ASSERT_TRUE(s.exists);
  EXPECT_EQ(s.width, 2);
  EXPECT_EQ(s.height, 2);
  EXPECT_EQ(PixelAt(s, 0, 0), 0xFF0000u);
  EXPECT_EQ(PixelAt(s, 1, 0), 0x00FF00u);
  EXPECT_EQ(PixelAt(s, 0, 1), 0x0000FFu);
  EXPECT_EQ(PixelAt(s, 1, 1), 0x102030u);

  // 20000 pixels wide is more than any surface takes, and a file the
  // plug-in cannot read is no picture: both end as the loader's error.
  Put("wide.ppm", Ppm(20000, 1, "abc"));
  Put("bad.ppm", "P3 not binary");
  for (const char* name : {"wide.ppm", "bad.ppm"}) {
    Surface none;
    auto f = CatchFatal([&] { LoadImage(e(), none, name); });
    ASSERT_TRUE(f) << name;
    EXPECT_EQ(f->message, "ロード失敗!") << name;
    EXPECT_FALSE(none.exists && none.width > 2) << name;
  }
}

}  // namespace
}  // namespace zumret::test
