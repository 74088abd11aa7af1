// PNG through libpng, into the engine's picture layout (see jpeg.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/codecs/jpeg.h"

namespace zumret::codec {

// Any PNG colour type and depth, as 24-bit BGR; transparent pixels are
// composited on black, since the surfaces have no alpha channel. False for
// anything undecodable or over the size limit; `out` is then empty.
bool DecodePng(const uint8_t* data, size_t size, Picture& out);

// For fixtures: `in` as an 8-bit RGB PNG.
bool EncodePng(const Picture& in, std::string& out);

}  // namespace zumret::codec
