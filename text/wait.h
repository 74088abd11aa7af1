// Click waits and timed waits, the click cursors, skip, auto and autoclick.
#pragma once

#include <cstdint>
#include <string>

#include "gfx/surface.h"

namespace zumret {

struct EngineState;

// The cursor argument of WaitClick: 0 the click-wait cursor (after "@"),
// 1 the page-wait cursor (after "\\"), kNoCursor none (click, clickpos).
constexpr int kNoCursor = -1;

// Waits for a click (or Space or Enter) showing cursor `cursor`, pumping
// messages meanwhile. True when the wait was interrupted: a right-click
// gosub, a jump or a reset was made (the caller drops the rest of its line).
bool WaitClick(EngineState& e, int cursor = 0);
// Waits `ms` milliseconds; a skippable wait ends early on a left-button
// release, the skip key or skip mode; any wait ends when Enter is pressed
// and released. True when a reset was requested or the game is closing.
bool WaitTime(EngineState& e, int32_t ms, bool skippable);

// The default pictures of the two cursors.
extern const char kDefaultCursor0[];  // ":l/3,160,2;cursor0.bmp"
extern const char kDefaultCursor1[];  // ":l/3,160,2;cursor1.bmp"
constexpr size_t kCursorSpecBytes = 255;
constexpr size_t kWaitVoiceBytes = 255;

// One of the two click cursors (0 after "@", 1 after "\\"). Reset by
// LoadClickCursors (game start and reset); setcursor changes it.
struct ClickCursor {
  std::string spec;        // CP932 image specification
  int32_t relative = 1;    // placed after the text rather than at the offset
  int32_t offsetX = 0, offsetY = 0;
  Surface surface;         // the picture, with its cell animation
};

// The state of the waits. The cursors and the cursor of the running wait
// are reset by LoadClickCursors; the settings (auto time, autoclick time,
// voices, clickskippage) live for the process and are changed only by their
// commands.
struct CursorState {
  ClickCursor cursors[2];
  int32_t x = 0, y = 0;    // top-left pixel of the cursor of the next wait
  int32_t kind = 0;        // running wait: 0 no cursor, 1 cursor 0, 2 cursor 1
  Surface savedBackground; // DisplaySurface under the cursor shown

  int32_t autoTime = 1000;        // >= 0: ms from the start; < 0: -ms per line cell
  int32_t autoSliderMin = 0, autoSliderMax = 0;  // automode_time2
  int32_t autoClickTime = 0;      // autoclick (on/off is InputState::autoClick)
  int32_t clickSkipPage = 0;      // clickskippage
  std::string clickVoice, pageVoice;  // CP932 file names; empty = none
  int32_t lrclickResult = 0;      // 1 left, 0 right (also given to getret)

  // Set by the right-click handler during a wait: a game was loaded, or a
  // right-click gosub was made (its return shows the wait again). Cleared
  // by the waits that consume them.
  int32_t jumpAfterWait = 0;
  int32_t gosubAfterWait = 0;

  // What the waits have done, for tests and the debug window.
  uint32_t globalWrites = 0;      // global files written by a long click wait
};

// Sets the cursor position for the next wait from the pen position after
// the last character (relative cursors) or the cursor's offset.
void SetCursorPosition(EngineState& e, int cursor, int32_t penX, int32_t penY);

// Both cursors back to their default pictures, relative placement and zero
// offsets; pictures that are missing become invisible dummies.
void LoadClickCursors(EngineState& e);

// The right click (or Escape) of a wait with a cursor is handed to the
// system menu through this hook once it exists. It returns true when it
// made a gosub, a jump or a reset request (the wait then returns at once;
// the wait also looks at gosubAfterWait, jumpAfterWait and the reset flags).
// Without a hook the right-click modes that need no menu are served here:
// roff does nothing, rgosub calls its label, rlookback opens the lookback,
// and the default takes the message window off until the next click.
using RightClickHook = bool (*)(EngineState&);
void SetRightClickHook(RightClickHook hook);
// The right click's action outside the click wait's own handling (choices
// use it): the system-menu hook when set, else the modes that need no menu.
// True when it moved the script.
bool RunRightClickHandler(EngineState& e);

// The sound system fills these: whether the voice still plays (auto mode
// waits for it) and the wait sounds (clickvoice). Without them no voice
// plays and the wait sounds stay silent.
using VoicePlayingHook = bool (*)(EngineState&);
using SystemSoundHook = void (*)(EngineState&, const std::string& name);
void SetWaitSoundHooks(VoicePlayingHook voicePlaying, SystemSoundHook playSystemSound);

}  // namespace zumret
