// Flags the definition block sets. All 0 at process start; they stay set
// for the rest of the process, across definereset.
#pragma once

#include <cstdint>

namespace zumret {

struct DefinitionFlags {
  int32_t wheelReported = 0;         // usewheel
  int32_t escSpaceReported = 0;      // useescspc
  int32_t noVoiceError = 0;          // nodv
  int32_t ctrlAltSkip = 0;           // ctrlalt
  int32_t autoModeEnabled = 0;       // mode_ext, automode
  int32_t noInitialHover = 0;        // mode_torin
  int32_t hideLowSpritesInMenu = 0;  // mode_vell
};

}  // namespace zumret
