// The ImGui side of the SDL host: frames, the menu bar, the debug window and
// the message box. ImGui gets its input from the host's own event handling
// (not from the SDL platform backend), so the pointer it sees is the one the
// events said, and the host decides who gets each click.
#include <SDL.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_impl_sdlrenderer.h>

#include <algorithm>
#include <cfloat>

#include "platform/sdl/sdl_font.h"
#include "platform/sdl/sdl_host.h"
#include "platform/sdl/sdl_record.h"

namespace zumret {
namespace {

// Upper bound on one wait in MessageBox, which takes the smaller of this and UntilFrameDue(): a
// frame due in 16 ms gives a wait of 16, one due in 400 ms gives 50. Raising it delays the
// reaction to a signal when no SDL event arrives.
constexpr uint32_t kBoxWaitSliceMs = 50;  // the box looks at the end signal this often
// Bounds the recursion over the menu tree. NoteMenuTexts visits depths 0 to 16 and DrawMenuItems
// opens a submenu below depth 16, so both reach the same deepest level. Keep the two checks in
// step, or menus could show text whose glyphs were not requested.
constexpr int kMaxMenuDepth = 16;
constexpr float kBoxTextWidth = 560.0f;
constexpr float kBoxButtonWidth = 88.0f;
constexpr const char* kDebugTitle = "デバッグウィンドウ";
constexpr const char* kStepLabel = "ステップ実行";

constexpr const char* kMoreLabel = "»";  // holds the bar's items that do not fit
constexpr float kMenuBarSpacing = 6.0f;  // Windows' menu bar is tighter than ImGui's

// Texts the host itself shows.
constexpr const char* kFixedTexts[] = {"OK", "キャンセル", "はい", "いいえ",
                                       kDebugTitle, kStepLabel, kMoreLabel};

struct BoxButton {
  const char* label;
  int id;
};

// The order is the order on screen, and the first entry is also what Enter picks and what
// MessageBox returns when it cannot show a box. The list is never empty: callers use front() and
// size() - 1 without a check. A new label belongs in kFixedTexts too, so that its glyphs are
// requested.
std::vector<BoxButton> ButtonsOf(MbButtons b) {
  switch (b) {
    case MbButtons::OkCancel: return {{"OK", kIdOk}, {"キャンセル", kIdCancel}};
    case MbButtons::YesNo: return {{"はい", kIdYes}, {"いいえ", kIdNo}};
    case MbButtons::YesNoCancel:
      return {{"はい", kIdYes}, {"いいえ", kIdNo}, {"キャンセル", kIdCancel}};
    case MbButtons::Ok: break;
  }
  return {{"OK", kIdOk}};
}

// A Windows menu text: "&" marks the mnemonic ("&&" is an ampersand) and a
// tab starts the shortcut text.
void SplitMenuText(const std::string& text, std::string* label, std::string* shortcut) {
  label->clear();
  shortcut->clear();
  std::string* out = label;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // A second tab fails this test and is kept as an ordinary character of the shortcut.
    if (c == '\t' && out == label) {
      out = shortcut;
    } else if (c == '&') {
      // For "&&" the extra ++i steps over the second mark, which would otherwise be read as the
      // start of a new pair. A single "&", also one at the very end, is dropped.
      if (i + 1 < text.size() && text[i + 1] == '&') out->push_back('&'), ++i;
    } else {
      out->push_back(c);
    }
  }
}

// Requests glyphs for the raw text, markers included, which covers both the label and the shortcut
// that SplitMenuText later cuts from it.
void NoteMenuTexts(UiFont& font, const std::vector<MenuItem>& items, int depth) {
  if (depth > kMaxMenuDepth) return;
  for (const MenuItem& it : items) {
    font.Need(it.text);
    if (it.submenu) NoteMenuTexts(font, it.children, depth + 1);
  }
}

const char* GetClipboard(void*) {
  // ImGui receives a bare pointer, so the text has to outlive the call; the static string keeps it
  // valid until the next one. SDL's own copy is freed here, and a null result becomes an empty
  // string.
  static std::string text;
  char* s = SDL_GetClipboardText();
  text = s != nullptr ? s : "";
  SDL_free(s);
  return text.c_str();
}

void SetClipboard(void*, const char* text) { SDL_SetClipboardText(text); }

}  // namespace

bool SdlHost::InitUi(std::string* error) {
  IMGUI_CHECKVERSION();
  imgui_ = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // nothing of ours goes into the game directory
  io.LogFilename = nullptr;
  io.BackendPlatformName = "zumret_sdl";
  io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
  io.SetClipboardTextFn = SetClipboard;
  io.GetClipboardTextFn = GetClipboard;
  // ImGui's named keys are mapped to SDL scancodes because FeedImGui fills io.KeysDown by
  // scancode. Both sides must use the same numbering. A key ImGui needs for navigation or editing
  // has to be listed here to have its effect.
  const std::pair<ImGuiKey_, SDL_Scancode> keys[] = {
      {ImGuiKey_Tab, SDL_SCANCODE_TAB},       {ImGuiKey_LeftArrow, SDL_SCANCODE_LEFT},
      {ImGuiKey_RightArrow, SDL_SCANCODE_RIGHT}, {ImGuiKey_UpArrow, SDL_SCANCODE_UP},
      {ImGuiKey_DownArrow, SDL_SCANCODE_DOWN}, {ImGuiKey_PageUp, SDL_SCANCODE_PAGEUP},
      {ImGuiKey_PageDown, SDL_SCANCODE_PAGEDOWN}, {ImGuiKey_Home, SDL_SCANCODE_HOME},
      {ImGuiKey_End, SDL_SCANCODE_END},       {ImGuiKey_Insert, SDL_SCANCODE_INSERT},
      {ImGuiKey_Delete, SDL_SCANCODE_DELETE}, {ImGuiKey_Backspace, SDL_SCANCODE_BACKSPACE},
      {ImGuiKey_Space, SDL_SCANCODE_SPACE},   {ImGuiKey_Enter, SDL_SCANCODE_RETURN},
      {ImGuiKey_Escape, SDL_SCANCODE_ESCAPE}, {ImGuiKey_KeyPadEnter, SDL_SCANCODE_KP_ENTER},
      {ImGuiKey_A, SDL_SCANCODE_A},           {ImGuiKey_C, SDL_SCANCODE_C},
      {ImGuiKey_V, SDL_SCANCODE_V},           {ImGuiKey_X, SDL_SCANCODE_X},
      {ImGuiKey_Y, SDL_SCANCODE_Y},           {ImGuiKey_Z, SDL_SCANCODE_Z},
  };
  for (const auto& [key, sc] : keys) io.KeyMap[key] = sc;

  ImGui::StyleColorsLight();
  ImGuiStyle& style = ImGui::GetStyle();
  style.WindowRounding = 0.0f;
  style.PopupRounding = 0.0f;
  style.DisplaySafeAreaPadding = ImVec2(0.0f, 0.0f);
  // The strip is exactly one ImGui frame high (BeginMainMenuBar).
  menuBarHeight_ = static_cast<int>(kUiFontPixels + 2.0f * style.FramePadding.y + 0.5f);

  font_ = std::make_unique<UiFont>();
  std::string why;
  // A font that does not load is reported but does not stop the start: Build still runs. Failure
  // of the renderer backend below is what makes InitUi return false.
  if (!font_->Load(&why)) WriteDiagnostic("zumret: " + why);
  font_->Build(io.Fonts);
  if (!ImGui_ImplSDLRenderer_Init(renderer_)) {
    if (error) *error = "ImGui: the SDL renderer backend did not start";
    return false;
  }
  // Set after the backend has started, so that ShutdownUi, when called after a failed InitUi,
  // destroys the context without shutting down a backend that never came up.
  uiBackendUp_ = true;
  return true;
}

void SdlHost::ShutdownUi() {
  if (imgui_ == nullptr) return;
  // The backend goes first because it keeps its data in the ImGui context. Clearing both members
  // makes a second call do nothing.
  if (uiBackendUp_) ImGui_ImplSDLRenderer_Shutdown();
  uiBackendUp_ = false;
  ImGui::DestroyContext(imgui_);
  imgui_ = nullptr;
}

// Gathers the texts that the coming frame can show and rebuilds the atlas if new glyphs were
// needed. DrawFrame calls it before ImGui::NewFrame, since ImGui locks the font atlas while a
// frame is being built.
void SdlHost::CollectGlyphs() {
  // Normally one pass is enough. If the glyph count has grown past kMaxUiGlyphs, the font is
  // restarted and the second pass asks again for just the texts in use now.
  for (int pass = 0; pass < 2; ++pass) {
    for (const char* t : kFixedTexts) font_->Need(t);
    if (bar_ != nullptr) NoteMenuTexts(*font_, bar_->items, 0);
    if (debug_ != nullptr && debug_->open) font_->Need(debug_->text);
    if (box_) {
      font_->Need(box_->title);
      font_->Need(box_->text);
    }
    NoteDialogs();
    if (font_->glyphCount() <= kMaxUiGlyphs) break;
    font_->Restart();
  }
  if (!font_->dirty()) return;
  // Building moves glyphs within the atlas, so the texture on the renderer has to be replaced with
  // it; the old one would show wrong characters.
  font_->Build(ImGui::GetIO().Fonts);
  ImGui_ImplSDLRenderer_DestroyFontsTexture();
  ImGui_ImplSDLRenderer_CreateFontsTexture();
}

// Hands ImGui the input state for one frame. The mouse comes from fields that the event handling
// fills in, while the keyboard is read from SDL directly. It must run between frames, before
// ImGui::NewFrame, which reads these values.
void SdlHost::FeedImGui(int winW, int winH) {
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(static_cast<float>(winW), static_cast<float>(winH));
  int outW = winW, outH = winH;
  SDL_GetRendererOutputSize(renderer_, &outW, &outH);
  if (winW > 0 && winH > 0)
    io.DisplayFramebufferScale =
        ImVec2(static_cast<float>(outW) / winW, static_cast<float>(outH) / winH);
  const uint32_t now = NowMs();
  const float dt = static_cast<float>(now - lastUiMs_) / 1000.0f;
  // ImGui requires a positive time step, so the first frame and two frames within the same
  // millisecond use 0.001. A long pause is cut to one second: a gap of 16 ms gives 0.016, one of
  // 5000 ms gives 1.0.
  io.DeltaTime = lastUiMs_ == 0 || dt <= 0.0f ? 0.001f : std::min(dt, 1.0f);
  lastUiMs_ = now;

  // While a button is held the true position is passed on even outside the window, so that
  // dragging a slider or title bar goes on there. Otherwise -FLT_MAX tells ImGui that there is no
  // pointer and nothing stays highlighted.
  const bool anyDown = uiMouseDown_[0] || uiMouseDown_[1] || uiMouseDown_[2];
  io.MousePos = mouseInside_ || anyDown
                    ? ImVec2(static_cast<float>(mouseX_), static_cast<float>(mouseY_))
                    : ImVec2(-FLT_MAX, -FLT_MAX);
  // A press and release between two frames still counts as a click.
  for (int i = 0; i < 3; ++i) {
    io.MouseDown[i] = uiMouseDown_[i] || uiMousePressed_[i];
    // Clearing the latch lets the next frame see the button up, which completes the click if it is
    // no longer held.
    uiMousePressed_[i] = false;
  }
  io.MouseWheel += uiWheel_;
  uiWheel_ = 0.0f;

  int count = 0;
  const Uint8* state = SDL_GetKeyboardState(&count);
  count = std::min(count, static_cast<int>(IM_ARRAYSIZE(io.KeysDown)));
  for (int i = 0; i < count; ++i) io.KeysDown[i] = state[i] != 0;
  const SDL_Keymod mods = SDL_GetModState();
  io.KeyShift = (mods & KMOD_SHIFT) != 0;
  io.KeyCtrl = (mods & KMOD_CTRL) != 0;
  io.KeyAlt = (mods & KMOD_ALT) != 0;
  io.KeySuper = (mods & KMOD_GUI) != 0;
}

// The order matters: glyphs, input, NewFrame, then the windows from back to front, then the state
// the host reads between frames, and last the real drawing. With `present` false the frame is
// drawn to the renderer but not shown.
void SdlHost::DrawFrame(bool present) {
  if (renderer_ == nullptr || imgui_ == nullptr) return;
  CollectGlyphs();
  int winW = 0, winH = 0;
  SDL_GetWindowSize(window_, &winW, &winH);
  FeedImGui(winW, winH);
  ImGui_ImplSDLRenderer_NewFrame();
  ImGui::NewFrame();
  if (closeMenus_) {
    // Escape closes the open menus; the key itself went to nobody else.
    ImGui::ClosePopupToLevel(0, true);
    closeMenus_ = false;
  }

  const GameArea area = Layout(winW, winH);
  if (area.stripHeight > 0) {
    DrawMenuBar(box_.has_value() || DialogOpen());
  } else if (ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel)) {
    // A menu left open when the bar went away must not hold the mouse.
    ImGui::ClosePopupToLevel(0, false);
  }
  // Valid again only if DrawDebugWindow runs in this frame, so a closed debug window leaves no
  // stale rectangle behind.
  debugRectValid_ = false;
  if (debug_ != nullptr && debug_->open) DrawDebugWindow();
  // A message box opened over a dialog stays in front of it.
  DrawDialogs(area);
  if (box_) DrawBox(area);
  // These fields are sampled after all windows have been submitted and describe this frame; the
  // host routes input by them until the next one. Taken earlier, they would miss a dialog or box
  // drawn later.
  popupOpen_ = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
  uiWantsKeyboard_ = ImGui::GetIO().WantCaptureKeyboard;
  uiHover_ = ImGui::GetIO().WantCaptureMouse || ImGui::IsAnyItemHovered();
  stripShown_ = area.stripHeight > 0;
  // The shown* members keep a copy of what this frame displayed. The menu tree is copied just when
  // it differs, which saves duplicating it on each frame.
  if (bar_ != nullptr && !SameMenus(bar_->items, shownBar_)) shownBar_ = bar_->items;
  shownDebugOpen_ = debug_ != nullptr && debug_->open;
  shownDebugStep_ = shownDebugOpen_ && debug_->step;
  // Render() only prepares the draw lists. The game picture is copied to the renderer first and
  // the lists are drawn after it, so the UI lies on top.
  ImGui::Render();

  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  if (texture_ != nullptr && winW > 0 && winH > 0) {
    // Layout works in window units and the renderer in output pixels. On a display with twice the
    // pixels, an area at x 10 with width 640 is drawn at 20 with width 1280.
    const ImVec2 k = ImGui::GetIO().DisplayFramebufferScale;
    const SDL_Rect dst{static_cast<int>(area.x * k.x), static_cast<int>(area.y * k.y),
                       static_cast<int>(area.w * k.x), static_cast<int>(area.h * k.y)};
    SDL_RenderCopy(renderer_, texture_, nullptr, &dst);
  }
  ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
  if (present) SDL_RenderPresent(renderer_);
  lastFrameMs_ = NowMs();
  ++framesDrawn_;
  if (framesWanted_ > 0) --framesWanted_;
}

// Needs a bar: bar_ is used without a null check, and DrawFrame calls this when Layout reserved a
// strip. While a message box or dialog is open the bar is drawn disabled, so no command can be
// chosen behind it.
void SdlHost::DrawMenuBar(bool disabled) {
  // The model is read every frame, so check marks and grayed items show at once.
  if (disabled) ImGui::BeginDisabled();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing,
                      ImVec2(kMenuBarSpacing, ImGui::GetStyle().ItemSpacing.y));
  if (ImGui::BeginMainMenuBar()) {
    // Windows wraps a bar that is too wide; here the items that do not fit
    // go into one last menu at the right end, so that every item stays
    // reachable. Each item takes its label plus twice the spacing.
    const std::vector<MenuItem>& items = bar_->items;
    const float right = ImGui::GetWindowContentRegionMax().x;
    const float moreW = ImGui::CalcTextSize(kMoreLabel).x + 2.0f * kMenuBarSpacing;
    std::string label, shortcut;
    float x = ImGui::GetCursorPosX();
    size_t fit = 0;
    for (; fit < items.size(); ++fit) {
      SplitMenuText(items[fit].text, &label, &shortcut);
      const float w = items[fit].separator
                          ? 0.0f
                          : ImGui::CalcTextSize(label.c_str()).x + 2.0f * kMenuBarSpacing;
      // Room for the overflow menu is reserved for all but the last item. With right 300, moreW 20
      // and the cursor at 0, three items of 100 all fit, as the last may end at 300. Three of 110
      // end at 110, 220 and 330, so the third goes into the overflow menu.
      const float limit = fit + 1 < items.size() ? right - moreW : right;
      if (x + w > limit) break;
      x += w;
    }
    DrawMenuItems(items, 0, 0, fit);
    if (fit < items.size()) {
      // Aligns the overflow menu to the right edge, but never moves left over items already drawn
      // when the window is very narrow.
      ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), right - moreW));
      if (ImGui::BeginMenu(kMoreLabel)) {
        DrawMenuItems(items, 1, fit, items.size());
        ImGui::EndMenu();
      }
    }
    ImGui::EndMainMenuBar();
  }
  ImGui::PopStyleVar();
  if (disabled) ImGui::EndDisabled();
}

// Draws items [first, end), so that the bar can split one list between itself and the overflow
// menu. That menu starts at depth 1 because it is itself a level.
void SdlHost::DrawMenuItems(const std::vector<MenuItem>& items, int depth, size_t first,
                            size_t end) {
  std::string label, shortcut;
  for (size_t i = first; i < end && i < items.size(); ++i) {
    const MenuItem& it = items[i];
    if (it.separator) {
      ImGui::Separator();
      continue;
    }
    SplitMenuText(it.text, &label, &shortcut);
    // The index serves as ImGui id, so two items with the same label in one menu stay distinct.
    // Separators skip the push and the pop alike, which keeps the id stack balanced.
    ImGui::PushID(static_cast<int>(i));
    if (it.submenu) {
      if (depth < kMaxMenuDepth && ImGui::BeginMenu(label.c_str(), !it.grayed)) {
        DrawMenuItems(it.children, depth + 1, 0, it.children.size());
        ImGui::EndMenu();
      }
    } else if (ImGui::MenuItem(label.c_str(), shortcut.empty() ? nullptr : shortcut.c_str(),
                               it.checked, !it.grayed) &&
               it.id != 0) {
      // An item with id 0 can be clicked but sends nothing. The mask keeps the low 16 bits, as in
      // a Windows command message: 0x10005 arrives as 5.
      Post(kMsgCommand, static_cast<uint32_t>(it.id) & 0xFFFF, 0);
    }
    ImGui::PopID();
  }
}

void SdlHost::DrawDebugWindow() {
  const ImGuiIO& io = ImGui::GetIO();
  ImGui::SetNextWindowSize(ImVec2(420.0f, 180.0f), ImGuiCond_FirstUseEver);
  // 188 is the window height of 180 plus a margin of 8. In a display 600 high the window starts at
  // 412 and ends at 592. The condition applies this placement once, so that later moves by the
  // user stay.
  ImGui::SetNextWindowPos(ImVec2(8.0f, std::max(0.0f, io.DisplaySize.y - 188.0f)),
                          ImGuiCond_FirstUseEver);
  bool open = true;
  if (ImGui::Begin(kDebugTitle, &open, ImGuiWindowFlags_NoCollapse)) {
    // The buffer is rebuilt when the text differs from the copy last shown. It always ends in a
    // zero byte, which InputTextMultiline needs, so it is empty only before the first fill.
    // Carriage returns are dropped and the newlines alone break the lines.
    if (debugBuf_.empty() || debug_->text != debugShown_) {
      debugShown_ = debug_->text;
      debugBuf_.clear();
      for (char c : debugShown_)
        if (c != '\r') debugBuf_.push_back(c);
      debugBuf_.push_back('\0');
    }
    const float checkH = ImGui::GetFrameHeightWithSpacing();
    const float textH = std::max(ImGui::GetContentRegionAvail().y - checkH, 20.0f);
    ImGui::InputTextMultiline("##trace", debugBuf_.data(), debugBuf_.size(),
                              ImVec2(-FLT_MIN, textH), ImGuiInputTextFlags_ReadOnly);
    ImGui::Checkbox(kStepLabel, &debug_->step);
  }
  // Read before End(), while the debug window is still ImGui's current window. This and End() also
  // run when Begin() returned false, because ImGui wants each Begin() paired.
  const ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
  debugRect_[0] = pos.x;
  debugRect_[1] = pos.y;
  debugRect_[2] = size.x;
  debugRect_[3] = size.y;
  debugRectValid_ = true;
  ImGui::End();
  if (!open) debug_->open = false;
}

// Draws the open box and stores the id of a clicked button in box.result, which ends the loop in
// MessageBox. box_ must hold a value. The rectangle is kept in boxRect_ for use outside the frame.
void SdlHost::DrawBox(const GameArea& area) {
  Box& box = *box_;
  const ImGuiIO& io = ImGui::GetIO();
  // Centred on the part of the game that is inside the window.
  const float left = std::max(0.0f, static_cast<float>(area.x));
  const float top = std::max(0.0f, static_cast<float>(area.y));
  const float right = std::min(io.DisplaySize.x, static_cast<float>(area.x + area.w));
  const float bottom = std::min(io.DisplaySize.y, static_cast<float>(area.y + area.h));
  const ImVec2 centre = right > left && bottom > top
                            ? ImVec2((left + right) * 0.5f, (top + bottom) * 0.5f)
                            : ImVec2(io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.5f);
  // Applies just when the box appears, so it can still be dragged afterwards; the pivot of 0.5
  // puts its middle, not its corner, on the centre.
  ImGui::SetNextWindowPos(centre, ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowFocus();
  // ImGui takes the window's identity from the part starting at "###", so boxes with different or
  // empty titles are the same window to it.
  const std::string title = box.title + "###zumret_message_box";
  const ImGuiWindowFlags flags = ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse |
                                 ImGuiWindowFlags_NoSavedSettings;
  if (ImGui::Begin(title.c_str(), nullptr, flags)) {
    // The wrap width follows the window between 120 and 560: a display 640 wide gives 560, one 400
    // wide gives 340, one 150 wide gives 120.
    const float wrap = std::max(120.0f, std::min(kBoxTextWidth, io.DisplaySize.x - 60.0f));
    const ImVec2 textSize = ImGui::CalcTextSize(box.text.c_str(), nullptr, false, wrap);
    const float maxH = std::max(40.0f, io.DisplaySize.y - 140.0f);
    if (textSize.y > maxH) {
      // A long text (an error excerpt) scrolls inside the box.
      ImGui::BeginChild("##text", ImVec2(wrap + ImGui::GetStyle().ScrollbarSize, maxH));
      ImGui::PushTextWrapPos(wrap);
      ImGui::TextUnformatted(box.text.c_str());
      ImGui::PopTextWrapPos();
      ImGui::EndChild();
    } else {
      ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap);
      ImGui::TextUnformatted(box.text.c_str());
      ImGui::PopTextWrapPos();
    }
    ImGui::Spacing();
    const std::vector<BoxButton> buttons = ButtonsOf(box.buttons);
    const float rowW = buttons.size() * kBoxButtonWidth +
                       (buttons.size() - 1) * ImGui::GetStyle().ItemSpacing.x;
    // An auto-sized window may not have reached its final width yet, so the measured text width
    // counts as well. With 400 available and a button row of 184, the row moves right by 108.
    const float avail = std::max(ImGui::GetContentRegionAvail().x, textSize.x);
    if (avail > rowW) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail - rowW) * 0.5f);
    for (size_t i = 0; i < buttons.size(); ++i) {
      if (i > 0) ImGui::SameLine();
      if (ImGui::Button(buttons[i].label, ImVec2(kBoxButtonWidth, 0.0f)))
        box.result = buttons[i].id;
    }
  }
  // Never off the window, wherever it was dragged or the window went.
  const ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
  // The inner max keeps the upper bound from falling below 0, which std::clamp does not allow. A
  // box larger than the window is placed at 0 and shows its top left part.
  const ImVec2 kept(std::clamp(pos.x, 0.0f, std::max(0.0f, io.DisplaySize.x - size.x)),
                    std::clamp(pos.y, 0.0f, std::max(0.0f, io.DisplaySize.y - size.y)));
  if (kept.x != pos.x || kept.y != pos.y) ImGui::SetWindowPos(kept);
  boxRect_[0] = kept.x;
  boxRect_[1] = kept.y;
  boxRect_[2] = size.x;
  boxRect_[3] = size.y;
  ImGui::End();
}

// The answer for Escape and for an end signal: the cancel button where there is one, No for a
// yes/no box, and OK where that is the sole choice.
int SdlHost::CancelAnswer(MbButtons b) {
  switch (b) {
    case MbButtons::Ok: return kIdOk;
    case MbButtons::YesNo: return kIdNo;
    case MbButtons::OkCancel:
    case MbButtons::YesNoCancel: break;
  }
  return kIdCancel;
}

void SdlHost::AnswerBoxByKey(bool enter) {
  if (!box_) return;
  // Enter takes the first (default) button, Escape cancels or says no.
  box_->result = enter ? ButtonsOf(box_->buttons).front().id : CancelAnswer(box_->buttons);
}

// Blocks until the box is answered, running its own event and frame loop meanwhile. There is one
// box_ at a time: a call made while it is open, or with no renderer, prints the text to stderr and
// returns the first button's id at once.
int SdlHost::MessageBox(const std::string& textUtf8, const std::string& titleUtf8,
                        MbButtons buttons, MbIcon icon) {
  if (renderer_ == nullptr || shutDown_ || box_) {
    std::fprintf(stderr, "%s\n%s\n", titleUtf8.c_str(), textUtf8.c_str());
    return ButtonsOf(buttons).front().id;
  }
  if (!shown_) ShowWindow();
  if (minimised_) SDL_RestoreWindow(window_);
  // A press begun before the box is the box's now: its release too.
  for (Owner& o : pressOwner_)
    if (o != Owner::None) o = Owner::Ui;
  // Result 0 means unanswered, so a button id must never be 0. A button, a key or the end signal
  // replaces it.
  box_ = Box{textUtf8, titleUtf8, buttons, 0};
  RequestUiFrames();
  while (box_->result == 0) {
    // A signal to end answers as the close box does; the engine then ends.
    if (EndSignal() != 0) {
      box_->result = CancelAnswer(box_->buttons);
      break;
    }
    PresentIfDue();
    SDL_Event ev;
    const uint32_t wait = std::min(UntilFrameDue(), kBoxWaitSliceMs);
    if (SDL_WaitEventTimeout(&ev, static_cast<int>(wait))) {
      HandleEvent(ev);
      PumpSdl();
    }
  }
  const int result = box_->result;
  // The answer is copied out before the box is destroyed, and the box is gone before the last
  // DrawFrame, so that no picture of it remains when the engine continues.
  box_.reset();
  if (recorder_) recorder_->Answer(result);
  RequestUiFrames();
  if (CanDraw()) DrawFrame(true);
  return result;
}

// ---- the dialogs ----

namespace {

constexpr ImGuiWindowFlags kDialogFlags =
    ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings;
constexpr float kDialogButtonWidth = 80.0f;

// Whatever this returns, the caller must call ImGui::End(). A given width turns automatic sizing
// off, since it would override the requested size; a zero size lets the dialog fit its contents.
bool BeginDialog(const std::string& caption, const char* id, ImVec2 centre, bool* open, ImVec2 size) {
  ImGui::SetNextWindowPos(centre, ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  if (size.x > 0.0f && size.y > 0.0f) ImGui::SetNextWindowSize(size, ImGuiCond_Appearing);
  const std::string title = caption + "###" + id;
  const ImGuiWindowFlags flags = size.x > 0.0f ? kDialogFlags & ~ImGuiWindowFlags_AlwaysAutoResize : kDialogFlags;
  return ImGui::Begin(title.c_str(), open, flags);
}

}  // namespace

// Must run before the first DrawInputDialogUi of a dialog: it clears the answer of the previous
// one and asks for the focus. The model is copied, so later changes to the caller's model do not
// reach the open dialog.
void StartInputDialogUi(InputDialogUi& ui, const InputDialogModel& model) {
  ui.model = model;
  CopyUtf8(model.text, ui.buffer, sizeof ui.buffer);
  ui.focusField = true;
  ui.result = 0;
}

// Leaves ui.result at 0 until the dialog is answered. The typed text stays in ui.buffer; the
// model's text is not updated here, so the caller reads the buffer.
void DrawInputDialogUi(InputDialogUi& ui, ImVec2 centre, bool enter, bool escape) {
  const InputDialogModel& m = ui.model;
  bool open = true;
  const ImVec2 size(static_cast<float>(m.dialogWidth), static_cast<float>(m.dialogHeight));
  ImGui::SetNextWindowFocus();
  if (BeginDialog(m.caption, "zumret_input_dialog", centre, &open, size)) {
    ImGui::TextUnformatted(m.prompt.c_str());
    // Asked for once. Repeating it on each frame would pull the focus back to the field and away
    // from the button.
    if (ui.focusField) {
      ImGui::SetKeyboardFocusHere();
      ui.focusField = false;
    }
    const float editW = m.editWidth > 0 ? static_cast<float>(m.editWidth) : 240.0f;
    ImGui::SetNextItemWidth(editW);
    ImGuiInputTextFlags flags = ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll;
    if (ImGui::InputText("##field", ui.buffer, sizeof ui.buffer, flags)) ui.result = kIdOk;
    ImGui::SameLine();
    if (ImGui::Button("決定", ImVec2(kDialogButtonWidth, 0.0f))) ui.result = kIdOk;
  }
  ImGui::End();
  // A result set by a widget in this frame stands. After that Enter wins over Escape, and the
  // dialog's close box counts as cancel.
  if (ui.result == 0 && enter) ui.result = kIdOk;
  if (ui.result == 0 && (escape || !open)) ui.result = kIdCancel;
}

// Edits go straight into the caller's model through ui.model, with no way back on closing.
// ui.changed describes this frame alone, while ui.closed stays set until the caller clears it.
void DrawSliderDialogUi(SliderDialogUi& ui, ImVec2 centre, bool escape) {
  SliderDialogModel& m = *ui.model;
  bool open = true;
  ui.changed = false;
  ImGui::SetNextWindowFocus();
  if (BeginDialog(m.caption, "zumret_slider_dialog", centre, &open, ImVec2(0.0f, 0.0f))) {
    for (size_t i = 0; i < m.sliders.size(); ++i) {
      SliderModel& s = m.sliders[i];
      const std::string id = "##slider" + std::to_string(i);
      if (!s.enabled) ImGui::BeginDisabled();
      if (m.vertical) {
        if (i > 0) ImGui::SameLine();
        ImGui::BeginGroup();
        ImGui::TextUnformatted(s.label.c_str());
        // Top is loud: the slider shows 100 - attenuation.
        int shown = s.max - (s.value - s.min);
        if (ImGui::VSliderInt(id.c_str(), ImVec2(40.0f, 160.0f), &shown, s.min, s.max, "")) {
          s.value = s.max - (shown - s.min);
          ui.changed = true;
        }
        ImGui::EndGroup();
      } else {
        ImGui::TextUnformatted(s.label.c_str());
        ImGui::TextUnformatted(s.leftText.c_str());
        ImGui::SameLine();
        ImGui::SetNextItemWidth(220.0f);
        if (ImGui::SliderInt(id.c_str(), &s.value, s.min, s.max, "%d")) ui.changed = true;
        ImGui::SameLine();
        ImGui::TextUnformatted(s.rightText.c_str());
      }
      if (!s.enabled) ImGui::EndDisabled();
      // ImGui lets a slider value be typed in, which can leave the range, so it is limited here on
      // each frame. The inner max keeps the bounds in order when s.max is below s.min.
      s.value = std::clamp(s.value, s.min, std::max(s.min, s.max));
    }
  }
  ImGui::End();
  if (escape || !open) ui.closed = true;
}

void DrawChoiceDialogUi(ChoiceDialogUi& ui, ImVec2 centre, bool enter, bool escape) {
  ChoiceDialogModel& m = *ui.model;
  bool open = true;
  ImGui::SetNextWindowFocus();
  if (BeginDialog(m.caption, "zumret_choice_dialog", centre, &open, ImVec2(0.0f, 0.0f))) {
    const int count = static_cast<int>(m.entries.size());
    // Keeps the index usable when the list is shorter than expected: 7 with three entries becomes
    // 2. An empty list gives 0, and the preview below then reads no entry.
    m.selected = std::clamp(m.selected, 0, std::max(0, count - 1));
    ImGui::SetNextItemWidth(220.0f);
    if (ImGui::BeginCombo("##drives", count > 0 ? m.entries[m.selected].c_str() : "")) {
      for (int i = 0; i < count; ++i)
        if (ImGui::Selectable(m.entries[i].c_str(), i == m.selected)) m.selected = i;
      ImGui::EndCombo();
    }
    if (ImGui::Button("OK", ImVec2(kDialogButtonWidth, 0.0f))) ui.result = kIdOk;
    ImGui::SameLine();
    if (ImGui::Button("ｷｬﾝｾﾙ", ImVec2(kDialogButtonWidth, 0.0f))) ui.result = kIdCancel;
  }
  ImGui::End();
  if (ui.result == 0 && enter) ui.result = kIdOk;
  if (ui.result == 0 && (escape || !open)) ui.result = kIdCancel;
}

// Lays a bare input field over the game picture. The buffer belongs to the caller and must keep
// its contents between frames; the model's text is replaced when the user edits.
void DrawTextFieldUi(TextFieldModel& model, char* buffer, size_t size, ImVec2 origin, float scale) {
  const Rect& r = model.rect;
  ImGui::SetNextWindowPos(ImVec2(origin.x + r.left * scale, origin.y + r.top * scale));
  // The rectangle includes its right and bottom edges, hence the + 1: left 10 and right 109 are
  // 100 pixels wide, or 200 at scale 2.
  const ImVec2 box((r.right - r.left + 1) * scale, (r.bottom - r.top + 1) * scale);
  ImGui::SetNextWindowSize(box);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings |
                                 ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoBackground;
  if (ImGui::Begin("##zumret_text_field", nullptr, flags)) {
    // Takes the keyboard back whenever no item is active, so typing reaches the field without a
    // click, yet does not interrupt an item in use.
    if (!ImGui::IsAnyItemActive()) ImGui::SetKeyboardFocusHere();
    ImGui::SetNextItemWidth(box.x);
    if (ImGui::InputText("##text", buffer, size)) model.text = buffer;
  }
  ImGui::End();
  ImGui::PopStyleVar(2);
}

// Has to name the texts that the Draw functions above show, or their glyphs may be missing from
// the atlas. A null pointer means that this dialog is not open.
void NoteDialogTexts(UiFont& font, const InputDialogUi* input, const SliderDialogModel* sliders,
                     const ChoiceDialogModel* choice, const TextFieldModel* field) {
  if (input != nullptr) {
    font.Need(input->model.caption);
    font.Need(input->model.prompt);
    // The live buffer and not the model's text, because newly typed characters are found only
    // there.
    font.Need(input->buffer);
    font.Need("決定");
  }
  if (sliders != nullptr) {
    font.Need(sliders->caption);
    for (const SliderModel& s : sliders->sliders) {
      font.Need(s.label);
      font.Need(s.leftText);
      font.Need(s.rightText);
    }
  }
  if (choice != nullptr) {
    font.Need(choice->caption);
    for (const std::string& e : choice->entries) font.Need(e);
    // Repeats the button labels written out in DrawChoiceDialogUi; change both together.
    font.Need("OKｷｬﾝｾﾙ");
  }
  if (field != nullptr) font.Need(field->text);
}

}  // namespace zumret
