// The Japanese face of the menu bar, dialogs and the debug window, and the
// ImGui font atlas built from just the characters they show.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

namespace zumret {

// With ImGui's frame padding the menu bar strip is 20 rows, as on Windows.
constexpr float kUiFontPixels = 14.0f;
// The atlas keeps every character seen; past this many it starts over with
// what the current texts need.
constexpr size_t kMaxUiGlyphs = 6000;
// Largest font file read.
constexpr size_t kMaxUiFontBytes = size_t{64} << 20;

class UiFont {
 public:
  // Finds IPAGothic (or any face covering Japanese) through fontconfig and
  // reads it. False with a reason when there is none; the atlas then holds
  // ImGui's own Latin font.
  bool Load(std::string* error);
  const std::string& path() const { return path_; }

  // Notes the characters of a UTF-8 text that the next frame draws.
  void Need(std::string_view utf8);
  // True when a noted character is missing from the atlas.
  bool dirty() const { return dirty_; }
  // Rebuilds `atlas` (between frames) with every character noted so far.
  void Build(ImFontAtlas* atlas);
  // Forgets everything but ASCII; the caller notes the current texts again.
  void Restart();
  size_t glyphCount() const { return count_; }

 private:
  void Add(uint32_t cp);

  std::string path_;
  int faceIndex_ = 0;
  std::vector<unsigned char> data_;
  std::vector<bool> have_ = std::vector<bool>(0x10000, false);
  size_t count_ = 0;
  bool dirty_ = true;
  std::vector<ImWchar> ranges_;  // must outlive the atlas built from it
};

// Decodes one UTF-8 character at `s[*i]` and advances `*i`; malformed bytes
// give U+FFFD and advance by one.
uint32_t NextCodePoint(std::string_view s, size_t* i);

}  // namespace zumret
