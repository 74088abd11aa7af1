// Archive decoding and lookups: LZSS on script-like text and on flat cel
// art, SPB on a cel picture, each beside memcpy of the bytes it produces;
// lookups through the index and by walking the tables.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "core/engine_state.h"
#include "platform/fs/fs.h"
#include "platform/text/sjis.h"

namespace zumret {
namespace {

// 8 MiB, the exact length of both the script and the cel input.
constexpr size_t kBytes = 8 << 20;

// The fixed seed gives the same text on each run, so timings of different builds can be compared.
std::string ScriptText() {
  std::mt19937 rng(1);
  const std::string lines[] = {
      Utf8ToSjis("「こんにちは、今日はいい天気ですね。」@\r\n"),
      "lsp 10,\":a/2,0,3;chara\\a" + std::string("01.bmp\",120,40\r\n"),
      Utf8ToSjis("彼女はそう言って、窓の外を見た。\\\r\n"),
      "mov %10,%10+1:if %10>5 goto *next\r\n",
      "dwave 0,\"voice\\v0123.wav\"\r\n",
  };
  std::string s;
  while (s.size() < kBytes) {
    // The 5 must match the number of lines in the array above.
    s += lines[rng() % 5];
    // About one line in three is followed by a number from 0 to 999, so the text is not just five
    // strings repeated.
    if (rng() % 3 == 0) s += std::to_string(rng() % 1000);
  }
  // The cut may fall inside a double-byte character, which does not matter to a byte-wise coder.
  s.resize(kBytes);
  return s;
}

// A 24-bit cel: large flat areas with a few outlined shapes.
SpbImage CelPicture(int w, int h) {
  SpbImage img;
  img.width = w;
  img.height = h;
  // Zero filling gives any padding at the row ends a fixed value, which counts because
  // BM_SpbDecodeCel compares whole pixel buffers.
  img.pixels.assign(size_t(img.Stride()) * h, 0);
  for (int y = 0; y < h; ++y) {
    // Rows are stored bottom up: y = 0 goes to the last row of the buffer.
    uint8_t* row = img.pixels.data() + size_t(img.Stride()) * (h - 1 - y);
    for (int x = 0; x < w; ++x) {
      int dx = x - w / 2, dy = y - h / 2;
      int r2 = dx * dx + dy * dy;
      uint8_t b = 230, g = 200, r = 160;  // sky
      if (r2 < (h / 3) * (h / 3)) b = 40, g = 90, r = 220;
      // Squared distances avoid a square root. With h = 600 the radius is 200, and the band |r2 -
      // 40000| < 600 is about 1.5 pixels wide on each side of the circle.
      if (std::abs(r2 - (h / 3) * (h / 3)) < h) b = g = r = 20;  // outline
      // Comes last so that the ground covers the disc: with h = 600 it starts below y = 450, while
      // the disc reaches down to about 500.
      if (y > h * 3 / 4) b = 60, g = 140, r = 70;
      row[x * 3] = b, row[x * 3 + 1] = g, row[x * 3 + 2] = r;
    }
  }
  return img;
}

// The result is bare pixel bytes without a BMP header. Without row padding the picture has 2359296
// bytes, so two doublings give 9437184, which is then cut to 8 MiB.
std::string CelBmpBytes() {
  SpbImage img = CelPicture(1024, 768);
  std::string s(reinterpret_cast<const char*>(img.pixels.data()), img.pixels.size());
  while (s.size() < kBytes) s += s;
  s.resize(kBytes);
  return s;
}

// Packing, allocation and the final comparison stay outside the timed loop, so only decoding is
// measured.
void RunLzss(benchmark::State& state, const std::string& data) {
  const std::string packed = LzssEncode(data);
  // LzssDecode is given data.size() as its limit, and the buffer has kLzssSlack bytes beyond that,
  // as in UnpackEntry.
  std::vector<uint8_t> out(data.size() + kLzssSlack);
  // One ring serves all passes, so its construction is not timed.
  LzssRing ring;
  for (auto _ : state) {
    size_t n = LzssDecode(ring, reinterpret_cast<const uint8_t*>(packed.data()), packed.size(), out.data(),
                          data.size());
    benchmark::DoNotOptimize(n);
  }
  // Checks what the last pass left in the buffer; earlier passes are not compared.
  if (std::memcmp(out.data(), data.data(), data.size()) != 0) state.SkipWithError("decode differs");
  // Counts the bytes produced, not the packed bytes read, so the rate can be set beside that of
  // RunMemcpy.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
  // Packed size over plain size: 0.25 means a quarter of the input, so lower is better.
  state.counters["ratio"] = double(packed.size()) / double(data.size());
}

void RunMemcpy(benchmark::State& state, const std::string& data) {
  std::vector<uint8_t> out(data.size());
  for (auto _ : state) {
    std::memcpy(out.data(), data.data(), data.size());
    // A barrier for the compiler, meant to keep the copies from being optimised away, as nothing
    // reads the buffer afterwards.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

// Built on first use and then kept, since the library may call a benchmark function several times
// while it settles on an iteration count.
const std::string& Script() {
  static const std::string s = ScriptText();
  return s;
}
const std::string& Cel() {
  static const std::string s = CelBmpBytes();
  return s;
}

// Each decode benchmark has a memcpy partner on the same bytes, which serves as the upper mark for
// its rate.
void BM_LzssDecodeScript(benchmark::State& state) { RunLzss(state, Script()); }
void BM_MemcpyScript(benchmark::State& state) { RunMemcpy(state, Script()); }
void BM_LzssDecodeCel(benchmark::State& state) { RunLzss(state, Cel()); }
void BM_MemcpyCel(benchmark::State& state) { RunMemcpy(state, Cel()); }
BENCHMARK(BM_LzssDecodeScript)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyScript)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LzssDecodeCel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyCel)->Unit(benchmark::kMillisecond);

// The packer's side, per input byte.
void BM_LzssEncodeScript(benchmark::State& state) {
  // The encoders get only the first 1 MiB of the input; the copy is made before timing starts.
  const std::string data = Script().substr(0, 1 << 20);
  for (auto _ : state) benchmark::DoNotOptimize(LzssEncode(data));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
void BM_LzssEncodeCel(benchmark::State& state) {
  // As rows are stored bottom up, this prefix starts with the flat ground and then reaches the sky
  // and the lower part of the disc.
  const std::string data = Cel().substr(0, 1 << 20);
  for (auto _ : state) benchmark::DoNotOptimize(LzssEncode(data));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_LzssEncodeScript)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LzssEncodeCel)->Unit(benchmark::kMillisecond);

void BM_SpbDecodeCel(benchmark::State& state) {
  const SpbImage img = CelPicture(800, 600);
  const std::string packed = SpbEncode(img);
  SpbImage out;
  for (auto _ : state) {
    bool ok = SpbDecode(reinterpret_cast<const uint8_t*>(packed.data()), packed.size(), out);
    benchmark::DoNotOptimize(ok);
  }
  // Compares the whole buffer, row padding included, after the timed loop.
  if (out.pixels != img.pixels) state.SkipWithError("decode differs");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(img.pixels.size()));
  state.counters["ratio"] = double(packed.size()) / double(img.pixels.size());
}
// Copies a picture of the same size as BM_SpbDecodeCel decodes, 1440000 bytes without padding, so
// the two rates compare directly.
void BM_MemcpyPicture(benchmark::State& state) {
  const SpbImage img = CelPicture(800, 600);
  std::string bytes(reinterpret_cast<const char*>(img.pixels.data()), img.pixels.size());
  RunMemcpy(state, bytes);
}
BENCHMARK(BM_SpbDecodeCel)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpyPicture)->Unit(benchmark::kMicrosecond);

// A game directory with three archives of 2000 entries each.
struct LookupDir {
  // The path is fixed, so a later run writes over the same files.
  std::filesystem::path dir = std::filesystem::temp_directory_path() / "zumret-bench-archive";
  std::vector<std::string> names;
  LookupDir() {
    std::filesystem::create_directories(dir);
    for (int a = 0; a < 3; ++a) {
      std::vector<PackInput> files;
      for (int i = 0; i < 2000; ++i) {
        // The single byte "x" is enough, as only lookups are timed. The stored name has a
        // backslash and lower case, while the request kept in names has a slash and capitals.
        files.push_back({"cg\\ev" + std::to_string(a) + "_" + std::to_string(i) + ".bmp", "x"});
        names.push_back("CG/Ev" + std::to_string(a) + "_" + std::to_string(i) + ".BMP");
      }
      std::string archive, error;
      PackArchive(files, 0, archive, &error);
      // Gives arc.zra, arc1.zra and arc2.zra. The temporary stream closes at the end of the
      // statement, so each file is complete before the directory is entered.
      std::ofstream(dir / (a ? "arc" + std::to_string(a) + ".zra" : std::string("arc.zra")), std::ios::binary)
          << archive;
    }
    std::string error;
    fs::EnterGameDir(dir.string(), &error);
  }
};

// The order matters: the directory is entered and the state reset before inUse is set, and the
// index, when wanted, is built last from that state.
void RunLookups(benchmark::State& state, bool index) {
  // Static, so the 6000 entries are packed once for both benchmarks; the constructor's
  // EnterGameDir therefore runs once, and the call below repeats it for each run.
  static LookupDir d;
  std::string error;
  fs::EnterGameDir(d.dir.string(), &error);
  ResetProcessState(nullptr);
  EngineState& e = Engine();
  e.archive.inUse = true;
  if (index) BuildArchiveIndex(e);
  // The same seed makes the indexed run and the table walk draw the same sequence of names.
  std::mt19937 rng(4);
  ArchiveEntry entry;
  int64_t found = 0;
  for (auto _ : state) {
    // Lower-case names so that the walk finds them too.
    std::string name = d.names[rng() % d.names.size()];
    // Lowering is part of the timed loop in both variants, so it adds the same cost to each. The
    // slash is left for the lookup to deal with.
    for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    found += ArchiveLookup(e, name, &entry) >= 0;
  }
  // Each name drawn was packed, so a single miss makes the count fall short and marks the run as
  // failed.
  if (found != int64_t(state.iterations())) state.SkipWithError("lookup missed");
  state.SetItemsProcessed(int64_t(state.iterations()));
}
void BM_LookupIndexed(benchmark::State& state) { RunLookups(state, true); }
void BM_LookupTableWalk(benchmark::State& state) { RunLookups(state, false); }
BENCHMARK(BM_LookupIndexed);
BENCHMARK(BM_LookupTableWalk)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zumret
