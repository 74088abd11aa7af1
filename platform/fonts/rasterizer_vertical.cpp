/*
 * Finds a glyph's vertical form in a font's raw GSUB bytes, and sorts characters into fallback
 * treatments for faces without one. The constructor does the parsing once, reducing the chosen
 * feature to a flat list of subtable offsets grouped by lookup. Substitute then walks those
 * groups, using the coverage search to decide which subtable applies. Reads go through a
 * bounds-checked reader, so a bad offset shows up as zeros. FallbackVerticalForm is independent of
 * the table.
 */
#include "platform/fonts/rasterizer_vertical.h"

#include <algorithm>
#include <utility>

namespace zumret::fonts {
namespace {

// Limits that keep a hostile table from costing more than a real one would.
constexpr size_t kMaxIndexReads = 1 << 18;  // feature lookup indices read, summed
// Summed over all lookups, so it also bounds how many coverage searches one Substitute call can
// make.
constexpr size_t kMaxSubtables = 4096;

// Packs in the byte order U32 reads, so 'vert' becomes 0x76657274 and compares directly with a
// stored tag.
constexpr uint32_t Tag(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) << 24 | uint32_t(uint8_t(b)) << 16 | uint32_t(uint8_t(c)) << 8 | uint8_t(d);
}

// Big-endian reads that give 0 past the end of the table.
struct Reader {
  const std::vector<uint8_t>& t;
  // Subtracting after the first test, rather than adding off and len, keeps a huge offset from
  // wrapping around.
  bool Has(size_t off, size_t len) const { return off <= t.size() && len <= t.size() - off; }
  uint32_t U16(size_t off) const { return Has(off, 2) ? uint32_t(t[off]) << 8 | t[off + 1] : 0; }
  uint32_t U32(size_t off) const { return Has(off, 4) ? U16(off) << 16 | U16(off + 2) : 0; }
};

// Index of `glyph` in a coverage table, or -1.
int64_t CoverageIndex(const Reader& r, size_t cov, uint32_t glyph) {
  uint32_t format = r.U16(cov), count = r.U16(cov + 2);
  // The range shrinks on every step whatever the records hold, so an unsorted table can miss a
  // glyph but cannot loop forever.
  size_t lo = 0, hi = count;
  if (format == 1) {
    while (lo < hi) {
      size_t mid = (lo + hi) / 2;
      uint32_t g = r.U16(cov + 4 + 2 * mid);
      if (g == glyph) return static_cast<int64_t>(mid);
      if (g < glyph) lo = mid + 1; else hi = mid;
    }
  } else if (format == 2) {
    while (lo < hi) {
      size_t mid = (lo + hi) / 2, rec = cov + 4 + 6 * mid;
      uint32_t start = r.U16(rec), end = r.U16(rec + 2);
      if (glyph < start) {
        hi = mid;
      } else if (glyph > end) {
        lo = mid + 1;
      } else {
        // A range record 100 to 104 with first index 7 gives glyph 102 index 9.
        return int64_t(r.U16(rec + 4)) + (glyph - start);
      }
    }
  }
  return -1;
}

// The lookup indices of every feature tagged `tag`, sorted, without repeats.
std::vector<uint32_t> FeatureLookups(const Reader& r, size_t featureList, uint32_t tag) {
  std::vector<uint32_t> lookups;
  size_t reads = 0;
  uint32_t features = r.U16(featureList);
  for (uint32_t i = 0; i < features && reads < kMaxIndexReads; ++i) {
    size_t rec = featureList + 2 + 6 * size_t(i);
    if (r.U32(rec) != tag) continue;
    size_t feature = featureList + r.U16(rec + 4);
    uint32_t count = r.U16(feature + 2);
    for (uint32_t j = 0; j < count && reads < kMaxIndexReads; ++j, ++reads)
      if (r.Has(feature + 4 + 2 * size_t(j), 2)) lookups.push_back(r.U16(feature + 4 + 2 * size_t(j)));
  }
  // Lookups run in index order, not feature order. Several features may share one, and a repeat
  // would apply its delta twice.
  std::sort(lookups.begin(), lookups.end());
  lookups.erase(std::unique(lookups.begin(), lookups.end()), lookups.end());
  return lookups;
}

}  // namespace

VerticalAlternates::VerticalAlternates(std::vector<uint8_t> gsub) : table_(std::move(gsub)) {
  // Must read table_, since gsub has been moved from.
  Reader r{table_};
  if (r.U16(0) != 1) return;  // major version
  size_t featureList = r.U16(6), lookupList = r.U16(8);
  if (featureList == 0 || lookupList == 0) return;
  std::vector<uint32_t> lookups = FeatureLookups(r, featureList, Tag('v', 'e', 'r', 't'));
  // Tried only when 'vert' lists no lookups, not when its lookups turn out unusable.
  if (lookups.empty()) lookups = FeatureLookups(r, featureList, Tag('v', 'r', 't', '2'));
  uint32_t lookupCount = r.U16(lookupList);
  for (uint32_t index : lookups) {
    if (index >= lookupCount || subtables_.size() >= kMaxSubtables) continue;
    size_t lookup = lookupList + r.U16(lookupList + 2 + 2 * size_t(index));
    uint32_t type = r.U16(lookup), count = r.U16(lookup + 4);
    if (type != 1 && type != 7) continue;
    size_t first = subtables_.size();
    for (uint32_t s = 0; s < count && subtables_.size() < kMaxSubtables; ++s) {
      size_t sub = lookup + r.U16(lookup + 6 + 2 * size_t(s));
      if (type == 7) {
        // An extension subtable: format 1, the real type, a 32-bit offset.
        if (r.U16(sub) != 1 || r.U16(sub + 2) != 1) continue;
        // The offset counts from the extension subtable itself, not from the lookup.
        sub += r.U32(sub + 4);
      }
      uint32_t format = r.U16(sub);
      if ((format == 1 || format == 2) && r.Has(sub, 6)) subtables_.push_back(static_cast<uint32_t>(sub));
    }
    if (subtables_.size() > first) lookupStarts_.push_back(static_cast<uint32_t>(first));
  }
  // Groups of 2 and 3 subtables give 0, 2, 5. After an early return the list stays empty and
  // Substitute returns its input.
  lookupStarts_.push_back(static_cast<uint32_t>(subtables_.size()));
}

uint32_t VerticalAlternates::Substitute(uint32_t glyph) const {
  Reader r{table_};
  for (size_t l = 0; l + 1 < lookupStarts_.size(); ++l) {
    // Within a lookup the first subtable that covers the glyph applies.
    for (uint32_t s = lookupStarts_[l]; s < lookupStarts_[l + 1]; ++s) {
      size_t sub = subtables_[s];
      int64_t index = CoverageIndex(r, sub + r.U16(sub + 2), glyph);
      if (index < 0) continue;
      if (r.U16(sub) == 1) {
        // Delta 0xFFFE acts as -2: glyph 10 becomes 8.
        glyph = (glyph + r.U16(sub + 4)) & 0xFFFF;  // delta modulo 65536
      } else if (index < r.U16(sub + 4)) {
        glyph = r.U16(sub + 6 + 2 * size_t(index));
      }
      // Ends this lookup even if the index was past the substitute array; the next lookup sees the
      // glyph as it now stands.
      break;
    }
  }
  return glyph;
}

VerticalForm FallbackVerticalForm(char32_t c) {
  switch (c) {
    case U'、': case U'。': case U'，': case U'．':
      return VerticalForm::kCorner;
    case U'ぁ': case U'ぃ': case U'ぅ': case U'ぇ': case U'ぉ': case U'っ': case U'ゃ': case U'ゅ':
    case U'ょ': case U'ゎ': case U'ァ': case U'ィ': case U'ゥ': case U'ェ': case U'ォ': case U'ッ':
    case U'ャ': case U'ュ': case U'ョ': case U'ヮ': case U'ヵ': case U'ヶ':
      return VerticalForm::kSmallKana;
    case U'（': case U'）': case U'「': case U'」': case U'『': case U'』': case U'【': case U'】':
    case U'［': case U'］': case U'｛': case U'｝': case U'〈': case U'〉': case U'《': case U'》':
    case U'〔': case U'〕':
    case U'ー': case U'－': case U'～': case U'〜': case U'…': case U'‥': case U'＝': case U'―':
    case U'‐': case U'−':
      return VerticalForm::kTurned;
    default:
      return VerticalForm::kUpright;
  }
}

}  // namespace zumret::fonts
