// The BMP reader: every depth to the surface's pixels, and hostile headers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gfx/bmp.h"
#include "gfx/surface.h"

namespace zumret {
namespace {

// Writes little-endian, low byte first, whatever the host's byte order. It overwrites bytes in
// place, so the string must already reach past `at`; Bytes() sizes the whole header before the
// first call.
void Put16(std::string& s, size_t at, uint32_t v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>(v >> 8 & 0xFF);
}
void Put32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i) & 0xFF);
}

// A BMP file: `rows` are the picture's rows from the top, unpadded; they are
// stored bottom-up (or top-down with a negative height) and padded to 4.
struct BmpFixture {
  int32_t width = 1, height = 1;
  int bits = 24;
  std::vector<uint32_t> palette;  // 0xRRGGBB entries
  // Goes into the header independently of palette.size(). The 1-bit case leaves it 0 while storing
  // two entries, and a refusal case claims 0xFFFFFFFF with none stored.
  uint32_t colorsUsed = 0;
  uint32_t compression = 0;
  uint32_t headerSize = 40;
  bool topDown = false;
  std::vector<std::string> rows;

  // Lays out the zeroed headers, then the palette, then the rows. The pixel offset field at byte
  // 10 stays 0, so the decoder has to find the pixels from the header size and the palette length.
  std::string Bytes() const {
    std::string s(14 + headerSize, '\0');
    s[0] = 'B';
    s[1] = 'M';
    Put32(s, 14, headerSize);
    Put32(s, 18, static_cast<uint32_t>(width));
    // Negated only for top-down files, so INT32_MIN reaches the header unchanged as 0x80000000
    // instead of overflowing here.
    Put32(s, 22, static_cast<uint32_t>(topDown ? -height : height));
    Put16(s, 26, 1);
    Put16(s, 28, static_cast<uint32_t>(bits));
    Put32(s, 30, compression);
    Put32(s, 46, colorsUsed);
    for (uint32_t c : palette) {
      s.push_back(static_cast<char>(c & 0xFF));
      s.push_back(static_cast<char>(c >> 8 & 0xFF));
      s.push_back(static_cast<char>(c >> 16 & 0xFF));
      s.push_back('\0');
    }
    // Absurd widths keep their rows as given: only the header lies.
    const size_t rowBytes = width > 0 && width <= 16384 ? ((static_cast<size_t>(width) * bits + 31) / 32) * 4 : 0;
    for (size_t i = 0; i < rows.size(); ++i) {
      // Row order in the file comes from rows.size(), not from height, so a test can declare more
      // rows than it stores.
      std::string row = rows[topDown ? i : rows.size() - 1 - i];
      // Pads with zeros, but also cuts a row that is too long. Three 24-bit pixels are 9 bytes and
      // grow to 12; at depth 7 the base's 6-byte rows shrink to 4.
      if (rowBytes) row.resize(rowBytes, '\0');
      s += row;
    }
    return s;
  }
};

bool Decode(const std::string& bytes, Surface& s) {
  return DecodeBmp(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), s);
}

// The picture's 24-bit pixel (x, y from the top) as 0xRRGGBB.
uint32_t Rgb(const Surface& s, int x, int y) {
  // Steps three bytes per pixel, so the surface must be 24-bit; callers check `bits` first.
  const uint8_t* p = s.Row(y) + x * 3;
  return static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
}

// Packs colours in file order: 0xFF0000 becomes 00 00 FF.
std::string Bgr(std::initializer_list<uint32_t> rgb) {
  std::string s;
  for (uint32_t c : rgb) {
    s.push_back(static_cast<char>(c & 0xFF));
    s.push_back(static_cast<char>(c >> 8 & 0xFF));
    s.push_back(static_cast<char>(c >> 16 & 0xFF));
  }
  return s;
}

struct DepthCase {
  const char* what;
  BmpFixture bmp;
  std::vector<std::vector<uint32_t>> expect;  // rows from the top, 0xRRGGBB
};

TEST(GfxBmp, EveryDepthBecomesTheExpectedPixels) {
  const uint32_t R = 0xFF0000, G = 0x00FF00, B = 0x0000FF, W = 0xFFFFFF, K = 0x000000;
  std::vector<DepthCase> cases;
  {
    BmpFixture f;  // 1-bit, 10 wide: the bits run across a byte boundary
    f.width = 10, f.height = 2, f.bits = 1, f.palette = {K, R};
    // A0 40 is 1010 0000 0100 0000: pixels 0, 2 and 9 are set, and the last six bits lie beyond
    // the width of 10.
    f.rows = {std::string("\xA0\x40", 2), std::string("\x01\xC0", 2)};
    cases.push_back({"1-bit", f, {{R, K, R, K, K, K, K, K, K, R}, {K, K, K, K, K, K, K, R, R, R}}});
  }
  {
    BmpFixture f;  // 4-bit, odd width: high nibble first
    f.width = 3, f.height = 2, f.bits = 4, f.palette = {K, R, G, B}, f.colorsUsed = 4;
    // 12 30 gives entries 1, 2, 3; the final low nibble is past the odd width and must be ignored.
    f.rows = {std::string("\x12\x30", 2), std::string("\x33\x10", 2)};
    cases.push_back({"4-bit", f, {{R, G, B}, {B, B, R}}});
  }
  {
    BmpFixture f;  // 16-bit 5-5-5, low byte first
    f.width = 2, f.height = 1, f.bits = 16;
    // The length is explicit because the data holds a zero byte, which would end a plain C string.
    // 00 7C is 0x7C00, red 31 and the rest 0; 31 must widen to 255, not 248.
    f.rows = {std::string("\x00\x7C\xFF\x7F", 4)};
    cases.push_back({"16-bit", f, {{R, W}}});
  }
  {
    BmpFixture f;
    f.width = 3, f.height = 2, f.bits = 24;
    f.rows = {Bgr({R, G, B}), Bgr({W, K, R})};
    cases.push_back({"24-bit", f, {{R, G, B}, {W, K, R}}});
  }
  {
    // Copies the case pushed just before, so the 24-bit case has to stay directly above. The
    // expected rows are the same because both list them from the top.
    BmpFixture f = cases.back().bmp;
    f.topDown = true;
    cases.push_back({"24-bit top-down", f, {{R, G, B}, {W, K, R}}});
  }
  {
    BmpFixture f;  // the fourth byte is dropped
    f.width = 2, f.height = 2, f.bits = 32;
    f.rows = {std::string("\x00\x00\xFF\x55\x00\xFF\x00\xAA", 8), std::string("\xFF\x00\x00\x00\xFF\xFF\xFF\xFF", 8)};
    cases.push_back({"32-bit", f, {{R, G}, {B, W}}});
  }
  {
    BmpFixture f;  // a palette on a 24-bit file: the pixels follow it
    // Both entries are white, so a decoder that failed to skip these 8 bytes would show white
    // instead of green.
    f.width = 2, f.height = 1, f.bits = 24, f.colorsUsed = 2, f.palette = {W, W};
    f.rows = {Bgr({G, B})};
    cases.push_back({"24-bit after a palette", f, {{G, B}}});
  }
  {
    BmpFixture f;  // a V5 header: the palette starts behind its 124 bytes
    f.width = 2, f.height = 1, f.bits = 4, f.headerSize = 124, f.palette = {K, R, G, B, W};
    f.colorsUsed = 5;
    f.rows = {std::string("\x24", 1)};
    cases.push_back({"4-bit, V5 header", f, {{G, W}}});
  }
  for (const DepthCase& c : cases) {
    SCOPED_TRACE(c.what);
    Surface s;
    ASSERT_TRUE(Decode(c.bmp.Bytes(), s));
    // Without the padding of the file's last row the picture is the same.
    const size_t padding = (4 - (static_cast<size_t>(c.bmp.width) * c.bmp.bits + 7) / 8 % 4) % 4;
    Surface trimmed;
    const std::string bytes = c.bmp.Bytes();
    // The cut removes only filler: 3 bytes for three 24-bit pixels, since 9 % 4 is 1.
    ASSERT_TRUE(Decode(bytes.substr(0, bytes.size() - padding), trimmed));
    EXPECT_EQ(trimmed.pixels, s.pixels);
    // With no padding, as in the 16-bit and 32-bit cases, the last byte belongs to a pixel and
    // losing it must fail the decode.
    if (padding == 0) {
      EXPECT_FALSE(Decode(bytes.substr(0, bytes.size() - 1), trimmed));
    }
    ASSERT_EQ(s.bits, 24);
    ASSERT_EQ(s.width, c.bmp.width);
    ASSERT_EQ(s.height, c.bmp.height);
    EXPECT_EQ(s.paletteEntries, 0);
    EXPECT_EQ(s.pixels.size(), static_cast<size_t>(s.RowBytes()) * s.height);
    for (int y = 0; y < s.height; ++y)
      for (int x = 0; x < s.width; ++x) EXPECT_EQ(Rgb(s, x, y), c.expect[y][x]) << "x " << x << " y " << y;
  }
}

TEST(GfxBmp, EightBitKeepsIndicesAndPalette) {
  BmpFixture f;
  f.width = 3, f.height = 2, f.bits = 8, f.colorsUsed = 3;
  f.palette = {0x102030, 0x405060, 0x708090};
  f.rows = {std::string("\x00\x01\x02", 3), std::string("\x02\x02\x00", 3)};
  Surface s;
  ASSERT_TRUE(Decode(f.Bytes(), s));
  EXPECT_EQ(s.bits, 8);
  EXPECT_EQ(s.paletteEntries, 256);
  ASSERT_EQ(s.palette.size(), 1024u);
  EXPECT_EQ(s.palette[4], 0x60);  // entry 1: blue, green, red, 0
  EXPECT_EQ(s.palette[5], 0x50);
  EXPECT_EQ(s.palette[6], 0x40);
  EXPECT_EQ(s.palette[12], 0);  // entries past colours-used are black
  EXPECT_EQ(s.Row(0)[1], 1);
  // Row 1 is the lower row although the file stores it first, so this also checks the bottom-up
  // flip for indices.
  EXPECT_EQ(s.Row(1)[0], 2);
  EXPECT_EQ(s.Row(1)[2], 0);
  EXPECT_EQ(std::memcmp(s.fileHeader, "BM", 2), 0);
}

TEST(GfxBmp, CompressedGivesABlackPictureOfItsSize) {
  BmpFixture f;
  // No rows are stored, so success here shows that compressed files are accepted without the pixel
  // data that uncompressed ones need.
  f.width = 4, f.height = 3, f.bits = 8, f.compression = 1, f.colorsUsed = 1, f.palette = {0xFFFFFF};
  Surface s;
  ASSERT_TRUE(Decode(f.Bytes(), s));
  EXPECT_EQ(s.width, 4);
  EXPECT_EQ(s.height, 3);
  for (uint8_t b : s.pixels) EXPECT_EQ(b, 0);
}

TEST(GfxBmp, HostileHeadersAreRefusedWithoutTouchingTheSurface) {
  BmpFixture base;
  base.width = 2, base.height = 2, base.bits = 24;
  base.rows = {Bgr({1, 2}), Bgr({3, 4})};
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::vector<Case> cases;
  // Each case changes a fresh copy of the valid base, so changes never add up from one case to the
  // next.
  auto with = [&](const char* what, auto change) {
    BmpFixture f = base;
    change(f);
    cases.push_back({what, f.Bytes()});
  };
  with("width 0", [](BmpFixture& f) { f.width = 0; });
  with("negative width", [](BmpFixture& f) { f.width = -2; });
  with("height 0", [](BmpFixture& f) { f.height = 0, f.rows.clear(); });
  with("width over 16384", [](BmpFixture& f) { f.width = 16385; });
  with("height over 16384", [](BmpFixture& f) { f.height = 16385; });
  // Compression rules out missing rows as the reason for refusal, leaving the size itself. At
  // three bytes per pixel the total would exceed even a signed 64-bit integer.
  with("huge both ways, compressed",
       [](BmpFixture& f) { f.width = 0x7FFFFFFF, f.height = 0x7FFFFFFF, f.compression = 1; });
  with("depth 7", [](BmpFixture& f) { f.bits = 7; });
  with("depth 0", [](BmpFixture& f) { f.bits = 0; });
  with("palette larger than the depth", [](BmpFixture& f) {
    // Four bits can address 16 entries, so 17 is one too many.
    f.bits = 4, f.colorsUsed = 17, f.rows = {std::string(1, '\0'), std::string(1, '\0')};
  });
  with("palette beyond the file", [](BmpFixture& f) { f.colorsUsed = 0xFFFFFFFF; });
  with("pixel rows missing", [](BmpFixture& f) { f.rows.pop_back(); });
  with("most negative height", [](BmpFixture& f) { f.height = INT32_MIN; });
  // The two headers take 14 + 40 = 54 bytes; this stops one short.
  std::string shortHeader = base.Bytes().substr(0, 53);
  cases.push_back({"header cut short", shortHeader});
  cases.push_back({"empty", std::string()});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Surface s;
    CreateSurface(s, 1, 1, 24);
    // A marker value in a 1 x 1 surface: a decoder that resized or cleared the surface before
    // refusing the file would be caught below.
    s.pixels[0] = 77;
    EXPECT_FALSE(Decode(c.bytes, s));
    EXPECT_EQ(s.width, 1);
    EXPECT_EQ(s.pixels[0], 77);
  }
}

}  // namespace
}  // namespace zumret
