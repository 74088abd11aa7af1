// The SDL host on SDL's offscreen driver with the software renderer: what
// the window shows, and how SDL input becomes window messages.
#include "platform/sdl/sdl_host.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace zumret {
namespace {

constexpr int kW = 160, kH = 120, kScale = 2;

FrameBuffer Pattern() {
  FrameBuffer fb;
  fb.Resize(kW, kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      uint8_t* p = fb.At(x, y);
      p[0] = static_cast<uint8_t>(x);                 // blue
      p[1] = static_cast<uint8_t>(y * 2);             // green
      p[2] = static_cast<uint8_t>(x * 7 + y * 13);    // red
    }
  return fb;
}

// 0xRRGGBB of a framebuffer pixel (x, y from the top).
uint32_t FbRgb(const FrameBuffer& fb, int x, int y) {
  const uint8_t* p = fb.At(x, y);
  return (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
}

struct Shot {
  std::vector<uint8_t> rgba;
  int w = 0, h = 0;
  uint32_t At(int x, int y) const {
    const uint8_t* p = rgba.data() + (static_cast<size_t>(y) * w + x) * 4;
    return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
  }
};

MenuItem Item(const std::string& text, int id, bool grayed = false) {
  MenuItem m;
  m.text = text;
  m.id = id;
  m.grayed = grayed;
  return m;
}

MenuItem Submenu(const std::string& text, std::vector<MenuItem> children) {
  MenuItem m;
  m.text = text;
  m.submenu = true;
  m.children = std::move(children);
  return m;
}

class SdlHostTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("SDL_RENDER_DRIVER", "software", 0);
  }

  void Start(SdlOptions options = SdlOptions{kScale, false, ""}) {
    host_ = std::make_unique<SdlHost>(options);
    std::string error;
    ASSERT_TRUE(host_->Init(&error)) << error;
    host_->SetScreenSize(kW, kH);
    host_->SetMenuBar(&bar_);
    host_->ShowWindow();
    strip_ = host_->MenuBarHeight();
    Drain();
  }
  void TearDown() override {
    if (host_) host_->Shutdown();
  }

  Shot Read() {
    Shot s;
    EXPECT_TRUE(host_->ReadWindowPixels(s.rgba, &s.w, &s.h));
    return s;
  }
  std::vector<Message> Drain() {
    MessageQueue q;
    host_->PollEvents(q);
    return {q.items.begin(), q.items.end()};
  }
  uint32_t WindowId() { return SDL_GetWindowID(host_->window()); }

  void Motion(int x, int y) {
    SDL_Event ev{};
    ev.type = SDL_MOUSEMOTION;
    ev.motion.windowID = WindowId();
    ev.motion.x = x;
    ev.motion.y = y;
    SDL_PushEvent(&ev);
  }
  void Button(int x, int y, uint8_t button, bool down) {
    SDL_Event ev{};
    ev.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    ev.button.windowID = WindowId();
    ev.button.button = button;
    ev.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    ev.button.clicks = 1;
    ev.button.x = x;
    ev.button.y = y;
    SDL_PushEvent(&ev);
  }
  void Wheel(int notches) {
    SDL_Event ev{};
    ev.type = SDL_MOUSEWHEEL;
    ev.wheel.windowID = WindowId();
    ev.wheel.y = notches;
    ev.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    SDL_PushEvent(&ev);
  }
  void Key(SDL_Keycode sym, SDL_Scancode sc, uint16_t mod, bool down) {
    SDL_Event ev{};
    ev.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    ev.key.windowID = WindowId();
    ev.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    ev.key.keysym.sym = sym;
    ev.key.keysym.scancode = sc;
    ev.key.keysym.mod = mod;
    SDL_PushEvent(&ev);
  }
  void Text(const char* utf8) {
    SDL_Event ev{};
    ev.type = SDL_TEXTINPUT;
    ev.text.windowID = WindowId();
    SDL_strlcpy(ev.text.text, utf8, sizeof ev.text.text);
    SDL_PushEvent(&ev);
  }
  void WindowEvent(SDL_WindowEventID id) {
    SDL_Event ev{};
    ev.type = SDL_WINDOWEVENT;
    ev.window.windowID = WindowId();
    ev.window.event = id;
    SDL_PushEvent(&ev);
  }
  // A click that ImGui sees over several frames. Frames may also come from
  // the pump: everything delivered meanwhile is gathered.
  std::vector<Message> ClickUi(int x, int y) {
    std::vector<Message> all;
    auto take = [&] {
      for (const Message& m : Drain()) all.push_back(m);
    };
    Motion(x, y);
    take();
    host_->RenderNow();
    Button(x, y, SDL_BUTTON_LEFT, true);
    take();
    host_->RenderNow();
    Button(x, y, SDL_BUTTON_LEFT, false);
    take();
    host_->RenderNow();
    host_->RenderNow();
    take();
    return all;
  }
  // Window position of the centre of screen pixel (x, y), windowed.
  int Wx(int x) { return x * kScale + 1; }
  int Wy(int y) { return strip_ + y * kScale + 1; }

  MenuBar bar_{{Submenu("画面", {Item("フルスクリーン", 40002), Item("ウィンドウ", 40003)})}};
  std::unique_ptr<SdlHost> host_;
  int strip_ = 0;
};

// Counts the strip pixels (left part, where the labels are) that differ from
// the strip's own background, sampled at its right end.
int LabelPixels(const Shot& s, int strip) {
  const uint32_t bg = s.At(s.w - 1, strip / 2);
  int n = 0;
  for (int y = 0; y < strip; ++y)
    for (int x = 0; x < s.w / 2; ++x) n += s.At(x, y) != bg;
  return n;
}

std::vector<uint32_t> StripPixels(const Shot& s, int strip) {
  std::vector<uint32_t> v;
  for (int y = 0; y < strip; ++y)
    for (int x = 0; x < s.w; ++x) v.push_back(s.At(x, y));
  return v;
}

TEST_F(SdlHostTest, GameAreaSitsBelowTheMenuStripAtTheScale) {
  Start();
  const FrameBuffer fb = Pattern();
  host_->Present(fb, nullptr);
  const Shot s = Read();
  ASSERT_GE(strip_, 16);
  ASSERT_LE(strip_, 40);
  ASSERT_EQ(s.w, kW * kScale);
  ASSERT_EQ(s.h, kH * kScale + strip_);

  int wrong = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      for (int d = 0; d < 4; ++d)
        wrong += s.At(x * kScale + d % 2, strip_ + y * kScale + d / 2) != FbRgb(fb, x, y);
  EXPECT_EQ(wrong, 0);
  // The strip's last row is menu bar, not picture.
  int pictureInStrip = 0;
  for (int x = 0; x < s.w; ++x) pictureInStrip += s.At(x, strip_ - 1) == FbRgb(fb, x / kScale, 0);
  EXPECT_LT(pictureInStrip, s.w / 4);
  EXPECT_GT(LabelPixels(s, strip_), 30) << "the label 画面 is not drawn";
}

TEST_F(SdlHostTest, JapaneseLabelsRenderTheirOwnGlyphs) {
  // Without the glyphs ImGui would draw its fallback for each character:
  // the strips of "画面", "設定" and "??" would then look alike.
  Start();
  auto stripOf = [&](const char* label) {
    bar_.items[0].text = label;
    return StripPixels(Read(), strip_);
  };
  const auto kanji = stripOf("画面");
  const auto other = stripOf("設定");
  const auto marks = stripOf("??");
  EXPECT_NE(kanji, marks);
  EXPECT_NE(other, marks);
  EXPECT_NE(kanji, other);
}

TEST_F(SdlHostTest, DirtyRectUploadsOnlyItsRows) {
  Start();
  FrameBuffer fb = Pattern();
  host_->Present(fb, nullptr);
  const FrameBuffer before = fb;
  for (auto& b : fb.pixels) b = 0xFF;  // white everywhere in the buffer
  const Rect dirty{10, 20, 29, 39};
  host_->Present(fb, &dirty);
  const Shot s = Read();
  int wrong = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const bool inside = x >= 10 && x <= 29 && y >= 20 && y <= 39;
      wrong += s.At(Wx(x), Wy(y)) != (inside ? 0xFFFFFFu : FbRgb(before, x, y));
    }
  EXPECT_EQ(wrong, 0);

  // A rectangle reaching past the picture is clipped to it.
  for (auto& b : fb.pixels) b = 0x00;
  const Rect wide{-50, -50, 5000, 5000};
  host_->Present(fb, &wide);
  const Shot t = Read();
  EXPECT_EQ(t.At(Wx(0), Wy(0)), 0u);
  EXPECT_EQ(t.At(Wx(kW - 1), Wy(kH - 1)), 0u);
}

struct MouseCase {
  const char* what;
  int kind;  // 0 motion, 1 left down, 2 left up, 3 right down, 4 right up
  int wx, wy;  // window position; wy relative to the game area's top
  uint32_t id;  // 0: nothing reaches the engine
  int sx, sy;
};

TEST_F(SdlHostTest, MouseReachesTheEngineInScreenCoordinates) {
  Start();
  const MouseCase cases[] = {
      {"move in the game", 0, 101, 61, kMsgMouseMove, 50, 30},
      {"press in the game", 1, 101, 61, kMsgLButtonDown, 50, 30},
      {"drag over the strip keeps going", 0, -3, -5, kMsgMouseMove, -2, -3},
      {"release outside", 2, -3, -5, kMsgLButtonUp, -2, -3},
      {"move over the strip", 0, 300, -8, 0, 0, 0},
      {"press on the strip", 1, 300, -8, 0, 0, 0},
      {"its release in the game", 2, 100, 100, 0, 0, 0},
      {"right press", 3, 319, 239, kMsgRButtonDown, 159, 119},
      {"right release past the edge", 4, 330, 250, kMsgRButtonUp, 165, 125},
  };
  for (const MouseCase& c : cases) {
    const int wy = strip_ + c.wy;
    if (c.kind == 0) Motion(c.wx, wy);
    else Button(c.wx, wy, c.kind <= 2 ? SDL_BUTTON_LEFT : SDL_BUTTON_RIGHT, c.kind % 2 == 1);
    const std::vector<Message> got = Drain();
    if (c.id == 0) {
      EXPECT_TRUE(got.empty()) << c.what;
      continue;
    }
    ASSERT_EQ(got.size(), 1u) << c.what;
    EXPECT_EQ(got[0].id, c.id) << c.what;
    EXPECT_EQ(LParamX(got[0].lParam), c.sx) << c.what;
    EXPECT_EQ(LParamY(got[0].lParam), c.sy) << c.what;
  }
  int x, y;
  host_->PointerPos(&x, &y);
  EXPECT_EQ(x, 165);
  EXPECT_EQ(y, 125);
}

TEST_F(SdlHostTest, WheelCarriesTheSignedDeltaOverTheGameOnly) {
  Start();
  Motion(Wx(40), Wy(40));
  Drain();
  Wheel(1);
  Wheel(-2);
  std::vector<Message> got = Drain();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].id, kMsgMouseWheel);
  EXPECT_EQ(static_cast<int16_t>(got[0].wParam >> 16), 120);
  EXPECT_EQ(static_cast<int16_t>(got[1].wParam >> 16), -240);
  Motion(Wx(40), 2);  // over the strip
  Wheel(1);
  EXPECT_TRUE(Drain().empty());
}

struct KeyCase {
  const char* what;
  SDL_Keycode sym;
  SDL_Scancode sc;
  uint16_t mod;
  uint32_t downId;
  int vk;
  int ch;  // character posted after the key press, -1 none
};

TEST_F(SdlHostTest, KeysBecomeVirtualKeyMessages) {
  Start();
  const KeyCase cases[] = {
      {"letter", SDLK_a, SDL_SCANCODE_A, 0, kMsgKeyDown, 'A', -1},
      {"digit", SDLK_5, SDL_SCANCODE_5, 0, kMsgKeyDown, '5', -1},
      {"enter", SDLK_RETURN, SDL_SCANCODE_RETURN, 0, kMsgKeyDown, kVkReturn, '\r'},
      {"keypad enter", SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, 0, kMsgKeyDown, kVkReturn, '\r'},
      {"escape", SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, 0, kMsgKeyDown, kVkEscape, 0x1B},
      {"backspace", SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, 0, kMsgKeyDown, kVkBack, 8},
      {"tab", SDLK_TAB, SDL_SCANCODE_TAB, 0, kMsgKeyDown, kVkTab, '\t'},
      {"page down", SDLK_PAGEDOWN, SDL_SCANCODE_PAGEDOWN, 0, kMsgKeyDown, kVkNext, -1},
      {"home", SDLK_HOME, SDL_SCANCODE_HOME, 0, kMsgKeyDown, kVkHome, -1},
      {"left", SDLK_LEFT, SDL_SCANCODE_LEFT, 0, kMsgKeyDown, kVkLeft, -1},
      {"insert", SDLK_INSERT, SDL_SCANCODE_INSERT, 0, kMsgKeyDown, kVkInsert, -1},
      {"f1", SDLK_F1, SDL_SCANCODE_F1, 0, kMsgKeyDown, kVkF1, -1},
      {"f12", SDLK_F12, SDL_SCANCODE_F12, 0, kMsgKeyDown, kVkF12, -1},
      {"f10 is a system key", SDLK_F10, SDL_SCANCODE_F10, 0, kMsgSysKeyDown, kVkF10, -1},
      {"alt is a system key", SDLK_LALT, SDL_SCANCODE_LALT, KMOD_LALT, kMsgSysKeyDown, kVkMenu, -1},
      {"alt+enter types nothing", SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_LALT, kMsgSysKeyDown,
       kVkReturn, -1},
      {"ctrl", SDLK_RCTRL, SDL_SCANCODE_RCTRL, KMOD_RCTRL, kMsgKeyDown, kVkControl, -1},
      {"ctrl+c types its control code", SDLK_c, SDL_SCANCODE_C, KMOD_LCTRL, kMsgKeyDown, 'C', 3},
      {"shift", SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, KMOD_LSHIFT, kMsgKeyDown, kVkShift, -1},
      {"a key of a non-Latin layout", 0x3042, SDL_SCANCODE_Q, 0, kMsgKeyDown, 'Q', -1},
  };
  for (const KeyCase& c : cases) {
    Key(c.sym, c.sc, c.mod, true);
    std::vector<Message> got = Drain();
    ASSERT_EQ(got.size(), c.ch >= 0 ? 2u : 1u) << c.what;
    EXPECT_EQ(got[0].id, c.downId) << c.what;
    EXPECT_EQ(got[0].wParam, static_cast<uint32_t>(c.vk)) << c.what;
    if (c.ch >= 0) {
      EXPECT_EQ(got[1].id, kMsgChar) << c.what;
      EXPECT_EQ(got[1].wParam, static_cast<uint32_t>(c.ch)) << c.what;
    }
    // The release; Alt's own release carries no Alt any more.
    const uint16_t upMod = c.sym == SDLK_LALT ? 0 : c.mod;
    Key(c.sym, c.sc, upMod, false);
    got = Drain();
    ASSERT_EQ(got.size(), 1u) << c.what;
    EXPECT_EQ(got[0].id, c.downId == kMsgSysKeyDown ? kMsgSysKeyUp : kMsgKeyUp) << c.what;
    EXPECT_EQ(got[0].wParam, static_cast<uint32_t>(c.vk)) << c.what;
  }
}

TEST_F(SdlHostTest, TextArrivesAsCodePage932Bytes) {
  Start();
  Text("あa");
  Text("ｱ");   // half-width katakana: one byte
  Text("∀");   // not in the code page
  std::vector<uint32_t> bytes;
  for (const Message& m : Drain()) {
    EXPECT_EQ(m.id, kMsgChar);
    bytes.push_back(m.wParam);
  }
  EXPECT_EQ(bytes, (std::vector<uint32_t>{0x82, 0xA0, 'a', 0xB1, 0x81, 0xCD}));
}

TEST_F(SdlHostTest, MenuItemsPostTheirCommand) {
  bar_.items.insert(bar_.items.begin(), Item("終了", 40001));
  bar_.items.push_back(Item("無効", 40099, /*grayed=*/true));
  Start();
  // "終了" is the first item of the bar, right at its left end.
  std::vector<Message> got = ClickUi(14, strip_ / 2);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].id, kMsgCommand);
  EXPECT_EQ(got[0].wParam, 40001u);

  // Far right: nothing there. The grayed item sits after "画面".
  EXPECT_TRUE(ClickUi(kW * kScale - 4, strip_ / 2).empty());
}

TEST_F(SdlHostTest, ItemsPastTheRightEdgeMoveIntoALastMenu) {
  bar_.items = {Submenu("長い長い長い項目名その一", {Item("一", 40001)}),
                Item("長い長い長い項目名その二", 40998), Item("三", 40999)};
  Start();
  // The last menu sits at the right end; its first entry is the first item
  // that did not fit.
  EXPECT_TRUE(ClickUi(kW * kScale - 20, strip_ / 2).empty());
  const std::vector<Message> got = ClickUi(kW * kScale - 30, strip_ + 14);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].id, kMsgCommand);
  EXPECT_EQ(got[0].wParam, 40998u);
}

TEST_F(SdlHostTest, AnOpenMenuTakesTheNextClick) {
  Start();
  // Open "画面": the popup then owns the mouse, and a click in the game
  // only closes it.
  Motion(14, strip_ / 2);
  Drain();
  host_->RenderNow();
  Button(14, strip_ / 2, SDL_BUTTON_LEFT, true);
  Drain();
  host_->RenderNow();
  Button(14, strip_ / 2, SDL_BUTTON_LEFT, false);
  Drain();
  host_->RenderNow();
  host_->RenderNow();
  Motion(Wx(120), Wy(100));
  Button(Wx(120), Wy(100), SDL_BUTTON_LEFT, true);
  Button(Wx(120), Wy(100), SDL_BUTTON_LEFT, false);
  EXPECT_TRUE(Drain().empty());
  host_->RenderNow();
  host_->RenderNow();
  Button(Wx(120), Wy(100), SDL_BUTTON_LEFT, true);
  const std::vector<Message> got = Drain();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].id, kMsgLButtonDown);
}

struct BoxCase {
  const char* what;
  MbButtons buttons;
  int event;  // 0 Enter, 1 Escape, 2 the close box, 3 a quit signal
  int expected;
};

TEST_F(SdlHostTest, MessageBoxAnswersFromKeysAndCloseRequests) {
  Start();
  host_->Present(Pattern(), nullptr);
  const BoxCase cases[] = {
      {"enter takes yes", MbButtons::YesNo, 0, kIdYes},
      {"escape says no", MbButtons::YesNo, 1, kIdNo},
      {"enter takes ok", MbButtons::OkCancel, 0, kIdOk},
      {"escape cancels", MbButtons::OkCancel, 1, kIdCancel},
      {"escape closes an ok box", MbButtons::Ok, 1, kIdOk},
      {"closing says no", MbButtons::YesNo, 2, kIdNo},
      {"closing cancels", MbButtons::YesNoCancel, 2, kIdCancel},
      {"a signal cancels", MbButtons::OkCancel, 3, kIdCancel},
  };
  for (const BoxCase& c : cases) {
    // Input meant for the game while the box is up goes nowhere.
    Button(Wx(10), Wy(10), SDL_BUTTON_LEFT, true);
    Text("x");
    if (c.event <= 1) {
      Key(c.event == 0 ? SDLK_RETURN : SDLK_ESCAPE,
          c.event == 0 ? SDL_SCANCODE_RETURN : SDL_SCANCODE_ESCAPE, 0, true);
    } else if (c.event == 2) {
      WindowEvent(SDL_WINDOWEVENT_CLOSE);
    } else {
      SDL_Event quit{};
      quit.type = SDL_QUIT;
      SDL_PushEvent(&quit);
    }
    EXPECT_EQ(host_->MessageBox("終了しますか？", "終了確認", c.buttons, MbIcon::Question),
              c.expected)
        << c.what;
    EXPECT_TRUE(Drain().empty()) << c.what;
  }
  // After the box the engine hears the window again.
  WindowEvent(SDL_WINDOWEVENT_CLOSE);
  const std::vector<Message> got = Drain();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].id, kMsgClose);
}

TEST_F(SdlHostTest, DebugWindowHoldsTheMouseWhileOpen) {
  Start();
  DebugWindowModel model;
  model.open = true;
  model.text = "0.txt line:3 命令:mov\r\n> mov %0,1";
  host_->SetDebugWindow(&model);
  const Shot without = [&] {
    model.open = false;
    Shot s = Read();
    model.open = true;
    return s;
  }();
  const Shot with = Read();
  EXPECT_NE(with.rgba, without.rgba);
  // The window opens at the bottom left, over the game.
  Button(30, with.h - 40, SDL_BUTTON_LEFT, true);
  Button(30, with.h - 40, SDL_BUTTON_LEFT, false);
  EXPECT_TRUE(Drain().empty());
  EXPECT_TRUE(model.open);

  model.open = false;
  host_->RenderNow();
  Button(30, with.h - 40, SDL_BUTTON_LEFT, true);
  const std::vector<Message> got = Drain();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].id, kMsgLButtonDown);
}

TEST_F(SdlHostTest, WindowStateEventsTrackFocusAndRestore) {
  Start();
  WindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
  EXPECT_TRUE(Drain().empty());
  EXPECT_TRUE(host_->HasFocus());
  WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
  Drain();
  EXPECT_FALSE(host_->HasFocus());
  EXPECT_FALSE(host_->KeyHeld(kVkControl)) << "nothing is held without focus";

  // Only a restore from the taskbar is a size message.
  WindowEvent(SDL_WINDOWEVENT_RESTORED);
  EXPECT_TRUE(Drain().empty());
  WindowEvent(SDL_WINDOWEVENT_MINIMIZED);
  WindowEvent(SDL_WINDOWEVENT_RESTORED);
  const std::vector<Message> got = Drain();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].id, kMsgSize);
  EXPECT_EQ(got[0].wParam, 0u);
}

TEST_F(SdlHostTest, FullScreenCentresTheGameAndShowsTheBarOnlyAtTheTop) {
  Start();
  ASSERT_TRUE(host_->SetFullScreen(true));
  Motion(200, 300);
  Drain();
  int w, h;
  SDL_GetWindowSize(host_->window(), &w, &h);
  GameArea a = host_->CurrentGameArea();
  const int s = std::min(w / kW, h / kH);
  ASSERT_GE(s, 1);
  EXPECT_EQ(a.w, kW * s);
  EXPECT_EQ(a.h, kH * s);
  EXPECT_EQ(a.x, (w - kW * s) / 2);
  EXPECT_EQ(a.y, (h - kH * s) / 2);
  EXPECT_EQ(a.stripHeight, 0);

  Motion(200, 5);
  Drain();
  a = host_->CurrentGameArea();
  EXPECT_EQ(a.stripHeight, strip_);
  EXPECT_EQ(a.y, (h - kH * s) / 2) << "the bar overlays the game in full screen";
  host_->SetMenuBar(nullptr);
  EXPECT_EQ(host_->CurrentGameArea().stripHeight, 0);
  host_->SetMenuBar(&bar_);

  ASSERT_TRUE(host_->SetFullScreen(false));
  SDL_GetWindowSize(host_->window(), &w, &h);
  EXPECT_EQ(w, kW * kScale);
  EXPECT_EQ(h, kH * kScale + strip_);
}

std::vector<std::string> EventsOf(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> out;
  std::string line;
  long last = -1;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    EXPECT_EQ(line[0], '@') << line;
    const size_t sp = line.find(' ');
    const long t = std::stol(line.substr(1, sp - 1));
    EXPECT_GE(t, last) << "times go forward: " << line;
    last = t;
    out.push_back(line.substr(sp + 1));
  }
  return out;
}

TEST_F(SdlHostTest, RecordWritesAReplayableEventsFile) {
  const std::string path = ::testing::TempDir() + "zumret_record_test.txt";
  Start(SdlOptions{kScale, false, path});
  Motion(Wx(1), Wy(1));
  Motion(Wx(2), Wy(2));  // thinned out
  Motion(Wx(3), Wy(3));  // the last one is kept
  Button(Wx(3), Wy(3), SDL_BUTTON_LEFT, true);
  Button(Wx(3), Wy(3), SDL_BUTTON_LEFT, false);
  Button(Wx(5), Wy(6), SDL_BUTTON_LEFT, true);
  Motion(Wx(7), Wy(8));
  Button(Wx(7), Wy(8), SDL_BUTTON_LEFT, false);
  Button(Wx(9), Wy(9), SDL_BUTTON_RIGHT, true);
  Button(Wx(9), Wy(9), SDL_BUTTON_RIGHT, false);
  Wheel(-1);
  Key(SDLK_RETURN, SDL_SCANCODE_RETURN, 0, true);
  Key(SDLK_RETURN, SDL_SCANCODE_RETURN, 0, false);
  Text("z");
  Text("あ");
  Drain();
  Key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, 0, true);
  EXPECT_EQ(host_->MessageBox("本当に？", "確認", MbButtons::YesNo, MbIcon::Question), kIdNo);
  WindowEvent(SDL_WINDOWEVENT_CLOSE);
  Drain();
  host_->Shutdown();

  const std::vector<std::string> expected = {
      "move 1 1", "move 3 3", "click 3 3", "down 5 6", "move 7 8", "up 7 8",
      "rclick 9 9", "wheel -120", "keydown enter", "char enter", "keyup enter", "char z",
      "answer no", "quit",
  };
  EXPECT_EQ(EventsOf(path), expected);
  std::remove(path.c_str());
}

}  // namespace
}  // namespace zumret
