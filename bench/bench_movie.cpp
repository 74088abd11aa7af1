// Movies: a 1280 x 720 MPEG-1 clip of moving detail, written once at start,
// decoded and scaled into an 800 x 600 screen frame by frame, as a movie
// plays. "movie_s_per_s" is seconds of movie made per second: its inverse
// is the fraction of a core that playing in real time takes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/video/movie_decoder.h"

namespace zumret {
namespace {

constexpr int kFrames = 50;  // two seconds at 25 a second

void Paint(int frame, int w, int h, uint8_t* rgb) {
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = rgb + (static_cast<size_t>(y) * w + x) * 3;
      p[0] = static_cast<uint8_t>((x + frame * 7) ^ y);
      p[1] = static_cast<uint8_t>((y * 3 + frame * 5) & 0xFF);
      p[2] = static_cast<uint8_t>(((x * y) >> 6) + frame * 11);
    }
}

// Deleted when the program ends.
struct ClipFile {
  std::string path;
  ~ClipFile() {
    if (!path.empty()) std::remove(path.c_str());
  }
};

const std::string& Clip() {
  static const ClipFile clip{[] {
    std::string p = (std::filesystem::temp_directory_path() / "zumret_bench_720p.mpg").string();
    if (!video::WriteTestMovie(p, 1280, 720, kFrames, Paint)) p.clear();
    return p;
  }()};
  return clip.path;
}

void BM_Movie720pInto800x600(benchmark::State& state) {
  if (Clip().empty()) {
    state.SkipWithError("cannot write the clip");
    return;
  }
  video::MovieTarget t;
  t.width = t.screenWidth = 800;
  t.height = t.screenHeight = 600;
  int64_t shownMs = 0;
  for (auto _ : state) {
    video::MovieError error;
    auto movie = video::OpenMovie(Clip(), t, &error);
    if (!movie) {
      state.SkipWithError(error.reason.c_str());
      return;
    }
    int64_t ms = 0;
    while (!movie->VideoEnded(ms)) {
      auto frame = movie->FrameAt(ms, true);
      benchmark::DoNotOptimize(frame);
      ms += 40;
    }
    shownMs += ms;
  }
  state.counters["movie_s_per_s"] = benchmark::Counter(static_cast<double>(shownMs) / 1000, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Movie720pInto800x600)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace zumret
