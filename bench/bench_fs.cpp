// Reading scripts: the text-mode read of a 20 MB script and its CR LF
// folding per kernel, side by side with memcpy of the same bytes; name
// resolution in a folder of 2000 files.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/fs/fs.h"
#include "platform/text/sjis.h"

namespace zumret {
namespace {

// A lower bound, not the exact length: MakeScript appends whole lines until it is reached. With
// 40-byte lines plus CR LF, 499322 lines of 42 bytes give 20971524 bytes, 4 more than this
// constant.
constexpr size_t kScriptBytes = 20 << 20;

std::string MakeScript(size_t lineBytes) {
  std::string line = Utf8ToSjis("「こんにちは、世界。」mov %0,1:gosub *label");
  while (line.size() < lineBytes) line += "abc";
  // The starting text is 43 bytes in Shift-JIS (11 two-byte characters and 21 ASCII), so a request
  // for 40 skips the padding loop and cuts the last three letters of the label. The cut falls in
  // the ASCII part and splits no two-byte character.
  line.resize(lineBytes);
  line += "\r\n";
  std::string s;
  // One extra line of room covers the overshoot of the last append, so the string is never
  // reallocated while it grows.
  s.reserve(kScriptBytes + line.size());
  while (s.size() < kScriptBytes) s += line;
  return s;
}

// A game directory made once for the whole run.
struct BenchDir {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / "zumret-bench-fs";
  BenchDir() {
    std::filesystem::create_directories(dir / "BG");
    // Binary mode writes the CR LF pairs unchanged on every platform; the folding has nothing else
    // to work on.
    std::ofstream(dir / "0.txt", std::ios::binary) << MakeScript(40);
    for (int i = 0; i < 2000; ++i) std::ofstream(dir / "BG" / ("f" + std::to_string(i) + ".bmp")) << "x";
    std::ofstream(dir / "BG" / "Title.Bmp") << "x";
    std::string error;
    fs::EnterGameDir(dir.string(), &error);
  }
  ~BenchDir() {
    // The error_code overload reports a failed removal without throwing, which would end the
    // program from inside a destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

// The static is built on the first call and destroyed at program exit, so later calls cost
// nothing. Each benchmark that needs the folder calls this before its timing loop, which keeps the
// file creation out of the results.
void Enter() { static BenchDir dir; }

void BM_Memcpy20MB(benchmark::State& state) {
  std::string src = MakeScript(40), dst(src.size(), 0);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(src.size()));
}
BENCHMARK(BM_Memcpy20MB)->Unit(benchmark::kMillisecond);

void BM_ReadFile20MB(benchmark::State& state) {
  Enter();
  for (auto _ : state) {
    // A new string for each pass, so its allocation and release are part of the measured time.
    std::string out;
    fs::ReadFile("0.txt", out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kScriptBytes));
}
BENCHMARK(BM_ReadFile20MB)->Unit(benchmark::kMillisecond);

void BM_AppendTextFile20MB(benchmark::State& state) {
  Enter();
  for (auto _ : state) {
    std::string out;
    fs::AppendTextFile("0.txt", out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kScriptBytes));
}
BENCHMARK(BM_AppendTextFile20MB)->Unit(benchmark::kMillisecond);

void BM_Fold20MB(benchmark::State& state) {
  auto kernel = static_cast<fs::FoldKernel>(state.range(0));
  if (!fs::HasFoldKernel(kernel)) {
    state.SkipWithError("kernel not available on this processor");
    return;
  }
  std::string src = MakeScript(40);
  std::string data;
  for (auto _ : state) {
    state.PauseTiming();
    // Folding changes the text, so each pass must start from a copy with its CR LF pairs intact.
    // The copy is made while the clock is stopped.
    data = src;
    state.ResumeTiming();
    fs::FoldTextModeWith(kernel, data, 0);
    benchmark::DoNotOptimize(data.data());
  }
  state.SetLabel(kernel == fs::FoldKernel::kAvx2 ? "avx2" : "portable");
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(src.size()));
}
BENCHMARK(BM_Fold20MB)
    ->Arg(static_cast<int>(fs::FoldKernel::kPortable))
    ->Arg(static_cast<int>(fs::FoldKernel::kAvx2))
    ->Unit(benchmark::kMillisecond);

void BM_Resolve(benchmark::State& state) {
  Enter();
  // Argument 1 differs from the name on disk in its separator as well as its case; argument 0 is
  // spelled exactly as BenchDir created it.
  const char* name = state.range(0) ? "bg\\title.bmp" : "BG/Title.Bmp";
  for (auto _ : state) benchmark::DoNotOptimize(fs::Resolve(name));
  state.SetLabel(state.range(0) ? "other case" : "exact");
}
BENCHMARK(BM_Resolve)->Arg(0)->Arg(1);

}  // namespace
}  // namespace zumret
