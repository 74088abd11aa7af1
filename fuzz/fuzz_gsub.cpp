// libFuzzer target: the vertical-forms reader of a face's GSUB table on
// arbitrary bytes, and a substitution lookup for a spread of glyph ids.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/fonts/rasterizer_vertical.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zumret::fonts::VerticalAlternates alternates(std::vector<uint8_t>(data, data + size));
  volatile uint32_t sink = 0;
  for (uint32_t glyph = 0; glyph < 70000; glyph += 97) sink = sink ^ alternates.Substitute(glyph);
  (void)sink;
  return 0;
}
