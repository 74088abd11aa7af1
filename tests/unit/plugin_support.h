// A game directory with the example plug-ins copied in under the names a
// test gives them, and a fresh engine with the plug-in hooks installed.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "core/commands.h"
#include "core/engine_state.h"
#include "gfx/effect.h"
#include "platform/dynlib.h"
#include "platform/fs/fs.h"
#include "plugin/library.h"
#include "tests/unit/test_support.h"
#include "text/text_picture.h"

namespace zumret::test {

class PluginTest : public GameDirTest {
 protected:
  void SetUp() override {
    GameDirTest::SetUp();
    e_ = &NewEngine();
    InstallPluginHooks(*e_);
  }
  void TearDown() override {
    SetEffectPluginHook(nullptr);
    SetFontPluginHook(nullptr);
    GameDirTest::TearDown();
  }
  // Copies examples/plugins/<example>.so into the game as `as`.
  void Install(const char* example, const std::string& as) {
    std::filesystem::copy_file(std::string(ZUMRET_PLUGIN_DIR) + "/" + example + ".so", dir_ / as,
                               std::filesystem::copy_options::overwrite_existing);
    fs::InvalidateCache();
  }
  void Command(const char* word, std::string_view args) {
    SetScript(*e_, args);
    CommandFn fn = FindCommand(word);
    ASSERT_NE(fn, nullptr) << word;
    fn(*e_);
  }
  // "title|message" of the fatal error the command raises, or "".
  std::string ErrorOf(const char* word, std::string_view args) {
    auto f = CatchFatal([&] { Command(word, args); });
    return f ? f->title + "|" + f->message : "";
  }
  // A variable the library exports, through the cache's handle.
  template <typename T>
  T* Exported(const std::string& library, const char* name) {
    for (const LibraryCache::Slot& s : Plugins(*e_).cache.slots)
      if (s.name == library) return static_cast<T*>(LibrarySymbol(s.handle, name));
    return nullptr;
  }
  EngineState& e() { return *e_; }

  EngineState* e_ = nullptr;
};

// Pixel (x, y from the top) of a 24-bit surface as 0xRRGGBB.
inline uint32_t PixelAt(const Surface& s, int x, int y) {
  const uint8_t* p = s.Row(y) + x * 3;
  return uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
}

}  // namespace zumret::test
