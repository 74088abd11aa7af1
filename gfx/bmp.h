// The engine's BMP reader: a file's bytes into a surface. 8-bit pictures keep
// their palette; 1-, 4-, 16- and 32-bit ones become 24-bit, the depths the
// blitters draw.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zumret {

struct Surface;

// The 14-byte file header and the 40-byte info header, the palette right
// behind the info header (colours-used entries, or the depth's default
// count), then the rows. The "BM" signature is not checked. A compressed
// picture yields a black surface of its size. False (and `out` left as it
// was) for a header that is too short, a side of 0 or over 16384, a depth
// other than 1, 4, 8, 16, 24 or 32, a palette larger than the depth allows,
// or fewer pixel bytes than the header promises (the padding of the last
// row may be missing).
bool DecodeBmp(const uint8_t* data, size_t size, Surface& out);

}  // namespace zumret
