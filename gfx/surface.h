// Surfaces: every picture of the system, with how it is drawn (transparency,
// opacity, animation cells), the blend table, the blitters and the dirty
// rectangle. Pixels are a bottom-up DIB: rows from the bottom row of the
// picture up, each padded to 4 bytes; 24-bit pixels are blue, green, red.
#pragma once

#include <algorithm>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace zumret {

struct EngineState;

constexpr int kMaxSurfaceSide = 16384;  // larger pictures are refused by the loaders
// A surface made from a picture may be wider than the picture itself (a
// picture beside its mask); CreateSurface refuses anything beyond this.
constexpr int kMaxMadeSurfaceSide = 2 * kMaxSurfaceSide;
// The pixels of all live surfaces together. The games were written for a
// 32-bit process whose whole address space was 2 GiB, so none can need more
// for its pictures; a heavy 800 x 600 game with 500 screen-sized sprites and
// their masks (2.9 MB each) stays well below it.
constexpr int64_t kPictureMemoryLimit = int64_t{2} << 30;
constexpr size_t kSurfaceNameBytes = 512;

// Script numbers are 32-bit; geometry derived from them is computed in 64
// bits and brought back with this.
inline int32_t SaturateInt32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}
// Positions and cell counts the script sets are kept within +-10^9:
// everything beyond lies off every screen alike, and the sum or difference
// of two of them, or of one and a surface size, still fits in 32 bits
// wherever it is added up.
constexpr int32_t kMaxCoordinate = 1000000000;
inline int32_t ClampCoordinate(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, -kMaxCoordinate, kMaxCoordinate));
}

// The pixel bytes a surface holds, counted in the process-wide total of live
// pictures: a copy counts again, destruction and release give them back.
class PictureCharge {
 public:
  PictureCharge() = default;
  PictureCharge(const PictureCharge& other) { Set(other.bytes_); }
  PictureCharge(PictureCharge&& other) noexcept : bytes_(other.bytes_) { other.bytes_ = 0; }
  PictureCharge& operator=(const PictureCharge& other) {
    if (this != &other) Set(other.bytes_);
    return *this;
  }
  PictureCharge& operator=(PictureCharge&& other) noexcept;
  ~PictureCharge() { Set(0); }
  void Set(int64_t bytes);
  int64_t bytes() const { return bytes_; }

 private:
  int64_t bytes_ = 0;
};

// The pixel bytes of every live surface of the process.
int64_t LivePictureBytes();

// Thrown by CreateSurface for a size it refuses: a side beyond
// kMaxMadeSurfaceSide, more bytes than one picture can hold, more than the
// limit of live pictures, or memory the system would not give. The commands
// turn it into ReportPictureMemory.
struct PictureMemoryError : std::exception {
  PictureMemoryError(int64_t w, int64_t h, int64_t n, bool large) : width(w), height(h), bytes(n), tooLarge(large) {}
  const char* what() const noexcept override { return "zumret: a picture past the limits of picture memory"; }
  int64_t width = 0, height = 0;
  int64_t bytes = 0;        // what the surface would have taken
  bool tooLarge = false;    // refused for its size alone, not for the total
};

// Ends the game with the message for `error`; `name` is the picture being
// loaded (empty when it has none).
[[noreturn]] void ReportPictureMemory(EngineState& e, const PictureMemoryError& error, std::string_view name);

// Runs `make` (a load or anything that creates surfaces); a refused surface
// ends the game naming `name`.
template <typename F>
void GuardPicture(EngineState& e, std::string_view name, F&& make) {
  try {
    make();
  } catch (const PictureMemoryError& error) {
    ReportPictureMemory(e, error, name);
  }
}

enum TransparencyMode : int32_t {
  kLeftUp = 0,    // pixels equal to the top-left pixel are transparent
  kAlpha = 1,     // colour half left, mask half right (0 opaque, 255 transparent)
  kColorKey = 2,  // pixels equal to the key colour / index are transparent
  kCopy = 3,      // no transparency
  kRightUp = 4,   // pixels equal to the top-right pixel are transparent
};

// The 40-byte DIB header as a BMP file stores it.
struct BitmapInfoHeader {
  uint32_t size = 40;
  int32_t width = 0;
  int32_t height = 0;  // positive: bottom-up
  uint16_t planes = 1;
  uint16_t bitCount = 24;
  uint32_t compression = 0;
  uint32_t imageSize = 0;
  int32_t xPelsPerMeter = 0;
  int32_t yPelsPerMeter = 0;
  uint32_t colorsUsed = 0;
  uint32_t colorsImportant = 0;
};

// A surface is empty (no pixels), filled (pixels, no name) or loaded (name
// holds the image specification). Loading resets it first.
struct Surface {
  std::string name;            // image specification; empty when none or after a fill
  uint32_t animationStart = 0; // ms of load or of the last animation step
  int32_t animationDirection = 1;
  int32_t keyRed = 0, keyGreen = 0, keyBlue = 0;
  int32_t keyIndex = 0;
  bool exists = false;         // stands for the device context: pixels are allocated
  uint8_t fileHeader[14] = {};
  BitmapInfoHeader info;
  std::vector<uint8_t> palette;  // paletteEntries × (blue, green, red, 0)
  PictureCharge charge;          // the pixels below, in the live total
  std::vector<uint8_t> pixels;   // imageSize bytes
  int32_t width = 0, height = 0;
  int32_t imageSize = 0;
  int32_t paletteEntries = 0;
  int32_t bits = 24;
  int32_t premultiplied = 0;
  int32_t mode = kCopy;
  int32_t opacity = -1;        // -1 = not set (opaque); 0-255
  int32_t currentCell = 0;
  int32_t cellCount = 1;
  int32_t cellTime = 0;        // ms per cell; -1 = cellTimes; 0xFFFFFF = never advances
  std::vector<int32_t> cellTimes;
  int32_t animationKind = 0;   // 0 loop, 1 stop at last, 2 back and forth, 3 none

  int32_t RowBytes() const { return ((width * bits + 31) / 32) * 4; }
  // Pixel row y counted from the top of the picture.
  uint8_t* Row(int32_t y) { return pixels.data() + static_cast<size_t>(RowBytes()) * (height - y - 1); }
  const uint8_t* Row(int32_t y) const {
    return pixels.data() + static_cast<size_t>(RowBytes()) * (height - y - 1);
  }
};

// Inclusive rectangle; all four zero means empty.
struct DirtyRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool Empty() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
};

// AlphaTable[a][b] = floor(a * b / 255), filled once at start.
extern uint8_t AlphaTable[256][256];
void InitAlphaTable();

// A negative side makes an empty surface; a refused size throws
// PictureMemoryError and leaves `s` released.
void CreateSurface(Surface& s, int32_t width, int32_t height, int32_t bits);
void ReleaseSurface(Surface& s);
void ResetSurface(Surface& s);
// Right and bottom exclusive; colour 0x00BBGGRR.
void FillSurface(Surface& s, int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t colour);
// A raster copy (SRCCOPY) of width × height from (sx, sy) of `source`.
void CopyToSurface(Surface& s, int32_t x, int32_t y, int32_t width, int32_t height, const Surface& source,
                   int32_t sx, int32_t sy);
int32_t CellWidth(const Surface& s);

// `clip` null = the whole destination. Screen width/height bound the clip.
void DrawSurface(EngineState& e, Surface& source, Surface& dest, const DirtyRect* clip, int32_t x, int32_t y);
void DrawSurfaceRotated(EngineState& e, Surface& source, Surface& dest, int32_t cx, int32_t cy, int32_t scaleX,
                        int32_t scaleY, int32_t angle, bool additive);
void DrawSurfaceAffine(EngineState& e, Surface& source, Surface& dest, int32_t x, int32_t y, int32_t a, int32_t b,
                       int32_t c, int32_t d);

// Writes the surface as a BMP file (name CP932, through the file layer).
bool SaveBmp(const Surface& s, const std::string& sjisPath);

void MarkDirty(EngineState& e, int32_t left, int32_t top, int32_t right, int32_t bottom);

}  // namespace zumret
