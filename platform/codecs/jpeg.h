// JPEG through libjpeg-turbo, into the engine's picture layout. The PNG
// decoder shares the picture record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zumret::codec {

// Largest width or height the decoders accept.
constexpr int kMaxPictureSide = 16384;

// 24-bit pixels blue, green, red; rows bottom-up, each padded to 4 bytes.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;

  size_t RowBytes() const { return (static_cast<size_t>(width) * 3 + 3) & ~size_t{3}; }
};

// False for anything that is not a decodable JPEG within the size limit;
// `out` is then empty. The picture keeps the file's pixel size: the system
// loader's size rule (himetric at 96 dpi and back) gives the same pixels.
bool DecodeJpeg(const uint8_t* data, size_t size, Picture& out);

// For fixtures: a baseline JPEG of `in` at the given quality (1-100).
bool EncodeJpeg(const Picture& in, int quality, std::string& out);

}  // namespace zumret::codec
