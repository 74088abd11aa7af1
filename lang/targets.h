// The targets of the data commands: %n, $n and ?n[...] as first arguments.
// A target of the wrong kind is the command's own fatal error.
#pragma once

#include <cstdint>

#include "lang/vars.h"

namespace zumret {

struct EngineState;

enum TargetKinds : unsigned { kTargetNum = 1, kTargetStr = 2, kTargetArray = 4 };

struct Target {
  unsigned kind = 0;   // one of kTargetNum, kTargetStr, kTargetArray
  int32_t number = 0;  // variable number (checked to 0..4095) or array number
  ArrayRef element;    // for kTargetArray
};

// Reads a target of one of the `allowed` kinds after the blanks; anything
// else is ErrorReport(title, message). The variable number is read with
// ReadNumber, or with ReadInteger when `expression` is set (the commands
// whose targets take an expression after "%").
Target ReadTarget(EngineState& e, unsigned allowed, const char* titleUtf8, const char* messageUtf8,
                  bool expression = false);

// Shorthands: the number of a %n / $n target.
int32_t ReadNumTarget(EngineState& e, const char* messageUtf8, const char* titleUtf8 = "構文エラー");
int32_t ReadStrTarget(EngineState& e, const char* messageUtf8, const char* titleUtf8 = "構文エラー");

// Stores into a numeric or array target (no limits applied here).
void StoreNumber(EngineState& e, const Target& t, int32_t value);

}  // namespace zumret
