// libFuzzer target: the vertical-forms reader of a face's GSUB table on
// arbitrary bytes, and substitution lookups for the small glyph ids (where
// built tables put their coverage), a spread over the whole range, and the
// ids the table's last bytes name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/fonts/rasterizer_vertical.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zumret::fonts::VerticalAlternates alternates(std::vector<uint8_t>(data, data + size));
  std::vector<uint32_t> glyphs;
  for (uint32_t glyph = 0; glyph < 64; ++glyph) glyphs.push_back(glyph);
  for (uint32_t glyph = 64; glyph < 70000; glyph += 1009) glyphs.push_back(glyph);
  for (size_t i = size >= 8 ? size - 8 : 0; i + 1 < size; i += 2) glyphs.push_back(uint32_t(data[i]) << 8 | data[i + 1]);
  // Glyph ids are 16 bits: a table maps them among themselves and has no
  // entry for a larger one.
  for (uint32_t glyph : glyphs) {
    const uint32_t out = alternates.Substitute(glyph);
    if (glyph <= 0xFFFF ? out > 0xFFFF : out != glyph) std::abort();
  }
  return 0;
}
