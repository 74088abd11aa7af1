// Settings of the definition block, and game / definereset.
#include "lang/settings.h"

#include "core/commands.h"
#include "core/engine_state.h"
#include "core/window.h"
#include "lang/readers.h"
#include "platform/text/sjis.h"
#include "text/window.h"
#include "ui/menu.h"

namespace zumret {

// The title is kept in the script's CP932 encoding and converted to UTF-8 only for the host.
// ReadString clears its output before reading, so the expression must not draw on the stored
// caption itself.
void cmd_caption(EngineState& e) {
  ReadString(e, e.texts.caption);
  e.host->SetCaption(SjisToUtf8(e.texts.caption));
}

void cmd_ctrlalt(EngineState& e) { e.defs.ctrlAltSkip = 1; }

// Apart from stopping the sound, this only raises a flag; nothing is redefined inside the handler.
void cmd_definereset(EngineState& e) {
  StopAllSound(e, false);
  e.flags.redefineRequested = 1;
}

void cmd_english(EngineState& e) { e.exec.englishMode = 1; }

void cmd_englishdialog(EngineState& e) {
  e.texts.closeText = "quit?";
  e.texts.closeTitle = "quit";
  e.texts.resetText = "return to main menu?";
  e.texts.resetTitle = "reset";
}

void cmd_game(EngineState& e) {
  if (e.input.menuDeleted) {
    // The bar goes; the client area keeps its size.
    if (e.menu.attached) AttachMenuBar(e, false);
  }
  TakeDefaultFont(e);
  e.exec.gameStarted = 1;
  // The stored settings are posted as menu commands, one per choice, instead of being applied
  // here. In full screen no bar is attached, but the commands are still posted.
  if (e.menu.resetMenuUsed) {
    if (!e.app.fullScreen) AttachMenuBar(e, true);
    const MenuSettings& s = e.settings;
    PostCommand(e, e.app.fullScreen ? kCmdFullScreen : kCmdWindow);
    PostCommand(e, s.soundOn ? kCmdSoundOn : kCmdSoundOff);
    PostCommand(e, s.readSkipOnly ? kCmdReadSkipOn : kCmdReadSkipOff);
    PostCommand(e, s.cdAudioOn ? kCmdCdOn : kCmdCdOff);
    PostCommand(e, s.pageMode ? kCmdPageMode : kCmdDefaultMode);
    // An index outside 0 to 2 falls back to 1: index 2 posts kCmdSpeedSlow + 2, while 7 or -1
    // posts kCmdSpeedSlow + 1.
    PostCommand(e, kCmdSpeedSlow + (s.textSpeedIndex >= 0 && s.textSpeedIndex <= 2 ? s.textSpeedIndex : 1));
    e.settings.currentFontItem = -1;
    if (s.pendingFontName == s.defaultFontName) {
      PostCommand(e, kCmdDefaultFont);
    } else {
      // The position in fontFaces is itself the command number. Empty slots are passed over, the
      // first matching face wins, and a name not in the list posts no font command.
      for (size_t id = 0; id < e.menu.fontFaces.size(); ++id)
        if (!e.menu.fontFaces[id].empty() && e.menu.fontFaces[id] == s.pendingFontName) {
          PostCommand(e, static_cast<int>(id));
          break;
        }
    }
  }
  InitializeLayers(e);
}

void cmd_mode_ext(EngineState& e) { e.defs.autoModeEnabled = 1; }
void cmd_mode_torin(EngineState& e) { e.defs.noInitialHover = 1; }
void cmd_mode_vell(EngineState& e) { e.defs.hideLowSpritesInMenu = 1; }
void cmd_nodv(EngineState& e) { e.defs.noVoiceError = 1; }
void cmd_usewheel(EngineState& e) { e.defs.wheelReported = 1; }
void cmd_useescspc(EngineState& e) { e.defs.escSpaceReported = 1; }

// The comma is checked after the first string is stored, so versionText has already changed when a
// missing comma is reported.
void cmd_versionstr(EngineState& e) {
  ReadString(e, e.texts.versionText);
  ReadComma(e);
  ReadString(e, e.texts.creditText);
}

void cmd_zenkakko(EngineState& e) { e.exec.fullWidthBrackets = 1; }

// A namespace-scope const has internal linkage by default in C++; declaring the table extern first
// lets other files link to it.
extern const CommandTable kSettingsCommandTable;
namespace {
const CommandEntry kRows[] = {
    {"caption", cmd_caption},
    {"ctrlalt", cmd_ctrlalt},
    {"definereset", cmd_definereset},
    {"english", cmd_english},
    {"englishdialog", cmd_englishdialog},
    {"game", cmd_game},
    {"mode_ext", cmd_mode_ext},
    {"mode_torin", cmd_mode_torin},
    {"mode_vell", cmd_mode_vell},
    {"nodv", cmd_nodv},
    {"usewheel", cmd_usewheel},
    {"useescspc", cmd_useescspc},
    {"versionstr", cmd_versionstr},
    {"zenkakko", cmd_zenkakko},
};
}  // namespace
const CommandTable kSettingsCommandTable = MakeTable("lang/settings.cpp", kRows);

}  // namespace zumret
