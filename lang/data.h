// State of the data commands that outlives a command, and the small kernels
// other commands share with them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zumret {

struct EngineState;

// Lives for the process.
struct DataState {
  // The timer of resettimer/gettimer/waittimer: the clock value stored by
  // resettimer, 0 until then.
  uint32_t timerBase = 0;
  // Scratch texts of the string commands. They hold nothing between
  // commands; they only keep their capacity, so that string moves in script
  // loops do not allocate.
  std::string text, text2;
  // Whether winexec and shell may start programs in this run: 0 until
  // decided (asked, or found in the registry file), then 1 yes, -1 no.
  int32_t programsAllowed = 0;
};

// The next value 0-32767 of the script's generator: the state (seeded at
// start-up and at every definition pass) becomes state * 214013 + 2531011
// and the value is bits 16-30 of it. Games replay this sequence: keep it.
int32_t NextRandom(EngineState& e);

// The integer at the start of a CP932 text: spaces and tabs skipped, an
// optional sign, decimal digits up to the first other byte, in 32-bit
// arithmetic that wraps; 0 when no digit follows.
int32_t AtoiBytes(std::string_view text);

// Makes every script-named file that leaves the game's folders (see
// platform/fs) a fatal error, whichever command names it: called once at
// start, before the first statement.
void GuardScriptFiles();

}  // namespace zumret
