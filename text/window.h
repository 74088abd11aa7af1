// The message window's text position and geometry, as far as the executor
// reads it (page starts, line pages, page tags).
#pragma once

#include <cstdint>

namespace zumret {

// Run-time defaults are restored by ResetGame.
struct MessageWindow {
  int32_t charsPerLine = 23;
  int32_t lineCount = 16;
  int32_t column = 0;
  int32_t line = 0;
};

}  // namespace zumret
