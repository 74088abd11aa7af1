// The main window's message handling.
#include "core/window.h"

#include <cstring>

#include "core/engine_state.h"
#include "core/error.h"
#include "platform/fs/fs.h"
#include "platform/text/sjis.h"
#include "lang/csv.h"
#include "sound/movie.h"
#include "sound/sound.h"
#include "ui/dialog.h"
#include "ui/menu.h"

namespace zumret {

namespace {

// Moves host events and timer ticks through one message queue and acts on them one at a time.
// PumpOne polls the host, lets TimerCheck post a due tick, then takes the front message and gives
// it to WindowProc. WindowProc sets input flags, repaints, or passes menu commands to
// HandleCommand, which may post further messages for a later pump call. Closing runs from
// HandleClose through CloseWindowNow to DestroyWindow, which ends the process. The handlers share
// their state through EngineState.
void TimerCheck(EngineState& e) {
  AppContext& a = e.app;
  if (!a.timerRunning) return;
  uint32_t now = e.host->NowMs();
  // Reading the unsigned difference as signed survives a wrap of the clock: with now 5 and
  // timerDue 0xFFFFFFFB it is 10, so the tick is due.
  if (static_cast<int32_t>(now - a.timerDue) < 0) return;
  // At most one tick pending; ticks missed while the engine was busy are not made up.
  if (!e.queue.Has(kMsgTimer)) e.queue.Post(kMsgTimer, 1, 0);
  // With period 30 and due time 100, now 110 gives 130 next; now 170 finds 130 already past and
  // starts afresh at 200.
  a.timerDue += a.timerPeriod;
  if (static_cast<int32_t>(now - a.timerDue) >= 0) a.timerDue = now + a.timerPeriod;
}

void TimerTick(EngineState& e) { SoundHousekeeping(e); }

// Clears only the ids in off, so the caller has to name the other items of the group.
void CheckOne(EngineState& e, int on, std::initializer_list<int> off) {
  CheckMenuItem(e, on, true);
  for (int id : off) CheckMenuItem(e, id, false);
}

void ChooseFont(EngineState& e, int id, const std::string& name) {
  e.settings.pendingFontName = name;
  // The old mark goes first, so choosing the current font again leaves it marked.
  CheckMenuItem(e, e.settings.currentFontItem, false);
  CheckMenuItem(e, id, true);
  e.settings.currentFontItem = id;
}

void EnterSkipMode(EngineState& e) {
  const std::vector<uint8_t>& marks = e.logs.readMarks;
  if (e.settings.readSkipOnly && !marks.empty()) {
    uint32_t pos = static_cast<uint32_t>(e.script.pos);
    size_t byte = pos / 8;
    // There is one bit per script position: 19 is bit 3 of byte 2. A position past the end of the
    // marks counts as unread, so skipping does not start.
    if (byte >= marks.size() || !(marks[byte] & (1u << (pos % 8)))) return;
  }
  e.input.skipMode = 1;
}

// The game's text, its credit line, and the interpreter's own version below
// them unless the text names it already (the default text is just that).
void ShowAbout(EngineState& e) {
  static constexpr char kOwnVersion[] = "Zumret " ZUMRET_VERSION;
  std::string text = SjisToUtf8(e.texts.versionText);
  if (!e.texts.creditText.empty()) text += "\n" + SjisToUtf8(e.texts.creditText);
  if (text.find(kOwnVersion) == std::string::npos) text += std::string("\n\n") + kOwnVersion;
  e.host->MessageBox(text, "バージョン情報", MbButtons::Ok, MbIcon::Information);
}

void HandleCommand(EngineState& e, const Message& m) {
  // The low half is the command id, the high half a parameter kept only for id 1: 0x00050001
  // stores 5 in lastParam.
  int id = static_cast<int>(m.wParam & 0xFFFF);
  if (id == 1) {
    e.app.lastParam = static_cast<int32_t>(m.wParam >> 16);
    return;
  }
  MenuSettings& s = e.settings;
  switch (id) {
    case kCmdEnd: e.queue.Post(kMsgClose); break;
    case kCmdFullScreen: EnterFullScreen(e); break;
    case kCmdWindow: LeaveFullScreen(e); break;
    case kCmdDefaultFont: ChooseFont(e, kCmdDefaultFont, s.defaultFontName); break;
    case kCmdVersion: ShowAbout(e); break;
    case kCmdSkip: EnterSkipMode(e); break;
    case kCmdPageMode:
      if (!e.input.autoClick) {
        CheckOne(e, kCmdPageMode, {kCmdDefaultMode});
        s.pageMode = 1;
      }
      break;
    case kCmdDefaultMode:
      CheckOne(e, kCmdDefaultMode, {kCmdPageMode});
      s.pageMode = 0;
      break;
    case kCmdSpeedSlow: case kCmdSpeedNormal: case kCmdSpeedFast:
      CheckMenuItem(e, kCmdSpeedSlow, id == kCmdSpeedSlow);
      CheckMenuItem(e, kCmdSpeedNormal, id == kCmdSpeedNormal);
      CheckMenuItem(e, kCmdSpeedFast, id == kCmdSpeedFast);
      // The index is the distance from the slow id, so the order of the three ids decides what the
      // index means.
      s.textSpeedIndex = id - kCmdSpeedSlow;
      break;
    case kCmdSoundOn: CheckOne(e, kCmdSoundOn, {kCmdSoundOff}); s.soundOn = 1; break;
    case kCmdSoundOff: CheckOne(e, kCmdSoundOff, {kCmdSoundOn}); s.soundOn = 0; break;
    case kCmdAutoMode: e.input.autoMode = 1; break;
    case kCmdCdOn:
      CheckOne(e, kCmdCdOn, {kCmdCdOff});
      // Choosing the item again while CD audio is on must not resume the track a second time.
      if (!s.cdAudioOn) {
        s.cdAudioOn = 1;
        ResumeCd(e);  // a current CD track resumes with CD audio
      }
      break;
    case kCmdCdOff:
      CheckOne(e, kCmdCdOff, {kCmdCdOn});
      CdAudioOff(e);
      s.cdAudioOn = 0;
      break;
    case kCmdReadSkipOn: CheckOne(e, kCmdReadSkipOn, {kCmdReadSkipOff}); s.readSkipOnly = 1; break;
    case kCmdReadSkipOff: CheckOne(e, kCmdReadSkipOff, {kCmdReadSkipOn}); s.readSkipOnly = 0; break;
    case kCmdReset:
      // A yes only raises a flag; nothing is reset inside the message handler.
      if (e.host->MessageBox(SjisToUtf8(e.texts.resetText), SjisToUtf8(e.texts.resetTitle),
                             MbButtons::YesNo, MbIcon::Question) == kIdYes)
        e.flags.resetRequested = 1;
      break;
    case kCmdAltEnter: PostCommand(e, e.app.fullScreen ? kCmdWindow : kCmdFullScreen); break;
    case kCmdCdDrive: ShowCdDriveDialog(e); break;
    case kCmdVolume: ShowVolumeDialog(e); break;
    case kCmdTextSpeedDlg: ShowTextSpeedDialog(e); break;
    case kCmdAutoSpeedDlg: ShowAutoSpeedDialog(e); break;
    default:
      // An id that matches no case is an index into fontFaces; empty slots and ids past the end
      // are ignored.
      if (id >= 0 && id < static_cast<int>(e.menu.fontFaces.size()) && !e.menu.fontFaces[id].empty())
        ChooseFont(e, id, e.menu.fontFaces[id]);
      break;
  }
}

void RecordPosition(EngineState& e, const Message& m) {
  e.app.lastParam = e.input.clickX = LParamX(m.lParam);
  e.app.mouseY = e.input.clickY = LParamY(m.lParam);
}

// Whether Alt is down is asked when the message is taken from the queue, not when the key was
// pressed.
bool IsAltEnter(EngineState& e, const Message& m) {
  return (m.id == kMsgKeyDown || m.id == kMsgSysKeyDown) && m.wParam == kVkReturn &&
         e.host->KeyHeld(kVkMenu);
}

}  // namespace

void PostCommand(EngineState& e, int id) { e.queue.Post(kMsgCommand, static_cast<uint32_t>(id), 0); }

// Calling this while the timer runs replaces the period, and the next due time is a full new
// period away.
void StartTimer(EngineState& e, uint32_t periodMs) {
  e.app.timerRunning = true;
  e.app.timerPeriod = periodMs;
  e.app.timerDue = e.host->NowMs() + periodMs;
}

// Ticks already queued go too, so none is handled after the timer has stopped.
void KillTimer(EngineState& e) {
  e.app.timerRunning = false;
  e.queue.RemoveAll(kMsgTimer);
}

bool PumpOne(EngineState& e, PumpSleep sleep) {
  if (sleep == PumpSleep::Before2) e.host->SleepMs(2);
  e.host->PollEvents(e.queue);
  TimerCheck(e);
  if (e.queue.Empty()) {
    // Waiting on an empty queue: the host may wake early for input, and
    // the headless host's clock may go on to its next event.
    if (sleep == PumpSleep::IfEmpty5) e.host->WaitEvents(e.queue, 5);
    // A message that arrives during the wait stays queued for the next call.
    return false;
  }
  // Copied and removed before dispatch, because handling it can post to the queue or remove
  // messages from it.
  Message m = e.queue.items.front();
  e.queue.items.pop_front();
  // The accelerator table: Alt+Enter becomes command 40029.
  if (IsAltEnter(e, m)) m = Message{kMsgCommand, static_cast<uint32_t>(kCmdAltEnter), 0};
  WindowProc(e, m);
  return true;
}

void WindowProc(EngineState& e, const Message& m) {
  AppContext& a = e.app;
  InputState& in = e.input;
  a.lastMessage = m.id;
  switch (m.id) {
    case kMsgKeyDown:
    case kMsgSysKeyDown:
      break;  // F10 is swallowed while owned: here nothing else happens either
    case kMsgKeyUp:
    case kMsgSysKeyUp:
      if (in.functionKeysOwned && m.wParam == kVkF10) break;
      // Releasing Alt brings back a menu bar that full screen took away, unless the menu was
      // deleted.
      if (m.wParam == kVkMenu && a.fullScreen && in.menuHiddenByFullScreen && !in.menuDeleted &&
          !e.menu.attached)
        AttachMenuBar(e, true);
      break;
    case kMsgChar: {
      // Any character ends skip mode. For 'n' the posted command can turn it on again, but only
      // when a later pump call handles it.
      in.skipMode = 0;
      a.lastParam = static_cast<int32_t>(m.wParam);
      uint32_t ch = m.wParam;
      if (ch == 'n') PostCommand(e, kCmdSkip);
      else if (ch == ' ') in.leftClick = 1;
      else if (ch == '\r') { if (!in.enterIsKey) in.leftClick = 1; }
      else if (ch == 'd') { if (e.script.fromTextFiles) OpenDebugWindow(e); }
      break;
    }
    case kMsgCommand:
      HandleCommand(e, m);
      break;
    case kMsgTimer:
      TimerTick(e);
      break;
    case kMsgMouseMove: {
      a.lastParam = LParamX(m.lParam);
      a.mouseY = LParamY(m.lParam);
      if (!in.menuDeleted && a.fullScreen) {
        // In full screen the menu bar follows the pointer: row 19 shows it, row 20 hides it.
        if (a.mouseY < 20 && !e.menu.attached) AttachMenuBar(e, true);
        else if (a.mouseY >= 20 && e.menu.attached) AttachMenuBar(e, false);
      }
      break;
    }
    case kMsgLButtonDown:
    case kMsgRButtonDown:
      // A press records only the position; the click itself counts on release.
      RecordPosition(e, m);
      break;
    case kMsgLButtonUp:
      // A click that ends auto or skip mode is used up by that: no click flag is set, and an armed
      // click value stays armed.
      if (in.autoMode || in.skipMode) {
        in.autoMode = in.skipMode = 0;
        break;
      }
      in.leftClick = 1;
      if (in.voiceStopOnClick) {
        StopVoiceOnClick(e);
        in.voiceStopOnClick = 0;
      }
      if (in.clickValueArmed) {
        // Answers the click through a script variable, 1 for left and -1 for right, once per
        // arming.
        NumVar(e, in.clickValueVar) = 1;
        in.clickValueArmed = 0;
      }
      RecordPosition(e, m);
      break;
    case kMsgRButtonUp:
      if (in.autoMode || in.skipMode) {
        in.autoMode = in.skipMode = 0;
        break;
      }
      in.rightClick = 1;
      if (in.clickValueArmed) {
        NumVar(e, in.clickValueVar) = -1;
        in.clickValueArmed = 0;
      }
      RecordPosition(e, m);
      break;
    case kMsgMouseWheel:
      // The high half is a signed wheel step: 0xFF88 becomes -120.
      a.lastParam = static_cast<int16_t>(m.wParam >> 16);
      break;
    case kMsgPaint:
      if (!e.flags.paintSuspended) PaintWindow(e);
      break;
    case kMsgSize:
      // A restored full-screen window enters full screen again.
      if (a.fullScreen) {
        // Cleared first, since EnterFullScreen returns early while it is set.
        a.fullScreen = false;
        PostCommand(e, kCmdFullScreen);
      }
      break;
    case kMsgClose:
      HandleClose(e);
      break;
    case kMsgDestroy:
      // Destroyed without the close question (a signal, the idle end): what a
      // yes to the question does first.
      if (!e.flags.closing) CloseWindowNow(e);
      // Reached only when closing was already set, because CloseWindowNow does not return.
      DestroyWindow(e, 0);
    default:
      break;
  }
}

// DisplaySurface and the window's framebuffer share one row layout.
void PaintWindow(EngineState& e) {
  const Surface& d = e.screen.display;
  FrameBuffer& w = e.screen.window;
  // Sizes are matched before the copy below. A display that is missing or not 24-bit is not
  // copied, yet the movie frame and Present still follow.
  if (w.width != d.width || w.height != d.height) w.Resize(d.width, d.height);
  if (d.exists && d.bits == 24 && d.pixels.size() == w.pixels.size())
    std::memcpy(w.pixels.data(), d.pixels.data(), d.pixels.size());
  DrawMovieFrame(e);  // a movie playing while the script runs stays on top
  e.host->Present(w, nullptr);
}

void HandleClose(EngineState& e) {
  // No ticks are posted while the question is open. Any answer but yes restarts the timer at 30
  // ms, whatever its period was.
  KillTimer(e);
  int answer = e.host->MessageBox(SjisToUtf8(e.texts.closeText), SjisToUtf8(e.texts.closeTitle),
                                  MbButtons::YesNo, MbIcon::Question);
  if (answer != kIdYes) {
    StartTimer(e, 30);
    return;
  }
  CloseWindowNow(e);
}

void CloseWindowNow(EngineState& e) {
  // Set first, so that a destroy message handled from here on does not start this sequence again.
  e.flags.closing = 1;
  FinalizeLayers(e);
  fs::ReleaseInstanceLock();
  e.input.autoMode = e.input.skipMode = 0;
  e.input.autoClick = 0;
  DestroyWindow(e, 0);
}

// Can be called without CloseWindowNow, so it sets closing and releases the lock itself. Saving
// has to come before ExitProcess, which does not return.
void DestroyWindow(EngineState& e, int exitCode) {
  e.flags.closing = 1;
  FinalizeOggPlayer(e);
  CloseCsvFile(e);
  ReleaseSound(e);
  SaveGlobalFiles(e);
  e.host->SetMenuBar(nullptr);
  e.menu.attached = false;
  StopAllSound(e, false);
  if (e.app.fullScreen) e.host->SetFullScreen(false);
  fs::ReleaseInstanceLock();
  ExitProcess(e, exitCode);
}

void EnterFullScreen(EngineState& e) {
  AppContext& a = e.app;
  CheckOne(e, kCmdFullScreen, {kCmdWindow});
  if (a.fullScreen) return;
  a.fullScreenSwitching = true;
  if (!e.host->SetFullScreen(true)) {
    a.fullScreenSwitching = false;
    return;
  }
  if (!e.input.menuDeleted) AttachMenuBar(e, false);
  a.fullScreen = true;
  e.input.menuHiddenByFullScreen = 1;
  PaintWindow(e);
  // The made-up move lands in the top 20 rows, so handling it shows the menu bar again until the
  // pointer moves down.
  e.queue.Post(kMsgMouseMove, 0, MakeLParam(0, 1));
  a.fullScreenSwitching = false;
}

void LeaveFullScreen(EngineState& e) {
  AppContext& a = e.app;
  if (!e.input.menuDeleted && e.input.menuHiddenByFullScreen) {
    AttachMenuBar(e, true);
    e.input.menuHiddenByFullScreen = 0;
  }
  CheckOne(e, kCmdWindow, {kCmdFullScreen});
  if (!a.fullScreen) return;
  // Cleared before the switch, so a size message caused by it does not ask for full screen again.
  a.fullScreen = false;
  a.fullScreenSwitching = true;
  e.host->SetFullScreen(false);
  PaintWindow(e);
  // With fullScreen now false this move only updates lastParam and mouseY.
  e.queue.Post(kMsgMouseMove, 0, MakeLParam(0, 1));
  a.fullScreenSwitching = false;
}

}  // namespace zumret
