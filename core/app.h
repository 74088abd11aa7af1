// The application record, the input the window procedure records, the
// engine flags and the menu-driven settings.
#pragma once

#include <cstdint>
#include <string>

namespace zumret {

// Lives for the whole process.
struct AppContext {
  std::string commandLine;       // stored, not interpreted
  bool fullScreen = false;
  bool fullScreenSwitching = false;  // suppresses display-change handling
  uint32_t lastMessage = 0;      // id of the last message the window procedure saw
  int32_t lastParam = 0;         // x, character, or wheel delta of the last input message
  int32_t mouseY = 0;
  bool windowShown = false;
  bool timerRunning = false;     // timer 1 (30 ms)
  uint32_t timerPeriod = 30;
  uint32_t timerDue = 0;         // clock value at which the next tick is due
  bool allowExec = false;        // --allow-exec: winexec and shell may run programs headless
};

// Written by the window procedure, read and cleared by the waits.
// Lives for the process; ResetGame and the waits clear what they use.
struct InputState {
  int32_t leftClick = 0;
  int32_t rightClick = 0;
  int32_t skipMode = 0;
  int32_t autoMode = 0;
  int32_t clickX = -1, clickY = -1;  // where the last click was; -1 before any
  int32_t voiceStopOnClick = 0;
  uint8_t clickValueArmed = 0;
  int32_t clickValueVar = 0;
  int32_t enterIsKey = 0;
  int32_t functionKeysOwned = 0;
  int32_t customCursor = 0;
  int32_t menuHiddenByFullScreen = 0;
  int32_t menuDeleted = 0;
  int32_t autoClick = 0;  // automatic clicking (autoclick); blocks menu 40007
};

// Engine-wide switches. Live for the process.
struct EngineFlags {
  int32_t closing = 0;
  int32_t resetRequested = 0;
  int32_t redefineRequested = 0;
  int32_t paintSuspended = 0;
  int32_t debugMode = 0;  // "trace.507" existed at start-up
  int32_t definePasses = 0;  // how many definition passes have started
  int32_t globalsRead = 0;   // the global files were read: the destroy handling may write them
};

// Settings the menu bar and the environment file change. Reset at every
// definition pass to the start-up defaults.
struct MenuSettings {
  int32_t textSpeedIndex = 1;  // 0 slow, 1 normal, 2 fast
  int32_t soundOn = 1;
  int32_t cdAudioOn = 1;
  int32_t readSkipOnly = 1;
  int32_t pageMode = 0;
  int32_t currentFontItem = 40004;
  std::string defaultFontName;   // CP932
  std::string pendingFontName;   // CP932
};

// Texts of the confirmations and the About box (CP932). Start-up defaults at
// every definition pass; englishdialog and versionstr change them.
struct DialogTexts {
  std::string closeText, closeTitle;
  std::string resetText, resetTitle;
  std::string versionText, creditText;
  std::string caption;
};

}  // namespace zumret
