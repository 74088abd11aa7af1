// The real host: an SDL2 window with an SDL_Renderer, the game picture
// scaled by an integer factor below an ImGui menu bar strip, ImGui message
// boxes and the debug window, and the player's input turned into window
// messages.
#pragma once

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/sdl/sdl_desktop.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Rect;
union SDL_Event;
struct ImGuiContext;

namespace zumret {

class EventRecorder;
class UiFont;
struct InputDialogUi;
struct SliderDialogUi;
struct ChoiceDialogUi;

struct SdlOptions {
  int scale = 0;  // 0 = the largest integer scale that fits the desktop
  bool fullScreen = false;  // desktop full screen from the first ShowWindow on
  std::string recordFile;  // --record: the input written as a headless events file
  // Who sizes a full-screen window; Auto asks the desktop (tests choose).
  FullScreenPlacement placement = FullScreenPlacement::Auto;
};

// Where the game picture lies in the real window (window coordinates).
struct GameArea {
  int x = 0, y = 0, w = 0, h = 0;
  int stripHeight = 0;  // height of the menu bar strip drawn this frame, 0 if hidden
};

// Whether two menu models draw alike (texts, identifiers, marks, nesting).
bool SameMenus(const std::vector<MenuItem>& a, const std::vector<MenuItem>& b);

class SdlHost : public Host {
 public:
  explicit SdlHost(SdlOptions options = {});
  ~SdlHost() override;
  SdlHost(const SdlHost&) = delete;
  SdlHost& operator=(const SdlHost&) = delete;

  // Starts SDL video, creates the hidden window, the renderer and the ImGui
  // context, finds the menu font and opens the record file. Refuses SDL's
  // stand-in drivers unless SDL_VIDEODRIVER names one: the error then ends
  // with the line kNoDisplayMessage, and NoDisplay() is true.
  bool Init(std::string* error);
  bool NoDisplay() const { return noDisplay_; }

  // The windowed scale; 0 picks the largest that fits the desktop.
  void SetWindowScale(int scale);
  int WindowScale() const { return scale_; }

  // For tests and tools: draw one frame now; read the pixels of a freshly
  // drawn frame (RGBA, rows top-down); the current layout; the window.
  void RenderNow();
  bool ReadWindowPixels(std::vector<uint8_t>& rgba, int* w, int* h);
  GameArea CurrentGameArea() const;
  int MenuBarHeight() const { return menuBarHeight_; }
  SDL_Window* window() const { return window_; }
  // Frames drawn so far, and whether one is waiting to be drawn.
  uint64_t FramesDrawn() const { return framesDrawn_; }
  bool FrameWanted() const { return framesWanted_ > 0; }
  // Where the message box lies in the window (x, y, w, h), as last drawn.
  const float* BoxRect() const { return boxRect_; }

  // Host
  uint32_t NowMs() override;
  void SleepMs(uint32_t ms) override;
  void PollEvents(MessageQueue& queue) override;
  void WaitEvents(MessageQueue& queue, uint32_t maxMs) override;
  bool KeyHeld(int vk) override;
  bool HasFocus() override { return focus_; }
  void PointerPos(int* x, int* y) override;
  void SetPointerPos(int x, int y) override;
  void SetScreenSize(int width, int height) override;
  void ShowWindow() override;
  void SetCaption(const std::string& utf8) override;
  bool SetFullScreen(bool on) override;
  void MinimizeWindow() override;
  void SetClipboardText(const std::string& utf8) override;
  void SetMenuBar(const MenuBar* bar) override;
  void Present(const FrameBuffer& window, const Rect* dirty) override;
  void SetDebugWindow(DebugWindowModel* model) override { debug_ = model; RequestUiFrames(); }
  int MessageBox(const std::string& textUtf8, const std::string& titleUtf8, MbButtons buttons,
                 MbIcon icon) override;
  bool InputDialog(const InputDialogModel& model, std::string* textUtf8) override;
  void SliderDialog(SliderDialogModel& model,
                    const std::function<void(const SliderDialogModel&)>& onChange) override;
  bool ChoiceDialog(ChoiceDialogModel& model) override;
  void SetTextField(TextFieldModel* model) override;
  void ReportFatal(const std::string& titleUtf8, const std::string& textUtf8) override;
  void WriteDiagnostic(const std::string& utf8) override;
  bool CloseRequested() override;
  void SetActivityCounter(const uint64_t*) override {}
  void Shutdown() override;

 private:
  enum class Owner : uint8_t { None, Engine, Ui };

  struct Box {
    std::string text, title;
    MbButtons buttons = MbButtons::Ok;
    int result = 0;  // 0 while open
  };

  // --- events (sdl_host.cpp) ---
  // Handles what SDL queued; first asks the window system for new events
  // unless that was done in this millisecond already.
  void PumpSdl(bool lookAtSystem = true);
  bool WaitSdl(uint32_t ms);
  void HandleEvent(const SDL_Event& ev);
  void HandleMouseButton(const SDL_Event& ev, bool down);
  void HandleKey(const SDL_Event& ev, bool down);
  void HandleText(const char* utf8);
  void Post(uint32_t id, uint32_t wParam = 0, int32_t lParam = 0);
  void OnCloseBox();
  bool OverUi(int wx, int wy) const;
  void WindowToScreen(int wx, int wy, int* sx, int* sy) const;
  uint32_t MouseKeyFlags() const;
  void Deliver(MessageQueue& queue);
  bool UiTakesInput() const;
  bool UiOwnsKey(int vk) const { return vk > 0 && vk < 256 && uiKeys_.test(static_cast<size_t>(vk)); }

  // --- window and picture (sdl_host.cpp) ---
  int FitScale() const;
  int StripHeightWindowed() const;
  void ApplyWindowedSize(bool centre);
  bool StripVisible() const;
  GameArea Layout(int winW, int winH) const;
  bool EnterHostFullScreen();
  bool EnsureTexture(int w, int h);
  void Upload(const FrameBuffer& fb, const Rect& r);
  void RecreateTexture();
  bool CanDraw() const;
  uint32_t UntilFrameDue() const;
  void CheckModels();
  void PresentIfDue();
  // A new picture, an exposed window or a changed menu: one frame shows it.
  void RequestFrame() { framesWanted_ = std::max(framesWanted_, 1); }
  // Input for ImGui: it settles over a few frames (hover, press, release).
  void RequestUiFrames() { framesWanted_ = std::max(framesWanted_, 3); }

  // --- ImGui (sdl_ui.cpp) ---
  bool InitUi(std::string* error);
  void ShutdownUi();
  void DrawFrame(bool present);
  void FeedImGui(int winW, int winH);
  void CollectGlyphs();
  void DrawMenuBar(bool disabled);
  void DrawMenuItems(const std::vector<MenuItem>& items, int depth, size_t first, size_t end);
  void DrawDebugWindow();
  void DrawBox(const GameArea& area);
  void AnswerBoxByKey(bool enter);
  static int CancelAnswer(MbButtons b);

  // --- the modal dialogs and the text field (sdl_host.cpp) ---
  bool DialogOpen() const { return input_ != nullptr || slider_ != nullptr || choice_ != nullptr; }
  // Runs the window until `done` says the open dialog is answered.
  void RunDialog(const std::function<bool()>& done);
  void BeginDialogInput(const SDL_Rect& at);
  void EndDialogInput();
  void DrawDialogs(const GameArea& area);
  void NoteDialogs();
  void SettleUi();

  SdlOptions options_;
  bool noDisplay_ = false;
  bool sdlStarted_ = false;
  bool shutDown_ = false;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  int texW_ = 0, texH_ = 0;
  std::vector<uint32_t> staging_;  // the picture converted to XRGB, top-down

  int screenW_ = 640, screenH_ = 480;
  int scale_ = 1;
  bool fullScreen_ = false;
  bool hostFullScreen_ = false;  // full screen as a borderless window the host placed
  bool shown_ = false;
  bool focus_ = false;
  bool minimised_ = false;
  const MenuBar* bar_ = nullptr;
  DebugWindowModel* debug_ = nullptr;

  std::deque<Message> pending_;  // messages made while the engine was not polling
  bool destroyPosted_ = false;   // an end signal became the destroy message
  uint32_t lastPumpMs_ = 0;
  uint32_t lastCloseCheckMs_ = 0;
  bool closeChecked_ = false;
  bool closeSeen_ = false;
  // Keys whose press the menu, a message box or the debug window took:
  // they are not held for the engine, and their release is not its either.
  std::bitset<256> uiKeys_;

  // Pointer, window coordinates.
  int mouseX_ = 0, mouseY_ = 0;
  bool mouseInside_ = false;
  Owner pressOwner_[2] = {Owner::None, Owner::None};  // left, right

  // ImGui
  ImGuiContext* imgui_ = nullptr;
  bool uiBackendUp_ = false;
  std::unique_ptr<UiFont> font_;
  int menuBarHeight_ = 22;
  bool uiMouseDown_[3] = {};
  bool uiMousePressed_[3] = {};  // a press seen since the last frame
  float uiWheel_ = 0;
  bool popupOpen_ = false;
  bool closeMenus_ = false;      // Escape: close the open menus at the next frame
  bool uiHover_ = false;         // the pointer was over ImGui at the last frame
  bool stripShown_ = false;      // the menu strip was drawn at the last frame
  bool uiWantsKeyboard_ = false;
  bool debugRectValid_ = false;
  float debugRect_[4] = {};  // x, y, w, h of the debug window last frame
  std::vector<char> debugBuf_;
  std::string debugShown_;
  uint32_t lastUiMs_ = 0;

  uint32_t lastFrameMs_ = 0;
  int framesWanted_ = 3;
  uint64_t framesDrawn_ = 0;
  uint32_t lastModelCheckMs_ = 0;
  std::vector<MenuItem> shownBar_;  // the bar as last drawn
  bool shownDebugOpen_ = false;
  bool shownDebugStep_ = false;
  float boxRect_[4] = {};
  std::optional<Box> box_;
  // The open modal dialog (one at a time) and the edit field of the game.
  std::unique_ptr<InputDialogUi> input_;
  std::unique_ptr<SliderDialogUi> slider_;
  std::unique_ptr<ChoiceDialogUi> choice_;
  const std::function<void(const SliderDialogModel&)>* sliderChange_ = nullptr;
  TextFieldModel* field_ = nullptr;
  std::vector<char> fieldBuf_;
  uint32_t fieldRevision_ = 0;
  bool dialogEnter_ = false;   // Enter / Escape pressed since the last frame
  bool dialogEscape_ = false;
  bool textInputOn_ = false;     // turned on for a dialog or the field
  bool textInputWasOn_ = false;  // how it was before
  std::unique_ptr<EventRecorder> recorder_;
};

}  // namespace zumret
