// The archive format, lookups in a game directory of their own (series,
// duplicates, letter case, prefixes, damage), LZSS and SPB against plain
// reference decoders, and extraction into the temporary directory.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <bitset>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "core/commands.h"
#include "core/engine_state.h"
#include "gfx/surface.h"
#include "platform/fs/fs.h"
#include "tests/unit/test_support.h"

namespace zumret {
namespace {

namespace stdfs = std::filesystem;
using test::CatchFatal;
using test::NewEngine;
using test::SetScript;
using test::Sjis;

// ---------------------------------------------------------------------------
// Archive bytes built by hand, so that tests control names, kinds and damage.

struct RawEntry {
  std::string name;
  std::string payload;
  uint8_t kind = kStored;
  int64_t decoded = -1;  // -1: the payload size
  int64_t stored = -1;   // what the table claims; -1: the payload size
};

void Be32(std::string& s, uint32_t v) {
  for (int sh = 24; sh >= 0; sh -= 8) s.push_back(static_cast<char>(v >> sh));
}

std::string MakeArchive(const std::vector<RawEntry>& entries, std::string prefix = "") {
  std::string table, data;
  for (const RawEntry& e : entries) {
    table += e.name;
    table.push_back('\0');
    table.push_back(static_cast<char>(e.kind));
    Be32(table, static_cast<uint32_t>(data.size()));
    Be32(table, static_cast<uint32_t>(e.stored < 0 ? e.payload.size() : e.stored));
    Be32(table, static_cast<uint32_t>(e.decoded < 0 ? e.payload.size() : e.decoded));
    data += e.payload;
  }
  std::string out = prefix;
  out.push_back(static_cast<char>(entries.size() >> 8));
  out.push_back(static_cast<char>(entries.size()));
  Be32(out, static_cast<uint32_t>(6 + table.size()));
  return out + table + data;
}

// ---------------------------------------------------------------------------
// Reference decoders, written straight from the format description, one bit
// at a time.

struct RefBits {
  const std::string& in;
  size_t byte = 0;
  int bit = 8;
  int cur = 0;
  bool Bit(int* out) {
    if (bit == 8) {
      if (byte >= in.size()) return false;
      cur = static_cast<uint8_t>(in[byte++]);
      bit = 0;
    }
    *out = (cur >> (7 - bit++)) & 1;
    return true;
  }
  bool Bits(int n, int* out) {
    *out = 0;
    for (int i = 0; i < n; ++i) {
      int b;
      if (!Bit(&b)) return false;
      *out = (*out << 1) | b;
    }
    return true;
  }
};

std::string RefLzss(uint8_t ring[256], const std::string& in) {
  for (int i = 0; i < 239; ++i) ring[i] = ' ';
  uint8_t w = 239;
  RefBits br{in};
  std::string out;
  for (;;) {
    int flag, a, c;
    if (!br.Bit(&flag)) break;
    if (flag) {
      if (!br.Bits(8, &a)) break;
      out.push_back(static_cast<char>(a));
      ring[w++] = static_cast<uint8_t>(a);
    } else {
      if (!br.Bits(8, &a) || !br.Bits(4, &c)) break;
      for (int j = 0; j < c + 2; ++j) {
        uint8_t b = ring[static_cast<uint8_t>(a + j)];
        out.push_back(static_cast<char>(b));
        ring[w++] = b;
      }
    }
  }
  return out;
}

std::optional<SpbImage> RefSpb(const std::string& in) {
  RefBits br{in};
  int w, h;
  if (!br.Bits(16, &w) || !br.Bits(16, &h) || w == 0 || h == 0) return std::nullopt;
  SpbImage img;
  img.width = w;
  img.height = h;
  img.pixels.assign(size_t(img.Stride()) * h, 0);
  for (int c = 0; c < 3; ++c) {
    int v;
    if (!br.Bits(8, &v)) return std::nullopt;
    int x = 0, y = 0, dir = 1;
    auto store = [&] { img.pixels[size_t(img.Stride()) * (h - 1 - y) + x * 3 + c] = static_cast<uint8_t>(v); };
    store();
    auto step = [&] {
      x += dir;
      if (x < 0 || x >= w) {
        x -= dir;
        dir = -dir;
        ++y;
      }
    };
    step();
    while (y < h) {
      int code, width;
      if (!br.Bits(3, &code)) return std::nullopt;
      if (code == 0) width = 0;
      else if (code == 7) {
        if (!br.Bits(1, &width)) return std::nullopt;
        width += 1;
      } else width = code + 2;
      for (int k = 0; k < 4; ++k) {
        if (width > 0) {
          int m;
          if (!br.Bits(width, &m)) return std::nullopt;
          if (width == 8) v = m;
          else if (m & 1) v = (v + (m + 1) / 2) & 255;
          else v = (v - m / 2) & 255;
        }
        if (y < h) {
          store();
          step();
        }
      }
    }
  }
  return img;
}

std::string Decode(LzssRing& ring, const std::string& in, size_t cap = 1 << 22) {
  std::string out(cap + kLzssSlack, '\0');
  size_t n = LzssDecode(ring, reinterpret_cast<const uint8_t*>(in.data()), in.size(),
                        reinterpret_cast<uint8_t*>(out.data()), cap);
  out.resize(n);
  return out;
}

// "0101..." -> bytes, padded with zero bits.
std::string Bits(const std::string& bits) {
  std::string s = bits;
  while (s.size() % 8) s.push_back('0');
  std::string out;
  for (size_t i = 0; i < s.size(); i += 8) out.push_back(static_cast<char>(std::stoi(s.substr(i, 8), nullptr, 2)));
  return out;
}

std::string RandomBytes(std::mt19937& rng, size_t n, int alphabet = 256) {
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng() % alphabet);
  return s;
}

// ---------------------------------------------------------------------------
// Names and tables

TEST(ArchiveFormat, NamesNormaliseAndHashAsStored) {
  std::string out;
  ASSERT_TRUE(NormaliseArchiveName("BG/Title.BMP", out));
  EXPECT_EQ(out, "bg\\title.bmp");
  // Trail bytes in A-Z are lowered too: 0x83 0x41 ("ア") becomes 0x83 0x61.
  ASSERT_TRUE(NormaliseArchiveName("\x83\x41/X", out));
  EXPECT_EQ(out, "\x83\x61\\x");
  EXPECT_TRUE(NormaliseArchiveName(std::string(255, 'a'), out));
  EXPECT_FALSE(NormaliseArchiveName(std::string(256, 'a'), out));

  EXPECT_EQ(ArchiveBucket(""), 0);
  EXPECT_EQ(ArchiveBucket("z"), 0);           // the first byte counts nothing
  EXPECT_EQ(ArchiveBucket("ab"), 98);         // 0*'a' + 1*'b'
  EXPECT_EQ(ArchiveBucket("a\x81"), 129);     // -127, as a non-negative remainder
  EXPECT_EQ(ArchiveBucket("abc"), (98 + 2 * 99) % 256);
}

TEST(ArchiveFormat, TableReaderStopsAtDamage) {
  const std::string good = MakeArchive({{"a", "xy"}, {"b\\c", "z", kLzss, 9}});
  std::vector<ArchiveTableEntry> seen;
  auto collect = [&](const ArchiveTableEntry& e) {
    seen.push_back(e);
    return true;
  };
  ArchiveHeader h;
  ASSERT_TRUE(ReadArchiveTable(good, &h, collect));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(h.count, 2);
  EXPECT_EQ(h.dataStart, 6u + 2 + 13 + 4 + 13);
  EXPECT_EQ(seen[1].name, "b\\c");
  EXPECT_EQ(seen[1].kind, kLzss);
  EXPECT_EQ(seen[1].offset, 2u);
  EXPECT_EQ(seen[1].decodedSize, 9u);

  // Every cut inside the header or the table is damage, after the entries
  // that were whole.
  const size_t tableEnd = h.dataStart;
  for (size_t cut = 0; cut < tableEnd; ++cut) {
    seen.clear();
    EXPECT_FALSE(ReadArchiveTable(std::string_view(good).substr(0, cut), nullptr, collect)) << cut;
    EXPECT_EQ(seen.size(), cut >= 6 + 15 ? 1u : 0u) << cut;
  }
  // No entries is a whole table; a name of 256 bytes is not.
  EXPECT_TRUE(ReadArchiveTable(MakeArchive({}), nullptr, collect));
  seen.clear();
  EXPECT_FALSE(ReadArchiveTable(MakeArchive({{"ok", ""}, {std::string(256, 'n'), ""}}), nullptr, collect));
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_TRUE(ReadArchiveTable(MakeArchive({{std::string(255, 'n'), ""}}), nullptr, collect));
}

// The check the tool makes before it lists or extracts: each case breaks
// one rule of a sound table.
TEST(ArchiveFormat, TableCheckNamesWhatIsWrong) {
  auto setDataStart = [](std::string a, uint32_t v) {
    for (int i = 0; i < 4; ++i) a[2 + i] = static_cast<char>(v >> (24 - 8 * i));
    return a;
  };
  const std::string good = MakeArchive({{"a.txt", "hello"}, {Sjis("背景\\空.bmp"), "xyz", kLzss, 9}});
  struct Case {
    const char* what;
    std::string archive;
    uint32_t prefix;
    const char* problem;  // nullptr: sound
  } cases[] = {
      {"sound", good, 0, nullptr},
      {"sound, no entries", MakeArchive({}), 0, nullptr},
      {"sound, prefix", "\x01\x02" + good, 2, nullptr},
      {"no header", "\x00\x01\x00", 0, "too short for a header"},
      {"shorter than the prefix", "\x01", 2, "shorter than its prefix"},
      {"cut table", good.substr(0, 20), 0, "cut short after 0 of 2"},
      {"data inside the table", setDataStart(good, 10), 0, "the data area starts at 10"},
      {"data past the end", setDataStart(good, uint32_t(good.size() + 1)), 0, "the data area starts at"},
      {"empty name", MakeArchive({{"", "x"}}), 0, "entry 1 has no usable name"},
      {"control byte", MakeArchive({{"a", "x"}, {"b\x01", "y"}}), 0, "entry 2 has no usable name"},
      {"lead byte at the end", MakeArchive({{"ab\x82", "x"}}), 0, "no usable name"},
      {"lead byte before a bad trail", MakeArchive({{"\x82\x7f", "x"}}), 0, "no usable name"},
      {"unused byte", MakeArchive({{"\xff.txt", "x"}}), 0, "no usable name"},
      {"unknown kind", MakeArchive({{"a", "x", 3}}), 0, "unknown kind 3"},
      {"payload past the end", MakeArchive({{"a", "x", kStored, -1, 2}}), 0, "entry 1 lies past the end"},
      {"empty payload at the very end", MakeArchive({{"a", "x"}, {"b", ""}}), 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ArchiveHeader header;
    std::vector<ArchiveTableEntry> entries;
    ReadArchiveTable(std::string_view(c.archive).substr(std::min<size_t>(c.prefix, c.archive.size())), &header,
                     [&](const ArchiveTableEntry& e) {
                       entries.push_back(e);
                       return true;
                     });
    std::string problem;
    EXPECT_EQ(CheckArchiveTable(c.archive, c.prefix, header, entries, true, &problem), c.problem == nullptr);
    if (c.problem) {
      EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    }
  }
  // Payloads past the end pass when only the table's shape is asked for.
  const std::string past = MakeArchive({{"a", "x", kStored, -1, 2}});
  ArchiveHeader header;
  std::vector<ArchiveTableEntry> entries;
  ASSERT_TRUE(ReadArchiveTable(past, &header, [&](const ArchiveTableEntry& e) {
    entries.push_back(e);
    return true;
  }));
  EXPECT_TRUE(CheckArchiveTable(past, 0, header, entries, false, nullptr));
}

// ---------------------------------------------------------------------------
// LZSS

TEST(Lzss, HandWrittenCodes) {
  struct Case {
    const char* what;
    std::string in;
    std::string out;
  } cases[] = {
      // 0 00000000 0011: a copy of 5 from ring position 0, the spaces.
      {"copy of spaces", Bits("0" "00000000" "0011"), "     "},
      // 1 01000001, then seven zero bits: a partial code yields nothing.
      {"literal", Bits("1" "01000001"), "A"},
      // 'a' lands at 239; a copy of 17 from 239 reads what it writes.
      {"self copy", Bits("1" "01100001" "0" "11101111" "1111"), std::string(18, 'a')},
      {"empty", "", ""},
      // A flag 0 with only seven bits after it.
      {"cut copy", std::string(1, '\0'), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LzssRing ring;
    EXPECT_EQ(Decode(ring, c.in), c.out);
  }
}

TEST(Lzss, RingPositions239To255SurviveBetweenDecodes) {
  LzssRing ring;
  // 17 literals fill ring positions 239-255.
  std::string lits;
  lits = "ABCDEFGHIJKLMNOPQ";
  std::string bits;
  for (char ch : lits) bits += "1" + std::bitset<8>(static_cast<uint8_t>(ch)).to_string();
  const std::string first = Bits(bits);
  EXPECT_EQ(Decode(ring, first), lits);
  // 0 11101111 1111: copy 17 from position 239 in the next decode.
  const std::string copy = Bits("0" "11101111" "1111");
  EXPECT_EQ(Decode(ring, copy), lits);
  // The reference agrees on a ring carried over.
  uint8_t ref[256] = {};
  RefLzss(ref, first);
  EXPECT_EQ(RefLzss(ref, copy), lits);
}

TEST(Lzss, MatchesTheReferenceOnArbitraryStreams) {
  std::mt19937 rng(7);
  LzssRing ring;
  uint8_t ref[256] = {};
  for (int round = 0; round < 300; ++round) {
    // Biased towards copies, with copies of every distance.
    std::string in = RandomBytes(rng, rng() % 700);
    if (round % 2)
      for (char& c : in) c = static_cast<char>(static_cast<uint8_t>(c) & 0x7F);
    std::string expect = RefLzss(ref, in);
    ASSERT_EQ(Decode(ring, in), expect) << round;
    ASSERT_TRUE(std::equal(ring.bytes.begin(), ring.bytes.end(), ref)) << round;
  }
}

TEST(Lzss, StopsAtTheOutputCap) {
  LzssRing ring;
  std::string packed = LzssEncode(std::string(1000, 'x') + "tail");
  for (size_t cap : {0u, 1u, 16u, 17u, 255u, 256u, 257u, 999u, 1003u}) {
    EXPECT_EQ(Decode(ring, packed, cap), std::string(1000, 'x').append("tail").substr(0, cap)) << cap;
  }
  // The bound is what the longest copies give, 17 bytes per 13 bits, and a
  // literal in 9 bits left over; streams made of those reach it.
  const std::string copy = "0" "00000000" "1111", literal = "1" "01000001";
  auto times = [](const std::string& bits, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += bits;
    return out;
  };
  struct Bound {
    std::string bits;
    size_t bytes;
    uint64_t most;
  } bounds[] = {
      {"", 0, 0},
      {"1", 1, 0},                          // 8 bits hold not even a literal
      {copy, 2, 17},
      {literal + copy, 3, 18},              // 22 of 24 bits
      {times(copy, 7), 12, 119},            // 91 of 96 bits: 5 left
      {times(copy, 8), 13, 136},
      {times(copy, 9) + literal, 16, 154},  // 126 of 128 bits
      {times(copy, 16), 26, 272},
  };
  for (const Bound& b : bounds) {
    SCOPED_TRACE(b.bytes);
    EXPECT_EQ(LzssMaxOutput(b.bytes), b.most);
    const std::string in = Bits(b.bits);
    ASSERT_EQ(in.size(), b.bytes);
    EXPECT_EQ(Decode(ring, in).size(), b.most);
  }
}

TEST(Lzss, EncoderRoundTripsWhateverTheRingHeld) {
  std::mt19937 rng(3);
  std::string text;
  for (int i = 0; i < 400; ++i) text += "mov %" + std::to_string(i % 37) + ",\"" + std::string(i % 11, 'a' + i % 26) + "\"\n";
  const std::vector<std::pair<const char*, std::string>> inputs = {
      {"empty", ""},
      {"one", "q"},
      {"spaces", std::string(600, ' ')},
      {"flat", std::string(5000, '\x7f')},
      {"text", text},
      {"noise", RandomBytes(rng, 3000)},
      {"small alphabet", RandomBytes(rng, 3000, 3)},
  };
  for (const auto& [what, data] : inputs) {
    SCOPED_TRACE(what);
    std::string packed = LzssEncode(data);
    for (int trial = 0; trial < 2; ++trial) {
      LzssRing ring;
      for (auto& b : ring.bytes) b = static_cast<uint8_t>(rng());  // positions 239-255 dirty
      EXPECT_EQ(Decode(ring, packed, data.size()), data);
    }
  }
  EXPECT_LT(LzssEncode(text).size(), text.size() / 2);
  EXPECT_LT(LzssEncode(std::string(5000, 'x')).size(), 5000u / 10);
}

// ---------------------------------------------------------------------------
// SPB

uint8_t Px(const SpbImage& img, int x, int y, int c) {
  return img.pixels[size_t(img.Stride()) * (img.height - 1 - y) + x * 3 + c];
}

TEST(Spb, HandWrittenPictures) {
  const std::string w5h1 = "0000000000000101" "0000000000000001";
  // Each plane: a top-left value, then one group of code 0: four repeats.
  SpbImage img;
  std::string flat = Bits(w5h1 + "00001010" "000" + "00010100" "000" + "11111111" "000");
  ASSERT_TRUE(SpbDecode(reinterpret_cast<const uint8_t*>(flat.data()), flat.size(), img));
  ASSERT_EQ(img.width, 5);
  ASSERT_EQ(img.height, 1);
  for (int x = 0; x < 5; ++x) {
    EXPECT_EQ(Px(img, x, 0, 0), 10);
    EXPECT_EQ(Px(img, x, 0, 1), 20);
    EXPECT_EQ(Px(img, x, 0, 2), 255);
  }

  // Width 1: the walk goes straight down. Code 7 + bit 1 is width 2:
  // m = 1 (+1), 2 (-1), then two pixels past the end that are read only.
  const std::string plane = "00001010" "111" "1" "01" "10" "11" "11";
  std::string down = Bits("0000000000000001" "0000000000000011" + plane + plane + plane);
  ASSERT_TRUE(SpbDecode(reinterpret_cast<const uint8_t*>(down.data()), down.size(), img));
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(Px(img, 0, 0, c), 10);
    EXPECT_EQ(Px(img, 0, 1, c), 11);
    EXPECT_EQ(Px(img, 0, 2, c), 10);
  }

  // 2 x 2: row 1 runs right to left. Code 6 is width 8, raw values.
  const std::string raw = "00000001" "110" "00000010" "00000011" "00000100" "00000000";
  std::string snake = Bits("0000000000000010" "0000000000000010" + raw + raw + raw);
  ASSERT_TRUE(SpbDecode(reinterpret_cast<const uint8_t*>(snake.data()), snake.size(), img));
  EXPECT_EQ(Px(img, 0, 0, 0), 1);
  EXPECT_EQ(Px(img, 1, 0, 0), 2);
  EXPECT_EQ(Px(img, 1, 1, 0), 3);
  EXPECT_EQ(Px(img, 0, 1, 0), 4);
}

TEST(Spb, RefusesBadPicturesWithoutAllocating) {
  SpbImage img;
  struct Case {
    const char* what;
    std::string in;
  } cases[] = {
      {"empty", ""},
      {"zero width", Bits("0000000000000000" "0000000000000001" + std::string(64, '0'))},
      {"over 16384", Bits("0100000000000001" "0000000000000001" + std::string(64, '0'))},
      // 16384 x 16384 claimed by a few bytes: refused before any allocation.
      {"huge claim", Bits("0100000000000000" "0100000000000000" + std::string(200, '0'))},
      {"cut in a plane", Bits("0000000000000100" "0000000000000001" "00000001" "110" "0101")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(SpbDecode(reinterpret_cast<const uint8_t*>(c.in.data()), c.in.size(), img));
  }
}

TEST(Spb, EncoderAndDecoderAgreeWithTheReference) {
  std::mt19937 rng(11);
  const std::pair<int, int> sizes[] = {{1, 1}, {1, 7}, {7, 1}, {2, 2}, {3, 5}, {17, 9}, {64, 3}};
  for (auto [w, h] : sizes) {
    for (int style = 0; style < 3; ++style) {
      SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " style " + std::to_string(style));
      SpbImage img;
      img.width = w;
      img.height = h;
      img.pixels.assign(size_t(img.Stride()) * h, 0);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          for (int c = 0; c < 3; ++c) {
            uint8_t v = style == 0 ? uint8_t(rng()) : style == 1 ? uint8_t(x * 3 + y + c * 40) : uint8_t(c * 100);
            img.pixels[size_t(img.Stride()) * (h - 1 - y) + x * 3 + c] = v;
          }
      std::string packed = SpbEncode(img);
      SpbImage back;
      ASSERT_TRUE(SpbDecode(reinterpret_cast<const uint8_t*>(packed.data()), packed.size(), back));
      EXPECT_EQ(back.pixels, img.pixels);
      auto ref = RefSpb(packed);
      ASSERT_TRUE(ref);
      EXPECT_EQ(ref->pixels, img.pixels);
    }
  }
  // Arbitrary streams: whatever decodes, decodes as the reference does.
  for (int round = 0; round < 300; ++round) {
    std::string in = Bits("00000000000" + std::bitset<5>(1 + rng() % 20).to_string() + "00000000000" +
                          std::bitset<5>(1 + rng() % 20).to_string()) +
                     RandomBytes(rng, rng() % 400);
    SpbImage got;
    bool ok = SpbDecode(reinterpret_cast<const uint8_t*>(in.data()), in.size(), got);
    auto ref = RefSpb(in);
    ASSERT_EQ(ok, ref.has_value()) << round;
    if (ok) {
      ASSERT_EQ(got.pixels, ref->pixels) << round;
    }
  }
}

// ---------------------------------------------------------------------------
// Lookups in a game directory

class ArchiveTest : public test::GameDirTest {
 protected:
  EngineState& e = NewEngine();
  void Put(const std::string& name, const std::string& data) {
    stdfs::path p = dir_ / name;
    stdfs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << data;
    fs::InvalidateCache();
  }
  void Run(const char* word, std::string_view args) {
    SetScript(e, args);
    CommandFn fn = FindCommand(word);
    ASSERT_NE(fn, nullptr) << word;
    fn(e);
  }
  // The bytes a lookup of `name` yields, or "<none>".
  std::string Read(std::string_view name) {
    ArchiveEntry entry;
    if (ArchiveLookup(e, name, &entry) < 0) return "<none>";
    std::string out;
    if (!ArchiveReadBytes(e, entry, out)) return "<unreadable>";
    return out;
  }
  // Runs `check` without the index and then with it.
  template <typename F>
  void BothWays(F check) {
    {
      SCOPED_TRACE("linear search");
      check();
    }
    BuildArchiveIndex(e);
    ASSERT_TRUE(e.archive.indexBuilt);
    SCOPED_TRACE("index");
    check();
  }
};

TEST_F(ArchiveTest, SeriesEndsAtTheFirstGapAndLowerArchivesWin) {
  Put("arc.zra", MakeArchive({{"same.txt", "from arc"}, {"a.txt", "A"}}));
  Put("arc1.zra", MakeArchive({}));  // no entries: the series goes on
  Put("arc2.zra", MakeArchive({{"same.txt", "from arc2"}, {"b.txt", "B"}, {"dup", "first"}, {"dup", "second"}}));
  Put("arc4.zra", MakeArchive({{"c.txt", "C"}}));  // after the gap at 3
  Run("zra", "");
  BothWays([&] {
    EXPECT_EQ(Read("same.txt"), "from arc");
    EXPECT_EQ(Read("a.txt"), "A");
    EXPECT_EQ(Read("b.txt"), "B");
    EXPECT_EQ(Read("dup"), "first");
    EXPECT_EQ(Read("c.txt"), "<none>");
    EXPECT_EQ(Read("nothing"), "<none>");
    EXPECT_EQ(Read(std::string(300, 'a')), "<none>");
  });
  ArchiveEntry entry;
  ASSERT_EQ(ArchiveLookup(e, "b.txt", &entry), int64_t(6 + (9 + 13) + (6 + 13) + 2 * (4 + 13) + 9));
  EXPECT_EQ(stdfs::path(entry.archivePath).filename(), "arc2.zra");
  EXPECT_EQ(entry.storedSize, 1u);
}

TEST_F(ArchiveTest, LetterCaseOfStoredNamesMattersOnlyWithoutTheIndex) {
  Put("arc.zra", MakeArchive({{"bg\\title.bmp", "lower"}, {"BG\\UPPER.BMP", "upper"}}));
  Run("zra", "");
  EXPECT_EQ(Read("BG/Title.BMP"), "lower");
  EXPECT_EQ(Read("bg\\upper.bmp"), "<none>");  // the stored name is not lowered
  EXPECT_EQ(Read("BG\\UPPER.BMP"), "<none>");  // ... but the request is
  BuildArchiveIndex(e);
  EXPECT_EQ(Read("BG/Title.BMP"), "lower");
  EXPECT_EQ(Read("Bg/Upper.bmp"), "upper");
}

TEST_F(ArchiveTest, PrefixBytesOfZr2AndZr3) {
  const std::vector<RawEntry> entries = {{"p.txt", "payload"}};
  struct Case {
    const char* word;
    const char* second;
    std::string prefix;
  } cases[] = {{"zra", nullptr, ""}, {"zr2", nullptr, "\x07"}, {"zr3", nullptr, "\x07\x08"}, {"zr2", "zr3", "\x01\x02\x03"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefix.size());
    e.archive = ArchiveState{};
    Put("arc.zra", MakeArchive(entries, c.prefix));
    Run(c.word, "");
    if (c.second) Run(c.second, "");
    EXPECT_TRUE(ArchiveInUse(e));
    EXPECT_EQ(e.archive.PrefixLength(), c.prefix.size());
    BothWays([&] { EXPECT_EQ(Read("p.txt"), "payload"); });
  }
}

TEST_F(ArchiveTest, DamageEndsLookupsAndTheBuild) {
  std::string cut = MakeArchive({{"b.txt", "B"}, {"lost.txt", "L"}});
  cut.resize(6 + 6 + 13 + 3);  // inside the second entry's name
  Put("arc.zra", MakeArchive({{"a.txt", "A"}}));
  Put("arc1.zra", cut);
  Put("arc2.zra", MakeArchive({{"c.txt", "C"}}));
  Run("zra", "");
  BothWays([&] {
    EXPECT_EQ(Read("a.txt"), "A");
    EXPECT_EQ(Read("b.txt"), "<unreadable>");  // listed before the damage; its data is gone
    EXPECT_EQ(Read("lost.txt"), "<none>");
    EXPECT_EQ(Read("c.txt"), "<none>");
  });
}

TEST_F(ArchiveTest, DirectoriesAndTheAdditionalSeries) {
  Put("data/arc.zra", MakeArchive({{"m.txt", "main"}, {"both", "main copy"}}));
  Put("extra/arc.zra", MakeArchive({{"x0", "extra 0"}, {"both", "extra copy"}, {"CASE", "upper"}}));
  Put("extra/arc1.zra", MakeArchive({{"x1", "extra 1"}}));
  Put("arc.zra", MakeArchive({{"m.txt", "current dir"}}));
  Run("zra", "");
  Run("zradir", "\"data\\\"");
  EXPECT_EQ(e.archive.dir, "data");
  Run("addzradir", "\"extra\"");
  BothWays([&] {
    EXPECT_EQ(Read("m.txt"), "main");
    EXPECT_EQ(Read("both"), "main copy");
    EXPECT_EQ(Read("x0"), "extra 0");
    EXPECT_EQ(Read("x1"), "extra 1");  // searched as it stands, even with the index
  });
  // Only the additional arc.zra is in the index, so only it matches any case.
  EXPECT_EQ(Read("case"), "upper");
  // After a later zradir the index's records (offsets, sizes) apply to the
  // archive of the same number there.
  Put("data2/arc.zra", MakeArchive({{"m.txt", "MAIN"}, {"both", "MAIN COPY"}}));
  Run("zradir", "\"data2\"");
  EXPECT_EQ(Read("m.txt"), "MAIN");
}

TEST_F(ArchiveTest, TrailingBackslashIsNotTheSecondByteOfACharacter) {
  // "ソ" is 0x83 0x5C in CP932.
  Run("zradir", "\"" + Sjis("ソ") + "\"");
  EXPECT_EQ(e.archive.dir, Sjis("ソ"));
  Run("zradir", "\"" + Sjis("ソ") + "\\\"");
  EXPECT_EQ(e.archive.dir, Sjis("ソ"));
  Run("addzradir", "\"a\\\\\"");
  EXPECT_EQ(e.archive.addDir, "a\\");
}

TEST_F(ArchiveTest, IndexIsBuiltOnceAndOnlyWithArchivesInUse) {
  Put("arc.zra", MakeArchive({{"first", "1"}}));
  BuildArchiveIndex(e);
  EXPECT_FALSE(e.archive.indexBuilt);
  EXPECT_EQ(Read("first"), "1");  // lookups work without zra; Contains does not
  EXPECT_FALSE(ArchiveContains(e, "first"));
  Run("zra", "");
  EXPECT_TRUE(ArchiveContains(e, "FIRST"));
  BuildArchiveIndex(e);
  Put("arc1.zra", MakeArchive({{"later", "2"}}));
  BuildArchiveIndex(e);  // a restart finds it built
  EXPECT_EQ(Read("later"), "<none>");
  size_t records = 0;
  for (const auto& bucket : e.archive.index) records += bucket.size();
  EXPECT_EQ(records, 1u);
}

TEST_F(ArchiveTest, PayloadsStoredCompressedAndOutOfBounds) {
  const std::string text = "some text some text some text some text";
  std::string lz = LzssEncode(text);
  Put("arc.zra", MakeArchive({{"plain", "abc"},
                              {"packed", lz, kLzss, int64_t(text.size())},
                              {"short", lz, kLzss, 9},
                              {"huge", lz, kLzss, 0xFFFFFFFF},
                              {"pic", "xx", kSpbImage}}));
  Run("zra", "");
  EXPECT_EQ(Read("plain"), "abc");
  EXPECT_EQ(Read("packed"), text);
  EXPECT_EQ(Read("short"), text.substr(0, 9));
  EXPECT_EQ(Read("huge"), text);  // the stream ends first
  EXPECT_EQ(Read("pic"), "<unreadable>");
  ArchiveEntry entry;
  ASSERT_GE(ArchiveLookup(e, "packed", &entry), 0);
  std::string stored;
  ASSERT_TRUE(ArchiveReadStored(e, entry, stored));
  EXPECT_EQ(stored, lz);

  // Offsets and sizes that point past the file.
  for (uint32_t offset : {0x7FFFFFF0u, 0xFFFFFFFFu}) {
    ArchiveEntry bad = entry;
    bad.kind = kStored;
    bad.offset = offset;
    EXPECT_FALSE(ArchiveReadBytes(e, bad, stored));
    EXPECT_FALSE(ArchiveReadStored(e, bad, stored));
  }
  ArchiveEntry big = entry;
  big.kind = kStored;
  big.storedSize = 0xFFFFFFFF;
  EXPECT_FALSE(ArchiveReadBytes(e, big, stored));
}

// A decoded size drives the image loader's buffer: a table's claim never
// passes what the stream in the file can decode to, nor the largest BMP.
TEST_F(ArchiveTest, SizeClaimsAreBoundedBeforeAllocating) {
  std::string bmp = "BM";
  bmp += std::string(52, '\0') + std::string(300, 'p');
  const std::string lz = LzssEncode(bmp);
  Put("arc.zra", MakeArchive({{"honest.bmp", lz, kLzss, int64_t(bmp.size())},
                              {"short.bmp", lz, kLzss, 100},
                              {"claims4g.bmp", lz, kLzss, 0xFFFFFFFF},
                              {"odd kind.bmp", lz, 7, 0xFFFFFFFF},
                              {"past the end.bmp", lz, kLzss, 0xFFFFFFFF, 0xFFFFFFFF}}));
  Run("zra", "");
  const uint64_t bound = LzssMaxOutput(lz.size());
  struct Case {
    const char* name;
    uint64_t decoded;     // the size a lookup reports
    std::string picture;  // what ArchiveReadBitmap gives, before the zero bytes
  } cases[] = {
      {"honest.bmp", bmp.size(), bmp},
      {"short.bmp", 100, bmp.substr(0, 100)},
      {"claims4g.bmp", bound, bmp},
      {"odd kind.bmp", bound, bmp},
      // The stream ends with the file, far before 4 GiB.
      {"past the end.bmp", bound, bmp},
  };
  BothWays([&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      ArchiveEntry entry;
      ASSERT_GE(ArchiveLookup(e, c.name, &entry), 0);
      EXPECT_EQ(entry.decodedSize, c.decoded);
      std::string out;
      ASSERT_TRUE(ArchiveReadBitmap(e, entry, out));
      ASSERT_EQ(out.size(), std::max<size_t>(c.picture.size(), c.decoded) + kBitmapSlack);
      EXPECT_EQ(out.substr(0, c.picture.size()), c.picture);
      EXPECT_EQ(out.find_first_not_of('\0', c.picture.size()), std::string::npos);
    }
  });

  // Entries made by hand, as a caller might: the same bounds, and no BMP
  // larger than the largest surface.
  ArchiveEntry entry;
  ASSERT_GE(ArchiveLookup(e, "honest.bmp", &entry), 0);
  std::string out;
  entry.decodedSize = 0x40000000;
  ASSERT_TRUE(ArchiveReadBitmap(e, entry, out));
  EXPECT_EQ(out.size(), bound + kBitmapSlack);
  entry.decodedSize = static_cast<uint32_t>(kMaxBmpFileBytes + 1);
  EXPECT_FALSE(ArchiveReadBitmap(e, entry, out));
  entry.kind = kStored;
  entry.decodedSize = bmp.size();
  EXPECT_FALSE(ArchiveReadBitmap(e, entry, out));  // the loader refuses stored BMPs itself
}

TEST_F(ArchiveTest, SpbPicturesFromArchivesAndLooseFiles) {
  SpbImage img;
  img.width = 3;
  img.height = 2;
  img.pixels.assign(size_t(img.Stride()) * 2, 0);
  for (size_t i = 0; i < img.pixels.size(); ++i) img.pixels[i] = static_cast<uint8_t>(i * 17);
  for (int y = 0; y < 2; ++y) img.pixels[size_t(img.Stride()) * y + 9] = img.pixels[size_t(img.Stride()) * y + 10] =
                                  img.pixels[size_t(img.Stride()) * y + 11] = 0;  // row padding
  const std::string spb = SpbEncode(img);
  Put("arc.zra", MakeArchive({{"p.spb", spb, kSpbImage}, {"bad.spb", spb.substr(0, 5), kSpbImage}}));
  Put("Loose.SPB", spb);
  Run("zra", "");
  ArchiveEntry entry;
  ASSERT_GE(ArchiveLookup(e, "p.spb", &entry), 0);
  Surface s;
  ASSERT_TRUE(SpbDecodeEntry(e, entry, s));
  EXPECT_EQ(s.width, 3);
  EXPECT_EQ(s.height, 2);
  EXPECT_EQ(s.bits, 24);
  EXPECT_EQ(s.pixels, img.pixels);
  Surface t;
  ASSERT_TRUE(SpbDecodeFile(e, "loose.spb", t));
  EXPECT_EQ(t.pixels, img.pixels);
  EXPECT_EQ(t.Row(0)[0], img.pixels[size_t(img.Stride())]);  // top row is stored last
  ASSERT_GE(ArchiveLookup(e, "bad.spb", &entry), 0);
  EXPECT_FALSE(SpbDecodeEntry(e, entry, s));
  EXPECT_FALSE(SpbDecodeFile(e, "missing.spb", s));
}

TEST_F(ArchiveTest, ExtractToTemp) {
  const std::string text(3000, 'z');
  Put("arc.zra", MakeArchive({{"snd\\voice.wav", "RIFF...."},
                              {"movie.txt", LzssEncode(text), kLzss, int64_t(text.size())},
                              {"odd.bin", "ignored", 9},
                              {"pic.spb", "xx", kSpbImage}}));
  std::string path = "unchanged";
  EXPECT_FALSE(ExtractToTemp(e, "snd/voice.wav", &path));  // archives not in use
  EXPECT_EQ(path, "unchanged");
  Run("zra", "");
  auto slurp = [](const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  ASSERT_TRUE(ExtractToTemp(e, "SND/Voice.WAV", &path));
  EXPECT_EQ(path, fs::TempDir() + "Voice.WAV");  // the base name as requested
  EXPECT_EQ(slurp(path), "RIFF....");
  ASSERT_TRUE(ExtractToTemp(e, "movie.txt", &path));
  EXPECT_EQ(slurp(path), text);
  ASSERT_TRUE(ExtractToTemp(e, "odd.bin", &path));
  EXPECT_TRUE(stdfs::exists(path));
  EXPECT_EQ(slurp(path), "");
  EXPECT_FALSE(ExtractToTemp(e, "none.txt", &path));
  auto fatal = CatchFatal([&] { ExtractToTemp(e, "pic.spb", &path); });
  ASSERT_TRUE(fatal);
  EXPECT_EQ(fatal->title, "エラー");
  EXPECT_EQ(fatal->message, "pic.spbが開けませんでした。");

  // A full temporary folder: an error, and no truncated copy that would read
  // as the whole file later.
  std::remove((fs::TempDir() + "movie.txt").c_str());
  fs::SetWriteFault({1000, false, ENOSPC});
  fatal = CatchFatal([&] { ExtractToTemp(e, "movie.txt", &path); });
  fs::SetWriteFault({});
  ASSERT_TRUE(fatal);
  EXPECT_EQ(fatal->message, "movie.txtが開けませんでした。");
  EXPECT_FALSE(stdfs::exists(fs::TempDir() + "movie.txt"));
}

}  // namespace
}  // namespace zumret
