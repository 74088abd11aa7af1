// The dialogs' ImGui drawing: typed text reaches the model, Enter and
// Escape answer, sliders stay in their range. Frames run on an ImGui
// context of their own, without a window.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <SDL.h>
#include <imgui.h>

#include "platform/sdl/sdl_font.h"

namespace zumret {
namespace {

// One ImGui context for one test. The destructor takes the context down, so tests share no focus
// or key state.
struct ImGuiFrames {
  ImGuiFrames() {
    ctx = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // Keeps ImGui from reading or writing its settings file, which would carry state from one run
    // to the next.
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(640, 480);
    // ImGui looks keys up by the index given here, so SDL scancodes serve as the indexes.
    io.KeyMap[ImGuiKey_Enter] = SDL_SCANCODE_RETURN;
    io.KeyMap[ImGuiKey_Escape] = SDL_SCANCODE_ESCAPE;
    io.KeyMap[ImGuiKey_Backspace] = SDL_SCANCODE_BACKSPACE;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    // Asking for the pixels builds the font atlas, which NewFrame needs; without a renderer nobody
    // else asks. The pixels themselves are not used.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  }
  ~ImGuiFrames() { ImGui::DestroyContext(ctx); }
  template <typename F>
  void Frame(F draw) {
    ImGuiIO& io = ImGui::GetIO();
    // ImGui wants a time step above zero for its frames.
    io.DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    draw();
    ImGui::Render();
  }
  ImGuiContext* ctx = nullptr;
};

TEST(SdlDialogs, InputDialogTakesTypedTextAndAnswersKeys) {
  ImGuiFrames f;
  InputDialogUi ui;
  InputDialogModel m;
  m.caption = "文字列入力";
  m.prompt = "名前は？";
  m.text = "ab";
  StartInputDialogUi(ui, m);
  EXPECT_STREQ(ui.buffer, "ab");
  const ImVec2 centre(320, 240);
  f.Frame([&] { DrawInputDialogUi(ui, centre, false, false); });  // focus goes to the field
  f.Frame([&] { DrawInputDialogUi(ui, centre, false, false); });
  // An input method commits its text as characters of the field.
  ImGui::GetIO().AddInputCharactersUTF8("太郎");
  f.Frame([&] { DrawInputDialogUi(ui, centre, false, false); });
  EXPECT_EQ(ui.result, 0);
  // Only the end of the buffer is compared, so the test holds whether the typed text replaces "ab"
  // or follows it.
  EXPECT_EQ(std::string(ui.buffer).find("太郎"), std::string(ui.buffer).size() - std::strlen("太郎"))
      << ui.buffer;
  f.Frame([&] { DrawInputDialogUi(ui, centre, true, false); });
  EXPECT_EQ(ui.result, kIdOk);

  // The same ui is used again, still holding kIdOk from above; starting it anew must let the
  // Escape answer through.
  StartInputDialogUi(ui, m);
  f.Frame([&] { DrawInputDialogUi(ui, centre, false, true); });
  EXPECT_EQ(ui.result, kIdCancel);
}

TEST(SdlDialogs, LongDefaultTextIsCutBetweenCharacters) {
  InputDialogUi ui;
  InputDialogModel m;
  for (int i = 0; i < 600; ++i) m.text += "あ";  // 1800 bytes of UTF-8
  StartInputDialogUi(ui, m);
  const size_t n = std::strlen(ui.buffer);
  // Strictly less, because strlen leaves out the closing NUL, which needs a byte of the buffer
  // too.
  EXPECT_LT(n, sizeof ui.buffer);
  // Each あ takes 3 bytes in UTF-8, so a remainder would mean that the last one was split.
  EXPECT_EQ(n % 3, 0u);
}

TEST(SdlDialogs, SlidersAndChoicesCloseOnTheirKeys) {
  ImGuiFrames f;
  SliderDialogModel m;
  m.caption = "ボリュームの設定";
  m.vertical = true;
  m.sliders.resize(3);
  m.sliders[0].value = 250;  // out of range: held
  SliderDialogUi ui;
  ui.model = &m;
  f.Frame([&] { DrawSliderDialogUi(ui, ImVec2(320, 240), false); });
  EXPECT_FALSE(ui.closed);
  EXPECT_EQ(m.sliders[0].value, 100);
  f.Frame([&] { DrawSliderDialogUi(ui, ImVec2(320, 240), true); });
  EXPECT_TRUE(ui.closed);

  ChoiceDialogModel c;
  c.caption = "ＣＤドライブ選択";
  c.entries = {"デフォルト", "cd\\disc2"};
  // Past the end of two entries: one drawn frame brings it back to the last index, 1.
  c.selected = 5;
  ChoiceDialogUi cu;
  cu.model = &c;
  f.Frame([&] { DrawChoiceDialogUi(cu, ImVec2(320, 240), false, false); });
  EXPECT_EQ(c.selected, 1);
  EXPECT_EQ(cu.result, 0);
  f.Frame([&] { DrawChoiceDialogUi(cu, ImVec2(320, 240), false, true); });
  EXPECT_EQ(cu.result, kIdCancel);
}

}  // namespace
}  // namespace zumret
