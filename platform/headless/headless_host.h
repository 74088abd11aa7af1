// The deterministic host: no window and no device, a virtual clock, input
// read from an events file, frames kept in memory and written as BMP files.
// Runs are reproducible and a long wait costs no real time.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host.h"

namespace zumret {

struct HeadlessOptions {
  std::string eventsFile;  // empty: no input at all
  std::string dumpFile;    // empty: no final picture
  // After this many virtual ms without a statement the engine is taken to
  // wait for input: with events left, the clock goes on to the next one when
  // the engine waits; without, the run ends.
  uint32_t idleMs = 60000;
  int idleExitStatus = 0;  // the status of a run that ends idle (0: success)
  uint64_t timeoutMs = 0;  // real time the run may take (0: no limit)
  std::string audioOut;    // empty: the mix is not kept; else a 44100 Hz stereo 16-bit WAV
  bool trace = false;      // print what the dialogs were answered
};

// The status of a run that hit its real-time limit.
constexpr int kTimedOutStatus = 3;

// Longest events-file line and largest events file accepted.
constexpr size_t kMaxEventLineBytes = 4096;
constexpr size_t kMaxEventFileBytes = size_t{16} << 20;

// One line of an events file, parsed.
struct HeadlessEvent {
  enum class Kind {
    Click, RClick, Down, Up, Move, Wheel, Key, KeyDown, KeyUp, Char, Menu, Answer, Input, Shot, Quit
  };
  uint64_t time = 0;  // virtual ms
  Kind kind = Kind::Quit;
  int a = 0, b = 0;   // x, y | wheel delta | virtual key, character (-1: none) | menu id | answer id
  std::string text;   // input text, shot file
  bool done = false;  // answers and inputs taken ahead of the poll that would deliver them
};

// Parses events-file text. On the first malformed line: false, `*error` is
// "events file line N: what is wrong" and `*out` is left empty.
bool ParseHeadlessEvents(std::string_view text, std::vector<HeadlessEvent>* out,
                         std::string* error);

class HeadlessHost : public Host {
 public:
  bool AsksPerson() const override { return false; }
  // Reads the events file (relative names against the working directory at
  // this moment; the dump file name is made absolute here for the same
  // reason). On a malformed file error() says why and no event is loaded.
  explicit HeadlessHost(HeadlessOptions options = {});

  // Empty while everything is fine, else "events file line N: ...".
  const std::string& error() const { return error_; }
  // Replaces the pending events by those of `text` (events-file syntax).
  // All or nothing: on a malformed line no event is loaded and false.
  bool LoadEvents(std::string_view text);

  // The next text of an `input` event that is due, for an input dialog or
  // text field. False when none is queued: the dialog is cancelled.
  bool TakeInput(std::string* utf8);

  // What the engine last set or presented.
  const FrameBuffer& frame() const { return frame_; }  // empty before the first Present
  int presentCount() const { return presents_; }
  const std::string& caption() const { return caption_; }
  bool fullScreen() const { return fullScreen_; }
  bool windowShown() const { return shown_; }
  int screenWidth() const { return screenW_; }
  int screenHeight() const { return screenH_; }
  const MenuBar* menuBar() const { return menuBar_; }
  DebugWindowModel* debugWindow() const { return debugWindow_; }
  // Events not yet delivered.
  size_t pendingEvents() const;
  // True once the idle end has posted the destroy message.
  bool idleEnded() const { return destroyPosted_; }
  // True when a `shot` or the dump could not be written.
  bool outputFailed() const { return outputFailed_; }
  // True once the real-time limit has passed.
  bool timedOut() const { return timedOut_; }

  // Where the engine is in its script ("0.txt line:5"), for the messages of
  // the time limit and of a failing idle end: the host cannot see the
  // script itself.
  void SetPositionSource(std::function<std::string()> source) { position_ = std::move(source); }
  // The status the process ends with, given the engine's: a time-out gives
  // kTimedOutStatus, a picture that could not be written turns success into
  // 1, and so does an idle end into idleExitStatus.
  int FinalStatus(int engineStatus) const;

  // Host
  uint32_t NowMs() override { return static_cast<uint32_t>(clock_); }
  // 2000-01-01 00:00:00 plus the virtual time, so runs stay reproducible.
  DateTime LocalDateTime() override;
  void SleepMs(uint32_t ms) override;
  void PollEvents(MessageQueue& queue) override;
  void WaitEvents(MessageQueue& queue, uint32_t maxMs) override;
  bool KeyHeld(int vk) override;
  bool HasFocus() override { return true; }
  void PointerPos(int* x, int* y) override;
  void SetPointerPos(int x, int y) override;
  void SetScreenSize(int width, int height) override;
  void ShowWindow() override { shown_ = true; }
  void SetCaption(const std::string& utf8) override { caption_ = utf8; }
  bool SetFullScreen(bool on) override;
  void SetMenuBar(const MenuBar* bar) override { menuBar_ = bar; }
  void Present(const FrameBuffer& window, const Rect* dirty) override;
  void SetDebugWindow(DebugWindowModel* model) override { debugWindow_ = model; }
  int MessageBox(const std::string& textUtf8, const std::string& titleUtf8, MbButtons buttons,
                 MbIcon icon) override;
  // The next due `input` text is typed and entered; none cancels.
  bool InputDialog(const InputDialogModel& model, std::string* textUtf8) override;
  // The next due `input` gives one number per slider, comma-separated
  // (fewer numbers leave the rest); the next `answer` closes it.
  void SliderDialog(SliderDialogModel& model,
                    const std::function<void(const SliderDialogModel&)>& onChange) override;
  // The next `input` names the entry (its text or its index); the next
  // `answer ok|cancel` closes it, ok when none is queued.
  bool ChoiceDialog(ChoiceDialogModel& model) override;
  // While a text field is shown, `char` events type into it and the next
  // `input` replaces its text and presses Enter.
  void SetTextField(TextFieldModel* model) override { textField_ = model; }
  void ReportFatal(const std::string& titleUtf8, const std::string& textUtf8) override;
  void WriteDiagnostic(const std::string& utf8) override;
  // True once the real-time limit has passed: the engine then ends.
  bool CloseRequested() override;
  void SetActivityCounter(const uint64_t* counter) override;
  void Shutdown() override;

 private:
  void Deliver(const HeadlessEvent& ev, MessageQueue& q);
  void DeliverKey(const HeadlessEvent& ev, MessageQueue& q);
  void PressMomentarily(int vk);
  uint32_t MouseFlags() const;
  void TakeDueReplies();
  const HeadlessEvent* NextPending();
  void NoteActivity();
  void WriteShot(const std::string& path);
  void PrintBox(const std::string& title, const std::string& text);
  bool TakeCloseAnswer(int* answer);
  bool WaitForInput(std::string* utf8);
  void Trace(const std::string& line);
  void Say(const std::string& line);
  std::string Position() const;
  bool CheckTimeout();

  HeadlessOptions options_;
  std::string error_;

  std::vector<HeadlessEvent> events_;
  size_t next_ = 0;  // first event not yet delivered
  std::deque<int> answers_;
  std::deque<std::string> inputs_;

  uint64_t clock_ = 0;
  // Idle end: quiet since the later of the last delivery and the last
  // change of the activity counter.
  const uint64_t* counter_ = nullptr;
  uint64_t lastCount_ = 0;
  uint64_t quietSince_ = 0;
  bool destroyPosted_ = false;

  bool held_[256] = {};          // keydown / down, until keyup / up
  uint64_t momentary_[256] = {}; // key / click: held while the clock stays at this time + 1
  int pointerX_ = 0, pointerY_ = 0;

  FrameBuffer frame_;
  int presents_ = 0;
  int screenW_ = 640, screenH_ = 480;
  std::string caption_;
  bool fullScreen_ = false;
  bool shown_ = false;
  const MenuBar* menuBar_ = nullptr;
  DebugWindowModel* debugWindow_ = nullptr;
  TextFieldModel* textField_ = nullptr;
  bool shutDown_ = false;
  bool outputFailed_ = false;

  std::function<std::string()> position_;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  uint32_t clockChecks_ = 0;
  bool timedOut_ = false;
  bool timeoutDestroyPosted_ = false;
};

}  // namespace zumret
