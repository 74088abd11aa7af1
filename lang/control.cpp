// Control flow commands.
#include "core/commands.h"
#include "core/engine_state.h"
#include "core/error.h"
#include "core/window.h"
#include "lang/readers.h"

namespace zumret {

void cmd_defsub(EngineState& e) {
  std::string name;
  ReadToken(e, name);
  if (!name.empty() && name[0] == '_')
    ErrorReport(e, "エラー", "defsubサブルーチンの一文字目に_は使えません。");
  AddUserCommand(e, name);
}

void cmd_end(EngineState& e) {
  FinalizeLayers(e);
  DestroyWindow(e, 0);
}

void cmd_goto(EngineState& e) {
  std::string label;
  ReadLabel(e, label);
  JumpToLabel(e, label);
}

extern const CommandTable kControlCommandTable;
namespace {
const CommandEntry kRows[] = {
    {"defsub", cmd_defsub},
    {"end", cmd_end},
    {"goto", cmd_goto},
};
}  // namespace
const CommandTable kControlCommandTable = MakeTable("lang/control.cpp", kRows);

}  // namespace zumret
