// The commands of the save files, the global files and the logs.
#include "core/commands.h"
#include "core/engine_state.h"
#include "core/error.h"
#include "lang/readers.h"
#include "lang/targets.h"
#include "lang/vars.h"
#include "platform/fs/fs.h"
#include "state/global.h"
#include "state/logs.h"
#include "state/save.h"
#include "ui/menu.h"

namespace zumret {

namespace {

std::string ReadStr(EngineState& e) {
  std::string s;
  ReadString(e, s);
  return s;
}

// Reads `count` numeric variables after the slot; the messages name the
// argument by its position.
void ReadTimeTargets(EngineState& e, const char* const* messages, int count, int32_t* out) {
  // Each target is preceded by its own comma, so the slot must have been read already. Both arrays
  // need at least `count` entries.
  for (int i = 0; i < count; ++i) {
    ReadComma(e);
    out[i] = ReadNumTarget(e, messages[i]);
  }
}

void cmd_savegame(EngineState& e) { WriteSaveFile(e, ReadInteger(e)); }

void cmd_savegame2(EngineState& e) {
  const int32_t slot = ReadInteger(e);
  ReadComma(e);
  const std::string caption = ReadStr(e);
  // The caption's address is that of a local string, good for the length of this call. savegame
  // passes no caption and takes the default.
  WriteSaveFile(e, slot, &caption);
}

void cmd_loadgame(EngineState& e) { ReadSaveFile(e, ReadInteger(e)); }

void cmd_savefileexist(EngineState& e) {
  const int32_t v = ReadNumTarget(e, "savefileexistの第一引数は数字変数です。", "エラー");
  ReadComma(e);
  const int32_t slot = ReadInteger(e);
  // The variable is written after both arguments have been read, and gets 1 for an existing slot
  // and 0 otherwise.
  NumVar(e, v) = SaveSlotExists(e, slot) ? 1 : 0;
}

void cmd_getsavestr(EngineState& e) {
  const int32_t v = ReadStrTarget(e, "getsavestrの第一引数は文字列変数です。");
  ReadComma(e);
  const int32_t slot = ReadInteger(e);
  std::string caption;
  const bool opened = SaveSlotCaption(e, slot, caption);
  // The variable is written even when the slot did not open. The int result, 0 for opened and 1
  // for not, tells a failed read from an empty caption.
  StrVar(e, v) = caption;
  e.pluginResults.intResult = opened ? 0 : 1;
}

void cmd_savetime(EngineState& e) {
  static const char* const kMessages[] = {
      "savedateの第二引数は数字変数です。", "savedateの第三引数は数字変数です。",
      "savedateの第四引数は数字変数です。", "savedateの第五引数は数字変数です。"};
  const int32_t slot = ReadInteger(e);
  int32_t v[4];
  // The targets are read before the slot is looked up, so an empty slot leaves the script at the
  // same place as a used one.
  ReadTimeTargets(e, kMessages, 4, v);
  SaveTime t;
  if (!SaveSlotTime(e, slot, t)) {
    NumVar(e, v[0]) = 0;  // the month says the slot is empty; the rest stay
    return;
  }
  NumVar(e, v[0]) = t.month;
  NumVar(e, v[1]) = t.day;
  NumVar(e, v[2]) = t.hour;
  NumVar(e, v[3]) = t.minute;
}

void cmd_savetime2(EngineState& e) {
  static const char* const kMessages[] = {
      "savedate2の第二引数は数字変数です。", "savedate2の第三引数は数字変数です。",
      "savedate2の第四引数は数字変数です。", "savedate2の第五引数は数字変数です。",
      "savedate2の第六引数は数字変数です。"};
  const int32_t slot = ReadInteger(e);
  int32_t v[5];
  ReadTimeTargets(e, kMessages, 5, v);
  SaveTime t;
  if (!SaveSlotTime(e, slot, t)) {
    // The year takes v[0] here, so the month that marks an empty slot is in v[1]. The year and the
    // other targets keep their values.
    NumVar(e, v[1]) = 0;
    return;
  }
  NumVar(e, v[0]) = t.year;
  NumVar(e, v[1]) = t.month;
  NumVar(e, v[2]) = t.day;
  NumVar(e, v[3]) = t.hour;
  NumVar(e, v[4]) = t.minute;
}

void cmd_savedir(EngineState& e) { SetSaveDir(e, ReadStr(e)); }

void cmd_savenumber(EngineState& e) { e.saves.slotCount = ReadInteger(e); }

void cmd_savename(EngineState& e) {
  SaveState& sv = e.saves;
  // All three texts are read into locals before one is stored, so a read that does not return
  // leaves the old set complete.
  std::string slot = ReadStr(e);
  ReadComma(e);
  std::string save = ReadStr(e);
  ReadComma(e);
  std::string load = ReadStr(e);
  sv.slotName = std::move(slot);
  sv.saveTitle = std::move(save);
  sv.loadTitle = std::move(load);
}

void cmd_saveon(EngineState& e) { e.exec.savePointsOn = 1; }
void cmd_saveoff(EngineState& e) { e.exec.savePointsOn = 0; }

// WriteGlobalFiles tests this flag before it writes the global variables; without the command they
// are not saved there.
void cmd_globalon(EngineState& e) { e.globals.globalOn = 1; }

// The table is sized from the script's length, so the script must be loaded by then.
void cmd_kidokuskip(EngineState& e) { CreateReadMarks(e); }

void cmd_kidokumode(EngineState& e) {
  const bool on = ReadInteger(e) != 0;
  e.settings.readSkipOnly = on ? 1 : 0;
  // The two menu items act as a pair: exactly one is checked, whichever way the mode goes.
  CheckMenuItem(e, kCmdReadSkipOn, on);
  CheckMenuItem(e, kCmdReadSkipOff, !on);
}

// The logs are read once the definition block has run. A log turned on
// later is read at once, so that the write at the end keeps what the file
// held.
void TurnLogOn(EngineState& e, int32_t& on, const char* fileName, NameLog& log) {
  // Turning a log on twice does nothing. Reading the file again would bring old contents into a
  // log that may have grown since.
  if (on) return;
  on = 1;
  // During the definition block the flag is enough, because ReadLogs follows the block. For
  // example, filelog in the block reads nothing here, while filelog after it reads the file at
  // once.
  if (e.exec.defining) return;
  std::string data;
  // A missing file is no error: the log stays as it is and the next write creates the file.
  if (fs::ReadFile(InSaveDir(e, fileName), data)) DecodeLog(data, log);
}

// The flag, the file name and the log must belong together: WriteLogs uses the same three to write
// the log back.
void cmd_filelog(EngineState& e) { TurnLogOn(e, e.logs.fileLogOn, kFileLogName, e.logs.fileLog); }
void cmd_labellog(EngineState& e) { TurnLogOn(e, e.logs.labelLogOn, kLabelLogName, e.logs.labelLog); }

const CommandEntry kRows[] = {
    // save files
    {"getsavestr", cmd_getsavestr},
    {"loadgame", cmd_loadgame},
    {"savedir", cmd_savedir},
    {"savefileexist", cmd_savefileexist},
    {"savegame", cmd_savegame},
    {"savegame2", cmd_savegame2},
    {"savenumber", cmd_savenumber},
    {"saveoff", cmd_saveoff},
    {"saveon", cmd_saveon},
    {"savetime", cmd_savetime},
    {"savetime2", cmd_savetime2},
    // the save/load screen's texts
    {"savename", cmd_savename},
    // global files and logs
    {"filelog", cmd_filelog},
    {"globalon", cmd_globalon},
    {"kidokumode", cmd_kidokumode},
    {"kidokuskip", cmd_kidokuskip},
    {"labellog", cmd_labellog},
};

}  // namespace

extern const CommandTable kStateCommandTable = MakeTable("state/commands.cpp", kRows);

}  // namespace zumret
