// libFuzzer target: the PNG decoder on arbitrary bytes. A picture it accepts
// must have the size it claims, within the limit, in the surface layout;
// whatever decodes must survive the encoder's round trip pixel for pixel.
//
// Almost every mutation breaks a chunk's CRC, and the decoder then stops at
// that chunk; so the input is also decoded with every CRC made right, which
// lets mutated headers, palettes and transparency reach the decoder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/codecs/png.h"

namespace {

using namespace zumret::codec;

uint32_t Be32(const std::string& s, size_t at) {
  return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 | uint32_t(uint8_t(s[at + 2])) << 8 |
         uint8_t(s[at + 3]);
}

// The CRC-32 of PNG chunks (the zlib one).
uint32_t Crc32(const char* p, size_t n) {
  static uint32_t table[256];
  if (!table[1]) {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[i] = c;
    }
  }
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) c = table[(c ^ uint8_t(p[i])) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// The same bytes with the CRC of every whole chunk recomputed.
std::string WithCrcs(std::string s) {
  size_t at = 8;
  while (at + 12 <= s.size()) {
    const uint32_t length = Be32(s, at);
    if (length > s.size() - at - 12) break;
    const uint32_t crc = Crc32(s.data() + at + 4, length + 4);
    for (int i = 0; i < 4; ++i) s[at + 8 + length + i] = static_cast<char>(crc >> (24 - 8 * i));
    at += 12 + length;
  }
  return s;
}

void Check(const uint8_t* data, size_t size) {
  Picture pic;
  if (!DecodePng(data, size, pic)) {
    if (pic.width != 0 || pic.height != 0 || !pic.pixels.empty()) std::abort();  // a refusal leaves it empty
    return;
  }
  if (pic.width < 1 || pic.height < 1 || pic.width > kMaxPictureSide || pic.height > kMaxPictureSide ||
      pic.pixels.size() != pic.RowBytes() * static_cast<size_t>(pic.height))
    std::abort();
  if (static_cast<size_t>(pic.width) * pic.height <= 65536) {
    // The padding bytes are not part of the picture; compare pixels only.
    std::string again;
    Picture back;
    if (!EncodePng(pic, again) || !DecodePng(reinterpret_cast<const uint8_t*>(again.data()), again.size(), back) ||
        back.width != pic.width || back.height != pic.height)
      std::abort();
    for (int y = 0; y < pic.height; ++y)
      for (size_t x = 0; x < static_cast<size_t>(pic.width) * 3; ++x)
        if (pic.pixels[y * pic.RowBytes() + x] != back.pixels[y * back.RowBytes() + x]) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Check(data, size);
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string fixed = WithCrcs(input);
  if (fixed != input) Check(reinterpret_cast<const uint8_t*>(fixed.data()), fixed.size());
  return 0;
}
