// The dialogs and the edit field in the SDL window (offscreen driver):
// input pushed as SDL events reaches them, and their answers come back.
#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/sdl/sdl_host.h"

namespace zumret {
namespace {

constexpr int kW = 320, kH = 240;

class SdlHostDialogTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("SDL_RENDER_DRIVER", "software", 0);
  }
  void SetUp() override {
    host_ = std::make_unique<SdlHost>(SdlOptions{2, false, "", FullScreenPlacement::Auto});
    std::string error;
    ASSERT_TRUE(host_->Init(&error)) << error;
    host_->SetScreenSize(kW, kH);
    host_->ShowWindow();
    FrameBuffer fb;
    fb.Resize(kW, kH);
    host_->Present(fb, nullptr);
    Drain();
  }
  void TearDown() override {
    if (host_) host_->Shutdown();
  }
  std::vector<Message> Drain() {
    MessageQueue q;
    host_->PollEvents(q);
    return {q.items.begin(), q.items.end()};
  }
  uint32_t WindowId() { return SDL_GetWindowID(host_->window()); }
  void Key(SDL_Keycode sym, SDL_Scancode sc) {
    SDL_Event ev{};
    ev.type = SDL_KEYDOWN;
    ev.key.windowID = WindowId();
    ev.key.state = SDL_PRESSED;
    ev.key.keysym.sym = sym;
    ev.key.keysym.scancode = sc;
    SDL_PushEvent(&ev);
  }
  void Enter() { Key(SDLK_RETURN, SDL_SCANCODE_RETURN); }
  void Escape() { Key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE); }
  void Text(const char* utf8) {
    SDL_Event ev{};
    ev.type = SDL_TEXTINPUT;
    ev.text.windowID = WindowId();
    SDL_strlcpy(ev.text.text, utf8, sizeof ev.text.text);
    SDL_PushEvent(&ev);
  }
  void CloseBox() {
    SDL_Event ev{};
    ev.type = SDL_WINDOWEVENT;
    ev.window.windowID = WindowId();
    ev.window.event = SDL_WINDOWEVENT_CLOSE;
    SDL_PushEvent(&ev);
  }
  void Motion(int x, int y, bool held) {
    SDL_Event ev{};
    ev.type = SDL_MOUSEMOTION;
    ev.motion.windowID = WindowId();
    ev.motion.state = held ? SDL_BUTTON_LMASK : 0;
    ev.motion.x = x;
    ev.motion.y = y;
    SDL_PushEvent(&ev);
  }
  void Button(int x, int y, bool down) {
    SDL_Event ev{};
    ev.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    ev.button.windowID = WindowId();
    ev.button.button = SDL_BUTTON_LEFT;
    ev.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    ev.button.clicks = 1;
    ev.button.x = x;
    ev.button.y = y;
    SDL_PushEvent(&ev);
  }

  std::unique_ptr<SdlHost> host_;
};

// Events are queued before the dialog opens; the dialog handles them one
// frame each, as a person typing would give them.
TEST_F(SdlHostDialogTest, InputDialogAnswersWithTheTypedTextOrCancels) {
  struct Case {
    const char* name;
    const char* start;
    std::vector<const char*> typed;  // committed texts, in order
    int end;                         // 0 Enter, 1 Escape, 2 the close box
    bool ok;
    std::string text;
  };
  const Case cases[] = {
      {"typed then Enter", "", {"abc"}, 0, true, "abc"},
      {"Japanese from the input method", "", {"太郎", "です"}, 0, true, "太郎です"},
      {"the start text kept", "名前", {}, 0, true, "名前"},
      {"Escape cancels", "", {"abc"}, 1, false, ""},
      {"the close box cancels", "", {"abc"}, 2, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* t : c.typed) Text(t);
    if (c.end == 0) Enter();
    else if (c.end == 1) Escape();
    else CloseBox();
    InputDialogModel m;
    m.caption = "文字列入力";
    m.prompt = "名前を入力してください";
    m.text = c.start;
    std::string text = "unchanged";
    EXPECT_EQ(host_->InputDialog(m, &text), c.ok);
    EXPECT_EQ(text, c.ok ? c.text : "unchanged");
    // Nothing of the dialog's input reached the game, and the close box
    // that cancelled it asks nothing more.
    EXPECT_TRUE(Drain().empty());
  }
}

TEST_F(SdlHostDialogTest, ChoiceDialogAnswersOkOrCancel) {
  ChoiceDialogModel m;
  m.caption = "ドライブ選択";
  m.entries = {"D:", "E:"};
  m.selected = 1;
  Enter();
  EXPECT_TRUE(host_->ChoiceDialog(m));
  EXPECT_EQ(m.selected, 1);
  Escape();
  EXPECT_FALSE(host_->ChoiceDialog(m));
}

TEST_F(SdlHostDialogTest, SliderDialogReportsEveryMoveAndKeepsTheValues) {
  SliderDialogModel m;
  m.caption = "文字表示速度";
  SliderModel s;
  s.label = "速さ";
  s.min = 0;
  s.max = 100;
  s.value = 50;
  m.sliders.push_back(s);
  std::vector<int> seen;
  auto onChange = [&](const SliderDialogModel& d) { seen.push_back(d.sliders[0].value); };

  // Escape alone closes it with the value untouched.
  Escape();
  host_->SliderDialog(m, onChange);
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(m.sliders[0].value, 50);

  // The slider row, from the dialog's centre: the dialog is centred on the
  // game, the row lies one text line below the title bar and the label.
  const ImGuiStyle& st = ImGui::GetStyle();
  const float fontH = ImGui::GetFontSize();
  const float titleH = fontH + 2 * st.FramePadding.y;
  const float rowTop = titleH + st.WindowPadding.y + fontH + st.ItemSpacing.y;
  const float frameH = fontH + 2 * st.FramePadding.y;
  const float dialogH = rowTop + frameH + st.WindowPadding.y;
  const GameArea a = host_->CurrentGameArea();
  const int y = static_cast<int>(a.y + a.h / 2.0f - dialogH / 2 + rowTop + frameH / 2);
  const int x = a.x + a.w / 2;  // the slider spans the middle of the dialog
  Motion(x, y, false);
  Button(x, y, true);
  Motion(x + 2000, y, true);  // dragged past the right end: the maximum
  Button(x + 2000, y, false);
  Escape();
  host_->SliderDialog(m, onChange);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), 100);
  EXPECT_EQ(m.sliders[0].value, 100);
}

TEST_F(SdlHostDialogTest, TextFieldTakesTextAndLeavesTabEnterEscapeToTheGame) {
  TextFieldModel f;
  f.rect = Rect{10, 10, 200, 30};
  f.text = "初め";
  host_->SetTextField(&f);
  host_->RenderNow();
  host_->RenderNow();
  Text("日本");
  Text("x");
  EXPECT_TRUE(Drain().empty());  // typed characters stay in the field
  host_->RenderNow();
  EXPECT_EQ(f.text.substr(f.text.size() - std::string("日本x").size()), "日本x");

  const std::pair<SDL_Keycode, SDL_Scancode> keys[] = {{SDLK_TAB, SDL_SCANCODE_TAB},
                                                       {SDLK_RETURN, SDL_SCANCODE_RETURN},
                                                       {SDLK_ESCAPE, SDL_SCANCODE_ESCAPE}};
  for (const auto& [sym, sc] : keys) Key(sym, sc);
  Key(SDLK_a, SDL_SCANCODE_A);
  std::vector<uint32_t> down;
  for (const Message& m : Drain()) {
    EXPECT_NE(m.id, kMsgChar);
    if (m.id == kMsgKeyDown) down.push_back(m.wParam);
  }
  EXPECT_EQ(down, (std::vector<uint32_t>{kVkTab, kVkReturn, kVkEscape}));

  // The engine empties the text: the field shows it and types on from there.
  host_->RenderNow();
  f.text.clear();
  ++f.revision;
  host_->RenderNow();
  host_->RenderNow();
  Text("b");
  Drain();
  host_->RenderNow();
  EXPECT_EQ(f.text, "b");

  // Hidden, the game gets its characters again.
  host_->SetTextField(nullptr);
  host_->RenderNow();
  Text("c");
  bool gotChar = false;
  for (const Message& m : Drain()) gotChar |= m.id == kMsgChar && m.wParam == 'c';
  EXPECT_TRUE(gotChar);
}

}  // namespace
}  // namespace zumret
