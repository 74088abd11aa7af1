// The SDL host on SDL's offscreen driver with the software renderer: what
// the window shows, and how SDL input becomes window messages.
#include "platform/sdl/sdl_host.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/sdl/sdl_desktop.h"

namespace zumret {
namespace {

// At this scale the picture takes 320 by 240 window pixels, with the menu strip above it.
constexpr int kW = 160, kH = 120, kScale = 2;
constexpr uint32_t kCloseCheckGapMs = 25;  // CloseRequested looks at SDL at most every 20 ms

// Neighbouring pixels differ in blue and red along a row and in green and red along a column, so a
// shifted picture or swapped channels show up. Red wraps at 256: pixel (10, 20) has blue 10, green
// 40 and red 330 - 256 = 74.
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
  // The buffer holds blue first, so the bytes are turned round here to compare directly with
  // Shot::At.
  const uint8_t* p = fb.At(x, y);
  return (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
}

// A window picture as RGBA bytes, rows packed without padding. At leaves the alpha byte out and
// gives the same 0xRRGGBB form as FbRgb; it does not check its coordinates.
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
    // The last argument 0 leaves a variable that is already set alone, so a run can choose another
    // driver from outside.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("SDL_RENDER_DRIVER", "software", 0);
  }

  // Each test calls this itself, because the options differ and some tests change bar_ first. A
  // failed assertion here leaves Start only, not the test that called it.
  void Start(SdlOptions options = SdlOptions{kScale, false, "", FullScreenPlacement::Auto}) {
    host_ = std::make_unique<SdlHost>(options);
    std::string error;
    ASSERT_TRUE(host_->Init(&error)) << error;
    host_->SetScreenSize(kW, kH);
    host_->SetMenuBar(&bar_);
    host_->ShowWindow();
    // Measured once the bar is set; the window positions of the tests are built on it.
    strip_ = host_->MenuBarHeight();
    // Throws away what opening the window queued, so that the tests count only their own messages.
    Drain();
  }
  void TearDown() override {
    // A test may have dropped the host itself, as the signal test does.
    if (host_) host_->Shutdown();
  }

  Shot Read() {
    Shot s;
    EXPECT_TRUE(host_->ReadWindowPixels(s.rgba, &s.w, &s.h));
    return s;
  }
  // Delivers the pushed SDL events as window messages. The queue is new at each call, so a message
  // is returned once.
  std::vector<Message> Drain() {
    MessageQueue q;
    host_->PollEvents(q);
    return {q.items.begin(), q.items.end()};
  }
  uint32_t WindowId() { return SDL_GetWindowID(host_->window()); }

  // Takes window pixels, not game pixels. This and the helpers below only queue the event in SDL;
  // the host sees it when it next polls.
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
    // The text field of an SDL event is a fixed array, so a longer text would be cut to fit with
    // its NUL.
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
  // Pushed events leave SDL's keyboard state alone; a key that is held is
  // put into that state here, as the window system would.
  static void HoldKeyInSdl(SDL_Scancode sc, bool held) {
    int count = 0;
    // SDL hands out a pointer to its own table, so a write here is what later reads of the
    // keyboard state see. The events pushed by Key do not touch it.
    Uint8* state = const_cast<Uint8*>(SDL_GetKeyboardState(&count));
    if (sc < count) state[sc] = held ? 1 : 0;
  }
  // Opens the first menu of the bar and lets ImGui settle on it.
  void OpenFirstMenu() {
    // Moving, pressing and releasing get a frame each, because ImGui takes the mouse state once
    // per frame. The extra frame at the end lets the popup be laid out before a test clicks again.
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
    // The answer to the release may need another frame, so a second one is drawn before the last
    // messages are gathered.
    host_->RenderNow();
    take();
    return all;
  }
  // Window position of the centre of screen pixel (x, y), windowed.
  int Wx(int x) { return x * kScale + 1; }
  // The strip lies above the game in a window, so it is added to y alone. Screen pixel (10, 20) is
  // at window position (21, strip_ + 41).
  int Wy(int y) { return strip_ + y * kScale + 1; }

  // The host keeps a pointer to this bar. It is declared before host_, so it is destroyed after
  // it.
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

// The strip as one flat list, row by row, so that two strips compare with a plain ==.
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
  // The height follows from the font, so a range is checked and not one number.
  ASSERT_GE(strip_, 16);
  ASSERT_LE(strip_, 40);
  ASSERT_EQ(s.w, kW * kScale);
  ASSERT_EQ(s.h, kH * kScale + strip_);

  // The four values of d are the 2 by 2 window pixels of one game pixel: (0,0), (1,0), (0,1),
  // (1,1). Differences are counted, so a broken picture gives one failure and not up to 76800.
  int wrong = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      for (int d = 0; d < 4; ++d)
        wrong += s.At(x * kScale + d % 2, strip_ + y * kScale + d / 2) != FbRgb(fb, x, y);
  EXPECT_EQ(wrong, 0);
  // The strip's last row is menu bar, not picture.
  int pictureInStrip = 0;
  // A strip pixel may match the picture by chance, so fewer than a quarter of the row, 80 of 320,
  // is accepted.
  for (int x = 0; x < s.w; ++x) pictureInStrip += s.At(x, strip_ - 1) == FbRgb(fb, x / kScale, 0);
  EXPECT_LT(pictureInStrip, s.w / 4);
  EXPECT_GT(LabelPixels(s, strip_), 30) << "the label 画面 is not drawn";
}

TEST_F(SdlHostTest, JapaneseLabelsRenderTheirOwnGlyphs) {
  // Without the glyphs ImGui would draw its fallback for each character:
  // the strips of "画面", "設定" and "??" would then look alike.
  Start();
  auto stripOf = [&](const char* label) {
    // The label changes in the model the host points to, with no new SetMenuBar call; the next
    // Read has to show it.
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
  // Kept as the picture expected outside the rectangle, since the buffer itself turns white there
  // as well.
  const FrameBuffer before = fb;
  for (auto& b : fb.pixels) b = 0xFF;  // white everywhere in the buffer
  // Right and bottom belong to the rectangle: 10 to 29 and 20 to 39 make 20 by 20 pixels, as the
  // check below counts them.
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
  // The cases build on each other and must stay in order. The left press in the game keeps the
  // mouse for the game until its release, even over the strip; a press on the strip keeps its
  // release from the game. Positions are halved and rounded down, not towards zero: 101 gives 50,
  // -3 gives -2 and -5 gives -3.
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
    // Kinds 1 and 2 are the left button, 3 and 4 the right one, and the odd kinds are presses.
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
  // The pointer stays where the last case put it, outside the 160 by 120 picture: 330 / 2 and 250
  // / 2.
  int x, y;
  host_->PointerPos(&x, &y);
  EXPECT_EQ(x, 165);
  EXPECT_EQ(y, 125);
}

TEST_F(SdlHostTest, WheelCarriesTheSignedDeltaOverTheGameOnly) {
  Start();
  // The wheel event carries no position here, so the pointer is put over the game first.
  Motion(Wx(40), Wy(40));
  Drain();
  Wheel(1);
  Wheel(-2);
  std::vector<Message> got = Drain();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].id, kMsgMouseWheel);
  // The delta is the high half of wParam, 120 a notch. The cast to 16 bits brings the sign back:
  // two notches down give -240.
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
  // System keys post kMsgSysKeyDown and no character, even Enter when Alt is down. Ctrl with a
  // letter types the letter's place in the alphabet, so C gives 3. The last case has a key code
  // that is no Latin letter, and the key's position, Q, decides.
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
    // A key that types something gives two messages, the key first and then its character; the
    // others give one.
    ASSERT_EQ(got.size(), c.ch >= 0 ? 2u : 1u) << c.what;
    EXPECT_EQ(got[0].id, c.downId) << c.what;
    EXPECT_EQ(got[0].wParam, static_cast<uint32_t>(c.vk)) << c.what;
    if (c.ch >= 0) {
      EXPECT_EQ(got[1].id, kMsgChar) << c.what;
      EXPECT_EQ(got[1].wParam, static_cast<uint32_t>(c.ch)) << c.what;
    }
    // The release; Alt's own release carries no Alt any more.
    const uint16_t upMod = c.sym == SDLK_LALT ? 0 : c.mod;
    // Releasing every key before the next case keeps a held modifier from changing what the next
    // key means.
    Key(c.sym, c.sc, upMod, false);
    got = Drain();
    ASSERT_EQ(got.size(), 1u) << c.what;
    // The release is of the same kind as its press, system or plain, and brings no character.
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
  // A double-byte character comes as two messages, lead byte first: あ as 0x82 0xA0 and ∀ as 0x81
  // 0xCD. The half-width ｱ is the single byte 0xB1.
  EXPECT_EQ(bytes, (std::vector<uint32_t>{0x82, 0xA0, 'a', 0xB1, 0x81, 0xCD}));
}

TEST_F(SdlHostTest, MenuItemsPostTheirCommand) {
  // Both items are added before Start, so the host lays out its first strip with them.
  bar_.items.insert(bar_.items.begin(), Item("終了", 40001));
  bar_.items.push_back(Item("無効", 40099, /*grayed=*/true));
  Start();
  // "終了" is the first item of the bar, right at its left end.
  std::vector<Message> got = ClickUi(14, strip_ / 2);
  // Exactly one message: the mouse move, press and release that chose the item do not reach the
  // game as well.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].id, kMsgCommand);
  EXPECT_EQ(got[0].wParam, 40001u);

  // Far right: nothing there. The grayed item sits after "画面".
  EXPECT_TRUE(ClickUi(kW * kScale - 4, strip_ / 2).empty());
}

TEST_F(SdlHostTest, ItemsPastTheRightEdgeMoveIntoALastMenu) {
  // Together the labels are wider than the 320 pixels of the window, so only the first item keeps
  // its place in the bar.
  bar_.items = {Submenu("長い長い長い項目名その一", {Item("一", 40001)}),
                Item("長い長い長い項目名その二", 40998), Item("三", 40999)};
  Start();
  // The last menu sits at the right end; its first entry is the first item
  // that did not fit.
  EXPECT_TRUE(ClickUi(kW * kScale - 20, strip_ / 2).empty());
  // The click before this one opened the last menu. This one lands 14 pixels below the strip, on
  // the first entry of the open list.
  const std::vector<Message> got = ClickUi(kW * kScale - 30, strip_ + 14);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].id, kMsgCommand);
  EXPECT_EQ(got[0].wParam, 40998u);
}

TEST_F(SdlHostTest, AnOpenMenuTakesTheNextClick) {
  Start();
  // Open "画面": the popup then owns the mouse, and a click in the game
  // only closes it.
  OpenFirstMenu();
  Motion(Wx(120), Wy(100));
  Button(Wx(120), Wy(100), SDL_BUTTON_LEFT, true);
  Button(Wx(120), Wy(100), SDL_BUTTON_LEFT, false);
  EXPECT_TRUE(Drain().empty());
  // The closing click is already used up, but the popup goes away only over the next frames;
  // without them the press below would be taken too.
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
  // Escape and closing take the button that commits to least: Cancel where there is one, No in a
  // yes/no box, and OK when it is the only button.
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
  // Everything is queued before the call, because MessageBox returns only once it has its answer.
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
      // SDL reports an end signal as this event, so the case needs no real signal.
      SDL_Event quit{};
      quit.type = SDL_QUIT;
      SDL_PushEvent(&quit);
    }
    EXPECT_EQ(host_->MessageBox("終了しますか？", "終了確認", c.buttons, MbIcon::Question),
              c.expected)
        << c.what;
    // The click, the text and the answering event must all be used up by the box, with nothing
    // left for the next case.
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
  // The host reads the model through its pointer at each drawing, so flipping open is enough to
  // get a picture without the window.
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
  // The click went into the window's body and must not have closed it.
  EXPECT_TRUE(model.open);

  model.open = false;
  // The closed window is still known to ImGui from the last frame, so one frame is drawn without
  // it before the click has to reach the game.
  host_->RenderNow();
  Button(30, with.h - 40, SDL_BUTTON_LEFT, true);
  const std::vector<Message> got = Drain();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].id, kMsgLButtonDown);
}

TEST_F(SdlHostTest, WindowStateEventsTrackFocusAndRestore) {
  Start();
  // Gaining focus posts no message; it shows only in HasFocus.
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
  // Minimizing posts nothing of its own, so the single message belongs to the restore. Its wParam
  // of 0 is the Windows value for a restored window.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].id, kMsgSize);
  EXPECT_EQ(got[0].wParam, 0u);
}

TEST_F(SdlHostTest, FullScreenCentresTheGameAndShowsTheBarOnlyAtTheTop) {
  Start();
  ASSERT_TRUE(host_->SetFullScreen(true));
  // Puts the pointer well below the top edge, since the bar shows as soon as the pointer is up
  // there.
  Motion(200, 300);
  Drain();
  int w, h;
  SDL_GetWindowSize(host_->window(), &w, &h);
  GameArea a = host_->CurrentGameArea();
  // The largest whole scale that fits both ways. A display of 1024 by 768 gives 6: a picture of
  // 960 by 720 at (32, 24).
  const int s = std::min(w / kW, h / kH);
  ASSERT_GE(s, 1);
  EXPECT_EQ(a.w, kW * s);
  EXPECT_EQ(a.h, kH * s);
  EXPECT_EQ(a.x, (w - kW * s) / 2);
  EXPECT_EQ(a.y, (h - kH * s) / 2);
  EXPECT_EQ(a.stripHeight, 0);

  Motion(200, 5);
  Drain();
  // Asked again because the area is a copy, and the move to the top has changed the strip height.
  a = host_->CurrentGameArea();
  EXPECT_EQ(a.stripHeight, strip_);
  EXPECT_EQ(a.y, (h - kH * s) / 2) << "the bar overlays the game in full screen";
  host_->SetMenuBar(nullptr);
  // The pointer is still at the top, so it is the missing bar alone that brings the height to 0.
  EXPECT_EQ(host_->CurrentGameArea().stripHeight, 0);
  host_->SetMenuBar(&bar_);

  ASSERT_TRUE(host_->SetFullScreen(false));
  SDL_GetWindowSize(host_->window(), &w, &h);
  EXPECT_EQ(w, kW * kScale);
  EXPECT_EQ(h, kH * kScale + strip_);
}

// Reads a recorded file into its events without their times, which differ from run to run. A line
// "@120 move 1 1" gives "move 1 1"; blank lines and lines starting with # are skipped. Times may
// repeat but not go back, and last starts at -1 so that a first time of 0 passes.
std::vector<std::string> EventsOf(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> out;
  std::string line;
  long last = -1;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    EXPECT_EQ(line[0], '@') << line;
    const size_t sp = line.find(' ');
    // Takes the digits between the @ and the first space: sp - 1 of them, starting at 1.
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
  // The events above become messages here, and that is when the host sees and records them.
  Drain();
  Key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, 0, true);
  EXPECT_EQ(host_->MessageBox("本当に？", "確認", MbButtons::YesNo, MbIcon::Question), kIdNo);
  WindowEvent(SDL_WINDOWEVENT_CLOSE);
  Drain();
  // Ends the recording before the file is read. TearDown calls Shutdown once more, so a second
  // call must do no harm.
  host_->Shutdown();

  // A run of moves keeps its first and last. A press and release in one place become one click
  // line, while 5 6 to 7 8 stays a down, a move and an up. The Escape that answers the box is
  // recorded as its answer, not as a key, and あ leaves no line.
  const std::vector<std::string> expected = {
      "move 1 1", "move 3 3", "click 3 3", "down 5 6", "move 7 8", "up 7 8",
      "rclick 9 9", "wheel -120", "keydown enter", "char enter", "keyup enter", "char z",
      "answer no", "quit",
  };
  EXPECT_EQ(EventsOf(path), expected);
  std::remove(path.c_str());
}

// --- the desktop around the window ---

TEST(SdlDesktopTest, DecisionsAboutTheDesktop) {
  struct DriverCase {
    const char* current;
    const char* requested;  // SDL_VIDEODRIVER, null when unset
    bool refused;
  };
  const DriverCase drivers[] = {
      {"x11", nullptr, false},          {"wayland", nullptr, false},
      {"kmsdrm", nullptr, false},       {"offscreen", nullptr, true},
      {"dummy", nullptr, true},         {"offscreen", "", true},
      {"offscreen", "offscreen", false}, {"dummy", "dummy", false},
      {"offscreen", "x11,offscreen", false},
  };
  for (const DriverCase& c : drivers)
    EXPECT_EQ(RefusesVideoDriver(c.current, c.requested), c.refused)
        << c.current << " / " << (c.requested ? c.requested : "(unset)");

  struct PlacementCase {
    const char* driver;
    bool windowManager;
    bool byHost;
  };
  // In these cases the host places the window itself only on X11 without a window manager.
  const PlacementCase placements[] = {
      {"x11", true, false}, {"x11", false, true}, {"wayland", false, false},
      {"offscreen", false, false}, {"windows", false, false},
  };
  for (const PlacementCase& c : placements)
    EXPECT_EQ(HostPlacesFullScreen(c.driver, c.windowManager), c.byHost) << c.driver;

  struct GlCase {
    const char* renderer;
    bool software;
  };
  // The last row mentions LLVM but is real hardware, so that word alone must not mark a renderer
  // as software.
  const GlCase gl[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true}, {"softpipe", true},
      {"Software Rasterizer", true},              {"Mesa DRI swrast", true},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {"NVIDIA GeForce GTX 1060/PCIe/SSE2", false}, {"AMD Radeon RX 580 (polaris10, LLVM 15.0.6)", false},
  };
  for (const GlCase& c : gl) EXPECT_EQ(IsSoftwareGl(c.renderer), c.software) << c.renderer;
}

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied before the change, since the text getenv points to may not outlive a
    // setenv.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~ScopedEnv() {
    // An empty old_ means the variable was not set, which is different from set to an empty text,
    // so it is removed again. Two scopes on one name undo correctly because locals are destroyed
    // in reverse order.
    if (old_) setenv(name_.c_str(), old_->c_str(), 1);
    else unsetenv(name_.c_str());
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

TEST(SdlDesktopTest, NoDisplayIsAnErrorUnlessAStandInDriverIsAskedFor) {
  // With nothing to show on, SDL falls back to its offscreen driver.
  ScopedEnv driver("SDL_VIDEODRIVER", nullptr), display("DISPLAY", nullptr),
      wayland("WAYLAND_DISPLAY", nullptr), runtime("XDG_RUNTIME_DIR", nullptr);
  // A host of its own and not the fixture's, because Init has to fail here and Start asserts that
  // it succeeds.
  SdlHost host;
  std::string error;
  ASSERT_FALSE(host.Init(&error)) << "a window opened without a display";
  EXPECT_TRUE(host.NoDisplay());
  // The message for the player is the last line of the error; what the lines before it say is left
  // open.
  ASSERT_NE(error.rfind('\n'), std::string::npos) << error;
  EXPECT_EQ(error.substr(error.rfind('\n') + 1), kNoDisplayMessage);
  host.Shutdown();

  // Asked for by name, the stand-in is taken.
  ScopedEnv offscreen("SDL_VIDEODRIVER", "offscreen");
  SdlHost asked;
  ASSERT_TRUE(asked.Init(&error)) << error;
  EXPECT_FALSE(asked.NoDisplay());
  asked.Shutdown();
}

TEST_F(SdlHostTest, TheWindowIsNamedAfterTheProgramUntilTheGameNamesIt) {
  Start();
  EXPECT_STREQ(SDL_GetWindowTitle(host_->window()), "Zumret");
  host_->SetCaption("サンプル");
  EXPECT_STREQ(SDL_GetWindowTitle(host_->window()), "サンプル");
  // An empty caption brings the program's name back and does not leave the title empty.
  host_->SetCaption("");
  EXPECT_STREQ(SDL_GetWindowTitle(host_->window()), "Zumret");
}

// --- ending ---

TEST_F(SdlHostTest, EndSignalsBecomeOneDestroyMessageWithoutAQuestion) {
  // Each signal gets a new host, because the host before it has already been told to end.
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    Start();
    EXPECT_FALSE(host_->CloseRequested()) << sig;
    // Queued before the signal, so that the check below can show the destroy message overtaking
    // it.
    Key(SDLK_a, SDL_SCANCODE_A, 0, true);
    // raise returns only after the handler has run, so CloseRequested can be asked straight away.
    ASSERT_EQ(std::raise(sig), 0);
    EXPECT_TRUE(host_->CloseRequested()) << sig;
    // A box opened now answers as the close box would, at once.
    EXPECT_EQ(host_->MessageBox("終了しますか？", "終了確認", MbButtons::YesNo, MbIcon::Question),
              kIdNo)
        << sig;
    std::vector<Message> got = Drain();
    ASSERT_FALSE(got.empty()) << sig;
    EXPECT_EQ(got[0].id, kMsgDestroy) << "the destroy message goes first, " << sig;
    // Counted over this delivery and one more, since a second destroy message could come late.
    int destroys = 0;
    for (const Message& m : got) destroys += m.id == kMsgDestroy;
    for (const Message& m : Drain()) destroys += m.id == kMsgDestroy;
    EXPECT_EQ(destroys, 1) << sig;
    // Sleeping does not hold the end up.
    const uint32_t before = host_->NowMs();
    // With the end pending, five seconds of sleep must return in under one.
    host_->SleepMs(5000);
    EXPECT_LT(host_->NowMs() - before, 1000u) << sig;
    host_->Shutdown();
    host_.reset();
  }
  // Once the host is gone, the signals are the program's again.
  struct sigaction now {};
  // A null new action changes nothing and only asks for the handler now in place.
  sigaction(SIGTERM, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
}

TEST_F(SdlHostTest, CloseRequestedSeesTheCloseBoxAndLeavesEveryEventQueued) {
  Start();
  Key(SDLK_a, SDL_SCANCODE_A, 0, true);
  EXPECT_FALSE(host_->CloseRequested());
  WindowEvent(SDL_WINDOWEVENT_CLOSE);
  // The check above has just looked at SDL, so an immediate second one could still give its old
  // answer. The wait goes past that gap.
  SDL_Delay(kCloseCheckGapMs);
  EXPECT_TRUE(host_->CloseRequested());
  // Asked twice to show that asking does not use the request up; only delivering the close message
  // below does.
  EXPECT_TRUE(host_->CloseRequested());
  const std::vector<Message> got = Drain();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].id, kMsgKeyDown);
  EXPECT_EQ(got[1].id, kMsgClose);
  EXPECT_FALSE(host_->CloseRequested()) << "the close message was delivered";
}

// --- what the menus and boxes take ---

TEST_F(SdlHostTest, EscapeThatClosesAMenuOrABoxGoesNowhereElse) {
  Start();
  // KeyHeld says no to everything without focus, so without this the checks for a key that is not
  // held would prove nothing.
  WindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
  Drain();
  auto escape = [&](bool down) {
    // KeyHeld needs SDL's keyboard state and the messages need the event, so both are set, as a
    // real key would do.
    HoldKeyInSdl(SDL_SCANCODE_ESCAPE, down);
    Key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, 0, down);
  };

  // An open menu: Escape closes it, and the game hears nothing of it.
  OpenFirstMenu();
  escape(true);
  EXPECT_TRUE(Drain().empty());
  EXPECT_FALSE(host_->KeyHeld(kVkEscape)) << "the menu's Escape is held for the game";
  host_->RenderNow();
  escape(false);
  EXPECT_TRUE(Drain().empty());
  // The click is a probe: an open menu would take it, so its arrival shows that Escape closed the
  // menu.
  Button(Wx(120), Wy(100), SDL_BUTTON_LEFT, true);
  std::vector<Message> got = Drain();
  ASSERT_EQ(got.size(), 1u) << "the menu is still open";
  EXPECT_EQ(got[0].id, kMsgLButtonDown);
  Button(Wx(120), Wy(100), SDL_BUTTON_LEFT, false);
  Drain();

  // A message box: Escape answers it; held on, it is not the game's.
  escape(true);
  EXPECT_EQ(host_->MessageBox("終了しますか？", "終了確認", MbButtons::YesNo, MbIcon::Question),
            kIdNo);
  EXPECT_FALSE(host_->KeyHeld(kVkEscape)) << "the box's Escape is held for the game";
  escape(false);
  EXPECT_TRUE(Drain().empty()) << "the release of the box's Escape reached the game";

  // The next Escape is the game's again.
  escape(true);
  got = Drain();
  // The key message and the character that Escape types after it.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].id, kMsgKeyDown);
  EXPECT_EQ(got[0].wParam, static_cast<uint32_t>(kVkEscape));
  EXPECT_TRUE(host_->KeyHeld(kVkEscape));
  escape(false);
  Drain();
}

TEST_F(SdlHostTest, TextAndKeysGoToAnOpenMenu) {
  Start();
  OpenFirstMenu();
  // Pressed, typed and released while the menu is up: neither the key messages nor the characters
  // may reach the game.
  Key(SDLK_RETURN, SDL_SCANCODE_RETURN, 0, true);
  Text("a");
  Key(SDLK_RETURN, SDL_SCANCODE_RETURN, 0, false);
  EXPECT_TRUE(Drain().empty());
}

// --- full screen ---

TEST_F(SdlHostTest, FullScreenPlacedByTheHostCoversTheDisplay) {
  // Here the host itself moves and sizes the window, so the window must match the display bounds
  // exactly, origin included.
  Start(SdlOptions{kScale, false, "", FullScreenPlacement::Host});
  const FrameBuffer fb = Pattern();
  host_->Present(fb, nullptr);
  SDL_Rect bounds;
  ASSERT_EQ(SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(host_->window()), &bounds), 0);
  ASSERT_TRUE(host_->SetFullScreen(true));
  int x, y, w, h;
  SDL_GetWindowPosition(host_->window(), &x, &y);
  SDL_GetWindowSize(host_->window(), &w, &h);
  EXPECT_EQ(x, bounds.x);
  EXPECT_EQ(y, bounds.y);
  EXPECT_EQ(w, bounds.w);
  EXPECT_EQ(h, bounds.h);
  // The picture is letterboxed in the middle.
  const GameArea a = host_->CurrentGameArea();
  const int s = std::min(w / kW, h / kH);
  // The same whole scale as in the other full-screen test; what is left over is split evenly on
  // both sides.
  EXPECT_EQ(a.w, kW * s);
  EXPECT_EQ(a.x, (w - a.w) / 2);
  EXPECT_EQ(a.y, (h - a.h) / 2);

  // A box shows in the middle of the window (answered a moment later).
  SDL_TimerID timer = SDL_AddTimer(
      150,
      [](Uint32, void*) -> Uint32 {
        // Runs on SDL's timer thread while MessageBox blocks the test, and SDL allows events to be
        // pushed from there. The delay lets the box be drawn first, so that BoxRect has something
        // to report.
        SDL_Event ev{};
        ev.type = SDL_KEYDOWN;
        ev.key.state = SDL_PRESSED;
        ev.key.keysym.sym = SDLK_RETURN;
        ev.key.keysym.scancode = SDL_SCANCODE_RETURN;
        SDL_PushEvent(&ev);
        // Returning 0 ends the timer, so Enter is pressed once.
        return 0;
      },
      nullptr);
  ASSERT_NE(timer, 0);
  EXPECT_EQ(host_->MessageBox("終了しますか？", "終了確認", MbButtons::YesNo, MbIcon::Question),
            kIdYes);
  // Left, top, width and height. The width is checked first, since a box that was not drawn has no
  // centre to compare; one pixel is left for rounding.
  const float* box = host_->BoxRect();
  ASSERT_GT(box[2], 0.0f);
  EXPECT_NEAR(box[0] + box[2] / 2, w / 2.0f, 1.0f);
  EXPECT_NEAR(box[1] + box[3] / 2, h / 2.0f, 1.0f);

  ASSERT_TRUE(host_->SetFullScreen(false));
  SDL_GetWindowSize(host_->window(), &w, &h);
  EXPECT_EQ(w, kW * kScale);
  EXPECT_EQ(h, kH * kScale + strip_);
}

// --- frames ---

TEST_F(SdlHostTest, FramesAreDrawnOnlyWhenSomethingChanged) {
  Start();
  // Sleeps until no frame is wanted any more, however slow frames are here.
  auto settle = [&] {
    // Gives up after 200 sleeps of 10 ms, so a host that wants frames for ever fails the check
    // below and does not hang the test.
    for (int i = 0; i < 200 && host_->FrameWanted(); ++i) host_->SleepMs(10);
    EXPECT_FALSE(host_->FrameWanted());
    Drain();
    return host_->FramesDrawn();
  };
  FrameBuffer fb = Pattern();
  host_->Present(fb, nullptr);
  // The count of frames so far; the steps below compare with it, and each must settle before the
  // next begins.
  const uint64_t settled = settle();

  // Idle, the pointer over the game, keys for the game: nothing to draw.
  host_->SleepMs(250);
  Motion(Wx(60), Wy(60));
  Key(SDLK_a, SDL_SCANCODE_A, 0, true);
  Key(SDLK_a, SDL_SCANCODE_A, 0, false);
  host_->SleepMs(60);
  EXPECT_EQ(settle(), settled);

  // A changed rectangle is one frame.
  const Rect dirty{4, 4, 11, 11};
  // Flipping all the bits changes the byte whatever it held, and (5, 5) lies inside the rectangle
  // 4 to 11.
  fb.At(5, 5)[0] ^= 0xFF;
  host_->Present(fb, &dirty);
  EXPECT_TRUE(host_->FrameWanted());
  EXPECT_EQ(settle(), settled + 1);

  // A check mark the engine sets in its model is drawn too (the models
  // are compared every 50 ms).
  bar_.items[0].children[0].checked = true;
  // Longer than two of the 50 ms rounds, so at least one comparison falls after the change.
  host_->SleepMs(120);
  EXPECT_EQ(settle(), settled + 2);

  // The pointer over the menu bar: ImGui's hover needs frames.
  Motion(14, strip_ / 2);
  Drain();
  EXPECT_TRUE(host_->FrameWanted());
  // How many frames the hover takes is left open, so more than before is enough.
  EXPECT_GT(settle(), settled + 2);
}

TEST_F(SdlHostTest, SleepTakesItsTimeAndQueuesWhatCameMeanwhile) {
  Start();
  // Queued before the sleep, which must keep the key for the next delivery and neither drop it nor
  // return early for it.
  Key(SDLK_a, SDL_SCANCODE_A, 0, true);
  const uint32_t before = host_->NowMs();
  host_->SleepMs(40);
  // The difference is unsigned, so it stays right even if the millisecond counter wraps in
  // between.
  EXPECT_GE(host_->NowMs() - before, 40u);
  const std::vector<Message> got = Drain();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].id, kMsgKeyDown);
}

}  // namespace
}  // namespace zumret
