// The start-up probe for the optional Ogg player and decoder.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "core/engine_state.h"
#include "platform/dynlib.h"
#include "platform/fs/fs.h"
#include "tests/unit/test_support.h"

namespace zumret::test {
namespace {

namespace sfs = std::filesystem;

class OggProbe : public GameDirTest {
 protected:
  // The cached view of the game folder must be dropped after the copy, or the probe might not find
  // the new file.
  void Install(const char* name) { sfs::copy_file(ZUMRET_FAKE_OGG, dir_ / name); fs::InvalidateCache(); }
  // Reads a counter that the fake library exports, from the player if one is loaded and otherwise
  // from the decoder. -1 means the symbol wasn't found, as distinct from 0 calls.
  static int InitializeCalls(EngineState& e) {
    void* lib = e.ogg.player ? e.ogg.player : e.ogg.decoder;
    auto* calls = static_cast<int*>(LibrarySymbol(lib, "fake_ogg_initialize_calls"));
    return calls ? *calls : -1;
  }
};

TEST_F(OggProbe, NothingPresentNothingLoaded) {
  EngineState& e = NewEngine();
  ProbeOggLibraries(e);
  EXPECT_FALSE(e.ogg.playerLoaded);
  EXPECT_FALSE(e.ogg.decoderLoaded);
}

TEST_F(OggProbe, WithBothOnlyThePlayerIsUsed) {
  Install("zrogg.so");
  Install("oggdec.so");
  EngineState& e = NewEngine();
  ProbeOggLibraries(e);
  // Later lines look up symbols through the player's handle, so the test stops here if it wasn't
  // loaded.
  ASSERT_TRUE(e.ogg.playerLoaded);
  EXPECT_FALSE(e.ogg.decoderLoaded);
  EXPECT_NE(e.ogg.Play2, nullptr);
  EXPECT_NE(e.ogg.IsPlaying, nullptr);
  EXPECT_EQ(e.ogg.OggOpen, nullptr);
  EXPECT_EQ(InitializeCalls(e), 1);  // started once, with no sound object
  // The symbol is the address of a variable in the fake that holds the argument it was given,
  // hence the extra pointer level. Finding the variable and finding null in it are separate
  // checks.
  auto* arg = static_cast<void**>(LibrarySymbol(e.ogg.player, "fake_ogg_initialize_arg"));
  ASSERT_NE(arg, nullptr);
  EXPECT_EQ(*arg, nullptr);
}

TEST_F(OggProbe, TheDecoderAloneResolvesItsEntries) {
  // Installed under a name with the "lib" prefix, unlike the decoder in the test above.
  Install("liboggdec.so");
  EngineState& e = NewEngine();
  ProbeOggLibraries(e);
  EXPECT_FALSE(e.ogg.playerLoaded);
  ASSERT_TRUE(e.ogg.decoderLoaded);
  EXPECT_NE(e.ogg.OggOpen, nullptr);
  EXPECT_NE(e.ogg.OggRestart, nullptr);
}

TEST_F(OggProbe, AWindowsLibraryIsNotLoadableHere) {
  // A game copied from Windows ships zrogg.dll: the feature stays off.
  std::ofstream(dir_ / "zrogg.dll") << "MZ not an ELF object";
  // The file was written directly and not through Install, so the cache has to be dropped here.
  // The temporary stream has already closed the file by then.
  fs::InvalidateCache();
  EngineState& e = NewEngine();
  ProbeOggLibraries(e);
  EXPECT_FALSE(e.ogg.playerLoaded);
  EXPECT_FALSE(e.ogg.decoderLoaded);
}

}  // namespace
}  // namespace zumret::test
