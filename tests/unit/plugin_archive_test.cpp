// External archives: the built-in reader of the plain format and archive
// plug-ins (the text archive example).
#include <fstream>
#include <sstream>

#include "archive/external.h"
#include "tests/unit/plugin_support.h"

namespace zumret::test {
namespace {

// A plain external archive: big-endian count, data start, then for each
// entry its name, 0, offset and size; payloads after the table.
std::string PlainArchive(const std::vector<std::pair<std::string, std::string>>& entries) {
  auto be = [](uint32_t v, int bytes) {
    std::string s;
    for (int i = bytes - 1; i >= 0; --i) s += static_cast<char>(v >> (8 * i) & 0xFF);
    return s;
  };
  std::string table, data;
  for (const auto& [name, payload] : entries) {
    table += name + '\0' + be(static_cast<uint32_t>(data.size()), 4) + be(static_cast<uint32_t>(payload.size()), 4);
    data += payload;
  }
  return be(static_cast<uint32_t>(entries.size()), 2) + be(static_cast<uint32_t>(6 + table.size()), 4) + table +
         data;
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(PluginPlainArchive, FindsStoredNamesAndRefusesDamage) {
  const std::string a = PlainArchive({{"one.txt", "first"}, {"bg\\title.bmp", "BM.."}, {"empty", ""}});
  struct Case {
    std::string archive;
    const char* name;
    bool found;
    const char* payload;
  } cases[] = {
      {a, "one.txt", true, "first"},
      {a, "bg\\title.bmp", true, "BM.."},
      {a, "empty", true, ""},
      {a, "BG\\Title.bmp", false, ""},  // stored names compare as they stand
      {a, "none", false, ""},
      {a.substr(0, 10), "one.txt", false, ""},             // table cut short
      {a.substr(0, a.size() - 1), "bg\\title.bmp", false, ""},  // payload past the end
      {"", "one.txt", false, ""},
      // A name without its 0 within 255 bytes is damage, not a read past the end.
      {std::string("\x00\x01\x00\x00\x01\x10", 6) + std::string(300, 'n'), "n", false, ""},
  };
  for (const Case& c : cases) {
    std::string_view payload;
    EXPECT_EQ(PlainArchiveFind(c.archive, c.name, &payload), c.found) << c.name;
    if (c.found) {
      EXPECT_EQ(payload, c.payload) << c.name;
    }
  }
}

TEST_F(PluginTest, ExternalArchivesAreAskedInListOrder) {
  std::string path;
  EXPECT_FALSE(ExtractExternal(e(), "bg\\title.bmp", &path));  // no list: nothing

  Put("damaged.dat", PlainArchive({{"bg\\title.bmp", "old"}}).substr(0, 12));
  Put("pics.dat", PlainArchive({{"bg\\title.bmp", "picture"}}));
  Put("more.dat", PlainArchive({{"bg\\title.bmp", "later"}}));
  Command("arc", "\"missing.dat|zrunarc.dll\"");
  Command("arc", "\"damaged.dat|zrunarc.dll\"");
  Command("arc", "\"Pics.DAT|plugins\\ZRUNARC.DLL\"");  // the built-in reader, never a library
  Command("arc", "\"more.dat|zrunarc.dll\"");
  ASSERT_TRUE(ExtractExternal(e(), "BG/Title.BMP", &path));
  EXPECT_EQ(path, fs::TempDir() + "title.bmp");
  EXPECT_EQ(Slurp(path), "picture");
  EXPECT_TRUE(Plugins(e()).cache.slots.empty());
  EXPECT_FALSE(ExtractExternal(e(), "none.bmp", &path));
}

TEST_F(PluginTest, ArchivePluginsHandOutTheirFiles) {
  Install("textarc", "textarc.so");
  Put("data.txa", "Voice\\A.txt\thello\nliar.txt\tshort\t99\nsecond.txt\tfrom the plug-in\n");
  Put("other.txa", "second.txt\tnever reached\n");
  Command("arc", "\"data.txa|textarc.dll\"");
  Command("arc", "\"other.txa|missing.dll\"");
  std::string path;
  ASSERT_TRUE(ExtractExternal(e(), "voice\\a.txt", &path));
  EXPECT_EQ(path, fs::TempDir() + "A.txt");  // the name the plug-in wrote, found in any case
  EXPECT_EQ(Slurp(path), "hello");
  ASSERT_TRUE(ExtractExternal(e(), "second.txt", &path));
  EXPECT_EQ(Slurp(path), "from the plug-in");
  // A plug-in that writes another size than it announced does not hold the
  // file; nor does a library that cannot be loaded.
  EXPECT_FALSE(ExtractExternal(e(), "liar.txt", &path));
  EXPECT_FALSE(std::filesystem::exists(fs::TempDir() + "liar.txt"));
  EXPECT_FALSE(ExtractExternal(e(), "unknown.txt", &path));
  EXPECT_EQ(Plugins(e()).cache.slots.size(), 2u);  // each library once
}

}  // namespace
}  // namespace zumret::test

namespace zumret::test {
namespace {

TEST_F(PluginTest, SoundExpandersConvertByExtension) {
  Install("rawwav", "rawwav.so");
  Command("soundpressplgin", "\"other.dll|ogg\"");
  Command("soundpressplgin", "\"RawWav.dll|RAW\"");
  Put("Voice/A.raw", std::string("\x80\x90\xa0", 3));
  const std::string out = fs::TempDir() + "Zumrtmp.wav";
  ASSERT_TRUE(ExpandSound(e(), "voice\\a.raw", out));
  const std::string wav = Slurp(out);
  ASSERT_EQ(wav.size(), 47u);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(wav.substr(44), std::string("\x80\x90\xa0", 3));
  EXPECT_FALSE(ExpandSound(e(), "voice\\a.wav", out));   // no entry for the extension
  EXPECT_FALSE(ExpandSound(e(), "music.ogg", out));      // its library is missing
  EXPECT_FALSE(ExpandSound(e(), "missing.raw", out));    // no such file
}

}  // namespace
}  // namespace zumret::test
