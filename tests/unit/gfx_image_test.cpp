// Image specifications and the loader, in a game directory of their own:
// the grammar and its errors, loose, archived and missing files, masks,
// filters, the dummy pictures and the two switches.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "core/commands.h"
#include "core/engine_state.h"
#include "gfx/image.h"
#include "platform/codecs/jpeg.h"
#include "platform/codecs/png.h"
#include "platform/fs/fs.h"
#include "state/logs.h"
#include "tests/unit/test_support.h"

namespace zumret {
namespace {

namespace stdfs = std::filesystem;
using test::CatchFatal;
using test::NewEngine;
using test::SetScript;
using test::Sjis;

// Appends the value low byte first, the byte order of BMP headers: 54 goes out as 36 00 00 00 in
// hex.
void Put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i) & 0xFF));
}
// Keeps the low 16 bits of the value and drops the rest; also low byte first.
void Put16(std::string& s, uint32_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>(v >> 8 & 0xFF));
}

using test::Bmp24;

// Builds an 8-bit BMP: 54 bytes of headers, a palette of 256 four-byte entries, then the rows.
// Each pixel has index 5 and the row padding holds the same byte, so no position in the picture
// stands out.
std::string Bmp8(int w, int h) {
  // BMP rows are padded to a multiple of four bytes: a width of 2 gives 4, a width of 5 gives 8.
  const int rowBytes = (w + 3) & ~3;
  std::string s = "BM";
  Put32(s, 54 + 1024 + rowBytes * h);
  Put32(s, 0);
  Put32(s, 54 + 1024);
  Put32(s, 40);
  Put32(s, static_cast<uint32_t>(w));
  Put32(s, static_cast<uint32_t>(h));
  Put16(s, 1);
  Put16(s, 8);
  // Compression, image size, the two resolutions and the two colour counts. Zero colours used
  // means the full 256 entries, so the palette below must be complete.
  for (int i = 0; i < 6; ++i) Put32(s, 0);
  // A grey ramp: entry i has i in blue, green and red, and 0 in the fourth byte.
  for (int i = 0; i < 256; ++i) Put32(s, static_cast<uint32_t>(i * 0x010101));
  s += std::string(static_cast<size_t>(rowBytes) * h, '\x05');
  return s;
}

// Reads three bytes stored as blue, green, red and returns them as 0xRRGGBB. It is for 24-bit
// surfaces only; with 8 bits per pixel the offset x * 3 would land on the wrong pixels.
uint32_t Rgb(const Surface& s, int x, int y) {
  const uint8_t* p = s.Row(y) + x * 3;
  return static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
}

codec::Picture Solid(int w, int h, uint32_t rgb) {
  codec::Picture pic;
  pic.width = w;
  pic.height = h;
  // Sized by the stride that the codec type reports, not by w * 3, so bytes between the rows exist
  // and are zero.
  pic.pixels.assign(pic.RowBytes() * h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = pic.pixels.data() + pic.RowBytes() * y + x * 3;
      p[0] = rgb & 0xFF, p[1] = rgb >> 8 & 0xFF, p[2] = rgb >> 16 & 0xFF;
    }
  return pic;
}

// Encodes at quality 100, but JPEG is still lossy: compare its decoded pixels with Near, not for
// equality.
std::string Jpeg(int w, int h, uint32_t rgb) {
  std::string out;
  EXPECT_TRUE(codec::EncodeJpeg(Solid(w, h, rgb), 100, out));
  return out;
}
std::string Png(int w, int h, uint32_t rgb) {
  std::string out;
  EXPECT_TRUE(codec::EncodePng(Solid(w, h, rgb), out));
  return out;
}

// Compares channel by channel, since a difference of the whole numbers would weigh red far more
// than blue. 0x3080C0 and 0x3381BF differ by 3, 1 and 1, so they pass with a tolerance of 3.
bool Near(uint32_t a, uint32_t b, int tolerance) {
  for (int shift = 0; shift < 24; shift += 8)
    if (std::abs(static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF)) > tolerance) return false;
  return true;
}

// LZSS with literals only: a 1 bit and the byte, most significant bit first.
std::string LzssLiterals(const std::string& in) {
  // The letter A (0x41) becomes the nine bits 1 01000001, written as 0xA0 and, after padding,
  // 0x80. Each input byte costs nine bits, so the output is longer than the input; only its form
  // matters here.
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  // Appends the low n bits of v, highest first, and flushes a byte whenever eight bits are
  // together. The bit count carries over between calls, so codes may straddle bytes.
  auto put = [&](uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) {
      acc = acc << 1 | (v >> i & 1);
      if (++bits == 8) {
        out.push_back(static_cast<char>(acc));
        acc = 0;
        bits = 0;
      }
    }
  };
  for (unsigned char c : in) {
    put(1, 1);
    put(c, 8);
  }
  // The last bits move to the top of their byte and zeros fill the rest; without this the end of
  // the final literal would be lost.
  if (bits) out.push_back(static_cast<char>(acc << (8 - bits)));
  return out;
}

// One file of a test archive. The payload is written exactly as given, so for kind 2 the caller
// must compress it first, and decodedSize is the length after unpacking. Kind 0 is used with plain
// bytes.
struct ZraEntry {
  std::string name;
  uint8_t kind;
  std::string payload;
  uint32_t decodedSize;
};

// The archive's numbers are high byte first, the opposite of Put32; mixing up the two helpers
// would give wild offsets.
void PutBe32(std::string& s, uint32_t v) {
  for (int i = 3; i >= 0; --i) s.push_back(static_cast<char>(v >> (8 * i) & 0xFF));
}

// Lays out an archive as a two-byte entry count, a four-byte header length, the table and then the
// payloads in table order. The table has to be built first because the header length depends on
// its size.
std::string Zra(const std::vector<ZraEntry>& entries) {
  std::string table;
  // Offsets count from the first payload, not from the start of the archive: payloads of 10 and 20
  // bytes get offsets 0 and 10.
  uint32_t offset = 0;
  for (const ZraEntry& en : entries) {
    table += en.name;
    table.push_back('\0');
    table.push_back(static_cast<char>(en.kind));
    PutBe32(table, offset);
    PutBe32(table, static_cast<uint32_t>(en.payload.size()));
    PutBe32(table, en.decodedSize);
    offset += static_cast<uint32_t>(en.payload.size());
  }
  std::string s;
  s.push_back(static_cast<char>(entries.size() >> 8));
  s.push_back(static_cast<char>(entries.size() & 0xFF));
  // The 6 is the count plus this length field itself, so the value is where the payloads begin.
  // One entry named raw.bmp takes 7 + 1 + 1 + 12 = 21 table bytes, which gives 27.
  PutBe32(s, static_cast<uint32_t>(6 + table.size()));
  s += table;
  for (const ZraEntry& en : entries) s += en.payload;
  return s;
}

// Fixture with an engine of its own and helpers that write game files, run script commands and
// load pictures. Run and Load both act on e, so a switch set by Run stays in force for the later
// loads of the same test.
class ImageTest : public test::GameDirTest {
 protected:
  EngineState& e = NewEngine();

  void Write(const std::string& name, const std::string& bytes) {
    stdfs::create_directories((dir_ / name).parent_path());
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the cache is dropped.
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    // Tests add files between loads; without this a lookup could be answered from what was cached
    // before the file existed.
    fs::InvalidateCache();
  }
  // Runs a script command the way the engine would find it, by name, with args as the script text
  // it reads its parameters from.
  void Run(const char* word, std::string_view args = "") {
    SetScript(e, args);
    CommandFn fn = FindCommand(word);
    // An unknown command ends only this helper; the test that called it goes on.
    ASSERT_NE(fn, nullptr) << word;
    fn(e);
  }
  // Returns the fatal script error that the load raised, or an empty optional if it raised none.
  // An empty result does not prove that there is a picture: see the noloaderror cases, which check
  // exists.
  std::optional<FatalScriptError> Load(Surface& s, const std::string& spec) {
    return CatchFatal([&] { LoadImage(e, s, spec); });
  }
  // Loads into a fresh surface, because a repeated specification on the same surface takes a
  // shortcut, and requires both the title and the full message to match.
  void ExpectFatal(const std::string& spec, const char* title, const std::string& message) {
    SCOPED_TRACE(spec);
    Surface s;
    auto fatal = Load(s, spec);
    ASSERT_TRUE(fatal.has_value());
    EXPECT_EQ(fatal->title, title);
    EXPECT_EQ(fatal->message, message);
  }
};

// --- the grammar ---

TEST_F(ImageTest, SpecificationsParseToTheirFields) {
  // The $3 case near the end of the table takes its text from this string variable.
  e.vars.str[3] = "var text";
  struct Case {
    std::string spec;
    std::function<void(const ImageSpec&)> check;
  };
  const std::vector<Case> cases = {
      {"bg\\a.bmp", [](const ImageSpec& p) {
         // Without a tag the whole string is the file name, backslash included, and the mode is
         // the engine's default.
         EXPECT_FALSE(p.hasTag);
         EXPECT_EQ(p.mode, kLeftUp);
         EXPECT_EQ(p.cellCount, 1);
         EXPECT_EQ(p.fileName, "bg\\a.bmp");
       }},
      {":a;x.bmp", [](const ImageSpec& p) { EXPECT_EQ(p.mode, kAlpha); EXPECT_EQ(p.fileName, "x.bmp"); }},
      {": \tr;x", [](const ImageSpec& p) { EXPECT_EQ(p.mode, kRightUp); }},
      {":l;x", [](const ImageSpec& p) { EXPECT_EQ(p.mode, kLeftUp); }},
      {":z;x.bmp", [](const ImageSpec& p) { EXPECT_EQ(p.mode, kLeftUp); EXPECT_EQ(p.fileName, "x.bmp"); }},
      {":c/3,100,0;x.bmp", [](const ImageSpec& p) {
         EXPECT_EQ(p.mode, kCopy);
         EXPECT_EQ(p.cellCount, 3);
         EXPECT_EQ(p.cellTime, 100);
         EXPECT_EQ(p.animationKind, 0);
       }},
      {":c/2,<50,200>,1;x.bmp", [](const ImageSpec& p) {
         // A list in angle brackets replaces the single time: cellTime becomes -1 and the times go
         // to cellTimes.
         EXPECT_EQ(p.cellTime, -1);
         EXPECT_EQ(p.cellTimes, (std::vector<int32_t>{50, 200}));
         EXPECT_EQ(p.animationKind, 1);
       }},
      {":c/3,<7 8 9 10 11>,2;x", [](const ImageSpec& p) {
         // Five times for three cells keep the first three; the next case has one time for three
         // cells and is filled up with zeros.
         EXPECT_EQ(p.cellTimes, (std::vector<int32_t>{7, 8, 9}));  // one time per cell
       }},
      {":c/3,<7>,0;x", [](const ImageSpec& p) { EXPECT_EQ(p.cellTimes, (std::vector<int32_t>{7, 0, 0})); }},
      {":a/2,<50|200>,3;x", [](const ImageSpec& p) {
         // The bar between the times, in place of a comma or space, means that no time applies at
         // all: the list stays empty.
         EXPECT_EQ(p.cellTime, kCellTimeNever);
         EXPECT_TRUE(p.cellTimes.empty());
       }},
      {":a/0,10,0;x", [](const ImageSpec& p) { EXPECT_EQ(p.cellCount, 1); }},
      {":a anything/2,10,0 more;x.bmp", [](const ImageSpec& p) {
         // Text after the mode letter and after the last number is skipped, up to the semicolon
         // that ends the tag.
         EXPECT_EQ(p.cellCount, 2);
         EXPECT_EQ(p.cellTime, 10);
         EXPECT_EQ(p.fileName, "x.bmp");
       }},
      {":#ff8000;x.bmp", [](const ImageSpec& p) {
         // Two hex digits per channel: ff, 80 and 00 are 255, 128 and 0.
         EXPECT_EQ(p.mode, kColorKey);
         EXPECT_EQ(p.keyRed, 255);
         EXPECT_EQ(p.keyGreen, 128);
         EXPECT_EQ(p.keyBlue, 0);
       }},
      {":!12;x.bmp", [](const ImageSpec& p) { EXPECT_EQ(p.mode, kColorKey); EXPECT_EQ(p.keyIndex, 12); }},
      {":mmask.bmp;x.bmp", [](const ImageSpec& p) {
         // The parser only notes the mask and sets the copy mode; it is the loader that later
         // makes an alpha picture from the two files.
         EXPECT_TRUE(p.hasMask);
         EXPECT_EQ(p.mode, kCopy);
         EXPECT_EQ(p.maskName, "mask.bmp");
         EXPECT_EQ(p.fileName, "x.bmp");
       }},
      {":mm.bmp/2,10,0;x.bmp", [](const ImageSpec& p) { EXPECT_EQ(p.maskName, "m.bmp"); EXPECT_EQ(p.cellCount, 2); }},
      {"<B128>:c;x.bmp", [](const ImageSpec& p) {
         EXPECT_TRUE(p.hasBrightness);
         EXPECT_EQ(p.brightness, 128);
         EXPECT_FALSE(p.hasMultiply);
         EXPECT_EQ(p.mode, kCopy);
       }},
      {"<b 64, rGB 255,128 , 0>x.bmp", [](const ImageSpec& p) {
         // Filter names ignore case and may have spaces around their numbers, and the file name
         // may follow the bracket with no colon tag between.
         EXPECT_EQ(p.brightness, 64);
         EXPECT_TRUE(p.hasMultiply);
         EXPECT_EQ(p.mulRed, 255);
         EXPECT_EQ(p.mulGreen, 128);
         EXPECT_EQ(p.mulBlue, 0);
         EXPECT_EQ(p.fileName, "x.bmp");
       }},
      {"*layer:a;", [](const ImageSpec& p) { EXPECT_TRUE(p.placeholder); }},
      {":s#ffffff#ff0000hello", [](const ImageSpec& p) {
         // Each # takes exactly six digits, so the text starts right after the last colour with no
         // separator.
         EXPECT_TRUE(p.isText);
         EXPECT_FALSE(p.textImage.hasSize);
         EXPECT_EQ(p.textImage.colours, (std::vector<uint32_t>{0xFFFFFF, 0xFF0000}));
         EXPECT_EQ(p.textImage.text, "hello");
       }},
      {":s/20,22,-2,1;#00ff00$3", [](const ImageSpec& p) {
         // The optional numbers are font width, font height, spacing, which may be negative, and
         // type.
         EXPECT_TRUE(p.textImage.hasSize);
         EXPECT_EQ(p.textImage.fontWidth, 20);
         EXPECT_EQ(p.textImage.fontHeight, 22);
         EXPECT_EQ(p.textImage.spacing, -2);
         EXPECT_TRUE(p.textImage.hasType);
         EXPECT_EQ(p.textImage.type, 1);
         EXPECT_EQ(p.textImage.text, "var text");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    // A new ImageSpec for each case, so no field can be left over from the one before.
    ImageSpec p;
    auto fatal = CatchFatal([&] { ParseImageSpec(e, c.spec, p); });
    ASSERT_FALSE(fatal) << fatal->message;
    c.check(p);
  }
  // Eleven colours at most: a twelfth "#" is text.
  std::string twelve = ":s";
  // The first eleven are taken as colours; the twelfth stays in the text in front of the t.
  for (int i = 0; i < 12; ++i) twelve += "#000000";
  ImageSpec p;
  ParseImageSpec(e, twelve + "t", p);
  EXPECT_EQ(p.textImage.colours.size(), 11u);
  EXPECT_EQ(p.textImage.text, "#000000t");
}

TEST_F(ImageTest, MalformedSpecificationsAreReported) {
  // Shared by all faults in the shape of a tag: wrong filter letters, missing commas or brackets,
  // a missing semicolon, a cell count that is too large, too few text sizes. Missing and misspelt
  // colours have messages of their own.
  const std::string tag = "タグの指定がおかしいです。";
  struct Case {
    const char* spec;
    const char* title;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"<X10>a.bmp", "タグエラー", tag},
      {"<B10", "タグエラー", tag},
      {"<R1,2,3>a.bmp", "タグエラー", tag},
      {"<Rg1,2,3>a.bmp", "タグエラー", tag},
      {"<Rgb1 2,3>a.bmp", "タグエラー", tag},
      {":c/2 100,0;a.bmp", "タグエラー", tag},
      {":c/2,100 0;a.bmp", "タグエラー", tag},
      {":c/2,<50,200,0;a.bmp", "タグエラー", tag},
      {":c a.bmp", "タグエラー", tag},
      {":c/99999,10,0;a.bmp", "タグエラー", tag},
      {":s/20,20;#ffffffab", "タグエラー", tag},
      {":s hello", "エラー", "画像タグ:sの次は色指定#rrggbbです。"},
      {":#12345g;a.bmp", "構文エラー", "カラー指定が間違っています。HTMLと同じ形式（例：#75fe1b）で指定してください。"},
      {":s#12", "構文エラー", "カラー指定が間違っています。HTMLと同じ形式（例：#75fe1b）で指定してください。"},
  };
  for (const Case& c : cases) ExpectFatal(c.spec, c.title, c.message);
}

// --- loose files ---

TEST_F(ImageTest, LooseBmpLoadsWithTagAndCells) {
  // The left hundred columns are red and the others green, so the pixel read at the origin below
  // must come from the left edge.
  Write("bg/wide.bmp", Bmp24(300, 2, [](int x, int) { return x < 100 ? 0xFF0000u : 0x00FF00u; }));
  // The clock is set by hand so that the start time of the animation can be checked exactly.
  test::Host().now = 4321;
  Surface s;
  // Asks with other letter case and a backslash for bg/wide.bmp: file lookup must ignore both
  // differences.
  auto fatal = Load(s, ":a/3,100,0;BG\\Wide.BMP");
  ASSERT_FALSE(fatal) << fatal->message;
  EXPECT_EQ(s.name, ":a/3,100,0;BG\\Wide.BMP");
  EXPECT_EQ(s.width, 300);
  EXPECT_EQ(s.mode, kAlpha);
  EXPECT_EQ(s.cellCount, 3);
  // 300 / 3 cells is 100 columns, and an alpha cell holds picture and mask side by side, which
  // leaves 50.
  EXPECT_EQ(CellWidth(s), 50);
  EXPECT_EQ(s.cellTime, 100);
  EXPECT_EQ(s.animationStart, 4321u);
  EXPECT_EQ(Rgb(s, 0, 0), 0xFF0000u);

  // The same text again only rewinds the cell; a new one resets everything.
  s.opacity = 100;
  s.currentCell = 2;
  LoadImage(e, s, ":a/3,100,0;BG\\Wide.BMP");
  EXPECT_EQ(s.opacity, 100);
  EXPECT_EQ(s.currentCell, 0);
  LoadImage(e, s, "bg/wide.bmp");
  EXPECT_EQ(s.opacity, -1);
  EXPECT_EQ(s.mode, kLeftUp);
  EXPECT_EQ(s.cellCount, 1);

  // Changes the mode for specifications without a tag. Each load after it spells the path
  // differently on purpose: the same text again would take the shortcut and keep the old mode.
  Run("transmode", "copy");
  LoadImage(e, s, "bg\\wide.bmp");
  EXPECT_EQ(s.mode, kCopy);
  Run("transmode", "alpha");
  LoadImage(e, s, "./bg/wide.bmp");
  EXPECT_EQ(s.mode, kAlpha);
}

TEST_F(ImageTest, FiltersTouchOnlyTheFirstCellAndNeedFullColour) {
  // The colour is 200, 100, 50, four columns wide, so with two cells the first one covers columns
  // 0 and 1.
  Write("two.bmp", Bmp24(4, 1, [](int, int) { return 0xC86432u; }));
  Surface s;
  auto fatal = Load(s, "<B128>:c/2,10,0;two.bmp");
  ASSERT_FALSE(fatal) << fatal->message;
  // 200, 100 and 50 become 100.4, 50.2 and 25.1, cut down to 100, 50 and 25.
  EXPECT_EQ(Rgb(s, 0, 0), 0x643219u);  // floor(v * 128 / 255)
  EXPECT_EQ(Rgb(s, 1, 0), 0x643219u);
  EXPECT_EQ(Rgb(s, 2, 0), 0xC86432u);
  Surface m;
  fatal = Load(m, "<Rgb255,0,510>:c;two.bmp");
  ASSERT_FALSE(fatal) << fatal->message;
  // Red is times 255 / 255, green times 0, and blue 50 * 510 / 255 = 100.
  EXPECT_EQ(Rgb(m, 3, 0), 0xC80064u);  // blue doubled, capped at 255 only above
  Surface b;
  Load(b, "<B128,Rgb255,255,0>:c;two.bmp");
  EXPECT_EQ(Rgb(b, 0, 0), 0x643200u);  // brightness first, then the multiplication

  Write("pal.bmp", Bmp8(2, 2));
  // The same palette file loads without the filter just below, so the error comes from the filter
  // and not from the file.
  ExpectFatal("<B128>pal.bmp", "エラー", "フルカラー画像以外ではフィルタはかけられません");
  Surface plain;
  ASSERT_FALSE(Load(plain, "pal.bmp"));
  EXPECT_EQ(plain.bits, 8);
}

TEST_F(ImageTest, MaskFileBuildsAnAlphaPicture) {
  Write("pic.bmp", Bmp24(2, 2, [](int x, int y) { return 0x112233u * (x + 1) + y; }));
  // The mask is larger than the picture, 3 x 3 against 2 x 2, and the result must keep the
  // picture's size.
  Write("msk.bmp", Bmp24(3, 3, [](int x, int y) { return x == 0 ? 0u : 0xFFFFFFu; }));
  Surface s;
  auto fatal = Load(s, ":mmsk.bmp;pic.bmp");
  ASSERT_FALSE(fatal) << fatal->message;
  EXPECT_EQ(s.mode, kAlpha);
  // Twice the picture's width: columns 0 and 1 are the picture, 2 and 3 the mask.
  EXPECT_EQ(s.width, 4);
  EXPECT_EQ(s.height, 2);
  EXPECT_EQ(CellWidth(s), 2);
  // 0x112233 * 2 + 1, the picture's pixel at column 1 of row 1.
  EXPECT_EQ(Rgb(s, 1, 1), 0x224467u);
  EXPECT_EQ(Rgb(s, 2, 0), 0u);
  EXPECT_EQ(Rgb(s, 3, 1), 0xFFFFFFu);
  ExpectFatal(":mmsk.bmp/2,10,0;pic.bmp", "エラー",
              "画像指定タグ:mファイル名のときは複数セル画像はサポートしていません。");
  // Picture and mask side by side must fit the side limit.
  Write("half.bmp", Bmp24(kMaxSurfaceSide / 2 + 1, 1, [](int, int) { return 0u; }));
  ExpectFatal(":mmsk.bmp;half.bmp", "ロードエラー",
              "zumret: half.bmp with its mask would be 16386 x 1 pixels; a picture may have at most 16384 on a side");
}

TEST_F(ImageTest, JpegAndPngFromLooseFiles) {
  Write("photo.jpg", Jpeg(9, 7, 0x3080C0));
  Write("photo.jpeg", Jpeg(3, 3, 0x102030));
  Write("art.png", Png(5, 3, 0xFF8000));
  Surface s;
  auto fatal = Load(s, "photo.jpg");
  ASSERT_FALSE(fatal) << fatal->message;
  EXPECT_EQ(s.width, 9);
  EXPECT_EQ(s.height, 7);
  EXPECT_EQ(s.bits, 24);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 9; ++x) EXPECT_TRUE(Near(Rgb(s, x, y), 0x3080C0, 3)) << std::hex << Rgb(s, x, y);
  Surface j;
  // A loose .jpeg file loads; the same extension inside an archive does not, as ArchivedPictures
  // shows.
  ASSERT_FALSE(Load(j, "PHOTO.JPEG"));
  EXPECT_EQ(j.width, 3);
  Surface p;
  fatal = Load(p, "art.png");
  ASSERT_FALSE(fatal) << fatal->message;
  EXPECT_EQ(p.width, 5);
  EXPECT_EQ(Rgb(p, 4, 2), 0xFF8000u);

  // A broken JPEG has a message of its own, while BMP and PNG share the general one.
  Write("bad.jpg", "not a jpeg at all");
  ExpectFatal("bad.jpg", "エラー", "JPEGがロード出来ません。OLEが使えません");
  Write("bad.bmp", "BM");
  ExpectFatal("bad.bmp", "エラー", "ロード失敗!");
  Write("bad.png", "\x89PNG");
  ExpectFatal("bad.png", "エラー", "ロード失敗!");
}

TEST_F(ImageTest, MissingFilesAndTheSwitches) {
  ExpectFatal("none.bmp", "ロードエラー", "ファイルnone.bmpを開けません。");
  // The file exists, but nothing can decode its extension; the message is the same as for a
  // missing file.
  Write("thing.xyz", "data");
  ExpectFatal("thing.xyz", "ロードエラー", "ファイルthing.xyzを開けません。");
  // The name goes in as Shift_JIS and the expected message is plain source text, so the loader has
  // to convert names before it reports them.
  ExpectFatal(Sjis("画像.bmp"), "ロードエラー", "ファイル画像.bmpを開けません。");

  // Dummy pictures while the default cursors load.
  e.images.dummyImages = 1;
  Surface d;
  ASSERT_FALSE(Load(d, "cursor0.bmp"));
  EXPECT_EQ(d.width, 2);
  EXPECT_EQ(d.height, 2);
  e.images.dummyImages = 0;

  Run("noloaderror");
  Surface n;
  ASSERT_FALSE(Load(n, ":a;none.bmp"));
  // With noloaderror the failed load is silent, but the surface keeps the specification as its
  // name. A quiet load, by contrast, leaves the name empty.
  EXPECT_FALSE(n.exists);
  EXPECT_EQ(n.name, ":a;none.bmp");

  Run("jpegmode");
  Write("retry.jpg", Jpeg(4, 2, 0));
  Surface r;
  // Only retry.jpg exists: the missing .bmp is looked for again as .jpg, and the surface still
  // bears the name that was asked for.
  auto fatal = Load(r, "retry.bmp");
  ASSERT_FALSE(fatal) << fatal->message;
  EXPECT_EQ(r.width, 4);
  EXPECT_EQ(r.name, "retry.bmp");
  // This error is raised although noloaderror was run earlier in this test, and its message holds
  // only the name of the second attempt.
  ExpectFatal("gone.bmp", "ロードエラー(JPEGMODE)", "gone.jpg");
}

// The 54 bytes of a BMP that declares w × h at 24 bits and run-length
// compression: no pixel bytes follow.
std::string CompressedBmpHeader(int32_t w, int32_t h) {
  std::string s = "BM";
  Put32(s, 54);
  Put32(s, 0);
  Put32(s, 54);
  Put32(s, 40);
  Put32(s, static_cast<uint32_t>(w));
  // A negative height, which in a BMP means rows from the top down, is stored as its two's
  // complement.
  Put32(s, static_cast<uint32_t>(h));
  Put16(s, 1);
  Put16(s, 24);
  Put32(s, 1);  // compressed
  for (int i = 0; i < 5; ++i) Put32(s, 0);
  return s;
}

// A real JPEG with the frame header's size rewritten (the decoder never
// gets as far as finding out that the data do not match).
std::string JpegDeclaring(int w, int h) {
  std::string j = Jpeg(4, 2, 0);
  // Starts after the two-byte start marker and looks for FF C0, the frame header. Then come two
  // bytes of length, one of precision, and height before width, which gives the offsets 5 and 7.
  // The loop bound keeps all of these inside the string.
  for (size_t i = 2; i + 9 < j.size(); ++i)
    if (static_cast<uint8_t>(j[i]) == 0xFF && static_cast<uint8_t>(j[i + 1]) == 0xC0) {
      // High byte first: 20000 is stored as 4E 20.
      j[i + 5] = static_cast<char>(h >> 8), j[i + 6] = static_cast<char>(h & 0xFF);
      j[i + 7] = static_cast<char>(w >> 8), j[i + 8] = static_cast<char>(w & 0xFF);
      return j;
    }
  ADD_FAILURE() << "no frame header";
  return j;
}

// Width and height are at bytes 16 and 20, after the 8-byte signature and the length and type of
// the first chunk, high byte first. The chunk's checksum is not updated, so the size has to be
// refused before a mismatch there could be reported.
std::string PngDeclaring(uint32_t w, uint32_t h) {
  std::string p = Png(2, 3, 0);
  for (int i = 0; i < 4; ++i) {
    p[16 + i] = static_cast<char>(w >> (24 - 8 * i));
    p[20 + i] = static_cast<char>(h >> (24 - 8 * i));
  }
  return p;
}

// A plug-in that answers with a picture one pixel wider than a surface may be.
bool WidePlugin(EngineState&, const std::string&, const std::string&, const uint8_t*, size_t, Surface& out) {
  // The surface is made before the loader sees it, so the loader has to check the result
  // afterwards and also clear it.
  CreateSurface(out, kMaxSurfaceSide + 1, 1, 24);
  return true;
}

// Sizes that headers declare are held to the side limit before anything is
// decoded or allocated, with a message that says so; the limit itself loads.
TEST_F(ImageTest, DeclaredSizesOverTheSideLimitAreRefused) {
  const std::string wide = CompressedBmpHeader(kMaxSurfaceSide + 1, 1);
  Write("wide.bmp", wide);
  Write("tall.bmp", CompressedBmpHeader(1, -(kMaxSurfaceSide + 1)));
  // The height's magnitude is 2147483648, one more than a 32-bit int can hold, so the loader must
  // widen the value before it drops the sign.
  Write("vast.bmp", CompressedBmpHeader(INT32_MAX, INT32_MIN));
  Write("edge.bmp", CompressedBmpHeader(kMaxSurfaceSide, 1));
  Write("wide.jpg", JpegDeclaring(20000, 2));
  Write("wide.png", PngDeclaring(20000, 3));
  // PNG sizes are unsigned: this must be reported as 4294967295, not as -1.
  Write("huge.png", PngDeclaring(0xFFFFFFFFu, 1));
  Write("plug.xyz", "anything");
  // The same refusals through the archive: the BMP is compressed because an uncompressed one is
  // turned down for that reason first, and the PNG is stored plain.
  Write("arc.zra", Zra({{"inside.bmp", 2, LzssLiterals(wide), static_cast<uint32_t>(wide.size())},
                        {"inside.png", 0, PngDeclaring(3, 20000), 57}}));
  struct Case {
    const char* spec;
    bool archive;
    const char* declared;  // "W x H" in the message; null: the picture loads
  };
  const Case cases[] = {
      {"wide.bmp", false, "16385 x 1"},
      {"tall.bmp", false, "1 x 16385"},
      {"vast.bmp", false, "2147483647 x 2147483648"},
      {"wide.jpg", false, "20000 x 2"},
      {"wide.png", false, "20000 x 3"},
      {"huge.png", false, "4294967295 x 1"},
      {"inside.bmp", true, "16385 x 1"},
      {"inside.png", true, "3 x 20000"},
      {"edge.bmp", false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    // The archive is opened when the first archived case comes up, so the cases before it run with
    // loose files only, and the check keeps it from being opened twice.
    if (c.archive && !ArchiveInUse(e)) Run("zra");
    Surface s;
    auto fatal = Load(s, c.spec);
    if (!c.declared) {
      ASSERT_FALSE(fatal) << fatal->message;
      // Exactly 16384 is allowed, and the picture loads even though no pixel bytes follow its
      // header.
      EXPECT_EQ(s.width, kMaxSurfaceSide);
      continue;
    }
    ASSERT_TRUE(fatal);
    EXPECT_EQ(fatal->title, "ロードエラー");
    EXPECT_EQ(fatal->message, "zumret: " + std::string(c.spec) + " declares " + c.declared +
                                  " pixels; a picture may have at most 16384 on a side");
    EXPECT_FALSE(s.exists);
  }
  // What a plug-in hands back is held to the same limit.
  e.images.plugins.push_back({"wide.dll", "xyz", &WidePlugin});
  Surface p;
  auto fatal = Load(p, "plug.xyz");
  ASSERT_TRUE(fatal);
  EXPECT_EQ(fatal->message, "zumret: plug.xyz: the image plug-in gave 16385 x 1 pixels; a picture may have at "
                            "most 16384 on a side");
  EXPECT_FALSE(p.exists);
}

// The bridge to an image plug-in turns its info header, palette and rows
// into a surface, checking the declared size before allocating.
TEST_F(ImageTest, SurfaceFromDibChecksWhatTheHeaderDeclares) {
  // A 2 × 2 picture from a BMP file: its info header and palette, then rows.
  const std::string bmp24 = Bmp24(2, 2, [](int x, int y) { return x == 1 && y == 0 ? 0xFF8000u : 0x102030u; });
  const std::string bmp8 = Bmp8(2, 2);
  struct Case {
    const char* what;
    std::string info, bits;
    bool made;
    int bitsOut;
  };
  // Offset 14 skips the BMP file header, and 40 bytes are the info header. A 24-bit row of two
  // pixels takes 6 bytes, padded to 8, so the picture needs 16 and the 4 in the fourth case are
  // too few.
  const Case cases[] = {
      {"24-bit", bmp24.substr(14, 40), bmp24.substr(54), true, 24},
      {"8-bit with its palette", bmp8.substr(14, 40 + 1024), bmp8.substr(54 + 1024), true, 8},
      {"8-bit without its palette", bmp8.substr(14, 40), bmp8.substr(54 + 1024), false, 0},
      {"rows missing", bmp24.substr(14, 40), bmp24.substr(54, 4), false, 0},
      {"header cut short", bmp24.substr(14, 20), bmp24.substr(54), false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Surface s;
    bool made = false;
    auto fatal = CatchFatal([&] {
      made = SurfaceFromDib(e, "p.xyz", reinterpret_cast<const uint8_t*>(c.info.data()), c.info.size(),
                            reinterpret_cast<const uint8_t*>(c.bits.data()), c.bits.size(), s);
    });
    // Incomplete data is answered with false and an empty surface, not with a fatal error; only a
    // size over the limit raises one.
    ASSERT_FALSE(fatal) << fatal->message;
    EXPECT_EQ(made, c.made);
    EXPECT_EQ(s.exists, c.made);
    if (c.made) {
      EXPECT_EQ(s.width, 2);
      EXPECT_EQ(s.bits, c.bitsOut);
    }
  }
  Surface s;
  std::string info = bmp24.substr(14, 40);
  // The width is at bytes 4 to 7 of the info header, low byte first: 01 40 is 0x4001, or 16385.
  info[4] = 0x01, info[5] = 0x40, info[6] = 0, info[7] = 0;  // 16385 wide
  auto fatal = CatchFatal([&] {
    // No rows are passed at all: if they were looked at before the size, the call would return
    // false as in the case of missing rows, and no error would come.
    SurfaceFromDib(e, "p.xyz", reinterpret_cast<const uint8_t*>(info.data()), info.size(), nullptr, 0, s);
  });
  ASSERT_TRUE(fatal);
  EXPECT_EQ(fatal->message, "zumret: p.xyz declares 16385 x 2 pixels; a picture may have at most 16384 on a side");
  EXPECT_FALSE(s.exists);
}

// A quiet load (the optional start-up pictures) holds back every error of
// the load, whatever the switches: the surface is left empty and unnamed.
TEST_F(ImageTest, AQuietLoadHoldsBackEveryError) {
  // One quiet load: the switches to run first, the specification, and whether a picture is
  // expected in the end.
  struct Case {
    const char* what;
    const char* switches;  // commands run first, one word each
    std::string spec;
    bool loads;            // the picture is there after all
  };
  const Case cases[] = {
      {"missing", "", "none.bmp", false},
      {"missing under jpegmode: the retry fails too", "jpegmode", "none.bmp", false},
      {"missing under jpegmode and noloaderror", "jpegmode noloaderror", "none.bmp", false},
      {"the jpegmode retry finds the picture", "jpegmode", "retry.bmp", true},
      {"the jpegmode retry finds a broken picture", "jpegmode", "broken.bmp", false},
      {"an unreadable bmp", "", "bad.bmp", false},
      {"an unreadable bmp under noloaderror", "noloaderror", "bad.bmp", false},
      {"an unreadable jpeg", "", "bad.jpg", false},
      {"no decoder", "", "thing.xyz", false},
      {"not in the archive", "zra", "none.bmp", false},
      {"not in the archive under jpegmode", "zra jpegmode", "none.bmp", false},
      {"stored uncompressed in the archive", "zra", "raw.bmp", false},
      {"a filter on a palette picture", "", "<B128>pal.bmp", false},
      {"a missing mask", "", ":mnomask.bmp;retry.jpg", false},
      {"a declared size over the limit", "", "wide.bmp", false},
  };
  const std::string bmp = Bmp24(2, 2, [](int, int) { return 0x102030u; });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The loop uses en throughout; the helpers Run and Load would act on the fixture's engine
    // instead.
    EngineState& en = NewEngine();  // the switches are for the process: a fresh one each time
    Write("retry.jpg", Jpeg(4, 2, 0));
    Write("broken.jpg", "not a jpeg");
    Write("bad.bmp", "BM");
    Write("bad.jpg", "not a jpeg");
    Write("thing.xyz", "data");
    Write("pal.bmp", Bmp8(2, 2));
    Write("wide.bmp", CompressedBmpHeader(kMaxSurfaceSide + 1, 1));
    // Kind 0 stores the BMP uncompressed, which the loader refuses for archived BMP files.
    Write("arc.zra", Zra({{"raw.bmp", 0, bmp, static_cast<uint32_t>(bmp.size())}}));
    // Splits the switches at spaces; an empty string yields no words, so no command is run.
    std::istringstream words(c.switches);
    for (std::string w; words >> w;) {
      SetScript(en, "");
      FindCommand(w)(en);
    }
    // Set only after the commands and cleared right after the load, so it covers nothing but the
    // load itself.
    en.images.quietLoad = 1;
    Surface s;
    auto fatal = CatchFatal([&] { LoadImage(en, s, c.spec); });
    en.images.quietLoad = 0;
    ASSERT_FALSE(fatal) << fatal->title << ": " << fatal->message;
    EXPECT_EQ(s.exists, c.loads);
    // On success the name is the specification as given, even when the .jpg retry supplied the
    // picture.
    EXPECT_EQ(s.name, c.loads ? c.spec : "");
  }
}

TEST_F(ImageTest, PlaceholderTextPicturesAndTheFileLog) {
  Surface star;
  // A star specification names no file: it gives a 1 x 1 surface in the default mode.
  ASSERT_FALSE(Load(star, "*5"));
  EXPECT_EQ(star.width, 1);
  EXPECT_EQ(star.height, 1);
  EXPECT_EQ(star.mode, kLeftUp);
  EXPECT_EQ(star.name, "*5");

  // Stands in for the text renderer: the width is 8 for each colour, so the checks can tell that
  // the colours arrived.
  e.images.buildTextImage = [](EngineState&, const TextImageSpec& spec, Surface& out) {
    CreateSurface(out, 8 * static_cast<int>(spec.colours.size()), 4, 24);
  };
  Surface t;
  auto fatal = Load(t, "<B10>:s#ffffff#ff0000ab");
  ASSERT_FALSE(fatal) << fatal->message;
  // Two colours, so 16 columns and two cells, one cell per colour; the loader itself sets the
  // mode, the cells and the animation values.
  EXPECT_EQ(t.width, 16);
  EXPECT_EQ(t.mode, kAlpha);
  EXPECT_EQ(t.premultiplied, 1);
  EXPECT_EQ(t.cellCount, 2);
  EXPECT_EQ(t.cellTime, kCellTimeNever);
  EXPECT_EQ(t.animationKind, 3);
  EXPECT_EQ(t.name, "<B10>:s#ffffff#ff0000ab");
  EXPECT_EQ(Rgb(t, 0, 0), 0u);  // filters never apply to text pictures

  e.logs.fileLogOn = 1;
  Write("bg/a.bmp", Bmp24(1, 1, [](int, int) { return 0u; }));
  Surface a;
  ASSERT_FALSE(Load(a, ":c;bg/a.bmp"));
  // The log is keyed by the file name without the tag, passed through LogKey.
  EXPECT_TRUE(e.logs.fileLog.count(LogKey("bg/a.bmp")));
}

// --- archives ---

TEST_F(ImageTest, ArchivedPictures) {
  const std::string bmp = Bmp24(3, 2, [](int x, int y) { return 0x010203u * (x + 2 * y + 1); });
  const std::string jpg = Jpeg(6, 5, 0x808080);
  const std::string png = Png(2, 3, 0x0000FF);
  // The BMP is stored twice, compressed and plain, because only the compressed one may load. The
  // JPEG is also stored twice, under two extensions, to show that the name and not the content
  // picks the decoder.
  Write("arc.zra", Zra({
                       {"pic.bmp", 2, LzssLiterals(bmp), static_cast<uint32_t>(bmp.size())},
                       {"raw.bmp", 0, bmp, static_cast<uint32_t>(bmp.size())},
                       {"photo.jpg", 0, jpg, static_cast<uint32_t>(jpg.size())},
                       {"art.png", 0, png, static_cast<uint32_t>(png.size())},
                       {"photo.jpeg", 0, jpg, static_cast<uint32_t>(jpg.size())},
                   }));
  Run("zra");
  Surface s;
  auto fatal = Load(s, ":c;PIC.BMP");
  ASSERT_FALSE(fatal) << fatal->message;
  ASSERT_EQ(s.width, 3);
  // Column 2 of row 1 has the factor 2 + 2 * 1 + 1 = 5.
  EXPECT_EQ(Rgb(s, 2, 1), 0x010203u * 5);
  EXPECT_EQ(s.mode, kCopy);

  Surface j;
  fatal = Load(j, "photo.jpg");
  ASSERT_FALSE(fatal) << fatal->message;
  EXPECT_EQ(j.width, 6);
  EXPECT_TRUE(Near(Rgb(j, 5, 4), 0x808080, 3));

  Surface p;
  fatal = Load(p, "art.png");
  ASSERT_FALSE(fatal) << fatal->message;
  EXPECT_EQ(Rgb(p, 1, 2), 0x0000FFu);

  // A loose file wins over the archive.
  Write("pic.bmp", Bmp24(7, 1, [](int, int) { return 0u; }));
  Surface loose;
  ASSERT_FALSE(Load(loose, "pic.bmp"));
  EXPECT_EQ(loose.width, 7);

  ExpectFatal("raw.bmp", "エラー", "BMPが圧縮されていません");
  // A BMP missing from the archive has a message that names the archive; a PNG missing from it
  // gets the general one below.
  ExpectFatal("missing.bmp", "エラー", "ZRAアーカイブからファイルmissing.bmpがみつかりません");
  // The last three letters decide: "peg" has no decoder.
  ExpectFatal("photo.jpeg", "ロードエラー", "ファイルphoto.jpegを開けません。");
  ExpectFatal("none.png", "ロードエラー", "ファイルnone.pngを開けません。");
  Run("noloaderror");
  // With an archive in use, noloaderror does not silence these errors: they are still raised, with
  // the general message in place of the detailed one.
  ExpectFatal("missing.bmp", "エラー", "ロード失敗!");
  ExpectFatal("photo.jpeg", "エラー", "ロード失敗!");
}


// A plug-in that refuses the archived bytes gets the file that ExtractToTemp
// made; the loader deletes that copy afterwards.
std::string g_pluginPath;
bool FileOnlyPlugin(EngineState&, const std::string& library, const std::string& path, const uint8_t* data,
                    size_t size, Surface& out) {
  // Non-null data is the first attempt, with the archived bytes in memory. Refusing it makes the
  // loader call again with a path only.
  if (data) return false;
  g_pluginPath = path;
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The copy must hold the archived bytes unchanged, and the library name must be the registered
  // one; otherwise the load fails and the test with it.
  if (bytes != "xyz picture" || library != "xyz.dll") return false;
  CreateSurface(out, 3, 1, 24);
  return true;
}

TEST_F(ImageTest, PluginFailureFallsBackToATemporaryCopy) {
  // Stored with a backslash and in lower case, but asked for below with a slash and in capitals.
  // The 11 is the length of the payload, which is not compressed.
  Write("arc.zra", Zra({{"sub\\p.xyz", 0, "xyz picture", 11}}));
  Run("zra");
  e.images.plugins.push_back({"xyz.dll", "xyz", &FileOnlyPlugin});
  g_pluginPath.clear();
  Surface s;
  auto fatal = Load(s, ":c;SUB/P.XYZ");
  ASSERT_FALSE(fatal) << fatal->message;
  EXPECT_EQ(s.width, 3);
  EXPECT_EQ(s.mode, kCopy);
  // A path was recorded, so the second call took place; only then does the missing file below
  // prove that the copy was deleted.
  ASSERT_FALSE(g_pluginPath.empty());
  EXPECT_FALSE(stdfs::exists(g_pluginPath));
}

TEST_F(ImageTest, RandomSpecificationsNeverCrash) {
  Write("a.bmp", Bmp24(4, 2, [](int x, int) { return 0x102030u * x; }));
  Write("a.jpg", Jpeg(2, 2, 0x404040));
  Run("noloaderror");
  // Besides pieces of the grammar there are a number too large for 32 bits, a negative one, a lone
  // Shift_JIS lead byte that would swallow the character after it, and a NUL byte inside the
  // string.
  const std::vector<std::string> pieces = {
      "<", ">", ":", ";", "/", ",", "B", "b", "R", "g", "G", "Rgb", "#", "#ff00ff", "!", "m", "s", "a", "c",
      "l", "r", "$", "1", "99999999999", "-5", " ", "\t", "a.bmp", "a.jpg", "x.png", "*", "\x82", std::string(1, '\0'), "3,"};
  // The fixed seed gives the same 3000 specifications on each run, so a failure can be repeated.
  std::mt19937 rng(5);
  for (int i = 0; i < 3000; ++i) {
    std::string spec;
    // Between 1 and 12 pieces.
    const int n = 1 + static_cast<int>(rng() % 12);
    for (int k = 0; k < n; ++k) spec += pieces[rng() % pieces.size()];
    Surface s;
    auto fatal = CatchFatal([&] { LoadImage(e, s, spec); });
    // Fatal script errors are an allowed outcome, and so is an empty surface. A surface that
    // exists must have at least one cell and a pixel buffer of exactly its row size times its
    // height.
    if (!fatal && s.exists) {
      ASSERT_GT(s.cellCount, 0) << spec;
      ASSERT_EQ(s.pixels.size(), static_cast<size_t>(s.RowBytes()) * s.height) << spec;
    }
  }
}

}  // namespace
}  // namespace zumret
