// Script loading and label indexing on a generated 20 MB game script (ten
// numbered files with CRLF line ends, about 10000 labels, Shift-JIS text and
// commands), side by side with a plain fread of the same files and a memchr
// line scan; label lookups on the 10000-entry table; position lookup near
// the end of the script.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "core/engine_state.h"
#include "core/script.h"
#include "platform/fs/fs.h"

namespace zumret {
namespace {

namespace stdfs = std::filesystem;

using BenchHost = bench::NullHost;

// Generates the script files once, loads them into one engine, and times loading, indexing and
// lookups on that shared state. The first call to Game::Get, from whichever benchmark runs first,
// writes the files, enters their directory, loads the script and builds the label table, all
// outside the timed loops. Later benchmarks reuse the same EngineState, so one that reloads the
// script must leave the label table built for those that follow. The plain fread, memchr, linear
// search and byte walk loops give baselines over the same data.
constexpr int kFiles = 10;
constexpr size_t kBytesPerFile = 2 * 1024 * 1024;
constexpr int kLabels = 10000;

// One full-width character: hiragana mostly, some kanji.
void AppendJapanese(std::string& out, std::mt19937& rng) {
  // One character in four takes a lead byte 0x88 to 0x9F and a trail byte 0x40 to 0x7E; the rest
  // are 0x82 with 0x9F to 0xF1. No byte can equal a line feed, so line counts see only real line
  // ends.
  if (rng() % 4 == 0) {
    out += static_cast<char>(0x88 + rng() % 0x18);
    out += static_cast<char>(0x40 + rng() % 0x3F);
  } else {
    out += static_cast<char>(0x82);
    out += static_cast<char>(0x9F + rng() % 0x53);
  }
}

void AppendLine(std::string& out, std::mt19937& rng) {
  auto r = [&rng](unsigned n) { return static_cast<unsigned>(rng() % n); };
  char buf[160];
  // Drawn for every line, used or not. The range 0 to 9997 matches the numbers the constructor
  // gives its labels, so each jump names a label that exists.
  const unsigned target = r(kLabels - 2);
  // Eight of the twelve values give a command, comment or empty line; the other four, a third of
  // all lines, give text.
  switch (r(12)) {
    case 0: std::snprintf(buf, sizeof buf, "lsp %u,\":a;image\\chara%02u.bmp\",%u,%u", r(50), r(40), r(640), r(480)); break;
    case 1: std::snprintf(buf, sizeof buf, "mov %%%u,%%%u+1", r(200), r(200)); break;
    case 2: std::snprintf(buf, sizeof buf, "if %%%u==%u goto *label_%05u", r(200), r(4), target); break;
    case 3: std::snprintf(buf, sizeof buf, "bg \"image\\bg%02u.jpg\",%u", r(60), r(18)); break;
    case 4: std::snprintf(buf, sizeof buf, "dwave 0,\"voice\\v%05u.wav\"", r(100000)); break;
    case 5: std::snprintf(buf, sizeof buf, "; %u", r(1000000)); break;
    case 6: std::snprintf(buf, sizeof buf, "\tgosub *label_%05u", target); break;
    case 7: buf[0] = '\0'; break;
    default: {
      // A text line: 10-30 characters, then a click wait or a page end.
      const unsigned chars = 10 + r(21);
      for (unsigned i = 0; i < chars; ++i) AppendJapanese(out, rng);
      out += r(3) ? "@" : "\\";
      out += "\r\n";
      // Text went straight into out with its own line end, and buf was never filled, so the shared
      // append below must be skipped.
      return;
    }
  }
  out += buf;
  out += "\r\n";
}

// The generated game directory, entered once; removed at exit.
struct Game {
  stdfs::path dir;
  std::vector<std::string> files;
  size_t fileBytes = 0;
  BenchHost host;
  EngineState* e = nullptr;

  Game() {
    dir = stdfs::temp_directory_path() / ("zumret-bench-script-" + std::to_string(std::random_device{}()));
    stdfs::create_directories(dir);
    // Static because the exit handler is a lambda without captures and cannot reach dir. Being
    // constructed before the handler is registered, it is destroyed only after the handler has
    // run.
    static stdfs::path made;  // removed at exit, also after a fatal error while loading
    made = dir;
    std::atexit([] {
      std::error_code ec;
      stdfs::remove_all(made, ec);
    });
    // The fixed seed makes runs of the same build generate the same script, so their timings
    // compare.
    std::mt19937 rng(2024);
    const size_t totalBytes = kBytesPerFile * kFiles;
    // "*define" and "*start" fill two of the 10000 entries.
    const int generatedLabels = kLabels - 2;
    // 20971520 / 9998 gives 2097 bytes between labels. Rounding down makes the labels slightly
    // denser than needed, so all 9998 fit before the last file is full.
    const size_t bytesPerLabel = totalBytes / generatedLabels;
    int labels = 0;
    for (int f = 0; f < kFiles; ++f) {
      std::string text;
      if (f == 0) text += ";mode800,value500\r\n*define\r\ngame\r\n*start\r\n";
      // Starts at the current size, so each file opens with a label, the first one after its
      // header lines.
      size_t nextLabel = text.size();
      while (text.size() < kBytesPerFile) {
        if (text.size() >= nextLabel && labels < generatedLabels) {
          char name[32];
          std::snprintf(name, sizeof name, "*label_%05d\r\n", labels++);
          text += name;
          // Advances from the planned offset, not from text.size(), so the overshoot of one line
          // does not add up over the file.
          nextLabel += bytesPerLabel;
        }
        AppendLine(text, rng);
      }
      const std::string name = std::to_string(f) + ".txt";
      std::FILE* out = std::fopen((dir / name).c_str(), "wb");
      std::fwrite(text.data(), 1, text.size(), out);
      std::fclose(out);
      files.push_back((dir / name).string());
      fileBytes += text.size();
    }
    std::string error;
    // Must come before LoadScript, which is given no path of its own.
    if (!fs::EnterGameDir(dir.string(), &error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      std::exit(1);
    }
    e = new EngineState;
    e->host = &host;
    LoadScript(*e);
    BuildLabelTable(*e);
  }

  static Game& Get() {
    // Never deleted, so the engine and the host it points to stay valid until the process ends.
    static Game* game = new Game;
    return *game;
  }
};

void BM_FreadFiles(benchmark::State& state) {
  Game& g = Game::Get();
  // The 16 spare bytes make even the last fread ask for more than its file holds, so each file is
  // read to its end.
  std::string buffer(g.fileBytes + 16, '\0');
  for (auto _ : state) {
    size_t at = 0;
    for (const std::string& path : g.files) {
      std::FILE* in = std::fopen(path.c_str(), "rb");
      at += std::fread(buffer.data() + at, 1, buffer.size() - at, in);
      std::fclose(in);
    }
    benchmark::DoNotOptimize(buffer.data());
    benchmark::DoNotOptimize(at);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g.fileBytes));
}
BENCHMARK(BM_FreadFiles)->Unit(benchmark::kMillisecond);

void BM_MemchrLineScan(benchmark::State& state) {
  Game& g = Game::Get();
  const std::string& t = g.e->script.text;
  for (auto _ : state) {
    size_t lines = 0;
    const char* p = t.data();
    const char* end = p + t.size();
    // Ends when no line feed is left; after a final one the remaining length is 0 and memchr
    // returns null.
    while (const void* lf = std::memchr(p, '\n', static_cast<size_t>(end - p))) {
      ++lines;
      p = static_cast<const char*>(lf) + 1;
    }
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
}
BENCHMARK(BM_MemchrLineScan)->Unit(benchmark::kMillisecond);

void BM_LoadScript(benchmark::State& state) {
  Game& g = Game::Get();
  for (auto _ : state) LoadScript(*g.e);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g.fileBytes));
  // Rebuilt outside the timed loop, so the label benchmarks find a table that matches the text
  // just loaded.
  BuildLabelTable(*g.e);
}
BENCHMARK(BM_LoadScript)->Unit(benchmark::kMillisecond);

void BM_BuildLabelTable(benchmark::State& state) {
  Game& g = Game::Get();
  for (auto _ : state) BuildLabelTable(*g.e);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g.e->script.text.size()));
  state.counters["labels"] = g.e->labels.count();
}
BENCHMARK(BM_BuildLabelTable)->Unit(benchmark::kMillisecond);

void BM_LoadScriptAndLabels(benchmark::State& state) {
  Game& g = Game::Get();
  for (auto _ : state) {
    LoadScript(*g.e);
    BuildLabelTable(*g.e);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g.fileBytes));
  state.counters["labels"] = g.e->labels.count();
}
BENCHMARK(BM_LoadScriptAndLabels)->Unit(benchmark::kMillisecond);

// Names in script spelling (lower case) or shouted (folded on every lookup).
void BM_JumpToLabel(benchmark::State& state) {
  Game& g = Game::Get();
  std::mt19937 rng(7);
  std::vector<std::string> names;
  for (int i = 0; i < 4096; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, state.range(0) ? "LABEL_%05u" : "label_%05u",
                  static_cast<unsigned>(rng() % (kLabels - 2)));
    names.push_back(name);
  }
  size_t i = 0;
  for (auto _ : state) {
    // 4096 is a power of two, so the mask wraps the index cheaply: 4096 & 4095 is 0. Names are
    // made beforehand to keep formatting out of the timing.
    JumpToLabel(*g.e, names[i++ & 4095]);
    benchmark::DoNotOptimize(g.e->script.pos);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(state.range(0) ? "upper case" : "lower case");
}
BENCHMARK(BM_JumpToLabel)->Arg(0)->Arg(1);

// A search of the entries in script order with string comparison, for
// comparison with the hash index.
void BM_LinearLabelSearch(benchmark::State& state) {
  Game& g = Game::Get();
  // The same seed and range as in BM_JumpToLabel, so both searches look up the same labels in the
  // same order.
  std::mt19937 rng(7);
  std::vector<std::string> names;
  for (int i = 0; i < 4096; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "label_%05u", static_cast<unsigned>(rng() % (kLabels - 2)));
    names.push_back(name);
  }
  const std::vector<LabelEntry>& entries = g.e->labels.entries;
  size_t i = 0;
  for (auto _ : state) {
    const std::string& name = names[i++ & 4095];
    int32_t pos = -1;
    for (const LabelEntry& entry : entries) {
      if (entry.name == name) {
        pos = entry.position;
        break;
      }
    }
    benchmark::DoNotOptimize(pos);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LinearLabelSearch);

void BM_LocatePositionNearEnd(benchmark::State& state) {
  Game& g = Game::Get();
  const int32_t pos = g.e->script.length - 200;
  // Declared outside the loop because the last result goes into the benchmark's label.
  int file = 0, line = 0;
  for (auto _ : state) {
    LocatePosition(*g.e, pos, &file, &line);
    benchmark::DoNotOptimize(line);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * pos);
  state.SetLabel("file " + std::to_string(file) + " line " + std::to_string(line));
}
BENCHMARK(BM_LocatePositionNearEnd)->Unit(benchmark::kMillisecond);

// The same lookup as a walk over every byte, for comparison.
void BM_LocatePositionByteWalk(benchmark::State& state) {
  Game& g = Game::Get();
  const ScriptImage& s = g.e->script;
  const int32_t pos = s.length - 200;
  for (auto _ : state) {
    int f = 0, n = 0, b = 0;
    for (int32_t j = 0; j < pos; ++j) {
      // Runs before the byte at j is counted. If fileEnd[0] were 100, j = 101 would move to file 1
      // and store the line count in b, making n - b the zero-based line within that file. The
      // bound on f stops it at the last file.
      if (f < kScriptFiles - 1 && j > s.fileEnd[f]) {
        ++f;
        b = n;
      }
      if (s.text[static_cast<size_t>(j)] == '\n') ++n;
    }
    benchmark::DoNotOptimize(f);
    benchmark::DoNotOptimize(n - b);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * pos);
}
BENCHMARK(BM_LocatePositionByteWalk)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zumret
