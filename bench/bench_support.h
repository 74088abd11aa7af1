// A host that does nothing, for benchmarks that run engine code.
#pragma once

#include <cstdio>
#include <string>

#include "platform/host.h"

namespace zumret::bench {

// Lets engine code run without a window, input or real time. The clock stays at 0 and sleeps and
// waits return at once without queuing events, so a loop that waits for NowMs to advance would not
// end. Message boxes answer kIdOk immediately, and full screen is refused. Only ReportFatal
// produces output, on stderr, and it returns to its caller. The class holds no state of its own.
class NullHost : public Host {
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
  void ReportFatal(const std::string& title, const std::string& text) override {
    std::fprintf(stderr, "%s\n%s\n", title.c_str(), text.c_str());
  }
  void WriteDiagnostic(const std::string&) override {}
  void SetActivityCounter(const uint64_t*) override {}
  void Shutdown() override {}
};

}  // namespace zumret::bench
