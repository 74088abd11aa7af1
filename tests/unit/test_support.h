// Helpers for in-process tests: a fresh engine on a fake host with a virtual
// clock, scripts given as strings, and fatal errors caught as values.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine_state.h"
#include "core/error.h"
#include "platform/fonts/rasterizer.h"

namespace zumret::test {

// A host with a virtual clock (starts at 0, moves only by SleepMs and
// WaitEvents), no window, message boxes answered from a queue (default:
// the first button), and a log of what was shown and presented.
class FakeHost : public Host {
 public:
  uint32_t now = 0;
  std::deque<int> answers;             // next message box results
  std::vector<std::string> boxes;      // "title|text" of each message box
  std::vector<std::string> fatals;     // "title|text" of ReportFatal
  std::string diagnostics;
  int presents = 0;
  bool fullScreen = false;
  int screenW = 640, screenH = 480;
  std::string caption;
  const MenuBar* menuBar = nullptr;
  bool held[256] = {};
  bool focus = true;
  int pointerX = 0, pointerY = 0;
  std::deque<std::pair<uint32_t, Message>> events;  // (time, message), delivered when due

  // A run that waits longer than this (virtual ms) is a test fault: it would
  // wait for input forever.
  uint32_t timeLimit = 600000;

  DateTime date;  // what LocalDateTime gives

  uint32_t NowMs() override { return now; }
  DateTime LocalDateTime() override { return date; }
  void SleepMs(uint32_t ms) override;
  void PollEvents(MessageQueue& q) override;
  void WaitEvents(MessageQueue& q, uint32_t maxMs) override;
  bool KeyHeld(int vk) override { return focus && vk >= 0 && vk < 256 && held[vk]; }
  bool HasFocus() override { return focus; }
  void PointerPos(int* x, int* y) override { *x = pointerX; *y = pointerY; }
  void SetPointerPos(int x, int y) override { pointerX = x; pointerY = y; }
  void SetScreenSize(int w, int h) override { screenW = w; screenH = h; }
  void ShowWindow() override {}
  void SetCaption(const std::string& s) override { caption = s; }
  bool SetFullScreen(bool on) override { fullScreen = on; return true; }
  void MinimizeWindow() override { ++minimized; }
  int minimized = 0;
  void SetClipboardText(const std::string& utf8) override { clipboard = utf8; }
  std::string clipboard;
  void SetMenuBar(const MenuBar* bar) override { menuBar = bar; }
  void Present(const FrameBuffer&, const Rect*) override { ++presents; }
  void SetDebugWindow(DebugWindowModel*) override {}
  int MessageBox(const std::string& text, const std::string& title, MbButtons b, MbIcon) override;
  void ReportFatal(const std::string& title, const std::string& text) override {
    fatals.push_back(title + "|" + text);
  }
  void WriteDiagnostic(const std::string& s) override { diagnostics += s; }
  void SetActivityCounter(const uint64_t*) override {}
  void Shutdown() override {}
  // The user asks to end once the executor has asked this many times
  // (negative: never).
  int closeAfterRequests = -1;
  int closeRequests = 0;
  bool CloseRequested() override {
    ++closeRequests;
    return closeAfterRequests >= 0 && closeRequests > closeAfterRequests;
  }
};

// A FakeHost with messages and key changes scheduled at virtual times, and a
// probe that sees the engine each time it polls.
class ScheduledHost : public FakeHost {
 public:
  struct KeyChange {
    uint32_t at;
    int vk;
    bool down;
  };
  std::vector<KeyChange> keys;
  std::function<void(uint32_t now)> probe;

  // Inserts m among the pending events in time order (after those at `at`).
  void Post(uint32_t at, const Message& m);
  void Move(uint32_t at, int x, int y) { Post(at, Message{kMsgMouseMove, 0, MakeLParam(x, y)}); }
  void SetKey(uint32_t at, int vk, bool down) { keys.push_back({at, vk, down}); }

  bool KeyHeld(int vk) override {
    ApplyKeys();
    return FakeHost::KeyHeld(vk);
  }
  void PollEvents(MessageQueue& q) override;

 private:
  void ApplyKeys();
};

// A fixture with a fresh temporary game directory as the working directory;
// the old working directory comes back and the folder goes at the end.
class GameDirTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Writes a file of the game (parent folders are made).
  void Put(const std::string& name, std::string_view bytes);

  std::filesystem::path dir_;

 private:
  std::filesystem::path saved_;
};

// A fresh engine (test mode on, FakeHost, default screen, command index
// built, variables and limits at their definition-pass defaults).
// Draws every character as a filled box inset by a sixth of its cell, so
// expected pixels do not depend on an installed font. Half-width bytes get a
// box each in their half; a zero byte draws nothing.
class FakeRasterizer : public FontRasterizer {
 public:
  bool DrawCell(const FontSpec& font, uint8_t c1, uint8_t c2, const CoverageTarget& out, int32_t x,
                int32_t y) override;
  int calls = 0;
};
FakeRasterizer& FakeFonts();

// A fresh engine with a FakeHost and the FakeRasterizer.
EngineState& NewEngine();
FakeHost& Host();

// Puts `text` (bytes as given: ASCII or CP932) in the script image with pos 0.
// With `labels`, builds the label table too.
void SetScript(EngineState& e, std::string_view text, bool labels = false);

// Runs f; returns the fatal error it raised, or nullopt.
std::optional<FatalScriptError> CatchFatal(const std::function<void()>& f);

// A 24-bit BMP file whose pixel (x, y from the top) is colour(x, y) as 0xRRGGBB.
std::string Bmp24(int w, int h, const std::function<uint32_t(int, int)>& colour);

// UTF-8 test text -> CP932 bytes.
std::string Sjis(std::string_view utf8);

// Runs a whole script through the engine from the definition pass: the
// script is `text`; the run ends at `end`, at a fatal error or when the
// executor has done `maxStatements`. Exit code -1 when it hit the limit.
struct RunResult {
  int exitCode = 0;
  std::optional<FatalScriptError> fatal;
};
RunResult RunScript(EngineState& e, std::string_view text, uint64_t maxStatements = 1000000);

}  // namespace zumret::test
