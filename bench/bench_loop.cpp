// A counted loop of for / add / if / next run by the executor from the script
// text, side by side with the same loop in Lua 5.4 (precompiled once, run
// through the C API in this binary). Reports loop iterations per second for
// both, the script statements per second, and the ratio of the two times.
//
//   for %0=1 to 100000          for v0 = 1, 100000 do
//   add %1,%0                     v1 = v1 + v0
//   if %1>100000 mov %1,0         if v1 > 100000 then v1 = 0 end
//   next                        end
//
// (`next` has a line of its own: a failed `if` skips the rest of its line.)
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/commands.h"
#include "bench/bench_support.h"
#include "core/engine_state.h"
#include "core/error.h"
#include "core/executor.h"

#ifdef ZUMRET_HAVE_LUA
extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}
#endif

namespace zumret {
namespace {

constexpr int kIterations = 100000;

using LoopHost = bench::NullHost;

LoopHost g_host;

// The loop ends with definereset, which makes the executor return.
const char kScript[] =
    "*start\n"
    "for %0=1 to 100000\n"
    "add %1,%0\n"
    "if %1>100000 mov %1,0\n"
    "next\n"
    "definereset\n";

// The value the loop leaves in %1 / v1, computed in C++.
int32_t Expected() {
  int32_t v1 = 0;
  for (int32_t v0 = 1; v0 <= kIterations; ++v0) {
    v1 += v0;
    if (v1 > 100000) v1 = 0;
  }
  return v1;
}

// Script statements the loop runs: for once; add, if and next every turn;
// mov whenever the sum is reset; definereset.
int64_t ScriptStatements() {
  int64_t movs = 0;
  int32_t v1 = 0;
  for (int32_t v0 = 1; v0 <= kIterations; ++v0) {
    v1 += v0;
    if (v1 > 100000) { v1 = 0; ++movs; }
  }
  return 1 + 3LL * kIterations + movs + 1;
}

EngineState& PrepareEngine(bool savePoints) {
  SetTestMode(true);
  ResetProcessState(&g_host);
  EngineState& e = Engine();
  BuildCommandIndex();
  ResetVarDefinitions(e.vars);
  e.script.text = kScript;
  e.script.length = static_cast<int32_t>(e.script.text.size());
  BuildLabelTable(e);
  // As a game runs after a reset: save points on, the text cursor at the
  // start of a page, so the executor takes one before every statement.
  e.exec.savePointsOn = savePoints ? 1 : 0;
  return e;
}

// One run of the loop; returns the executor's statement count (separators
// included).
uint64_t RunZumret(EngineState& e) {
  JumpToLabel(e, "start");
  e.vars.numeric[0] = e.vars.numeric[1] = 0;
  e.stack.depth = 0;
  e.flags.redefineRequested = 0;
  const uint64_t before = e.exec.statements;
  try {
    StatementExecutor(e, 0);
  } catch (const FatalScriptError& f) {
    std::fprintf(stderr, "%s\n%s\n", f.title.c_str(), f.text.c_str());
    std::abort();
  }
  if (e.vars.numeric[1] != Expected()) {
    std::fprintf(stderr, "bench_loop: %%1 is %d, expected %d\n", e.vars.numeric[1], Expected());
    std::abort();
  }
  return e.exec.statements - before;
}

void BM_LoopZumret(benchmark::State& state) {
  EngineState& e = PrepareEngine(state.range(0) != 0);
  uint64_t executorStatements = 0;
  for (auto _ : state) executorStatements += RunZumret(e);
  const double runs = static_cast<double>(state.iterations());
  state.counters["iterations/s"] = benchmark::Counter(runs * kIterations, benchmark::Counter::kIsRate);
  state.counters["statements/s"] =
      benchmark::Counter(runs * static_cast<double>(ScriptStatements()), benchmark::Counter::kIsRate);
  state.counters["executor_turns/s"] =
      benchmark::Counter(static_cast<double>(executorStatements), benchmark::Counter::kIsRate);
  state.SetLabel(state.range(0) ? "save points on" : "save points off");
}
BENCHMARK(BM_LoopZumret)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

#ifdef ZUMRET_HAVE_LUA

const char kLuaLoop[] =
    "local v1 = 0\n"
    "for v0 = 1, 100000 do\n"
    "  v1 = v1 + v0\n"
    "  if v1 > 100000 then v1 = 0 end\n"
    "end\n"
    "return v1\n";

struct Lua {
  lua_State* L = luaL_newstate();
  int chunk = LUA_NOREF;
  Lua() {
    luaL_openlibs(L);
    if (luaL_loadstring(L, kLuaLoop) != LUA_OK) {
      std::fprintf(stderr, "bench_loop: %s\n", lua_tostring(L, -1));
      std::abort();
    }
    chunk = luaL_ref(L, LUA_REGISTRYINDEX);
  }
  ~Lua() { lua_close(L); }
  Lua(const Lua&) = delete;
  Lua& operator=(const Lua&) = delete;

  void Run() {
    lua_rawgeti(L, LUA_REGISTRYINDEX, chunk);
    if (lua_pcall(L, 0, 1, 0) != LUA_OK) {
      std::fprintf(stderr, "bench_loop: %s\n", lua_tostring(L, -1));
      std::abort();
    }
    if (lua_tointeger(L, -1) != Expected()) {
      std::fprintf(stderr, "bench_loop: Lua's v1 is %lld\n", static_cast<long long>(lua_tointeger(L, -1)));
      std::abort();
    }
    lua_pop(L, 1);
  }
};

void BM_LoopLua(benchmark::State& state) {
  Lua lua;
  for (auto _ : state) lua.Run();
  const double runs = static_cast<double>(state.iterations());
  state.counters["iterations/s"] = benchmark::Counter(runs * kIterations, benchmark::Counter::kIsRate);
  state.counters["statements/s"] =
      benchmark::Counter(runs * static_cast<double>(ScriptStatements()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LoopLua)->Unit(benchmark::kMillisecond);

// Both loops in turn within one benchmark, so that the ratio compares runs
// made under the same conditions: zumret time / Lua time (1.0 = as fast).
void BM_LoopRatio(benchmark::State& state) {
  EngineState& e = PrepareEngine(state.range(0) != 0);
  Lua lua;
  using Clock = std::chrono::steady_clock;
  Clock::duration zumret{}, luaTime{};
  for (auto _ : state) {
    Clock::time_point t0 = Clock::now();
    RunZumret(e);
    Clock::time_point t1 = Clock::now();
    lua.Run();
    Clock::time_point t2 = Clock::now();
    zumret += t1 - t0;
    luaTime += t2 - t1;
  }
  const double z = std::chrono::duration<double>(zumret).count();
  const double l = std::chrono::duration<double>(luaTime).count();
  const double runs = static_cast<double>(state.iterations());
  state.counters["zumret_ms"] = z * 1000.0 / runs;
  state.counters["lua_ms"] = l * 1000.0 / runs;
  state.counters["ratio"] = l > 0 ? z / l : 0.0;
  state.SetLabel(state.range(0) ? "zumret/lua, save points on" : "zumret/lua, save points off");
}
BENCHMARK(BM_LoopRatio)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

#endif  // ZUMRET_HAVE_LUA

}  // namespace
}  // namespace zumret
