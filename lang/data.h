// State of the data commands that outlives a command.
#pragma once

#include <cstdint>

namespace zumret {

// The timer of resettimer/gettimer/waittimer. Lives for the process.
struct DataState {
  uint32_t timerBase = 0;
};

}  // namespace zumret
