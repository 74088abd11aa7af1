// The transition commands: effect numbers, the pause, the speed, the cut
// while skipping and the message window's transition.
#include "core/commands.h"
#include "core/engine_state.h"
#include "core/error.h"
#include "gfx/effect.h"
#include "lang/readers.h"
#include "lang/targets.h"

namespace zumret {

namespace {

// "type [, duration [, mask]]": no duration for the instant type, a mask
// only for the mask wipes.
EffectEntry ReadEntry(EngineState& e) {
  EffectEntry entry;
  entry.type = ReadInteger(e);
  if (entry.type != 1) {
    ReadComma(e);
    entry.duration = ReadInteger(e);
  }
  if (entry.type == 15 || entry.type == 18) {
    ReadComma(e);
    ReadString(e, entry.mask);
  }
  return entry;
}

}  // namespace

void cmd_effect(EngineState& e) {
  const int32_t n = ReadInteger(e);
  if (n < 2 || n > 255) ErrorReport(e, "パラメータエラー", "effect命令の第一パラメータは2～255です。");
  ReadComma(e);
  e.effects.table[n] = ReadEntry(e);
}

void cmd_effectblank(EngineState& e) { e.effects.pause = ReadInteger(e); }

void cmd_effectcut(EngineState& e) { e.effects.cut = true; }

void cmd_seteffectspeed(EngineState& e) { e.effects.speed = ReadInteger(e); }

void cmd_geteffectspeed(EngineState& e) {
  const int32_t n = ReadNumTarget(e, "geteffectspeedの第一引数は数字変数です。");
  e.vars.numeric[n] = e.effects.speed;
}

void cmd_windoweffect(EngineState& e) { e.effects.window = ReadEntry(e); }

namespace {
const CommandEntry rows[] = {
    {"effect", cmd_effect},
    {"effectblank", cmd_effectblank},
    {"effectcut", cmd_effectcut},
    {"seteffectspeed", cmd_seteffectspeed},
    {"geteffectspeed", cmd_geteffectspeed},
    {"windoweffect", cmd_windoweffect},
};
}  // namespace

extern const CommandTable kEffectCommandTable = MakeTable("gfx/effect_commands.cpp", rows);

}  // namespace zumret
