// The click wait, the timed wait and the click cursors, with skip mode, auto
// mode and autoclick, and the right click of a wait.
//
// Every wait pumps the message queue itself, one message per turn; when the
// queue is empty it sleeps through the host, so an idle wait costs little.
#include "text/wait.h"

#include <algorithm>
#include <string>

#include "core/engine_state.h"
#include "core/error.h"
#include "core/executor.h"
#include "core/window.h"
#include "gfx/animation.h"
#include "gfx/compose.h"
#include "gfx/effect.h"
#include "gfx/image.h"
#include "state/logs.h"
#include "text/lookback.h"
#include "text/window.h"

namespace zumret {

const char kDefaultCursor0[] = ":l/3,160,2;cursor0.bmp";
const char kDefaultCursor1[] = ":l/3,160,2;cursor1.bmp";

namespace {

// A click wait that has run this long writes the global files once, so
// that a game killed while it waits keeps its global state.
constexpr uint32_t kGlobalWriteMs = 1000;

RightClickHook gRightClickHook = nullptr;
VoicePlayingHook gVoicePlaying = nullptr;
SystemSoundHook gSystemSound = nullptr;

bool SkipKeyHeld(EngineState& e) {
  if (!e.host->KeyHeld(kVkControl)) return false;
  return !e.defs.ctrlAltSkip || e.host->KeyHeld(kVkMenu);
}

// Whether `ms` have passed since `start` on the wrapping millisecond clock.
bool Elapsed(EngineState& e, uint32_t start, int64_t ms) {
  return int64_t{static_cast<uint32_t>(e.host->NowMs() - start)} >= ms;
}

// A wait was cut short when the script moved meanwhile (a gosub or a jump
// of the right click) or the game is ending or resetting.
bool Interrupted(EngineState& e, int32_t pos) {
  return e.flags.closing || e.exec.resetAfterWait || e.flags.resetRequested || e.script.pos != pos;
}

bool VoicePlaying(EngineState& e) { return gVoicePlaying && gVoicePlaying(e); }

void PlayWaitVoice(EngineState& e, const std::string& name) {
  if (!name.empty() && !e.input.skipMode && gSystemSound) gSystemSound(e, name);
}

// How long auto mode waits: a fixed time, or a time per cell of the line.
int64_t AutoWaitMs(const EngineState& e) {
  const int32_t t = e.cursors.autoTime;
  if (t >= 0) return t;
  return -int64_t{t} * std::max<int64_t>(e.text.lineCells, 0);
}

// ---- the cursor of the running wait ----

ClickCursor* ShownCursor(EngineState& e) {
  CursorState& c = e.cursors;
  if (c.kind == 1) return &c.cursors[0];
  if (c.kind == 2) return &c.cursors[1];
  return nullptr;
}

// The rectangle the cursor covers: one cell of its picture, plus one pixel
// right and below.
void CursorBlock(EngineState& e, const Surface& s, int32_t& w, int32_t& h) {
  w = (s.exists ? std::max(CellWidth(s), 0) : 0) + 1;
  h = (s.exists ? std::max(s.height, 0) : 0) + 1;
}

void SaveUnderCursor(EngineState& e) {
  CursorState& c = e.cursors;
  int32_t w, h;
  CursorBlock(e, ShownCursor(e)->surface, w, h);
  Surface& b = c.savedBackground;
  if (!b.exists || b.width != w || b.height != h || b.bits != 24) CreateSurface(b, w, h, 24);
  CopyToSurface(b, 0, 0, w, h, e.screen.display, c.x, c.y);
}

// Puts the saved background back on DisplaySurface (not yet on the window).
void RestoreUnderCursor(EngineState& e) {
  CursorState& c = e.cursors;
  Surface& b = c.savedBackground;
  CopyToSurface(e.screen.display, c.x, c.y, b.width, b.height, b, 0, 0);
}

// The current cell over the saved background, then the block to the window.
void DrawCursor(EngineState& e) {
  CursorState& c = e.cursors;
  Surface& s = ShownCursor(e)->surface;
  RestoreUnderCursor(e);
  if (s.exists) DrawSurface(e, s, e.screen.display, nullptr, c.x, c.y);
  ShowDisplayBlock(e, c.x, c.y, c.savedBackground.width, c.savedBackground.height);
}

void ShowCursor(EngineState& e) {
  Surface& s = ShownCursor(e)->surface;
  s.currentCell = 0;
  s.animationDirection = 1;
  s.animationStart = e.host->NowMs();
  SaveUnderCursor(e);
  DrawCursor(e);
}

void HideCursor(EngineState& e) {
  CursorState& c = e.cursors;
  if (!ShownCursor(e)) return;
  RestoreUnderCursor(e);
  ShowDisplayBlock(e, c.x, c.y, c.savedBackground.width, c.savedBackground.height);
  c.kind = 0;
}

int32_t CellDelay(const Surface& s) {
  if (s.cellTime != -1) return std::max(s.cellTime, 0);
  const int32_t cell = s.currentCell;
  if (cell >= 0 && cell < static_cast<int32_t>(s.cellTimes.size())) return std::max(s.cellTimes[cell], 0);
  return 0;
}

// Moves the cursor to its next cell once the current one has been shown for
// longer than its time: kind 0 wraps to the first cell, kind 2 turns back,
// kind 1 (and any other) stays on the last.
void AnimateCursor(EngineState& e) {
  Surface& s = ShownCursor(e)->surface;
  if (!s.exists || s.cellCount <= 1 || s.animationKind == 3) return;
  const uint32_t now = e.host->NowMs();
  if (static_cast<uint32_t>(now - s.animationStart) <= static_cast<uint32_t>(CellDelay(s))) return;
  if (s.animationDirection != 1 && s.animationDirection != -1) s.animationDirection = 1;
  int32_t next = s.currentCell + s.animationDirection;
  if (next < 0 || next >= s.cellCount) {
    if (s.animationKind == 0) {
      next = 0;
    } else if (s.animationKind == 2) {
      s.animationDirection = -s.animationDirection;
      next = std::clamp(s.currentCell + s.animationDirection, 0, s.cellCount - 1);
    } else {
      return;
    }
  }
  s.currentCell = next;
  s.animationStart = now;
  DrawCursor(e);
}

// ---- the right click ----

// The message window goes off the screen until a click, a right click,
// Space or Escape.
void HideWindowUntilClick(EngineState& e) {
  MessageWindow& w = e.window;
  InputState& in = e.input;
  const EffectEntry& fx = e.effects.window;
  const int32_t composed = w.inComposition;
  w.inComposition = 0;
  // The whole time the window is off, not only for the first picture: an
  // animation step meanwhile must not bring sprites 0-9 back (mode_vell).
  bool& hidden = e.compose.windowHiddenByMenu;
  hidden = true;
  SetWindowChipsVisible(e, false);
  Redraw(e, nullptr);
  PlayEffect(e, fx.type, fx.duration, fx.mask, nullptr);
  e.queue.RemoveAll(kMsgLButtonUp);
  e.queue.RemoveAll(kMsgLButtonDown);
  in.rightClick = 0;
  while (!e.flags.closing && !e.flags.resetRequested) {
    if (PumpOne(e, PumpSleep::IfEmpty5) &&
        (in.leftClick || in.rightClick || e.host->KeyHeld(kVkSpace) || e.host->KeyHeld(kVkEscape)))
      break;
    AnimationStep(e);
  }
  while (!e.flags.closing && (e.host->KeyHeld(kVkSpace) || e.host->KeyHeld(kVkEscape))) {
    e.host->PollEvents(e.queue);
    e.host->SleepMs(5);
  }
  hidden = false;
  if (e.flags.closing) return;
  in.rightClick = 0;
  in.leftClick = 0;
  w.inComposition = composed;
  e.queue.RemoveAll(kMsgLButtonUp);
  SetWindowChipsVisible(e, true);
  Redraw(e, nullptr);
  PlayEffect(e, fx.type, fx.duration, fx.mask, nullptr);
}

// The right-click modes that need no menu; the menu itself comes with the
// system-menu hook.
bool DefaultRightClick(EngineState& e) {
  ExecState& x = e.exec;
  switch (x.rightClickMode) {
    case 2: {
      e.cursors.gosubAfterWait = 1;
      CallStack& st = e.stack;
      if (st.depth >= kCallStackSize) ErrorReport(e, "スタックエラー", "rgosub処理のせいでスタックが溢れました。");
      st.entries[st.depth++] = e.script.pos;
      const std::string label = x.rgosubLabel;
      JumpToLabel(e, label);
      return true;
    }
    case -1:
      ShowLookback(e);
      return false;
    case 0:
      if (e.window.shown) HideWindowUntilClick(e);
      return false;
    default:  // -2 (roff) does nothing; 1 (rmenu) needs the menu
      return false;
  }
}

// The right click (or Escape) of a wait with a cursor. True when the wait
// must return at once.
bool RightClick(EngineState& e) {
  CursorState& c = e.cursors;
  InputState& in = e.input;
  // Escape counts once: the handler starts after it is let go.
  while (e.host->KeyHeld(kVkEscape) && !e.flags.closing) {
    e.host->PollEvents(e.queue);
    e.host->SleepMs(5);
  }
  in.rightClick = 0;
  const int32_t kind = c.kind;
  if (e.exec.rightClickMode == 2) HideCursor(e);
  const int32_t pos = e.script.pos;
  const bool made = RunRightClickHandler(e);
  if (c.gosubAfterWait) {
    // The return from the routine shows this wait again.
    e.exec.textCallPending = 1;
    e.exec.textCallWait = kind == 2 ? '\\' : '@';
  }
  return made || c.gosubAfterWait || c.jumpAfterWait || Interrupted(e, pos);
}

}  // namespace

void SetRightClickHook(RightClickHook hook) { gRightClickHook = hook; }

bool RunRightClickHandler(EngineState& e) { return gRightClickHook ? gRightClickHook(e) : DefaultRightClick(e); }

void SetWaitSoundHooks(VoicePlayingHook voicePlaying, SystemSoundHook playSystemSound) {
  gVoicePlaying = voicePlaying;
  gSystemSound = playSystemSound;
}

bool WaitClick(EngineState& e, int cursor) {
  CursorState& c = e.cursors;
  InputState& in = e.input;
  const int32_t pos = e.script.pos;
  c.gosubAfterWait = 0;
  c.jumpAfterWait = 0;
  // Clicks and keys from before the wait do not end it.
  PumpOne(e, PumpSleep::None);
  e.queue.RemoveAll(kMsgLButtonUp);
  e.queue.RemoveAll(kMsgChar);
  in.leftClick = 0;
  in.rightClick = 0;
  const bool autoClick = in.autoClick != 0;
  if (!autoClick && (in.skipMode || SkipKeyHeld(e))) return Interrupted(e, pos);

  c.kind = cursor == 0 ? 1 : cursor == 1 ? 2 : 0;
  if (c.kind) ShowCursor(e);
  const uint32_t start = e.host->NowMs();
  bool globalsWritten = false;
  bool ended = false;
  while (!e.flags.resetRequested && !e.flags.closing) {
    if (!globalsWritten && Elapsed(e, start, kGlobalWriteMs)) {
      globalsWritten = true;
      SaveGlobalFiles(e);
      ++c.globalWrites;
    }
    if (in.autoMode && !VoicePlaying(e) && Elapsed(e, start, AutoWaitMs(e))) { ended = true; break; }
    if (autoClick && Elapsed(e, start, c.autoClickTime)) { ended = true; break; }

    const bool handled = PumpOne(e, PumpSleep::IfEmpty5);
    if (!autoClick) {
      if (in.leftClick) {
        in.leftClick = 0;
        ended = true;
        break;
      }
      if (in.skipMode || SkipKeyHeld(e)) { ended = true; break; }
    }
    if (c.kind && !autoClick && (in.rightClick || e.host->KeyHeld(kVkEscape))) {
      if (RightClick(e)) {
        c.kind = 0;
        return true;
      }
      if (c.kind) DrawCursor(e);  // the handler may have redrawn the screen without it
    }
    if (c.kind && handled && e.app.lastMessage == kMsgMouseWheel && e.app.lastParam > 0) {
      ShowLookback(e);
      if (c.kind) DrawCursor(e);
    }
    AnimationStep(e);
    if (c.kind) AnimateCursor(e);
  }

  if (ended) {
    PlayWaitVoice(e, cursor == 1 ? c.pageVoice : c.clickVoice);
    HideCursor(e);
  }
  c.kind = 0;
  return Interrupted(e, pos);
}

bool WaitTime(EngineState& e, int32_t ms, bool skippable) {
  const int32_t pos = e.script.pos;
  InputState& in = e.input;
  e.queue.RemoveAll(kMsgLButtonUp);
  e.queue.RemoveAll(kMsgChar);
  const uint32_t start = e.host->NowMs();
  const int64_t length = std::max(ms, 0);
  bool enterSeen = false;
  while (!e.flags.closing && !Elapsed(e, start, length)) {
    if (e.flags.resetRequested) break;
    const bool handled = PumpOne(e, PumpSleep::Before2);
    if (skippable && handled && e.app.lastMessage == kMsgLButtonUp) break;
    if (skippable && SkipKeyHeld(e)) break;
    // Enter pressed and let go ends either kind of wait.
    if (e.host->KeyHeld(kVkReturn)) {
      enterSeen = true;
    } else if (enterSeen) {
      break;
    }
    if (skippable && in.skipMode) break;
    AnimationStep(e);
  }
  return Interrupted(e, pos);
}

void SetCursorPosition(EngineState& e, int cursor, int32_t penX, int32_t penY) {
  CursorState& c = e.cursors;
  const ClickCursor& k = c.cursors[cursor == 1 ? 1 : 0];
  const auto clamp = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  c.x = k.relative ? clamp(int64_t{penX} + k.offsetX) : k.offsetX;
  c.y = k.relative ? clamp(int64_t{penY} + k.offsetY) : k.offsetY;
}

void LoadClickCursors(EngineState& e) {
  CursorState& c = e.cursors;
  const char* const defaults[2] = {kDefaultCursor0, kDefaultCursor1};
  const int32_t dummies = e.images.dummyImages;
  e.images.dummyImages = 1;
  for (int i = 0; i < 2; ++i) {
    ClickCursor& k = c.cursors[i];
    k.spec = defaults[i];
    k.relative = 1;
    k.offsetX = 0;
    k.offsetY = 0;
    LoadImage(e, k.surface, k.spec);
  }
  e.images.dummyImages = dummies;
  c.kind = 0;
}

}  // namespace zumret
