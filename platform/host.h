// The one interface the engine uses to reach the machine: clock, input, the
// window's framebuffer, the menu bar, message boxes and the debug window.
// Two hosts fill it: the SDL host (platform/sdl) and the deterministic
// headless host (platform/headless). Engine code includes this header and
// never an SDL or OS header.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace zumret {

// Message identifiers keep their Windows values: layer plug-ins receive them
// unchanged and scripts compare some of them.
enum : uint32_t {
  kMsgDestroy = 0x0002,
  kMsgSize = 0x0005,
  kMsgPaint = 0x000F,
  kMsgClose = 0x0010,
  kMsgQuit = 0x0012,
  kMsgDisplayChange = 0x007E,
  kMsgKeyDown = 0x0100,
  kMsgKeyUp = 0x0101,
  kMsgChar = 0x0102,
  kMsgSysKeyDown = 0x0104,
  kMsgSysKeyUp = 0x0105,
  kMsgCommand = 0x0111,
  kMsgTimer = 0x0113,
  kMsgMouseMove = 0x0200,
  kMsgLButtonDown = 0x0201,
  kMsgLButtonUp = 0x0202,
  kMsgRButtonDown = 0x0204,
  kMsgRButtonUp = 0x0205,
  kMsgMouseWheel = 0x020A,
  kMsgMciNotify = 0x03B9,
  kMsgUser40A = 0x040A,  // ends a winexec wait
  kMsgUser414 = 0x0414,  // ends a winexec wait
};

// Windows virtual-key codes, used for key messages and "is held" queries.
enum : int {
  kVkLButton = 0x01, kVkRButton = 0x02,
  kVkBack = 0x08, kVkTab = 0x09, kVkReturn = 0x0D, kVkShift = 0x10,
  kVkControl = 0x11, kVkMenu = 0x12 /* Alt */, kVkEscape = 0x1B,
  kVkSpace = 0x20, kVkPrior = 0x21 /* Page Up */, kVkNext = 0x22 /* Page Down */,
  kVkEnd = 0x23, kVkHome = 0x24, kVkLeft = 0x25, kVkUp = 0x26, kVkRight = 0x27,
  kVkDown = 0x28, kVkInsert = 0x2D, kVkDelete = 0x2E,
  kVkF1 = 0x70, kVkF10 = 0x79, kVkF12 = 0x7B,
};

// A window message. Mouse messages pack x in the low and y in the high 16 bits
// of lParam (both signed); the wheel delta is the signed high word of wParam;
// a command carries its identifier in the low word of wParam.
struct Message {
  uint32_t id = 0;
  uint32_t wParam = 0;
  int32_t lParam = 0;
};

inline int32_t MakeLParam(int x, int y) {
  return static_cast<int32_t>((static_cast<uint32_t>(y & 0xFFFF) << 16) |
                              static_cast<uint32_t>(x & 0xFFFF));
}
inline int LParamX(int32_t lp) { return static_cast<int16_t>(lp & 0xFFFF); }
inline int LParamY(int32_t lp) {
  return static_cast<int16_t>((static_cast<uint32_t>(lp) >> 16) & 0xFFFF);
}

// The window's message queue. The engine owns it; hosts append to it.
struct MessageQueue {
  std::deque<Message> items;

  void Post(uint32_t id, uint32_t wParam = 0, int32_t lParam = 0) {
    items.push_back(Message{id, wParam, lParam});
  }
  bool Empty() const { return items.empty(); }
  bool Has(uint32_t id) const {
    for (const Message& m : items)
      if (m.id == id) return true;
    return false;
  }
  // Removes the first pending message with this id; true if there was one.
  bool RemoveFirst(uint32_t id) {
    for (auto it = items.begin(); it != items.end(); ++it)
      if (it->id == id) { items.erase(it); return true; }
    return false;
  }
  // Removes every pending message with this id.
  void RemoveAll(uint32_t id) {
    for (auto it = items.begin(); it != items.end();)
      it = (it->id == id) ? items.erase(it) : it + 1;
  }
};

// Rectangles are (left, top, right, bottom) with right and bottom inclusive.
struct Rect {
  int left = 0, top = 0, right = -1, bottom = -1;
};

// A 24-bit picture in the window's layout: blue, green, red, rows bottom-up,
// each row padded to 4 bytes. WindowSurface is one of these.
struct FrameBuffer {
  int width = 0, height = 0, stride = 0;
  std::vector<uint8_t> pixels;

  void Resize(int w, int h) {
    width = w;
    height = h;
    stride = (w * 3 + 3) & ~3;
    pixels.assign(static_cast<size_t>(stride) * h, 0);
  }
  // Pointer to pixel (x, y), y counted from the top of the picture.
  uint8_t* At(int x, int y) {
    return pixels.data() + static_cast<size_t>(height - 1 - y) * stride + x * 3;
  }
  const uint8_t* At(int x, int y) const {
    return pixels.data() + static_cast<size_t>(height - 1 - y) * stride + x * 3;
  }
};

// The menu bar, as the engine models it (ui/menu). Texts are UTF-8. The host
// draws it and posts kMsgCommand with the identifier of the chosen item.
struct MenuItem {
  std::string text;
  int id = 0;             // command identifier; 0 for submenus and separators
  bool checked = false;
  bool grayed = false;
  bool separator = false;
  bool submenu = false;   // children hold the entries
  std::vector<MenuItem> children;
};

struct MenuBar {
  std::vector<MenuItem> items;
};

// The debug window's contents. The engine writes text; the host writes back
// the state of the step check box and clears `open` when the user closes it.
struct DebugWindowModel {
  bool open = false;
  bool step = false;
  std::string text;  // UTF-8
};

// A local date and time, as the system clock gives it.
struct DateTime {
  int year = 2000, month = 1, day = 1;   // year in full, month 1-12
  int hour = 0, minute = 0, second = 0;
};

enum class MbButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class MbIcon { None, Information, Warning, Error, Question };
enum : int { kIdOk = 1, kIdCancel = 2, kIdYes = 6, kIdNo = 7 };

// The text and number input dialog, as the engine models it (ui/dialog).
// Texts are UTF-8. The engine checks what was entered and opens the dialog
// again, with the text as typed, when the check refuses it.
struct InputDialogModel {
  std::string caption;  // "文字列入力" or "数値入力"
  std::string prompt;
  std::string text;     // what the field starts with
  bool numeric = false;
  // Sizes in pixels when the script gave them; 0: the host's own layout.
  int dialogWidth = 0, dialogHeight = 0, editWidth = 0, editHeight = 0;
};

// A dialog of horizontal or vertical sliders (text speed, auto speed,
// volumes). The host moves `value` within [min, max] and sets `changed`
// whenever a slider moves; the engine applies the values.
struct SliderModel {
  std::string label;
  int min = 0, max = 100;
  int value = 0;
  bool enabled = true;
  std::string leftText, rightText;  // end labels ("速い", "遅い"); may be empty
};
struct SliderDialogModel {
  std::string caption;
  bool vertical = false;  // the volume dialog: top = loud
  std::vector<SliderModel> sliders;
};

// The edit field of `textfield`, inside the main window. The host draws it
// at `rect` (screen coordinates) over the game picture, keeps the keyboard
// focus in it and edits `text` (UTF-8); Tab, Enter and Escape it leaves to
// the engine as key-down messages, typed characters it keeps to itself.
struct TextFieldModel {
  Rect rect;
  int fontWidth = 0, fontHeight = 0;
  std::string text;
  uint32_t revision = 0;  // the engine changed `text` (Escape emptied it)
};

// A list to choose one entry from (the CD drive dialog).
struct ChoiceDialogModel {
  std::string caption;
  std::vector<std::string> entries;
  int selected = 0;
};

class Host {
 public:
  virtual ~Host() = default;

  // --- clock ---
  // The multimedia millisecond clock (wraps like a uint32).
  virtual uint32_t NowMs() = 0;
  // Sleeps; keeps the window presented and responsive meanwhile.
  virtual void SleepMs(uint32_t ms) = 0;
  // The local date and time (date, time). The default reads the system
  // clock; the headless host gives a reproducible one.
  virtual DateTime LocalDateTime();

  // --- input ---
  // Appends every input event that is due as messages to the queue.
  virtual void PollEvents(MessageQueue& queue) = 0;
  // Blocks until some event is due or `maxMs` have passed, then polls.
  virtual void WaitEvents(MessageQueue& queue, uint32_t maxMs) = 0;
  // Whether a key (virtual-key code) is held; false while unfocused.
  virtual bool KeyHeld(int vk) = 0;
  virtual bool HasFocus() = 0;
  // Pointer position in screen coordinates (may lie outside the screen).
  virtual void PointerPos(int* x, int* y) = 0;
  virtual void SetPointerPos(int x, int y) = 0;

  // --- window ---
  virtual void SetScreenSize(int width, int height) = 0;
  virtual void ShowWindow() = 0;
  virtual void SetCaption(const std::string& utf8) = 0;
  // Desktop full screen; false when it could not be entered.
  virtual bool SetFullScreen(bool on) = 0;
  // Minimises the window (a headless host has nothing to minimise).
  virtual void MinimizeWindow() {}
  // Puts text (UTF-8) on the desktop's clipboard.
  virtual void SetClipboardText(const std::string& utf8) {}
  // The bar to draw, or null while it is detached. The host keeps the
  // pointer and reads it on every frame; the engine keeps it alive.
  virtual void SetMenuBar(const MenuBar* bar) = 0;
  // Presents the framebuffer; `dirty` (screen coordinates, may be null for
  // the whole picture) says what changed since the last call.
  virtual void Present(const FrameBuffer& window, const Rect* dirty) = 0;
  virtual void SetDebugWindow(DebugWindowModel* model) = 0;

  // --- dialogs ---
  // Modal message box; returns kIdOk, kIdCancel, kIdYes or kIdNo.
  virtual int MessageBox(const std::string& textUtf8, const std::string& titleUtf8,
                         MbButtons buttons, MbIcon icon) = 0;
  // The input dialog. True with the field's text (UTF-8) when the default
  // button or Enter was used; false on Escape or the close box. A host
  // without a person answers from its queued inputs, false when none is.
  virtual bool InputDialog(const InputDialogModel& model, std::string* textUtf8) {
    (void)model;
    (void)textUtf8;
    return false;
  }
  // A slider dialog, closed with Escape or the close box. `onChange` is
  // called whenever a slider moves, with the model holding the new values.
  // The default leaves every value as it is.
  virtual void SliderDialog(SliderDialogModel& model,
                            const std::function<void(const SliderDialogModel&)>& onChange) {
    (void)model;
    (void)onChange;
  }
  // Shows the edit field while `model` is set, hides it on null. The engine
  // keeps the model alive in between.
  virtual void SetTextField(TextFieldModel* model) { (void)model; }
  // A choice dialog: true with `model.selected` on OK, false on cancel.
  virtual bool ChoiceDialog(ChoiceDialogModel& model) {
    (void)model;
    return false;
  }
  // The fatal script error: the SDL host shows it in a message box, the
  // headless host prints the title and the text to standard error.
  virtual void ReportFatal(const std::string& titleUtf8, const std::string& textUtf8) = 0;
  // Diagnostic output (command trace with --trace): standard error.
  virtual void WriteDiagnostic(const std::string& utf8) = 0;

  // --- run control ---
  // Whether the user asked to end the program (the close box, a signal),
  // looked at without taking or dispatching any other event. The executor
  // asks this now and then inside busy loops that never pump messages, so a
  // game stuck in `*a / goto *a` can still be closed.
  virtual bool CloseRequested() { return false; }
  // Whether a person answers the message boxes. The headless host answers
  // them from its events file or with the first button, which must never
  // stand for a player's consent.
  virtual bool AsksPerson() const { return true; }
  // The engine counts executed statements here; the headless host ends an
  // idle run when the count stops moving.
  virtual void SetActivityCounter(const uint64_t* counter) = 0;
  // Called once the destroy handling has run, before the process exits.
  virtual void Shutdown() = 0;
};

}  // namespace zumret
