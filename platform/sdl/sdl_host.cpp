#include "platform/sdl/sdl_host.h"

#include "platform/sdl/sdl_audio.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>

#include "platform/sdl/sdl_audio.h"
#include "platform/sdl/sdl_font.h"
#include "platform/sdl/sdl_keys.h"
#include "platform/sdl/sdl_record.h"
#include "platform/text/sjis.h"

namespace zumret {
namespace {

constexpr uint32_t kFrameIntervalMs = 8;  // frames are at least this far apart
constexpr uint32_t kModelCheckMs = 50;    // how often the menu and debug models are compared
constexpr uint32_t kWaitSliceMs = 50;     // longest wait in SDL between looks at the end signal
constexpr uint32_t kCloseCheckMs = 20;    // CloseRequested looks at SDL at most this often
constexpr uint32_t kNever = UINT32_MAX;
constexpr const char* kProgramTitle = "Zumret";
constexpr int kFullScreenMenuRows = 20;   // full screen: the bar shows while the pointer is here
constexpr int kTitleBarAllowance = 48;    // desktop rows left for the title bar when fitting
constexpr int kMaxScreenSide = 4096;
constexpr size_t kMaxPendingMessages = 4096;
constexpr uint32_t kDialogWaitSliceMs = 50;  // a dialog looks at the end signal this often

// Windows' mouse-message key flags and key-message lParam bits.
constexpr uint32_t kMkLButton = 0x01, kMkRButton = 0x02, kMkShift = 0x04, kMkControl = 0x08;
constexpr uint32_t kKeyPressBits = 0x00000001, kKeyRepeatBit = 0x40000000,
                   kKeyReleaseBits = 0xC0000001, kAltContextBit = 0x20000000;
constexpr uint32_t kSizeRestored = 0;

int FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if (a % b != 0 && ((a < 0) != (b < 0))) --q;
  return static_cast<int>(q);
}

}  // namespace

bool SameMenus(const std::vector<MenuItem>& a, const std::vector<MenuItem>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const MenuItem& x = a[i];
    const MenuItem& y = b[i];
    if (x.id != y.id || x.checked != y.checked || x.grayed != y.grayed ||
        x.separator != y.separator || x.submenu != y.submenu || x.text != y.text ||
        !SameMenus(x.children, y.children))
      return false;
  }
  return true;
}

SdlHost::SdlHost(SdlOptions options) : options_(std::move(options)) {
  scale_ = options_.scale > 0 ? options_.scale : 1;
}

SdlHost::~SdlHost() { Shutdown(); }

bool SdlHost::Init(std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  // Presenting must never wait for the display in the middle of a wait.
  SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
  // The close box asks the engine first; SDL must not quit on its own.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  // The click that activates the window is a click, as on Windows.
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  // SIGINT and SIGTERM would become SDL_QUIT, which asks first; the host's
  // own handlers end the program without asking.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  ClearEndSignal();
  InstallEndSignals();
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
    return fail(std::string("SDL video: ") + SDL_GetError());
  sdlStarted_ = true;
  const char* driver = SDL_GetCurrentVideoDriver();
  if (RefusesVideoDriver(driver != nullptr ? driver : "", SDL_GetHint(SDL_HINT_VIDEODRIVER))) {
    // No display opened and SDL fell back to a driver that shows nothing:
    // a game would run unseen and could not be ended.
    noDisplay_ = true;
    Shutdown();
    return fail(std::string("no display (SDL could only start its ") + driver + " driver)\n" +
                kNoDisplayMessage);
  }

  if (options_.scale <= 0) scale_ = FitScale();
  window_ = SDL_CreateWindow(kProgramTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             screenW_ * scale_, screenH_ * scale_ + StripHeightWindowed(),
                             SDL_WINDOW_HIDDEN);
  if (window_ == nullptr) return fail(std::string("SDL window: ") + SDL_GetError());
  // SDL_RENDER_DRIVER, when set, names the driver; index -1 honours it.
  renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED);
  if (renderer_ != nullptr && SDL_getenv("SDL_RENDER_DRIVER") == nullptr &&
      RendererDrawsGlInSoftware(renderer_)) {
    // Without a graphics driver SDL's own software renderer, drawing
    // straight into the window's shared memory, is the cheaper one.
    SDL_DestroyRenderer(renderer_);
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    renderer_ = nullptr;
  }
  if (renderer_ == nullptr) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  if (renderer_ == nullptr) return fail(std::string("SDL renderer: ") + SDL_GetError());

  if (!InitUi(error)) return false;
  if (!options_.recordFile.empty()) {
    recorder_ = std::make_unique<EventRecorder>();
    if (!recorder_->Open(options_.recordFile, error)) return false;
  }
  return true;
}

void SdlHost::Shutdown() {
  if (shutDown_) return;
  shutDown_ = true;
  CloseSdlAudio();
  if (recorder_) recorder_->Close();
  ShutdownUi();
  if (texture_ != nullptr) SDL_DestroyTexture(texture_);
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  texture_ = nullptr;
  renderer_ = nullptr;
  window_ = nullptr;
  // Only video: the audio output has its own lifetime.
  if (sdlStarted_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  sdlStarted_ = false;
  RestoreEndSignals();
}

// --- clock ---

uint32_t SdlHost::NowMs() { return SDL_GetTicks(); }

// The sleep blocks in SDL until the time is over, waking only for events
// (queued for the engine) and frames that are due.
void SdlHost::SleepMs(uint32_t ms) {
  const uint32_t start = NowMs();
  // The engine's pumps sleep right after polling: no second look then.
  PumpSdl(start != lastPumpMs_);
  PresentIfDue();
  for (;;) {
    // Once the program is to end, the engine must get to its destroy
    // message: no sleep holds it up.
    if (EndSignal() != 0) return;
    const uint32_t elapsed = NowMs() - start;
    if (elapsed >= ms) break;
    if (WaitSdl(ms - elapsed)) PumpSdl();
    PresentIfDue();
  }
}

// Blocks until an SDL event is queued (true), `ms` pass or a frame is due.
// The events stay in SDL's queue for the next pump.
bool SdlHost::WaitSdl(uint32_t ms) {
  ms = std::min({ms, UntilFrameDue(), kWaitSliceMs});
  if (!sdlStarted_) {
    SDL_Delay(ms);
    return false;
  }
  if (SDL_WaitEventTimeout(nullptr, static_cast<int>(ms)) != 0) return true;
  // SDL looked at the window system before giving up: that was a pump.
  lastPumpMs_ = NowMs();
  return false;
}

// --- input ---

void SdlHost::PollEvents(MessageQueue& queue) {
  // Looking at the window system costs system calls: at most once a
  // millisecond, however fast the engine polls.
  PumpSdl(NowMs() != lastPumpMs_);
  PresentIfDue();
  Deliver(queue);
}

void SdlHost::WaitEvents(MessageQueue& queue, uint32_t maxMs) {
  const uint32_t start = NowMs();
  PumpSdl();
  while (pending_.empty() && EndSignal() == 0) {
    PresentIfDue();
    const uint32_t elapsed = NowMs() - start;
    if (elapsed >= maxMs) break;
    if (WaitSdl(maxMs - elapsed)) PumpSdl();
  }
  PresentIfDue();
  Deliver(queue);
}

void SdlHost::Deliver(MessageQueue& queue) {
  if (EndSignal() != 0 && !destroyPosted_) {
    // A signal ends the program as a yes to the close question does, but
    // without asking: the destroy message goes before everything else.
    destroyPosted_ = true;
    const Message destroy{kMsgDestroy, 0, 0};
    queue.items.push_front(destroy);
    if (recorder_) recorder_->Note(NowMs(), destroy);
  }
  for (const Message& m : pending_) queue.items.push_back(m);
  pending_.clear();
}

void SdlHost::PumpSdl(bool lookAtSystem) {
  if (!sdlStarted_) return;
  // One look at the window system, then everything SDL queued (polling
  // event by event would look again for each).
  if (lookAtSystem) {
    SDL_PumpEvents();
    lastPumpMs_ = NowMs();
  }
  SDL_Event events[32];
  int n;
  while ((n = SDL_PeepEvents(events, 32, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT)) > 0)
    for (int i = 0; i < n; ++i) HandleEvent(events[i]);
  closeChecked_ = false;  // what CloseRequested saw is in pending_ now
}

bool SdlHost::CloseRequested() {
  if (EndSignal() != 0) return true;
  if (!sdlStarted_ || window_ == nullptr) return false;
  const uint32_t now = SDL_GetTicks();
  if (closeChecked_ && now - lastCloseCheckMs_ < kCloseCheckMs) return closeSeen_;
  closeChecked_ = true;
  lastCloseCheckMs_ = now;
  closeSeen_ = false;
  for (const Message& m : pending_)
    if (m.id == kMsgClose) return closeSeen_ = true;
  // Look without taking: every other event stays queued, in order.
  SDL_PumpEvents();
  if (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT) > 0) return closeSeen_ = true;
  SDL_Event events[64];
  const int n = SDL_PeepEvents(events, 64, SDL_PEEKEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT);
  const uint32_t id = SDL_GetWindowID(window_);
  for (int i = 0; i < n; ++i)
    if (events[i].window.event == SDL_WINDOWEVENT_CLOSE && events[i].window.windowID == id)
      return closeSeen_ = true;
  return false;
}

void SdlHost::Post(uint32_t id, uint32_t wParam, int32_t lParam) {
  // A message box or a dialog holds the engine: its input goes nowhere.
  if (box_ || DialogOpen() || pending_.size() >= kMaxPendingMessages) return;
  const Message m{id, wParam, lParam};
  pending_.push_back(m);
  if (recorder_) recorder_->Note(NowMs(), m);
}

void SdlHost::OnCloseBox() {
  if (box_) {
    box_->result = CancelAnswer(box_->buttons);
    return;
  }
  // The close box of the game cancels an open dialog, as its own does.
  if (input_) {
    input_->result = kIdCancel;
    return;
  }
  if (slider_) {
    slider_->closed = true;
    return;
  }
  if (choice_) {
    choice_->result = kIdCancel;
    return;
  }
  for (const Message& m : pending_)
    if (m.id == kMsgClose) return;
  Post(kMsgClose);
}

void SdlHost::HandleEvent(const SDL_Event& ev) {
  switch (ev.type) {
    case SDL_QUIT:  // a signal: close as the close box does
      OnCloseBox();
      break;
    case SDL_WINDOWEVENT:
      if (window_ == nullptr || ev.window.windowID != SDL_GetWindowID(window_)) break;
      switch (ev.window.event) {
        case SDL_WINDOWEVENT_CLOSE: OnCloseBox(); break;
        case SDL_WINDOWEVENT_FOCUS_GAINED: focus_ = true; break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          focus_ = false;
          uiKeys_.reset();
          break;
        case SDL_WINDOWEVENT_MINIMIZED: minimised_ = true; break;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
          if (minimised_) Post(kMsgSize, kSizeRestored, MakeLParam(screenW_, screenH_));
          minimised_ = false;
          RequestFrame();
          break;
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_RESIZED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          RequestFrame();
          break;
        case SDL_WINDOWEVENT_ENTER: mouseInside_ = true; break;
        case SDL_WINDOWEVENT_LEAVE:
          mouseInside_ = false;
          if (uiHover_ || stripShown_ != StripVisible()) RequestUiFrames();
          break;
        default: break;
      }
      break;
    case SDL_RENDER_DEVICE_RESET:
      // The textures went with the device; the picture is kept in staging_.
      RecreateTexture();
      RequestFrame();
      break;
    case SDL_RENDER_TARGETS_RESET:
      RequestFrame();
      break;
    case SDL_MOUSEMOTION: {
      mouseX_ = ev.motion.x;
      mouseY_ = ev.motion.y;
      mouseInside_ = true;
      // The game picture does not change with the pointer; ImGui's hover
      // and the full-screen strip do.
      if (uiHover_ || UiTakesInput() || OverUi(mouseX_, mouseY_) || stripShown_ != StripVisible())
        RequestUiFrames();
      // A held button keeps the pointer with whoever got its press.
      bool toEngine;
      if (pressOwner_[0] == Owner::Engine || pressOwner_[1] == Owner::Engine) toEngine = true;
      else if (pressOwner_[0] == Owner::Ui || pressOwner_[1] == Owner::Ui) toEngine = false;
      else toEngine = !OverUi(mouseX_, mouseY_);
      if (toEngine) {
        int sx, sy;
        WindowToScreen(mouseX_, mouseY_, &sx, &sy);
        Post(kMsgMouseMove, MouseKeyFlags(), MakeLParam(sx, sy));
      }
      break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      HandleMouseButton(ev, ev.type == SDL_MOUSEBUTTONDOWN);
      break;
    case SDL_MOUSEWHEEL: {
      int notches = ev.wheel.y;
      if (ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
      if (notches == 0) break;
      if (OverUi(mouseX_, mouseY_)) {
        uiWheel_ += static_cast<float>(notches);
        RequestUiFrames();
        break;
      }
      const int delta = std::clamp(notches * 120, -32768, 32767);
      int sx, sy;
      WindowToScreen(mouseX_, mouseY_, &sx, &sy);
      Post(kMsgMouseWheel,
           (static_cast<uint32_t>(static_cast<uint16_t>(delta)) << 16) | MouseKeyFlags(),
           MakeLParam(sx, sy));
      break;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      HandleKey(ev, ev.type == SDL_KEYDOWN);
      break;
    case SDL_TEXTINPUT:
      HandleText(ev.text.text);
      break;
    default:
      break;
  }
}

void SdlHost::HandleMouseButton(const SDL_Event& ev, bool down) {
  const int b = ev.button.button == SDL_BUTTON_LEFT    ? 0
                : ev.button.button == SDL_BUTTON_RIGHT ? 1
                : ev.button.button == SDL_BUTTON_MIDDLE ? 2
                                                        : -1;
  if (b < 0) return;
  mouseX_ = ev.button.x;
  mouseY_ = ev.button.y;
  mouseInside_ = true;
  // ImGui sees every press, so that a click on the game takes its focus away.
  uiMouseDown_[b] = down;
  if (down) uiMousePressed_[b] = true;
  const bool overUi = OverUi(mouseX_, mouseY_);
  if (overUi || uiHover_ || UiTakesInput() || (b < 2 && pressOwner_[b] == Owner::Ui))
    RequestUiFrames();
  if (b == 2) return;

  Owner& owner = pressOwner_[b];
  if (down) owner = overUi ? Owner::Ui : Owner::Engine;
  if (owner == Owner::Engine) {
    int sx, sy;
    WindowToScreen(mouseX_, mouseY_, &sx, &sy);
    const uint32_t id = b == 0 ? (down ? kMsgLButtonDown : kMsgLButtonUp)
                               : (down ? kMsgRButtonDown : kMsgRButtonUp);
    Post(id, MouseKeyFlags(), MakeLParam(sx, sy));
  }
  if (!down) owner = Owner::None;
}

void SdlHost::HandleKey(const SDL_Event& ev, bool down) {
  const SDL_Keysym& key = ev.key.keysym;
  const int vk = VkFromSdl(key.sym, key.scancode);
  if (!down && UiOwnsKey(vk)) {
    // The release of a key the UI took is the UI's too.
    uiKeys_.reset(static_cast<size_t>(vk));
    RequestUiFrames();
    return;
  }
  const bool fieldKey = vk == kVkTab || vk == kVkReturn || vk == kVkEscape;
  if (field_ != nullptr && fieldKey && down && !box_ && !popupOpen_ && !DialogOpen()) {
    // The edit field keeps what is typed but leaves these keys to the game.
    RequestUiFrames();
    Post(kMsgKeyDown, static_cast<uint32_t>(vk),
         static_cast<int32_t>(kKeyPressBits | (ev.key.repeat ? kKeyRepeatBit : 0)));
    return;
  }
  if (box_ || popupOpen_ || uiWantsKeyboard_ || DialogOpen() || field_ != nullptr) {
    // A message box, an open menu, a dialog, the edit field or the debug
    // window's text has the keyboard: nothing of the key reaches the
    // engine, not even "held".
    RequestUiFrames();
    if (!down) return;
    if (vk > 0 && vk < 256) uiKeys_.set(static_cast<size_t>(vk));
    if (ev.key.repeat) return;
    if (box_) {
      if (key.sym == SDLK_RETURN || key.sym == SDLK_KP_ENTER) AnswerBoxByKey(true);
      else if (key.sym == SDLK_ESCAPE) AnswerBoxByKey(false);
    } else if (popupOpen_ && key.sym == SDLK_ESCAPE) {
      closeMenus_ = true;
    } else if (DialogOpen()) {
      if (key.sym == SDLK_RETURN || key.sym == SDLK_KP_ENTER) dialogEnter_ = true;
      else if (key.sym == SDLK_ESCAPE) dialogEscape_ = true;
    }
    return;
  }
  if (vk == 0) return;
  const SDL_Keymod mods = static_cast<SDL_Keymod>(key.mod);
  const bool sys = IsSystemKey(vk, mods);
  const bool altContext = down ? (mods & KMOD_ALT) != 0 : (mods & KMOD_ALT) != 0 && vk != kVkMenu;
  uint32_t bits = down ? (kKeyPressBits | (ev.key.repeat ? kKeyRepeatBit : 0)) : kKeyReleaseBits;
  if (altContext) bits |= kAltContextBit;
  Post(down ? (sys ? kMsgSysKeyDown : kMsgKeyDown) : (sys ? kMsgSysKeyUp : kMsgKeyUp),
       static_cast<uint32_t>(vk), static_cast<int32_t>(bits));
  if (!down || sys) return;

  // Characters SDL does not report as text, as Windows' translation makes them.
  int ch = -1;
  switch (vk) {
    case kVkReturn: ch = '\r'; break;
    case kVkEscape: ch = 0x1B; break;
    case kVkBack: ch = 0x08; break;
    case kVkTab: ch = '\t'; break;
    default:
      if ((mods & KMOD_CTRL) && vk >= 'A' && vk <= 'Z') ch = vk & 0x1F;
      break;
  }
  if (ch >= 0) Post(kMsgChar, static_cast<uint32_t>(ch), static_cast<int32_t>(bits));
}

void SdlHost::HandleText(const char* utf8) {
  if (box_ || popupOpen_) return;
  if (DialogOpen() || field_ != nullptr) {
    // What an input method commits goes into the dialog's or the game's field.
    ImGui::GetIO().AddInputCharactersUTF8(utf8);
    RequestUiFrames();
    return;
  }
  if (uiWantsKeyboard_) return;
  // Alt with a key types no character on Windows (a system character).
  if (SDL_GetModState() & KMOD_LALT) return;
  // A two-byte character arrives as two messages, lead byte first.
  for (unsigned char c : Utf8ToSjis(utf8)) Post(kMsgChar, c, static_cast<int32_t>(kKeyPressBits));
}

uint32_t SdlHost::MouseKeyFlags() const {
  uint32_t flags = 0;
  if (uiMouseDown_[0]) flags |= kMkLButton;
  if (uiMouseDown_[1]) flags |= kMkRButton;
  const SDL_Keymod mods = SDL_GetModState();
  if (mods & KMOD_SHIFT) flags |= kMkShift;
  if (mods & KMOD_CTRL) flags |= kMkControl;
  return flags;
}

// A message box, an open menu or the debug window's text field: ImGui has the input.
bool SdlHost::UiTakesInput() const {
  return box_.has_value() || popupOpen_ || uiWantsKeyboard_ || DialogOpen();
}

bool SdlHost::OverUi(int wx, int wy) const {
  if (box_ || popupOpen_ || DialogOpen()) return true;
  const GameArea a = CurrentGameArea();
  if (a.stripHeight > 0 && wy < a.stripHeight) return true;
  if (debug_ != nullptr && debug_->open && debugRectValid_) {
    const float x = static_cast<float>(wx), y = static_cast<float>(wy);
    if (x >= debugRect_[0] && y >= debugRect_[1] && x < debugRect_[0] + debugRect_[2] &&
        y < debugRect_[1] + debugRect_[3])
      return true;
  }
  return false;
}

void SdlHost::WindowToScreen(int wx, int wy, int* sx, int* sy) const {
  const GameArea a = CurrentGameArea();
  if (a.w <= 0 || a.h <= 0) {
    *sx = *sy = 0;
    return;
  }
  // No clamping: outside the game area the coordinates run negative or
  // beyond the screen, as client coordinates of a captured mouse do.
  *sx = FloorDiv(static_cast<int64_t>(wx - a.x) * screenW_, a.w);
  *sy = FloorDiv(static_cast<int64_t>(wy - a.y) * screenH_, a.h);
}

bool SdlHost::KeyHeld(int vk) {
  if (!focus_ || UiOwnsKey(vk)) return false;
  // A button pressed on the menu bar, a menu or a box is not held for the game.
  if (vk == kVkLButton && pressOwner_[0] == Owner::Ui) return false;
  if (vk == kVkRButton && pressOwner_[1] == Owner::Ui) return false;
  return VkHeldInSdl(vk);
}

void SdlHost::PointerPos(int* x, int* y) {
  int sx, sy;
  WindowToScreen(mouseX_, mouseY_, &sx, &sy);
  if (x != nullptr) *x = sx;
  if (y != nullptr) *y = sy;
}

void SdlHost::SetPointerPos(int x, int y) {
  if (window_ == nullptr) return;
  const GameArea a = CurrentGameArea();
  if (a.w <= 0 || a.h <= 0) return;
  // The centre of the screen pixel's block.
  const int wx = a.x + FloorDiv(static_cast<int64_t>(2 * x + 1) * a.w, 2 * screenW_);
  const int wy = a.y + FloorDiv(static_cast<int64_t>(2 * y + 1) * a.h, 2 * screenH_);
  SDL_WarpMouseInWindow(window_, wx, wy);
  mouseX_ = wx;
  mouseY_ = wy;
}

// --- window ---

int SdlHost::FitScale() const {
  int display = window_ != nullptr ? SDL_GetWindowDisplayIndex(window_) : 0;
  if (display < 0) display = 0;
  SDL_Rect usable;
  if (SDL_GetDisplayUsableBounds(display, &usable) != 0) return 1;
  const int s = std::min(usable.w / screenW_,
                         (usable.h - kTitleBarAllowance - menuBarHeight_) / screenH_);
  return std::max(1, s);
}

int SdlHost::StripHeightWindowed() const { return bar_ != nullptr ? menuBarHeight_ : 0; }

void SdlHost::ApplyWindowedSize(bool centre) {
  if (window_ == nullptr || fullScreen_) return;
  SDL_SetWindowSize(window_, screenW_ * scale_, screenH_ * scale_ + StripHeightWindowed());
  if (centre) {
    int display = SDL_GetWindowDisplayIndex(window_);
    if (display < 0) display = 0;
    SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED_DISPLAY(display),
                          SDL_WINDOWPOS_CENTERED_DISPLAY(display));
  }
  RequestFrame();
}

bool SdlHost::StripVisible() const {
  if (bar_ == nullptr) return false;
  if (!fullScreen_ || popupOpen_) return true;
  return mouseInside_ && mouseY_ >= 0 && mouseY_ < kFullScreenMenuRows;
}

GameArea SdlHost::Layout(int winW, int winH) const {
  GameArea a;
  a.stripHeight = StripVisible() ? menuBarHeight_ : 0;
  // Windowed, the strip sits above the game; in full screen it overlays it.
  const int top = fullScreen_ ? 0 : a.stripHeight;
  const int availW = std::max(0, winW), availH = std::max(0, winH - top);
  const int s = std::min(availW / screenW_, availH / screenH_);
  if (s >= 1) {
    a.w = screenW_ * s;
    a.h = screenH_ * s;
  } else if (static_cast<int64_t>(availW) * screenH_ <= static_cast<int64_t>(availH) * screenW_) {
    a.w = availW;  // smaller than the screen: fit, keeping the shape
    a.h = static_cast<int>(static_cast<int64_t>(availW) * screenH_ / screenW_);
  } else {
    a.h = availH;
    a.w = static_cast<int>(static_cast<int64_t>(availH) * screenW_ / screenH_);
  }
  a.x = (availW - a.w) / 2;
  a.y = top + (availH - a.h) / 2;
  return a;
}

GameArea SdlHost::CurrentGameArea() const {
  int w = 0, h = 0;
  if (window_ != nullptr) SDL_GetWindowSize(window_, &w, &h);
  return Layout(w, h);
}

void SdlHost::SetWindowScale(int scale) {
  options_.scale = std::max(0, scale);
  scale_ = options_.scale > 0 ? options_.scale : FitScale();
  ApplyWindowedSize(true);
}

void SdlHost::SetScreenSize(int width, int height) {
  if (width <= 0 || height <= 0 || width > kMaxScreenSide || height > kMaxScreenSide) return;
  screenW_ = width;
  screenH_ = height;
  if (options_.scale <= 0) scale_ = FitScale();
  ApplyWindowedSize(true);
}

void SdlHost::ShowWindow() {
  if (window_ == nullptr) return;
  const bool first = !shown_;
  SDL_ShowWindow(window_);
  SDL_RaiseWindow(window_);
  shown_ = true;
  focus_ = (SDL_GetWindowFlags(window_) & SDL_WINDOW_INPUT_FOCUS) != 0;
  if (first && options_.fullScreen) SetFullScreen(true);
  RequestFrame();
  DrawFrame(true);
}

void SdlHost::SetCaption(const std::string& utf8) {
  // Window managers name a window without a title "Unnamed Window" or the
  // like: an empty caption shows the program's name instead.
  if (window_ != nullptr) SDL_SetWindowTitle(window_, utf8.empty() ? kProgramTitle : utf8.c_str());
}

bool SdlHost::SetFullScreen(bool on) {
  if (window_ == nullptr) return false;
  if (on == fullScreen_) return true;
  if (on) {
    const char* driver = SDL_GetCurrentVideoDriver();
    const bool byHost =
        options_.placement == FullScreenPlacement::Host ||
        (options_.placement == FullScreenPlacement::Auto &&
         HostPlacesFullScreen(driver != nullptr ? driver : "", WindowManagerDoesFullScreen(window_)));
    if (byHost) {
      if (!EnterHostFullScreen()) return false;
    } else if (SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
      // Desktop full screen: the display mode of the machine never changes.
      WriteDiagnostic(std::string("zumret: full screen: ") + SDL_GetError());
      return false;
    }
    fullScreen_ = true;
  } else {
    if (hostFullScreen_) {
      SDL_SetWindowBordered(window_, SDL_TRUE);
      hostFullScreen_ = false;
    } else if (SDL_SetWindowFullscreen(window_, 0) != 0) {
      WriteDiagnostic(std::string("zumret: full screen: ") + SDL_GetError());
      return false;
    }
    fullScreen_ = false;
    ApplyWindowedSize(true);
  }
  RequestFrame();
  return true;
}

// Without a window manager to do it, full screen is a borderless window
// over the whole display the window is on.
bool SdlHost::EnterHostFullScreen() {
  int display = SDL_GetWindowDisplayIndex(window_);
  if (display < 0) display = 0;
  SDL_Rect bounds;
  if (SDL_GetDisplayBounds(display, &bounds) != 0 || bounds.w <= 0 || bounds.h <= 0) {
    WriteDiagnostic(std::string("zumret: full screen: ") + SDL_GetError());
    return false;
  }
  SDL_SetWindowBordered(window_, SDL_FALSE);
  SDL_SetWindowPosition(window_, bounds.x, bounds.y);
  SDL_SetWindowSize(window_, bounds.w, bounds.h);
  SDL_RaiseWindow(window_);
  hostFullScreen_ = true;
  return true;
}

void SdlHost::SetMenuBar(const MenuBar* bar) {
  const bool had = bar_ != nullptr;
  bar_ = bar;
  // Windowed, the strip comes and goes with the bar.
  if (had != (bar != nullptr)) ApplyWindowedSize(false);
  RequestUiFrames();
}

// --- picture ---

bool SdlHost::EnsureTexture(int w, int h) {
  if (texture_ != nullptr && texW_ == w && texH_ == h) return false;
  if (texture_ != nullptr) SDL_DestroyTexture(texture_);
  texture_ =
      SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, w, h);
  if (texture_ == nullptr) {
    WriteDiagnostic(std::string("zumret: texture: ") + SDL_GetError());
    texW_ = texH_ = 0;
    return false;
  }
  SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest);
  texW_ = w;
  texH_ = h;
  staging_.assign(static_cast<size_t>(w) * h, 0xFF000000u);
  return true;
}

void SdlHost::RecreateTexture() {
  if (renderer_ == nullptr || texW_ <= 0 || texH_ <= 0) return;
  if (texture_ != nullptr) SDL_DestroyTexture(texture_);
  texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                               texW_, texH_);
  if (texture_ == nullptr) {
    texW_ = texH_ = 0;
    return;
  }
  SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest);
  SDL_UpdateTexture(texture_, nullptr, staging_.data(), texW_ * 4);
}

void SdlHost::Upload(const FrameBuffer& fb, const Rect& r) {
  const int n = r.right - r.left + 1;
  for (int y = r.top; y <= r.bottom; ++y) {
    const uint8_t* src = fb.At(r.left, y);
    uint32_t* dst = staging_.data() + static_cast<size_t>(y) * texW_ + r.left;
    for (int x = 0; x < n; ++x, src += 3)
      dst[x] = 0xFF000000u | (uint32_t{src[2]} << 16) | (uint32_t{src[1]} << 8) | src[0];
  }
  const SDL_Rect rect{r.left, r.top, n, r.bottom - r.top + 1};
  SDL_UpdateTexture(texture_, &rect, staging_.data() + static_cast<size_t>(r.top) * texW_ + r.left,
                    texW_ * 4);
}

void SdlHost::Present(const FrameBuffer& fb, const Rect* dirty) {
  if (renderer_ == nullptr) return;
  if (fb.width <= 0 || fb.height <= 0 || fb.width > kMaxScreenSide || fb.height > kMaxScreenSide ||
      fb.stride < fb.width * 3 || fb.pixels.size() < static_cast<size_t>(fb.stride) * fb.height)
    return;
  const bool fresh = EnsureTexture(fb.width, fb.height);
  if (texture_ == nullptr) return;
  Rect r{0, 0, fb.width - 1, fb.height - 1};
  if (dirty != nullptr && !fresh) {
    r.left = std::max(dirty->left, 0);
    r.top = std::max(dirty->top, 0);
    r.right = std::min(dirty->right, fb.width - 1);
    r.bottom = std::min(dirty->bottom, fb.height - 1);
    if (r.left > r.right || r.top > r.bottom) return;
  }
  // Only the changed rectangle goes to the texture; the next frame that
  // the pump draws shows it.
  Upload(fb, r);
  RequestFrame();
}

void SdlHost::MinimizeWindow() {
  if (window_ != nullptr) SDL_MinimizeWindow(window_);
}

void SdlHost::SetClipboardText(const std::string& utf8) {
  if (sdlStarted_) SDL_SetClipboardText(utf8.c_str());
}

bool SdlHost::CanDraw() const {
  return renderer_ != nullptr && imgui_ != nullptr && shown_ && !minimised_;
}

uint32_t SdlHost::UntilFrameDue() const {
  if (!CanDraw() || framesWanted_ == 0) return kNever;
  const uint32_t since = SDL_GetTicks() - lastFrameMs_;
  return since >= kFrameIntervalMs ? 0 : kFrameIntervalMs - since;
}

// The engine changes check marks and the debug text in its models without
// a word: a frame is wanted when they differ from what was drawn. The
// models only change while the engine runs, so looking on its calls is enough.
void SdlHost::CheckModels() {
  const uint32_t now = SDL_GetTicks();
  if (now - lastModelCheckMs_ < kModelCheckMs) return;
  lastModelCheckMs_ = now;
  if (bar_ != nullptr && !SameMenus(bar_->items, shownBar_)) RequestFrame();
  const bool debugOpen = debug_ != nullptr && debug_->open;
  if (debugOpen != shownDebugOpen_ ||
      (debugOpen && (debug_->text != debugShown_ || debug_->step != shownDebugStep_)))
    RequestFrame();
}

void SdlHost::PresentIfDue() {
  if (!CanDraw()) return;
  CheckModels();
  if (framesWanted_ == 0 || SDL_GetTicks() - lastFrameMs_ < kFrameIntervalMs) return;
  DrawFrame(true);
}

void SdlHost::RenderNow() { DrawFrame(true); }

bool SdlHost::ReadWindowPixels(std::vector<uint8_t>& rgba, int* w, int* h) {
  if (renderer_ == nullptr) return false;
  DrawFrame(false);
  int ow = 0, oh = 0;
  if (SDL_GetRendererOutputSize(renderer_, &ow, &oh) != 0 || ow <= 0 || oh <= 0) return false;
  rgba.resize(static_cast<size_t>(ow) * oh * 4);
  const bool ok =
      SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGBA32, rgba.data(), ow * 4) == 0;
  SDL_RenderPresent(renderer_);
  *w = ow;
  *h = oh;
  return ok;
}

// --- dialogs and output ---

void SdlHost::ReportFatal(const std::string& titleUtf8, const std::string& textUtf8) {
  std::fprintf(stderr, "%s\n%s\n", titleUtf8.c_str(), textUtf8.c_str());
  std::fflush(stderr);
  if (renderer_ != nullptr && !shutDown_)
    MessageBox(textUtf8, titleUtf8, MbButtons::Ok, MbIcon::Error);
}

bool SdlHost::InputDialog(const InputDialogModel& model, std::string* textUtf8) {
  if (renderer_ == nullptr || shutDown_ || box_ || DialogOpen()) return false;
  input_ = std::make_unique<InputDialogUi>();
  StartInputDialogUi(*input_, model);
  RunDialog([this] { return input_->result != 0; });
  const bool ok = input_->result == kIdOk;
  if (ok && textUtf8 != nullptr) *textUtf8 = input_->buffer;
  input_.reset();
  EndDialogInput();
  SettleUi();
  return ok;
}

void SdlHost::SliderDialog(SliderDialogModel& model,
                           const std::function<void(const SliderDialogModel&)>& onChange) {
  if (renderer_ == nullptr || shutDown_ || box_ || DialogOpen()) return;
  slider_ = std::make_unique<SliderDialogUi>();
  slider_->model = &model;
  sliderChange_ = &onChange;
  RunDialog([this] { return slider_->closed; });
  slider_.reset();
  sliderChange_ = nullptr;
  EndDialogInput();
  SettleUi();
}

bool SdlHost::ChoiceDialog(ChoiceDialogModel& model) {
  if (renderer_ == nullptr || shutDown_ || box_ || DialogOpen()) return false;
  choice_ = std::make_unique<ChoiceDialogUi>();
  choice_->model = &model;
  RunDialog([this] { return choice_->result != 0; });
  const bool ok = choice_->result == kIdOk;
  choice_.reset();
  EndDialogInput();
  SettleUi();
  return ok;
}

void SdlHost::RunDialog(const std::function<bool()>& done) {
  if (!shown_) ShowWindow();
  if (minimised_) SDL_RestoreWindow(window_);
  // A press begun before the dialog is the dialog's now: its release too.
  for (Owner& o : pressOwner_)
    if (o != Owner::None) o = Owner::Ui;
  dialogEnter_ = dialogEscape_ = false;
  const GameArea a = CurrentGameArea();
  BeginDialogInput(SDL_Rect{a.x + a.w / 4, a.y + a.h / 2, a.w / 2, menuBarHeight_});
  RequestUiFrames();
  // Two frames before any input: the field has the keyboard focus by then.
  if (CanDraw()) {
    DrawFrame(true);
    DrawFrame(true);
  }
  while (!done()) {
    if (EndSignal() != 0) {
      OnCloseBox();  // answers as the close box does; the engine then ends
      break;
    }
    PresentIfDue();
    SDL_Event ev;
    const uint32_t wait = std::min(UntilFrameDue(), kDialogWaitSliceMs);
    if (!SDL_WaitEventTimeout(&ev, static_cast<int>(wait))) continue;
    HandleEvent(ev);
    // One input event a frame: characters committed and Enter pressed
    // between two frames reach the field in their order, and a press, a
    // drag and the release are each seen.
    const bool input = ev.type == SDL_KEYDOWN || ev.type == SDL_TEXTINPUT ||
                       ev.type == SDL_MOUSEBUTTONDOWN || ev.type == SDL_MOUSEBUTTONUP ||
                       (ev.type == SDL_MOUSEMOTION && (uiMouseDown_[0] || uiMouseDown_[1]));
    if (input && CanDraw()) DrawFrame(true);
  }
  for (Owner& o : pressOwner_)
    if (o != Owner::None) o = Owner::Ui;
}

void SdlHost::SetTextField(TextFieldModel* model) {
  if (model == field_) return;
  field_ = model;
  if (field_ != nullptr) {
    fieldBuf_.assign(kInputFieldBytes, '\0');
    CopyUtf8(field_->text, fieldBuf_.data(), fieldBuf_.size());
    fieldRevision_ = field_->revision;
    const GameArea a = CurrentGameArea();
    const Rect& r = field_->rect;
    BeginDialogInput(SDL_Rect{a.x + r.left * a.w / screenW_, a.y + r.top * a.h / screenH_,
                              (r.right - r.left + 1) * a.w / screenW_,
                              (r.bottom - r.top + 1) * a.h / screenH_});
  } else {
    EndDialogInput();
    SettleUi();
  }
  RequestUiFrames();
}

// A closed dialog or field lets go of the keyboard only at the second frame
// without it: until then ImGui would keep its text and its keys, and the
// next dialog would start with the old one's field.
void SdlHost::SettleUi() {
  RequestUiFrames();
  if (!CanDraw()) return;
  DrawFrame(true);
  DrawFrame(true);
}

// Text input (the input method) is on while a dialog or the field is open;
// it goes back to how it was once none is.
void SdlHost::BeginDialogInput(const SDL_Rect& at) {
  if (!sdlStarted_) return;
  if (!textInputOn_) textInputWasOn_ = SDL_IsTextInputActive() == SDL_TRUE;
  textInputOn_ = true;
  SDL_Rect rect = at;
  SDL_SetTextInputRect(&rect);
  SDL_StartTextInput();
}

void SdlHost::EndDialogInput() {
  if (!textInputOn_ || DialogOpen() || field_ != nullptr) return;
  textInputOn_ = false;
  if (!textInputWasOn_) SDL_StopTextInput();
}

void SdlHost::NoteDialogs() {
  NoteDialogTexts(*font_, input_.get(), slider_ ? slider_->model : nullptr,
                  choice_ ? choice_->model : nullptr, field_);
}

void SdlHost::DrawDialogs(const GameArea& area) {
  const bool enter = dialogEnter_, escape = dialogEscape_;
  dialogEnter_ = dialogEscape_ = false;
  if (field_ != nullptr && !DialogOpen() && area.w > 0 && area.h > 0) {
    if (field_->revision != fieldRevision_) {
      // The engine changed the text (Escape emptied it): the field lets go
      // of its own copy and shows the new one.
      fieldRevision_ = field_->revision;
      CopyUtf8(field_->text, fieldBuf_.data(), fieldBuf_.size());
      ImGui::SetWindowFocus(nullptr);
    }
    DrawTextFieldUi(*field_, fieldBuf_.data(), fieldBuf_.size(),
                    ImVec2(static_cast<float>(area.x), static_cast<float>(area.y)),
                    static_cast<float>(area.w) / static_cast<float>(screenW_));
  }
  if (!DialogOpen()) return;
  const ImGuiIO& io = ImGui::GetIO();
  // Centred on the part of the game that is inside the window.
  const float left = std::max(0.0f, static_cast<float>(area.x));
  const float top = std::max(0.0f, static_cast<float>(area.y));
  const float right = std::min(io.DisplaySize.x, static_cast<float>(area.x + area.w));
  const float bottom = std::min(io.DisplaySize.y, static_cast<float>(area.y + area.h));
  const ImVec2 centre = right > left && bottom > top
                            ? ImVec2((left + right) * 0.5f, (top + bottom) * 0.5f)
                            : ImVec2(io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.5f);
  if (input_) {
    DrawInputDialogUi(*input_, centre, enter, escape);
  } else if (slider_) {
    DrawSliderDialogUi(*slider_, centre, escape);
    if (slider_->changed && sliderChange_ != nullptr && *sliderChange_) (*sliderChange_)(*slider_->model);
  } else if (choice_) {
    DrawChoiceDialogUi(*choice_, centre, enter, escape);
  }
}

void SdlHost::WriteDiagnostic(const std::string& utf8) {
  std::fputs(utf8.c_str(), stderr);
  if (utf8.empty() || utf8.back() != '\n') std::fputc('\n', stderr);
}

}  // namespace zumret
