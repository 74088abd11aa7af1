// The main window: the window procedure, the message pump, timer 1, and the
// close and destroy handling.
#pragma once

#include <cstdint>

#include "platform/host.h"

namespace zumret {

struct EngineState;

enum class PumpSleep {
  None,      // look at once
  Before2,   // sleep 2 ms before looking
  IfEmpty5,  // wait up to 5 ms for input when the queue was empty
};

// Takes one message (after polling the host), offers it to the accelerators
// (Alt+Enter is command 40029) and dispatches it. True if one was handled.
bool PumpOne(EngineState& e, PumpSleep sleep);
void WindowProc(EngineState& e, const Message& m);
void PostCommand(EngineState& e, int id);

void StartTimer(EngineState& e, uint32_t periodMs);
void KillTimer(EngineState& e);

// The close message: asks for confirmation; on yes destroys the window.
void HandleClose(EngineState& e);
// What a yes to that confirmation does: the process ends (status 0) after
// the destroy handling. Also used when the host says the user asked to end
// while the script runs without pumping messages.
[[noreturn]] void CloseWindowNow(EngineState& e);
// The destroy handling: saves the persistent files and ends the process.
[[noreturn]] void DestroyWindow(EngineState& e, int exitCode = 0);

void EnterFullScreen(EngineState& e);
void LeaveFullScreen(EngineState& e);
// Copies DisplaySurface into WindowSurface and presents it (the paint message).
void PaintWindow(EngineState& e);

}  // namespace zumret
