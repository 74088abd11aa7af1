// The argument readers, integer expressions and the variable limits.
#include <benchmark/benchmark.h>

#include <string>

#include "core/engine_state.h"
#include "core/error.h"
#include "lang/readers.h"
#include "lang/vars.h"

namespace zumret {
namespace {

// Resets the one shared engine state and fills it with fixed values, so no case depends on what
// ran before it. The returned reference is to that shared state: a second call replaces the script
// and variables of the first.
EngineState& WithScript(const std::string& script) {
  SetTestMode(true);
  ResetProcessState(nullptr);
  EngineState& e = Engine();
  ResetVarDefinitions(e.vars);
  e.script.text = script;
  e.script.length = static_cast<int32_t>(script.size());
  e.script.pos = 0;
  // Gives %1 = 10, %2 = 17, %10 = 73, %11 = 80 and %12 = 87, the variables that the expressions
  // below read.
  for (int i = 0; i < 20; ++i) e.vars.numeric[i] = i * 7 + 3;
  e.vars.str[1] = "abc";
  e.vars.str[2] = "defgh";
  const char* names[] = {"base", "offset", "step", "margin", "screen_width", "slot_count"};
  for (int i = 0; i < 6; ++i) {
    // The index holds a position in the numeric list, so both must be filled in the same order:
    // slot_count is at position 5 with value 15, a nonzero divisor for the alias expression.
    e.aliases.numericIndex.emplace(names[i], i);
    e.aliases.numeric.push_back(NumAlias{names[i], 10 + i});
  }
  ArrayVar a;  // ?0[2][3]
  a.dimensions = 2;
  // The maximum indexes are inclusive, so the array has (2 + 1) * (3 + 1) = 12 elements.
  a.maxIndex[0] = 2;
  a.maxIndex[1] = 3;
  a.elementCount = 12;
  a.elements.assign(12, 5);
  e.vars.arrayIndex.emplace(0, 0);
  e.vars.arrays.push_back(a);
  return e;
}

void BM_ReadInteger(benchmark::State& state, const char* script) {
  EngineState& e = WithScript(script);
  for (auto _ : state) {
    // Reading moves the script position forward; without this rewind, later passes would start
    // where the previous one stopped.
    e.script.pos = 0;
    benchmark::DoNotOptimize(ReadInteger(e));
  }
  state.SetLabel(script);
}
BENCHMARK_CAPTURE(BM_ReadInteger, literal, "42");
BENCHMARK_CAPTURE(BM_ReadInteger, vars, "%1+%2*3");
BENCHMARK_CAPTURE(BM_ReadInteger, parens_mod, "(%10+5)*(%11-2) mod 7");
BENCHMARK_CAPTURE(BM_ReadInteger, aliases, "base+offset*step-margin+screen_width/slot_count");
// %1 is 10 and 10 mod 3 is 1, so this reads ?0[1][2], within both bounds. Every element is 5, so
// the result is 6.
BENCHMARK_CAPTURE(BM_ReadInteger, array, "?0[%1 mod 3][2]+1");

void BM_ReadNumber(benchmark::State& state, const char* script) {
  EngineState& e = WithScript(script);
  for (auto _ : state) {
    e.script.pos = 0;
    benchmark::DoNotOptimize(ReadNumber(e));
  }
  state.SetLabel(script);
}
BENCHMARK_CAPTURE(BM_ReadNumber, literal, "123456 ,");
BENCHMARK_CAPTURE(BM_ReadNumber, variable, "%12 ,");
BENCHMARK_CAPTURE(BM_ReadNumber, alias, "screen_width ,");

void BM_ReadToken(benchmark::State& state) {
  EngineState& e = WithScript("  Setwindow_Pos2 ,");
  // The name is declared outside the loop, so its storage can be reused between passes.
  std::string name;
  for (auto _ : state) {
    e.script.pos = 0;
    ReadToken(e, name);
    benchmark::DoNotOptimize(name.data());
  }
}
BENCHMARK(BM_ReadToken);

void BM_ReadString(benchmark::State& state) {
  // The three pieces have 3, 13 and 5 characters, with $1 and $2 set by WithScript.
  EngineState& e = WithScript("$1 + \"a quoted part\" + $2 ,");
  std::string out;
  for (auto _ : state) {
    e.script.pos = 0;
    ReadString(e, out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_ReadString);

// ApplyIntLimits runs after every numeric store; arg = limited variables.
void BM_ApplyIntLimits(benchmark::State& state) {
  EngineState& e = WithScript("");
  // Limits are spread 300 variables apart: an argument of 10 reaches variable 2700, still below
  // the 4096 slots.
  for (int i = 0; i < state.range(0); ++i) SetIntLimit(e.vars, i * 300, 0, 100);
  for (auto _ : state) {
    ApplyIntLimits(e);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ApplyIntLimits)->Arg(0)->Arg(10);

// Reference: the plain scan over all 4096 limit slots that the list replaces.
void BM_ApplyIntLimitsFullScan(benchmark::State& state) {
  EngineState& e = WithScript("");
  // The same limits as in BM_ApplyIntLimits, so the two timings differ only in how the limited
  // variables are found.
  for (int i = 0; i < state.range(0); ++i) SetIntLimit(e.vars, i * 300, 0, 100);
  VarStore& v = e.vars;
  for (auto _ : state) {
    for (int n = 0; n < kVarCount; ++n) {
      // An upper limit of -1 marks a variable without limits, whatever its lower limit holds.
      if (v.upperLimit[n] == -1) continue;
      if (v.numeric[n] > v.upperLimit[n]) v.numeric[n] = v.upperLimit[n];
      // Tested after the upper limit, so the lower one would win if the two crossed. With limits 0
      // and 100, 150 becomes 100 and -5 becomes 0.
      if (v.numeric[n] < v.lowerLimit[n]) v.numeric[n] = v.lowerLimit[n];
    }
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ApplyIntLimitsFullScan)->Arg(0)->Arg(10);

}  // namespace
}  // namespace zumret
