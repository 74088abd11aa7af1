/*
 * Converts a FrameBuffer to 24-bit BMP bytes and back in memory, with thin file wrappers around
 * both directions. WriteBmp24 encodes the whole picture before touching the disk, and ReadBmp24
 * loads the whole file before parsing it. Header fields are put together and taken apart byte by
 * byte in little-endian order, so neither host byte order nor struct padding matters. No state is
 * shared between calls.
 */
#include "platform/bmp.h"

#include <cstring>
#include <fstream>

#include "platform/fs/fs.h"

namespace zumret {
namespace {

constexpr size_t kFileHeaderSize = 14;
constexpr size_t kInfoHeaderSize = 40;
constexpr size_t kHeadersSize = kFileHeaderSize + kInfoHeaderSize;

void Put16(std::string& s, uint16_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>(v >> 8));
}
void Put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Rounds the three bytes per pixel up to a multiple of 4: width 5 gives 15, stored as 16, while
// width 4 gives 12 and needs no padding.
size_t RowBytes(int width) { return (static_cast<size_t>(width) * 3 + 3) & ~size_t{3}; }

bool WellFormed(const FrameBuffer& fb) {
  if (fb.width <= 0 || fb.height <= 0 || fb.width > kMaxBmpSide || fb.height > kMaxBmpSide)
    return false;
  // The sign is tested before the cast, because a negative stride turned into size_t would be huge
  // and pass the comparison.
  if (fb.stride < 0 || static_cast<size_t>(fb.stride) < static_cast<size_t>(fb.width) * 3)
    return false;
  // The last row must be present at full stride too, padding included, since the block copy in
  // EncodeBmp24 reads it.
  return fb.pixels.size() >= static_cast<size_t>(fb.stride) * fb.height;
}

}  // namespace

std::string EncodeBmp24(const FrameBuffer& fb) {
  std::string out;
  if (!WellFormed(fb)) return out;
  const size_t row = RowBytes(fb.width);
  const size_t image = row * fb.height;
  out.reserve(kHeadersSize + image);
  out += "BM";
  // Fits 32 bits at the largest size: 16384 rows of 49152 bytes are 805306368, plus 54 for the
  // headers.
  Put32(out, static_cast<uint32_t>(kHeadersSize + image));
  Put32(out, 0);  // reserved
  Put32(out, static_cast<uint32_t>(kHeadersSize));
  Put32(out, static_cast<uint32_t>(kInfoHeaderSize));
  Put32(out, static_cast<uint32_t>(fb.width));
  Put32(out, static_cast<uint32_t>(fb.height));  // positive: bottom-up
  Put16(out, 1);   // planes
  Put16(out, 24);  // bits per pixel
  Put32(out, 0);   // compression: none
  Put32(out, 0);   // image size, optional when uncompressed
  Put32(out, 0);   // pixels per metre, x
  Put32(out, 0);   // pixels per metre, y
  Put32(out, 0);   // colours used
  Put32(out, 0);   // colours important
  const size_t stride = static_cast<size_t>(fb.stride);
  // With equal strides the rows go out as one block, carrying whatever padding bytes the buffer
  // holds. Otherwise each row is trimmed and padded with zeros: width 5 with stride 20 copies 15
  // bytes and adds one.
  if (stride == row) {
    out.append(reinterpret_cast<const char*>(fb.pixels.data()), image);
  } else {
    const size_t used = static_cast<size_t>(fb.width) * 3;
    for (int y = 0; y < fb.height; ++y) {
      out.append(reinterpret_cast<const char*>(fb.pixels.data() + stride * y), used);
      out.append(row - used, '\0');
    }
  }
  return out;
}

bool WriteBmp24(const std::string& pathUtf8, const FrameBuffer& fb, std::string* error) {
  const std::string bytes = EncodeBmp24(fb);
  // A well-formed picture encodes to more than the 54 header bytes, so empty can only mean that it
  // was rejected.
  if (bytes.empty()) {
    if (error) *error = "no picture to write";
    return false;
  }
  return fs::WritePathAtomic(pathUtf8, bytes, error);
}

bool DecodeBmp24(const uint8_t* data, size_t size, FrameBuffer& out) {
  // Covers every fixed header field read below, and keeps the subtraction of kFileHeaderSize from
  // wrapping.
  if (data == nullptr || size < kHeadersSize) return false;
  if (data[0] != 'B' || data[1] != 'M') return false;
  const uint32_t pixelOffset = Get32(data + 10);
  const uint32_t infoSize = Get32(data + 14);
  // Later header versions (V4, V5) extend the 40-byte one; their extra
  // fields do not matter for uncompressed 24-bit pixels.
  if (infoSize < kInfoHeaderSize || infoSize > size - kFileHeaderSize) return false;
  const int32_t width = static_cast<int32_t>(Get32(data + 18));
  const int32_t height = static_cast<int32_t>(Get32(data + 22));
  const uint16_t planes = Get16(data + 26);
  const uint16_t bits = Get16(data + 28);
  const uint32_t compression = Get32(data + 30);
  if (planes != 1 || bits != 24 || compression != 0) return false;
  if (width <= 0 || width > kMaxBmpSide) return false;
  // Bounding the height on both sides also makes the negation below valid, as the lowest int32_t
  // has no positive counterpart.
  if (height == 0 || height < -kMaxBmpSide || height > kMaxBmpSide) return false;
  const bool topDown = height < 0;
  const int rows = topDown ? -height : height;

  const size_t row = RowBytes(width);
  const size_t image = row * static_cast<size_t>(rows);
  if (image > kMaxBmpPixelBytes) return false;
  if (pixelOffset < kFileHeaderSize + infoSize || pixelOffset > size) return false;
  // Compared by subtraction, which cannot wrap because the line above has already limited
  // pixelOffset to size.
  if (image > size - pixelOffset) return false;

  // Filled locally and moved out at the end. Both copies rely on the resized buffer holding its
  // rows RowBytes(width) apart.
  FrameBuffer fb;
  fb.Resize(width, rows);
  const uint8_t* src = data + pixelOffset;
  if (!topDown) {
    std::memcpy(fb.pixels.data(), src, image);
  } else {
    // Reverses the row order: of three rows, source row 0 lands in row 2.
    for (int y = 0; y < rows; ++y)
      std::memcpy(fb.pixels.data() + row * (rows - 1 - y), src + row * y, row);
  }
  out = std::move(fb);
  return true;
}

bool ReadBmp24(const std::string& pathUtf8, FrameBuffer& out) {
  std::ifstream in(pathUtf8, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  const std::streamoff length = in.tellg();
  // Checked before allocating. The extra 1 MiB leaves room for headers and any gap before the
  // pixels; a failed tellg gives -1 and stops here as well.
  if (length < 0 || static_cast<uint64_t>(length) > kMaxBmpPixelBytes + (size_t{1} << 20))
    return false;
  in.seekg(0, std::ios::beg);
  std::string bytes(static_cast<size_t>(length), '\0');
  if (!in.read(bytes.data(), length)) return false;
  return DecodeBmp24(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out);
}

}  // namespace zumret
