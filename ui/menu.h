// The menu bar model of the main window: items, identifiers, check marks and
// the font list. The host draws it (platform/host.h MenuBar).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host.h"

namespace zumret {

struct EngineState;

constexpr int kMaxFontFaces = 180;

// Command identifiers of the menu resource and the right-click menu.
enum : int {
  kCmdEnd = 40001, kCmdFullScreen = 40002, kCmdWindow = 40003, kCmdDefaultFont = 40004,
  kCmdVersion = 40005, kCmdSkip = 40006, kCmdPageMode = 40007, kCmdDefaultMode = 40008,
  kCmdSpeedSlow = 40014, kCmdSpeedNormal = 40015, kCmdSpeedFast = 40016,
  kCmdSoundOn = 40017, kCmdSoundOff = 40018, kCmdAutoMode = 40019, kCmdCdDrive = 40020,
  kCmdCdOn = 40021, kCmdCdOff = 40022, kCmdVolume = 40024, kCmdReadSkipOn = 40025,
  kCmdReadSkipOff = 40026, kCmdReset = 40028, kCmdAltEnter = 40029, kCmdTextSpeedDlg = 40030,
  kCmdAutoSpeedDlg = 40031,
};

// The bar lives for the process; font faces are rebuilt each definition pass.
struct MenuState {
  MenuBar bar;
  bool attached = false;        // shown above the game area
  int32_t menuCustomised = 0;   // resetmenu or deletemenu ran
  int32_t resetMenuUsed = 0;
  std::vector<std::string> fontFaces;  // CP932 names by identifier (0..179); "" = skipped
};

// The menu of the resource IDR_MENU.
void BuildDefaultMenu(EngineState& e);
MenuItem* FindMenuItem(MenuBar& bar, int id);
void CheckMenuItem(EngineState& e, int id, bool checked);
bool MenuItemChecked(EngineState& e, int id);
// Inserts the installed fixed-pitch Japanese faces before item 40004.
void InsertFontList(EngineState& e);
void AttachMenuBar(EngineState& e, bool attach);

}  // namespace zumret
