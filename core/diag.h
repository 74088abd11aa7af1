// Diagnostics for script authors: the debug window with its command trace
// and step mode, "debuglog.txt", and the switches errorsave and noloaderror.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/host.h"

namespace zumret {

struct EngineState;

constexpr size_t kDebugTextChars = 1000;

// errorSave, noLoadError and debugLog live for the process.
struct DiagState {
  int32_t errorSave = 0;
  int32_t noLoadError = 0;
  int32_t debugLog = 0;
  DebugWindowModel window;  // window.open stands for a debug window handle
  std::string debugText;    // CP932, the window's text
  bool traceToStderr = false;  // --trace
};

void OpenDebugWindow(EngineState& e);
void TraceCommand(EngineState& e, std::string_view word);
// A value trace line (CP932 text), written while the debug window is open.
void TraceValue(EngineState& e, const std::string& text);

}  // namespace zumret
