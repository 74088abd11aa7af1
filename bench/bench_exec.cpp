// The executor's statement rate and the dispatcher's word lookup.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_support.h"
#include "core/commands.h"
#include "core/engine_state.h"
#include "core/error.h"
#include "core/executor.h"

namespace zumret {
namespace {

using bench::NullHost;

NullHost g_host;

EngineState& Prepared(const std::string& script) {
  SetTestMode(true);
  ResetProcessState(&g_host);
  EngineState& e = Engine();
  BuildCommandIndex();
  ResetVarDefinitions(e.vars);
  e.script.text = script;
  e.script.length = static_cast<int32_t>(script.size());
  BuildLabelTable(e);
  return e;
}

// Runs `count` statements from *start; returns how many ran.
uint64_t RunStatements(EngineState& e, uint64_t count) {
  JumpToLabel(e, "start");
  e.exec.statements = 0;
  e.exec.statementLimit = count;
  try {
    StatementExecutor(e, 0);
  } catch (const EngineExit&) {
  }
  return e.exec.statements - 1;
}

// A loop of commands, comments, labels and separators: what the executor
// itself costs per statement, without the cost of any command's work.
void BM_ExecutorStatements(benchmark::State& state) {
  std::string script =
      "*start\n"
      "errorsave : noloaderror ; two commands\n"
      "*inner\n"
      "~ debuglog %1+2*3\n"
      "; a comment line\n"
      "goto *next\n"
      "*next\n"
      "goto *start2\n"
      "*start2\n"
      "goto *start\n";
  EngineState& e = Prepared(script);
  uint64_t total = 0;
  for (auto _ : state) total += RunStatements(e, 1000);
  state.counters["statements/s"] = benchmark::Counter(static_cast<double>(total), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ExecutorStatements);

void BM_CommandLookup(benchmark::State& state) {
  Prepared("*start\n");
  const char* words[] = {"numalias", "chkdbg", "game", "goto", "errorsave", "intlimit", "definereset", "end"};
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(FindCommand(words[i++ & 7]));
  }
}
BENCHMARK(BM_CommandLookup);

}  // namespace
}  // namespace zumret
