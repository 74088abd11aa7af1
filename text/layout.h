// Line layout shared by the text engine, the text pictures and the lookback:
// the look-ahead after a printed cell, the kinsoku count, the ruby reading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zumret {

struct EngineState;

// Look-ahead from p (the byte after a printed cell) to end.
std::string ScanLookAhead(const EngineState& e, const char* p, const char* end, bool* waitFollows);
// m of the kinsoku rule (bytes of following characters that must share the line with the next one); 0 when kinsoku is off.
int32_t KinsokuBytes(const EngineState& e, const std::string& lookAhead);

// Characters the look-ahead scans at most (a two-byte character counts as one).
constexpr int32_t kLookAheadChars = 128;

// The same look-ahead into a buffer the caller keeps (no allocation per cell).
void ScanLookAheadInto(const EngineState& e, const char* p, const char* end, bool* waitFollows, std::string& out);

// Whether the two-byte character c1 c2 is an entry of a list of two-byte
// entries (kinsoku lists, clickstr).
bool InCharList(const std::string& list, unsigned char c1, unsigned char c2);

// Cuts a CP932 text to at most maxBytes without splitting a two-byte character.
void CutAtCharacter(std::string& s, size_t maxBytes);

// A ruby reading over a base whose cell starts at (x, y), spread over
// baseWidth pixels, in colour 0xRRGGBB: above the base (horizontal) or to its
// right (vertical), then the strip is shown. `layer`: the reading goes into
// the text layer too (the lookback draws without it).
void DrawRubyReading(EngineState& e, int32_t x, int32_t y, const std::string& reading, int32_t baseWidth,
                     uint32_t colour, bool layer);

// A ruby group: p is just after its "(", end bounds the text. Counts the
// bytes of the base (up to "/" or ")") and of the reading (up to ")").
struct RubyGroup {
  int64_t baseBytes = 0, readingBytes = 0;
};
RubyGroup MeasureRuby(const char* p, const char* end);
// How far the pen moves for a reading wider than its base (the excess,
// clamped to +-1e9), and whether the group must first go to a new line
// because it would not fit behind the pen at x (horizontal writing only).
int32_t RubyExcess(const EngineState& e, const RubyGroup& g, int32_t x, int32_t rubyWidth, int32_t rubyHeight,
                   bool* wrap);

// The ruby cell of the current settings: rubyon's width and height, or half
// the glyph size where they are negative.
int32_t RubyCellWidth(const EngineState& e);
int32_t RubyCellHeight(const EngineState& e);

}  // namespace zumret
