// 24-bit BMP files for the window's framebuffer: the headless host's shots
// and dumps, and golden pictures that tests compare against.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/host.h"

namespace zumret {

// Largest width or height ReadBmp24 accepts, and the largest pixel block.
constexpr int kMaxBmpSide = 16384;
constexpr size_t kMaxBmpPixelBytes = size_t{256} << 20;

// The file bytes: 14-byte file header, 40-byte info header (planes 1,
// compression 0, image size 0, no palette), then the rows bottom-up, each
// padded to 4 bytes. Empty when `fb` is not a well-formed picture.
std::string EncodeBmp24(const FrameBuffer& fb);

// Writes `fb` through fs::WritePathAtomic: a reader never sees half a
// picture, and a failed write (`error` says why) leaves the old file.
bool WriteBmp24(const std::string& pathUtf8, const FrameBuffer& fb, std::string* error = nullptr);

// Parses an uncompressed 24-bit BMP (bottom-up or top-down) into `out` in
// the framebuffer layout. Anything else, or any inconsistent or oversized
// header, gives false and leaves `out` untouched.
bool DecodeBmp24(const uint8_t* data, size_t size, FrameBuffer& out);
bool ReadBmp24(const std::string& pathUtf8, FrameBuffer& out);

}  // namespace zumret
