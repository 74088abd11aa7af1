// Vertical writing for the glyph rasteriser: the vertical alternates a face
// carries in its OpenType GSUB table ('vert', else 'vrt2'), and how a
// character is set when the face has no alternate for it.
#pragma once

#include <cstdint>
#include <vector>

namespace zumret::fonts {

enum class VerticalForm : uint8_t {
  kUpright,    // stands as in horizontal text
  kCorner,     // 、。，． : the ink moves from the lower left to the upper right
  kSmallKana,  // small kana: moved up and right a little
  kTurned,     // brackets, long vowel marks, dashes: turned 90° clockwise
};

// The treatment of a full-width character in vertical text when the face
// has no vertical alternate for it.
VerticalForm FallbackVerticalForm(char32_t c);

// The single substitutions of a face's vertical-forms feature. The table is
// outside bytes: every offset and count is bounded, and a malformed table
// yields fewer (or no) substitutions, never a fault.
class VerticalAlternates {
 public:
  VerticalAlternates() = default;
  explicit VerticalAlternates(std::vector<uint8_t> gsub);

  bool empty() const { return subtables_.empty(); }
  // The glyph after the feature's lookups, in lookup order; `glyph` itself
  // when none applies.
  uint32_t Substitute(uint32_t glyph) const;

 private:
  std::vector<uint8_t> table_;
  std::vector<uint32_t> subtables_;     // offsets of single-substitution subtables
  std::vector<uint32_t> lookupStarts_;  // first subtable of each lookup, plus an end marker
};

}  // namespace zumret::fonts
