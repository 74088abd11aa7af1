// The host the fuzz targets run the engine with: no window, no input, a
// message box answered with its first button. Targets that need a moving
// clock derive from it.
#pragma once

#include <string>

#include "platform/host.h"

namespace zumret::fuzz {

class QuietHost : public Host {
 public:
  uint32_t NowMs() override { return 0; }
  void SleepMs(uint32_t) override {}
  void PollEvents(MessageQueue&) override {}
  void WaitEvents(MessageQueue&, uint32_t) override {}
  bool KeyHeld(int) override { return false; }
  bool HasFocus() override { return true; }
  void PointerPos(int* x, int* y) override { *x = *y = 0; }
  void SetPointerPos(int, int) override {}
  void SetScreenSize(int, int) override {}
  void ShowWindow() override {}
  void SetCaption(const std::string&) override {}
  bool SetFullScreen(bool) override { return false; }
  void SetMenuBar(const MenuBar*) override {}
  void Present(const FrameBuffer&, const Rect*) override {}
  void SetDebugWindow(DebugWindowModel*) override {}
  int MessageBox(const std::string&, const std::string&, MbButtons, MbIcon) override { return kIdOk; }
  void ReportFatal(const std::string&, const std::string&) override {}
  void WriteDiagnostic(const std::string&) override {}
  void SetActivityCounter(const uint64_t*) override {}
  void Shutdown() override {}
};

// A clock that moves only when the engine sleeps; past a minute of virtual
// time the run is cut short with OutOfTime.
struct OutOfTime {};
class SleepClockHost : public QuietHost {
 public:
  uint32_t now = 0;
  uint32_t NowMs() override { return now; }
  void SleepMs(uint32_t ms) override {
    now += ms;
    if (now > 60000) throw OutOfTime{};
  }
  void WaitEvents(MessageQueue&, uint32_t ms) override { SleepMs(ms ? ms : 1); }
};

}  // namespace zumret::fuzz
