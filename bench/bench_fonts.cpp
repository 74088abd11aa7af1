// Glyph cells per second at the message window's 3x size (78 high, 39 per
// half-width), horizontal and vertical. "Cached" cycles through 300 kanji,
// which the rasteriser keeps after the first round (a page drawn again by
// the lookback); "Rendered" cycles through the 6000-odd JIS kanji, more than
// it keeps, so every cell is rasterised by FreeType (the first display).
// Bold, as the message window draws by default.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/fonts/rasterizer.h"
#include "platform/text/sjis.h"

namespace zumret {
namespace {

// The CP932 kanji from 0x889F (亜) up to `last`, as two-byte cells.
std::vector<std::string> Kanji(unsigned last) {
  std::vector<std::string> cells;
  for (unsigned code = 0x889F; code <= last; ++code) {
    unsigned char lead = code >> 8, trail = code & 0xFF;
    if (!IsSjisLead(lead) || !IsSjisTrail(trail)) continue;
    std::string cell{char(lead), char(trail)};
    if (SjisToUtf8(cell).find("\xEF\xBF\xBD") == std::string::npos) cells.push_back(cell);
  }
  return cells;
}

void BM_GlyphCell(benchmark::State& state) {
  bool vertical = state.range(0) != 0, rendered = state.range(1) != 0;
  static const std::vector<std::string> few = [] {
    std::vector<std::string> k = Kanji(0x8FFF);
    k.resize(300);
    return k;
  }();
  static const std::vector<std::string> all = Kanji(0xEAA4);
  const std::vector<std::string>& cells = rendered ? all : few;
  FontSpec font;
  font.face = Utf8ToSjis("ＭＳ ゴシック");
  font.height = 78;
  font.width = 39;
  font.bold = true;
  font.vertical = vertical;
  std::vector<uint8_t> pixels(100 * 100);
  CoverageTarget target{pixels.data(), 100, 100, 100};
  FontRasterizer& r = SystemFontRasterizer();
  if (!r.DrawCell(font, 0x88, 0x9F, target, 0, 0)) {
    state.SkipWithError("no Japanese face is installed");
    return;
  }
  size_t i = 0;
  for (auto _ : state) {
    const std::string& cell = cells[i];
    r.DrawCell(font, uint8_t(cell[0]), uint8_t(cell[1]), target, vertical ? 90 : 10, 10);
    if (++i == cells.size()) i = 0;
    benchmark::DoNotOptimize(pixels.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
  state.SetLabel(std::string(vertical ? "vertical" : "horizontal") + (rendered ? " rendered" : " cached"));
}
BENCHMARK(BM_GlyphCell)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zumret
