// The Japanese face of the menu bar, dialogs and the debug window, and the
// ImGui font atlas built from just the characters they show.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "platform/host.h"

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

// ---- the dialogs drawn over the game (ImGui windows; one call a frame) ----

// Longest text the input field holds, in UTF-8 bytes (the engine takes at
// most 255 bytes of CP932 out of it, three UTF-8 bytes at worst for two).
constexpr size_t kInputFieldBytes = 1024;

struct InputDialogUi {
  InputDialogModel model;
  char buffer[kInputFieldBytes] = {};
  bool focusField = true;  // give the field the keyboard focus at the next frame
  int result = 0;          // 0 open, kIdOk entered, kIdCancel cancelled
};
// Starts a dialog: the field gets the model's text, cut between characters.
void StartInputDialogUi(InputDialogUi& ui, const InputDialogModel& model);
// Draws it centred on `centre`; Enter or the button "決定" enter, Escape or
// the close box cancel. `enter`/`escape` are the keys pressed this frame.
void DrawInputDialogUi(InputDialogUi& ui, ImVec2 centre, bool enter, bool escape);

struct SliderDialogUi {
  SliderDialogModel* model = nullptr;
  bool changed = false;  // a slider moved this frame
  bool closed = false;   // Escape or the close box
};
void DrawSliderDialogUi(SliderDialogUi& ui, ImVec2 centre, bool escape);

struct ChoiceDialogUi {
  ChoiceDialogModel* model = nullptr;
  int result = 0;  // 0 open, kIdOk, kIdCancel
};
void DrawChoiceDialogUi(ChoiceDialogUi& ui, ImVec2 centre, bool enter, bool escape);

// The edit field of textfield at its place in the window (`scale` window
// pixels per screen pixel, `origin` the game's top-left in the window).
void DrawTextFieldUi(TextFieldModel& model, char* buffer, size_t size, ImVec2 origin, float scale);

// Notes every text a dialog shows, for the atlas.
void NoteDialogTexts(UiFont& font, const InputDialogUi* input, const SliderDialogModel* sliders,
                     const ChoiceDialogModel* choice, const TextFieldModel* field);

// Decodes one UTF-8 character at `s[*i]` and advances `*i`; malformed bytes
// give U+FFFD and advance by one.
uint32_t NextCodePoint(std::string_view s, size_t* i);
// Copies UTF-8 text into a buffer of `size` bytes (with its 0), never
// cutting a character.
void CopyUtf8(std::string_view text, char* buffer, size_t size);

}  // namespace zumret
