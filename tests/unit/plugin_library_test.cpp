// The library cache and how a script's library name finds its file.
#include <fstream>

#include "tests/unit/plugin_support.h"

namespace zumret::test {
namespace {

TEST_F(PluginTest, ScriptNamesMapToFilesOfTheGameOnly) {
  Install("hello", "plain.dll");  // an ELF object under the Windows name
  Install("hello", "alt.so");
  Install("hello", "libpre.so");
  // The temporary stream is destroyed at the end of the statement, so the three bytes are in the
  // file before the lookups below.
  std::ofstream(dir_ / "windows.dll") << "MZ\x90";
  Install("hello", "windows.so");
  fs::InvalidateCache();
  const std::string d = dir_.string() + "/";
  struct Case {
    const char* name;
    std::string file;
  } cases[] = {
      {"plain.dll", d + "plain.dll"},
      {"alt.dll", d + "alt.so"},
      {"pre.dll", d + "libpre.so"},
      {"windows.dll", d + "windows.dll"},  // the first file; loading passes over it
      {"missing.dll", ""},
      {"", ""},
      {"sub/plain.dll", ""},
      {"sub\\plain.dll", ""},
      {"../plain.dll", ""},
      {"libc.so.6", ""},  // never the system's libraries
  };
  for (const Case& c : cases) EXPECT_EQ(LibraryFile(c.name), c.file) << c.name;

  // A Windows DLL of the name is not loadable here: the ".so" beside it is.
  EXPECT_NE(ResolveLibrary(e(), "windows.dll", "ZumrPlugInMain"), nullptr);
  // From here on sub/plain.dll exists, so the null result below comes from the separator in the
  // name and not from an absent file.
  std::filesystem::create_directory(dir_ / "sub");
  Install("hello", "sub/plain.dll");
  EXPECT_EQ(ResolveLibrary(e(), "sub/plain.dll", "ZumrPlugInMain"), nullptr);
  // malloc is a symbol libc does export, so null here means the library itself was refused.
  EXPECT_EQ(ResolveLibrary(e(), "libc.so.6", "malloc"), nullptr);
}

TEST_F(PluginTest, CacheLoadsOnceRemembersFailuresAndKeepsCase) {
  Install("hello", "hello.so");
  LibraryCache& c = Plugins(e()).cache;
  void* main = ResolveLibrary(e(), "hello.dll", "ZumrPlugInMain");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(ResolveLibrary(e(), "hello.dll", "ZumrPlugInMain"), main);
  EXPECT_EQ(ResolveLibrary(e(), "hello.dll", "NoSuchEntry"), nullptr);
  // Three lookups of one name share a slot, and asking for an entry the library lacks adds none.
  ASSERT_EQ(c.slots.size(), 1u);

  // Another spelling is another library (the file system finds the same file).
  EXPECT_NE(ResolveLibrary(e(), "HELLO.dll", "ZumrPlugInMain"), nullptr);
  EXPECT_EQ(c.slots.size(), 2u);

  // A failed load keeps its slot: the library that appears later is not seen.
  EXPECT_EQ(ResolveLibrary(e(), "late.dll", "ZumrPlugInMain"), nullptr);
  Install("hello", "late.so");
  EXPECT_EQ(ResolveLibrary(e(), "late.dll", "ZumrPlugInMain"), nullptr);
  // An assertion that stops the test, because slots[2] is read next. Slots stand in order of first
  // request: hello.dll, HELLO.dll, late.dll.
  ASSERT_EQ(c.slots.size(), 3u);
  EXPECT_EQ(c.slots[2].name, "late.dll");
  EXPECT_EQ(c.slots[2].handle, nullptr);
}

TEST_F(PluginTest, FullCacheLoadsNothingNew) {
  Install("hello", "hello.so");
  // Failed loads occupy slots too, so kLibrarySlots different names without a file fill the cache.
  for (int i = 0; i < kLibrarySlots; ++i) ResolveLibrary(e(), "none" + std::to_string(i) + ".dll", "x");
  EXPECT_EQ(Plugins(e()).cache.slots.size(), size_t{kLibrarySlots});
  // hello.so is installed and would load from an emptier cache, so null here is due to the lack of
  // a free slot.
  EXPECT_EQ(ResolveLibrary(e(), "hello.dll", "ZumrPlugInMain"), nullptr);
  EXPECT_EQ(Plugins(e()).cache.slots.size(), size_t{kLibrarySlots});
  // Names already there still answer.
  EXPECT_EQ(ResolveLibrary(e(), "none0.dll", "x"), nullptr);
}

TEST(PluginLibraryText, SplitsAtTheFirstSlash) {
  struct Case {
    const char* text;
    const char* library;
    const char* arguments;
  } cases[] = {
      {"snow.dll", "snow.dll", ""},
      {"snow.dll/40", "snow.dll", "40"},
      {"snow.dll/a/b", "snow.dll", "a/b"},
      {"/40", "", "40"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    // The slash at the split belongs to neither half, and later ones stay in the arguments:
    // "snow.dll/a/b" gives "snow.dll" and "a/b".
    const LibraryText t = SplitLibraryText(c.text);
    EXPECT_EQ(t.library, c.library) << c.text;
    EXPECT_EQ(t.arguments, c.arguments) << c.text;
  }
}

TEST_F(PluginTest, ListsLowerTheirEntriesAndRefuseTheFiftyFirst) {
  Command("arc", "\"Data.ARC|plugins\\ZRUNARC.DLL\"");
  Command("spi", "\"IfPng.SPI|PNG\"");
  Command("soundpressplgin", "\"Ex.DLL|OGG\"");
  EXPECT_EQ(Plugins(e()).archiveList.at(0), "data.arc|plugins\\zrunarc.dll");
  EXPECT_EQ(Plugins(e()).imageList.at(0), "ifpng.spi|png");
  EXPECT_EQ(Plugins(e()).soundList.at(0), "ex.dll|ogg");
  // The spi command feeds two places: imageList keeps the joined text, while images.plugins holds
  // it split at the bar.
  ASSERT_EQ(e().images.plugins.size(), 1u);
  EXPECT_EQ(e().images.plugins[0].library, "ifpng.spi");
  EXPECT_EQ(e().images.plugins[0].extension, "png");

  struct Case {
    const char* word;
    const char* error;
  } cases[] = {
      {"arc", "エラー|SPI設定が多すぎます。"},
      {"spi", "エラー|SPI設定が多すぎます。"},
      {"soundpressplgin", "エラー|Sound press plug-in設定が多すぎます。"},
  };
  for (const Case& c : cases) {
    // Starts at 1 because the commands above already put one entry in each list. Equal entries are
    // not merged, so repeating "a|b" fills the list and the next command raises the error.
    for (int i = 1; i < kMaxPluginListEntries; ++i) Command(c.word, "\"a|b\"");
    EXPECT_EQ(ErrorOf(c.word, "\"a|b\""), c.error) << c.word;
  }
  // The refused entry must not have been appended before the error was raised.
  EXPECT_EQ(Plugins(e()).archiveList.size(), size_t{kMaxPluginListEntries});
  EXPECT_EQ(e().images.plugins.size(), size_t{kMaxPluginListEntries});
}

}  // namespace
}  // namespace zumret::test
