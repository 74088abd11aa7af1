// Direct drawing state: the screen filters that Redraw applies to every
// composed picture, and the gauges and three-digit numbers it draws over
// the scene.
#pragma once

#include <array>
#include <cstdint>

namespace zumret {

struct EngineState;
struct DirtyRect;

constexpr int kBarCount = 100;
constexpr int kNumberCount = 100;

struct BarEntry {
  int32_t value = 0, x = -1, y = 0, width = 0, height = 0, maximum = 0;
  uint32_t colour = 0;  // 0xRRGGBB
};

struct NumberEntry {
  int32_t value = 0, x = -1, y = 0, digitWidth = 0, height = 0;
  uint32_t colour = 0;  // 0xRRGGBB
};

struct DrawState {
  bool monochrome = false;
  int32_t tintRed = 0, tintGreen = 0, tintBlue = 0;
  int32_t negative = 0;  // 0 off, 1 before the monochrome filter, 2 after it
  std::array<BarEntry, kBarCount> bars{};
  std::array<NumberEntry, kNumberCount> numbers{};
};

// The width a bar fills: width × value / maximum (0 without a maximum).
int64_t BarFilledWidth(const BarEntry& b);

// Game reset: filters off, every bar and number freed.
void ResetDrawState(EngineState& e);

// Redraw's layers over the rectangle of the ComposeSurface.
void ApplyDrawFilters(EngineState& e, const DirtyRect& r);
void DrawBars(EngineState& e, const DirtyRect& r);
void DrawNumbers(EngineState& e, const DirtyRect& r);

}  // namespace zumret
