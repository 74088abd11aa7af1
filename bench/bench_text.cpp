// Text into the window with the installed Japanese face: one full page of
// 22 x 16 cached characters blended by DrawGlyph (goal: under 1 ms a page),
// the same page laid out and drawn by DisplayText at text speed 0 and
// cleared by its page wait (what skipping costs a page), and the
// first rasterisation of a cell for comparison.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "core/engine_state.h"
#include "platform/text/sjis.h"
#include "text/glyph.h"
#include "text/window.h"

namespace zumret {
namespace {

struct TextScene {
  bench::NullHost host;
  std::vector<std::string> lines;  // 16 lines of 22 full-width characters (a 23rd would wrap)
  TextScene() {
    InitAlphaTable();
    ResetProcessState(&host);
    EngineState& e = Engine();
    CreateScreenSurfaces(e);
    e.window.fontName = Utf8ToSjis("ＭＳ ゴシック");
    e.window.textSpeed = 0;
    const std::string sample = Utf8ToSjis(
        "吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。何でも薄暗いじめじめした所で"
        "ニャーニャー泣いていた事だけは記憶している。吾輩はここで始めて人間というものを見た。しかもあとで"
        "聞くとそれは書生という人間中で一番獰悪な種族であったそうだ。この書生というのは時々我々を捕えて"
        "煮て食うという話である。しかしその当時は何という考もなかったから別段恐しいとも思わなかった。");
    size_t at = 0;
    for (int l = 0; l < 16; ++l) {
      std::string line;
      for (int c = 0; c < 22; ++c) {
        if (at + 2 > sample.size()) at = 0;
        line.append(sample, at, 2);
        at += 2;
      }
      lines.push_back(line);
    }
  }
};

TextScene& T() {
  static TextScene t;
  return t;
}

void BM_DrawGlyphPageCached(benchmark::State& state) {
  TextScene& t = T();
  EngineState& e = Engine();
  const MessageWindow& w = e.window;
  for (auto _ : state) {
    for (int l = 0; l < 16; ++l)
      for (int c = 0; c < 22; ++c)
        DrawGlyph(e, w.textX + w.pitchX * c, w.textY + w.pitchY * l, static_cast<uint8_t>(t.lines[l][2 * c]),
                  static_cast<uint8_t>(t.lines[l][2 * c + 1]));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 22 * 16);
}
BENCHMARK(BM_DrawGlyphPageCached)->Unit(benchmark::kMicrosecond);

void BM_DisplayTextPage(benchmark::State& state) {
  TextScene& t = T();
  EngineState& e = Engine();
  // The page ends with a page wait, passed in skip mode, and its clear.
  e.input.skipMode = 1;
  std::vector<std::string> page = t.lines;
  page.back() += "\\";
  for (auto _ : state) {
    for (const std::string& line : page) DisplayText(e, line);
    benchmark::ClobberMemory();
  }
  e.input.skipMode = 0;
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 22 * 16);
}
BENCHMARK(BM_DisplayTextPage)->Unit(benchmark::kMicrosecond);

// A cell that is not cached yet: rasterised at three times the size,
// reduced and blended.
void BM_DrawGlyphUncached(benchmark::State& state) {
  TextScene& t = T();
  EngineState& e = Engine();
  size_t i = 0;
  for (auto _ : state) {
    e.glyphs.cache.clear();
    const std::string& line = t.lines[i % 16];
    const size_t c = (i / 16) % 22;
    DrawGlyph(e, 21, 16, static_cast<uint8_t>(line[2 * c]), static_cast<uint8_t>(line[2 * c + 1]));
    ++i;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_DrawGlyphUncached)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zumret
