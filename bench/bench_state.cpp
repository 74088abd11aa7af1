// Save files: the snapshot at a save point, a save written to the disk (set
// against a synced write of the same bytes, the part that is not ours), and
// a load up to the screen redraw, for a typical state: sixteen lookback
// pages of a full message window, 20 sprites, 4000 variables.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/bench_support.h"
#include "core/commands.h"
#include "core/engine_state.h"
#include "core/error.h"
#include "gfx/image.h"
#include "gfx/screen.h"
#include "platform/fs/fs.h"
#include "state/save.h"
#include "text/window.h"

namespace zumret {
namespace {

using bench::NullHost;

NullHost g_host;
constexpr int kSprites = 20;

// A game folder of its own under the temporary directory (removed at exit).
const std::string& BenchDir() {
  static const std::string dir = [] {
    std::string templ = (std::filesystem::temp_directory_path() / "zumret-bench-state-XXXXXX").string();
    if (!::mkdtemp(templ.data())) std::abort();
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(BenchDir(), ec);
    });
    return templ;
  }();
  return dir;
}

// A 24-bit BMP of w × h in one colour.
std::string Bmp(int w, int h, uint8_t shade) {
  const int row = (w * 3 + 3) & ~3;
  std::string s = "BM";
  auto put32 = [&s](uint32_t v) {
    for (int i = 0; i < 4; ++i) s += static_cast<char>(v >> (8 * i));
  };
  put32(static_cast<uint32_t>(54 + row * h));
  put32(0);
  put32(54);
  put32(40);
  put32(static_cast<uint32_t>(w));
  put32(static_cast<uint32_t>(h));
  s += '\x01';
  s += '\0';
  s += '\x18';
  s += '\0';
  for (int i = 0; i < 6; ++i) put32(0);
  s.append(static_cast<size_t>(row * h), static_cast<char>(shade));
  return s;
}

EngineState& Typical() {
  SetTestMode(true);
  ResetProcessState(&g_host);
  EngineState& e = Engine();
  std::string error;
  fs::EnterGameDir(BenchDir(), &error);
  BuildCommandIndex();
  InitAlphaTable();
  ResetVarDefinitions(e.vars);
  CreateScreenSurfaces(e);
  ResetMessageWindow(e);
  e.diag.noLoadError = 1;
  static const std::string script = [] {
    std::string s = "*define\ngame\n*start\n";
    for (int i = 0; i < 2000; ++i) s += "mov %1,%2:add %3,1\n";
    return s + "end\n";
  }();
  e.script.text = script;
  e.script.length = static_cast<int32_t>(script.size());
  e.script.pos = static_cast<int32_t>(script.size() / 2);

  e.vars.globalBorder = 4000;
  for (int32_t n = 0; n < 4000; ++n) {
    e.vars.numeric[n] = n * 7;
    e.vars.str[n] = "value " + std::to_string(n);
  }
  for (int i = 0; i < kSprites; ++i) {
    const std::string name = "sp" + std::to_string(i) + ".bmp";
    std::ofstream(BenchDir() + "/" + name, std::ios::binary) << Bmp(160, 120, static_cast<uint8_t>(i * 10));
    SpriteSlot& s = e.sprites.sprites[static_cast<size_t>(i * 37)];
    s.name = name;
    s.x = i * 10;
    s.y = i * 5;
    s.visible = 1;
    LoadImage(e, s.surface, name);
  }
  // Sixteen pages that each fill the window: 23 × 16 full-width cells.
  std::string page;
  for (int i = 0; i < 23 * 16; ++i) page += "\x82\xA0";
  for (int i = 0; i < 16; ++i) e.log.pages.push_back(page);
  e.log.tags.resize(16);
  fs::InvalidateCache();
  return e;
}

// The whole snapshot, as after a command that may change anything.
void BM_TakeSavePoint(benchmark::State& state) {
  EngineState& e = Typical();
  for (auto _ : state) {
    TakeSavePoint(e);
    benchmark::DoNotOptimize(e.saves.sections[0].data());
  }
  state.counters["bytes"] = static_cast<double>(SaveBufferOf(e).size());
}
BENCHMARK(BM_TakeSavePoint)->Unit(benchmark::kMicrosecond);

// The executor's save point after a command that touches only variables
// (the variables, the stack and the arrays are written again), and after a
// separator (nothing is).
void BM_StatementSavePoint(benchmark::State& state) {
  EngineState& e = Typical();
  const bool light = state.range(0) != 0;
  TakeSavePoint(e);
  for (auto _ : state) {
    if (light) NoteSavedStateChange(e.saves, StateTouch::kVariables);
    TakeStatementSavePoint(e);
  }
  state.SetLabel(light ? "after mov" : "after a separator");
}
BENCHMARK(BM_StatementSavePoint)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// The save point and the whole save: part B, the file written, synced and
// renamed into place.
void BM_SaveGame(benchmark::State& state) {
  EngineState& e = Typical();
  for (auto _ : state) {
    TakeSavePoint(e);
    if (!WriteSaveFile(e, 1)) state.SkipWithError("the save failed");
  }
  state.counters["bytes"] = static_cast<double>(SaveBufferOf(e).size());
}
BENCHMARK(BM_SaveGame)->Unit(benchmark::kMicrosecond);

// The same number of bytes through the same synced write: what the disk
// costs, to take from BM_SaveGame.
void BM_SyncedWriteOfTheSameBytes(benchmark::State& state) {
  EngineState& e = Typical();
  TakeSavePoint(e);
  WriteSaveFile(e, 1);
  const std::string bytes = SaveBufferOf(e);
  const std::string path = BenchDir() + "/plain.dat";
  for (auto _ : state)
    if (!fs::WritePathAtomic(path, bytes)) state.SkipWithError("the write failed");
}
BENCHMARK(BM_SyncedWriteOfTheSameBytes)->Unit(benchmark::kMicrosecond);

// A load up to the redraw: the file read, every field, the resume position,
// the background and the 20 sprites decoded from their files again.
void BM_LoadBeforeRedraw(benchmark::State& state) {
  EngineState& e = Typical();
  TakeSavePoint(e);
  WriteSaveFile(e, 1);
  for (auto _ : state) {
    state.PauseTiming();
    for (SpriteSlot& s : e.sprites.sprites) ResetSurface(s.surface);  // no picture kept from before
    state.ResumeTiming();
    std::string data;
    fs::ReadFile(SaveFileName(e, 1), data);
    LoadSaveData(e, data, 1);
  }
}
BENCHMARK(BM_LoadBeforeRedraw)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zumret
