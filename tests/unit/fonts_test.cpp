// The glyph rasteriser on the installed IPA faces: Windows names resolve to
// their metric twins, cells are sized and split like the Windows text
// output, bold smears, vertical text stands, moves or turns its glyphs; and
// the vertical-alternates reader on built and broken GSUB tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/fonts/face_list.h"
#include "platform/fonts/rasterizer.h"
#include "platform/fonts/rasterizer_vertical.h"
#include "platform/text/sjis.h"

namespace zumret {
namespace {

struct Canvas {
  int32_t w, h;
  std::vector<uint8_t> px;
  Canvas(int32_t w, int32_t h, uint8_t fill = 0) : w(w), h(h), px(size_t(w) * h, fill) {}
  CoverageTarget Target() { return {px.data(), w, h, w}; }
  uint8_t At(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h ? px[size_t(y) * w + x] : 0; }
};

// The bounding box of the non-zero pixels.
struct Box {
  int x0 = INT_MAX, y0 = INT_MAX, x1 = INT_MIN, y1 = INT_MIN;  // inclusive
  int64_t sum = 0;
  bool Empty() const { return sum == 0; }
  int Width() const { return x1 - x0 + 1; }
  int Height() const { return y1 - y0 + 1; }
  bool Within(int left, int top, int right, int bottom) const {  // right, bottom exclusive
    return !Empty() && x0 >= left && y0 >= top && x1 < right && y1 < bottom;
  }
};

Box Ink(const Canvas& c) {
  Box b;
  for (int y = 0; y < c.h; ++y)
    for (int x = 0; x < c.w; ++x)
      if (uint8_t v = c.At(x, y)) {
        b.x0 = std::min(b.x0, x);
        b.y0 = std::min(b.y0, y);
        b.x1 = std::max(b.x1, x);
        b.y1 = std::max(b.y1, y);
        b.sum += v;
      }
  return b;
}

std::string Sjis(const char* utf8) { return Utf8ToSjis(utf8); }

FontSpec Font(const char* utf8Face, int32_t height = 78, int32_t width = 39) {
  FontSpec f;
  f.face = Sjis(utf8Face);
  f.height = height;
  f.width = width;
  return f;
}
FontSpec Vertical(FontSpec f) {
  f.vertical = true;
  return f;
}
FontSpec Bold(FontSpec f) {
  f.bold = true;
  return f;
}

// One cell of two CP932 bytes drawn into a fresh canvas.
Canvas Draw(const FontSpec& f, const std::string& cell, int32_t w = 78, int32_t h = 78, int32_t x = 0,
            int32_t y = 0) {
  Canvas c(w, h);
  EXPECT_EQ(cell.size(), 2u);
  EXPECT_TRUE(SystemFontRasterizer().DrawCell(f, uint8_t(cell[0]), uint8_t(cell[1]), c.Target(), x, y));
  return c;
}
// Horizontal cell at (0, 0); vertical cell with its top-right corner at (78, 0).
Canvas DrawIn78(const FontSpec& f, const std::string& cell) { return Draw(f, cell, 78, 78, f.vertical ? 78 : 0, 0); }

bool Installed(const std::string& family) {
  for (const FaceInfo& face : InstalledJapaneseFaces())
    if (face.name == family) return true;
  return false;
}

class FontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (InstalledJapaneseFaces().empty()) GTEST_SKIP() << "no Japanese face is installed";
    if (!Installed("IPAGothic")) GTEST_SKIP() << "IPAGothic is not installed";
  }
  const FontSpec gothic = Font("ＭＳ ゴシック");
};

TEST_F(FontTest, WindowsNamesRenderAsTheirIpaFace) {
  struct Row {
    const char* windowsName;
    const char* family;
  };
  const Row rows[] = {
      {"ＭＳ ゴシック", "IPAGothic"},   {"MS Gothic", "IPAGothic"},     {"@ＭＳ ゴシック", "IPAGothic"},
      {"ＭＳ 明朝", "IPAMincho"},       {"MS Mincho", "IPAMincho"},     {"ＭＳ Ｐゴシック", "IPAPGothic"},
      {"MS PGothic", "IPAPGothic"},     {"ＭＳ Ｐ明朝", "IPAPMincho"},  {"MS PMincho", "IPAPMincho"},
  };
  const std::string cells[] = {Sjis("永"), Sjis("あ"), "ab", Sjis("ｱﾞ")};
  auto sample = [&](const char* face) {
    std::vector<uint8_t> all;
    for (const std::string& cell : cells) {
      Canvas c = Draw(Font(face), cell);
      all.insert(all.end(), c.px.begin(), c.px.end());
    }
    return all;
  };
  for (const Row& row : rows) {
    if (!Installed(row.family)) continue;
    SCOPED_TRACE(row.windowsName);
    EXPECT_EQ(sample(row.windowsName), sample(row.family));
  }
  if (Installed("IPAMincho")) {
    EXPECT_NE(sample("ＭＳ ゴシック"), sample("ＭＳ 明朝"));
  }
}

TEST_F(FontTest, UnknownNamesStillDrawJapanese) {
  // A face without Japanese gives way to one with it, as the Windows mapper
  // puts the character set before the name.
  const std::string names[] = {"NoSuchFace", "", "@", "DejaVu Sans", std::string("\x81\xff\0junk", 7),
                               std::string(300, 'x')};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    FontSpec f = gothic;
    f.face = name;
    EXPECT_FALSE(Ink(Draw(f, Sjis("漢"))).Empty());
  }
}

TEST_F(FontTest, FullWidthGlyphFillsItsCellAndNoMore) {
  Canvas c = Draw(gothic, Sjis("あ"), 200, 200, 20, 30);
  Box box = Ink(c);
  EXPECT_TRUE(box.Within(20, 30, 98, 108));
  EXPECT_GT(box.Width(), 78 * 3 / 4);
  EXPECT_GT(box.Height(), 78 * 3 / 4);

  // The width is that of a half-width character: half of it halves the
  // glyph across and keeps its height; 0 keeps the face's own proportions,
  // which for IPAGothic at 78 high is a half-width of 78 * 1024 / 2203.
  Box half = Ink(Draw(Font("ＭＳ ゴシック", 78, 20), Sjis("あ")));
  EXPECT_NEAR(half.Width(), box.Width() * 20.0 / 39, 2);
  EXPECT_NEAR(half.Height(), box.Height(), 1);
  Box natural = Ink(Draw(Font("ＭＳ ゴシック", 78, 0), Sjis("あ")));
  Box at36 = Ink(Draw(Font("ＭＳ ゴシック", 78, 36), Sjis("あ")));
  EXPECT_NEAR(natural.Width(), at36.Width(), 1);
  EXPECT_NEAR(natural.Height(), at36.Height(), 1);
}

TEST_F(FontTest, HalfWidthPairSplitsTheCell) {
  struct Row {
    const char* what;
    std::string cell;
    bool first, second;
  };
  const Row rows[] = {
      {"ascii pair", "ab", true, true},
      {"zero second", std::string("a\0", 2), true, false},
      {"zero first", std::string("\0b", 2), false, true},
      {"half-width katakana", Sjis("ｱｲ"), true, true},
      {"control bytes", "\x01\x7f", false, false},
      {"backslash and digit", "\\1", true, true},
  };
  for (bool vertical : {false, true}) {
    FontSpec f = vertical ? Vertical(gothic) : gothic;
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.what) + (vertical ? " vertical" : ""));
      Canvas both = DrawIn78(f, row.cell);
      Canvas first = DrawIn78(f, std::string{row.cell[0], '\0'});
      Canvas second = DrawIn78(f, std::string{'\0', row.cell[1]});
      EXPECT_EQ(!Ink(first).Empty(), row.first);
      EXPECT_EQ(!Ink(second).Empty(), row.second);
      // The first lies in the first half-width along the line, the second in the next.
      if (row.first) {
        EXPECT_TRUE(vertical ? Ink(first).Within(0, 0, 78, 39) : Ink(first).Within(0, 0, 39, 78));
      }
      if (row.second) {
        EXPECT_TRUE(vertical ? Ink(second).Within(0, 39, 78, 78) : Ink(second).Within(39, 0, 78, 78));
      }
      for (size_t i = 0; i < both.px.size(); ++i)
        ASSERT_EQ(both.px[i], std::max(first.px[i], second.px[i])) << "pixel " << i;
    }
  }
}

TEST_F(FontTest, NaturalWidthPutsTheSecondCharacterAtTheFirstsAdvance) {
  if (!Installed("IPAPGothic")) GTEST_SKIP() << "IPAPGothic is not installed";
  // In a proportional face "W" is far wider than half an em: the second
  // "W" must not run into the first.
  FontSpec f = Font("ＭＳ Ｐゴシック", 78, 0);
  Box one = Ink(Draw(f, std::string("W\0", 2), 200, 78));
  Box two = Ink(Draw(f, "WW", 200, 78));
  EXPECT_NEAR(two.x1 - one.x1, 78.0 * 1901 / 2203, 2);  // W advances 1901 of 2203 units
}

TEST_F(FontTest, BoldSmearsOnePixelAlongTheLine) {
  for (bool vertical : {false, true}) {
    SCOPED_TRACE(vertical ? "vertical" : "horizontal");
    FontSpec f = vertical ? Vertical(gothic) : gothic;
    Canvas regular = Draw(f, Sjis("永"), 100, 100, vertical ? 90 : 5, 5);
    Canvas bold = Draw(Bold(f), Sjis("永"), 100, 100, vertical ? 90 : 5, 5);
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 100; ++x) {
        uint8_t behind = vertical ? regular.At(x, y - 1) : regular.At(x - 1, y);
        ASSERT_EQ(bold.At(x, y), std::max(regular.At(x, y), behind)) << x << "," << y;
      }
    Box r = Ink(regular), b = Ink(bold);
    EXPECT_GT(b.sum, r.sum);
    EXPECT_EQ(b.x1, r.x1 + (vertical ? 0 : 1));
    EXPECT_EQ(b.y1, r.y1 + (vertical ? 1 : 0));
  }
}

TEST_F(FontTest, MonochromeGivesFullOrNoCoverage) {
  FontSpec mono = gothic;
  mono.smooth = false;
  for (FontSpec f : {mono, Vertical(mono), Bold(mono)}) {
    Canvas c = DrawIn78(f, Sjis("あ"));
    EXPECT_TRUE(std::all_of(c.px.begin(), c.px.end(), [](uint8_t v) { return v == 0 || v == 255; }));
    EXPECT_FALSE(Ink(c).Empty());
  }
  Canvas smooth = DrawIn78(gothic, Sjis("あ"));
  EXPECT_TRUE(std::any_of(smooth.px.begin(), smooth.px.end(), [](uint8_t v) { return v > 0 && v < 255; }));
}

TEST_F(FontTest, VerticalPunctuationMovesToTheUpperRight) {
  for (const char* mark : {"。", "、", "，", "．"}) {
    SCOPED_TRACE(mark);
    EXPECT_TRUE(Ink(DrawIn78(gothic, Sjis(mark))).Within(0, 39, 39, 78));
    EXPECT_TRUE(Ink(DrawIn78(Vertical(gothic), Sjis(mark))).Within(39, 0, 78, 39));
  }
}

TEST_F(FontTest, VerticalTurnsLongMarksAndDashesButNotKanji) {
  struct Row {
    const char* ch;
    bool turned;
  };
  // "－" has no vertical alternate in IPAGothic: it is turned by the fallback.
  const Row rows[] = {{"一", false}, {"二", false}, {"ー", true}, {"－", true},
                      {"～", true},  {"…", true},   {"＝", true}, {"―", true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.ch);
    Box h = Ink(DrawIn78(gothic, Sjis(row.ch)));
    Box v = Ink(DrawIn78(Vertical(gothic), Sjis(row.ch)));
    ASSERT_GT(h.Width(), h.Height());
    EXPECT_EQ(v.Height() > v.Width(), row.turned);
    EXPECT_TRUE(v.Within(0, 0, 78, 78));
  }
}

TEST_F(FontTest, BracketsTurnWithTheLine) {
  // Where each bracket's corner lies in its ink box: horizontally 「 opens
  // at the top left and 」 at the bottom right; turned, they sit top right
  // and bottom left. The corner square holds ink, the opposite one none.
  auto corner = [](const Canvas& c, bool right, bool bottom) {
    Box b = Ink(c);
    int side = std::min(b.Width(), b.Height()) / 3;
    int64_t ink = 0;
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x) ink += c.At(right ? b.x1 - x : b.x0 + x, bottom ? b.y1 - y : b.y0 + y);
    return ink > 0;
  };
  Canvas open = DrawIn78(gothic, Sjis("「")), close = DrawIn78(gothic, Sjis("」"));
  EXPECT_TRUE(corner(open, false, false) && !corner(open, true, true));
  EXPECT_TRUE(corner(close, true, true) && !corner(close, false, false));
  Canvas vOpen = DrawIn78(Vertical(gothic), Sjis("「")), vClose = DrawIn78(Vertical(gothic), Sjis("」"));
  EXPECT_TRUE(corner(vOpen, true, false) && !corner(vOpen, false, true));
  EXPECT_TRUE(corner(vClose, false, true) && !corner(vClose, true, false));
}

TEST_F(FontTest, VerticalHalfWidthLiesTurnedClockwise) {
  // The horizontal cell turned clockwise about its top-left corner becomes
  // the vertical cell hanging from its top-right corner.
  for (const std::string& cell : {std::string("ag"), Sjis("ｱﾞ"), std::string("\0Q", 2)}) {
    Canvas h = DrawIn78(gothic, cell);
    Canvas v = DrawIn78(Vertical(gothic), cell);
    ASSERT_FALSE(Ink(h).Empty());
    for (int row = 0; row < 78; ++row)
      for (int col = 0; col < 78; ++col) ASSERT_EQ(v.At(77 - row, col), h.At(col, row)) << col << "," << row;
  }
  // Full-width characters stand inside the vertical cell.
  Box upright = Ink(Draw(Vertical(gothic), Sjis("あ"), 200, 200, 100, 10));
  EXPECT_TRUE(upright.Within(22, 10, 100, 88));
  EXPECT_GT(upright.Width(), 78 * 3 / 4);
}

TEST_F(FontTest, ClipsToTheTargetAndKeepsTheBrighterCoverage) {
  Canvas big = Draw(gothic, Sjis("漢"), 200, 200, 50, 50);
  Canvas small(60, 50, 100);
  ASSERT_TRUE(SystemFontRasterizer().DrawCell(gothic, uint8_t(Sjis("漢")[0]), uint8_t(Sjis("漢")[1]),
                                              small.Target(), -30, -30));
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 60; ++x) ASSERT_EQ(small.At(x, y), std::max<uint8_t>(100, big.At(x + 80, y + 80)));
  // A stride wider than the row leaves the gap alone.
  std::vector<uint8_t> strided(100 * 80, 7);
  CoverageTarget t{strided.data(), 80, 80, 100};
  SystemFontRasterizer().DrawCell(gothic, uint8_t(Sjis("漢")[0]), uint8_t(Sjis("漢")[1]), t, 0, 0);
  for (int y = 0; y < 80; ++y)
    for (int x = 80; x < 100; ++x) ASSERT_EQ(strided[y * 100 + x], 7);
}

TEST_F(FontTest, BrokenBytesDrawNothing) {
  const std::string cells[] = {
      std::string("\x81\x00", 2), "\xff\xff", std::string("\0\0", 2), "\x80\xa0", "\xfd\xfe",
      "\x81\x7f", "\x85\x40", "\x9f\xfd", "\xfc\xfc", "\xe0\x3f", "\x1f\x0a",
      "\xf0\x40",  // user-defined character: no installed face has a glyph
  };
  for (bool vertical : {false, true})
    for (const std::string& cell : cells) {
      SCOPED_TRACE(testing::PrintToString(cell));
      EXPECT_TRUE(Ink(DrawIn78(vertical ? Vertical(gothic) : gothic, cell)).Empty());
    }
}

TEST_F(FontTest, AbsurdSizesPositionsAndTargetsAreHarmless) {
  const std::string kan = Sjis("漢");
  auto draw = [&](const FontSpec& f, const CoverageTarget& t, int32_t x, int32_t y) {
    return SystemFontRasterizer().DrawCell(f, uint8_t(kan[0]), uint8_t(kan[1]), t, x, y);
  };
  enum Expect { kNone, kSome, kEither };
  struct Size {
    int32_t height, width;
    Expect ink;
  };
  // Sizes outside 1..1024 high and 0..1024 wide draw nothing; the extremes
  // inside may come out blank (1 pixel high) but must not fail.
  const Size sizes[] = {{0, 39, kNone},       {-1, 39, kNone},    {1025, 39, kNone},  {INT32_MAX, 0, kNone},
                        {INT32_MIN, 0, kNone}, {78, -1, kNone},    {78, 1025, kNone},  {78, INT32_MAX, kNone},
                        {1024, 1024, kSome},   {1024, 8, kSome},   {1024, 1, kEither}, {1, 0, kEither},
                        {1, 1024, kEither}, {2, 1, kEither}};
  for (const Size& s : sizes)
    for (bool vertical : {false, true})
      for (bool bold : {false, true}) {
        SCOPED_TRACE(std::to_string(s.height) + "x" + std::to_string(s.width));
        FontSpec f = Font("ＭＳ ゴシック", s.height, s.width);
        f.vertical = vertical;
        f.bold = bold;
        Canvas c(300, 300);
        EXPECT_TRUE(draw(f, c.Target(), vertical ? 300 : 0, 0));
        if (s.ink != kEither) {
          EXPECT_EQ(Ink(c).Empty(), s.ink == kNone);
        }
      }
  for (int32_t x : {INT32_MIN, INT32_MIN + 1, -100000, 100000, INT32_MAX - 1, INT32_MAX})
    for (int32_t y : {INT32_MIN, 0, INT32_MAX}) {
      Canvas c(100, 100);
      EXPECT_TRUE(draw(gothic, c.Target(), x, y));
      EXPECT_TRUE(draw(Vertical(gothic), c.Target(), x, y));
      EXPECT_TRUE(Ink(c).Empty());
    }
  uint8_t one = 0;
  const CoverageTarget targets[] = {{}, {nullptr, 100, 100, 100}, {&one, 0, 1, 1},
                                    {&one, 1, -1, 1}, {&one, 1, 1, 0}, {&one, 1, 1, -5}};
  for (const CoverageTarget& t : targets) {
    EXPECT_TRUE(draw(gothic, t, 0, 0));
    EXPECT_EQ(one, 0);
  }
}

TEST_F(FontTest, ConcurrentDrawsMatchOneThread) {
  const std::string cells[] = {Sjis("永"), Sjis("。"), "ab", Sjis("ー")};
  std::vector<std::vector<uint8_t>> expected;
  for (const std::string& cell : cells) expected.push_back(DrawIn78(Vertical(gothic), cell).px);
  std::vector<std::thread> threads;
  std::vector<int> mismatches(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round)
        for (size_t i = 0; i < std::size(cells); ++i) {
          FontSpec f = Vertical(gothic);
          f.height = 78 + (round % 3);  // other sizes in between
          Canvas c(78, 78);
          SystemFontRasterizer().DrawCell(f, uint8_t(cells[i][0]), uint8_t(cells[i][1]), c.Target(), 78, 0);
          if (round % 3 == 0 && c.px != expected[i]) ++mismatches[t];
        }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

TEST_F(FontTest, GlyphsSurviveTheCacheTurningOver) {
  std::vector<uint8_t> before = DrawIn78(gothic, Sjis("永")).px;
  // Thirty glyphs this large are more than the cache keeps.
  const std::string kanji = Sjis("一二三四五六七八九十百千万円年月日時分秒東西南北春夏秋冬山川");
  FontSpec big = Font("ＭＳ ゴシック", 1024, 512);
  Canvas scratch(16, 16);
  for (size_t i = 0; i + 1 < kanji.size(); i += 2)
    SystemFontRasterizer().DrawCell(big, uint8_t(kanji[i]), uint8_t(kanji[i + 1]), scratch.Target(), 0, 0);
  EXPECT_EQ(DrawIn78(gothic, Sjis("永")).px, before);
}

// ---- the GSUB reader ----

// A GSUB table built from parts, offsets patched as the parts are placed.
class Gsub {
 public:
  std::vector<uint8_t> b;
  size_t Here() const { return b.size(); }
  void U16(uint32_t v) {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
  }
  void U32(uint32_t v) {
    U16(v >> 16);
    U16(v & 0xFFFF);
  }
  void Tag(const char* t) { b.insert(b.end(), t, t + 4); }
  void Patch16(size_t at, size_t v) {
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
  }
};

// Features: one "liga" with lookup 0 and one `tag` with lookups 1 and 2.
// Lookup 0: glyph 10 + 100. Lookup 1: 20 -> 21, 30 -> 31 (a list).
// Lookup 2, behind an extension: 31 and 40..45 + 1000.
std::vector<uint8_t> BuildGsub(const char* tag) {
  Gsub g;
  g.U16(1), g.U16(0), g.U16(0);
  size_t featureListAt = g.Here();
  g.U16(0);
  size_t lookupListAt = g.Here();
  g.U16(0);

  size_t featureList = g.Here();
  g.Patch16(featureListAt, featureList);
  g.U16(2);
  g.Tag("liga"), g.U16(0);
  g.Tag(tag), g.U16(0);
  g.Patch16(featureList + 6, g.Here() - featureList);
  g.U16(0), g.U16(1), g.U16(0);
  g.Patch16(featureList + 12, g.Here() - featureList);
  g.U16(0), g.U16(2), g.U16(1), g.U16(2);

  size_t lookupList = g.Here();
  g.Patch16(lookupListAt, lookupList);
  g.U16(3), g.U16(0), g.U16(0), g.U16(0);
  auto lookup = [&](int i, uint32_t type) {
    size_t at = g.Here();
    g.Patch16(lookupList + 2 + 2 * i, at - lookupList);
    g.U16(type), g.U16(0), g.U16(1), g.U16(8);
    return at;
  };
  // Lookup 0: format 1, coverage format 1.
  lookup(0, 1);
  g.U16(1), g.U16(6), g.U16(100);
  g.U16(1), g.U16(1), g.U16(10);
  // Lookup 1: format 2.
  lookup(1, 1);
  g.U16(2), g.U16(10), g.U16(2), g.U16(21), g.U16(31);
  g.U16(1), g.U16(2), g.U16(20), g.U16(30);
  // Lookup 2: an extension to format 1 with coverage format 2.
  lookup(2, 7);
  g.U16(1), g.U16(1), g.U32(8);
  g.U16(1), g.U16(6), g.U16(1000);
  g.U16(2), g.U16(2), g.U16(31), g.U16(31), g.U16(0), g.U16(40), g.U16(45), g.U16(1);
  return g.b;
}

TEST(FontVerticalAlternates, AppliesTheVerticalLookupsInOrder) {
  struct Row {
    uint32_t glyph, expected;
  };
  const Row rows[] = {
      {10, 10},                  // only in the ligature feature
      {20, 21}, {30, 1031},      // lookup 1, then lookup 2 on its result
      {31, 1031}, {40, 1040}, {45, 1045}, {46, 46}, {39, 39}, {0, 0}, {65535, 65535},
  };
  for (const char* tag : {"vert", "vrt2"}) {
    fonts::VerticalAlternates alternates(BuildGsub(tag));
    EXPECT_FALSE(alternates.empty());
    for (const Row& row : rows) EXPECT_EQ(alternates.Substitute(row.glyph), row.expected) << tag << " " << row.glyph;
  }
  // Only "vert" and "vrt2" count.
  EXPECT_TRUE(fonts::VerticalAlternates(BuildGsub("kern")).empty());
  EXPECT_EQ(fonts::VerticalAlternates(BuildGsub("kern")).Substitute(20), 20u);
}

TEST(FontVerticalAlternates, BrokenTablesGiveNoFault) {
  std::vector<uint8_t> good = BuildGsub("vert");
  for (size_t n = 0; n < good.size(); ++n) {
    fonts::VerticalAlternates cut(std::vector<uint8_t>(good.begin(), good.begin() + n));
    for (uint32_t glyph : {10u, 20u, 30u, 42u}) cut.Substitute(glyph);
  }
  std::mt19937 random(7);
  for (int round = 0; round < 2000; ++round) {
    std::vector<uint8_t> bytes = good;
    for (int k = 0; k < 4; ++k) bytes[random() % bytes.size()] = uint8_t(random());
    if (round % 2) bytes.resize(random() % (bytes.size() + 1));
    fonts::VerticalAlternates broken(bytes);
    for (uint32_t glyph : {10u, 20u, 30u, 31u, 42u, uint32_t(random() % 65536)}) {
      uint32_t out = broken.Substitute(glyph);
      EXPECT_LT(out, 65536u);
    }
  }
  // Counts that promise far more than the table holds.
  Gsub huge;
  huge.U16(1), huge.U16(0), huge.U16(0), huge.U16(10), huge.U16(10);
  huge.U16(0xFFFF);
  for (int i = 0; i < 8; ++i) huge.Tag("vert"), huge.U16(0);
  fonts::VerticalAlternates greedy(huge.b);
  EXPECT_LT(greedy.Substitute(5), 65536u);
}

}  // namespace
}  // namespace zumret
