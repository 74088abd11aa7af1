// The three software blitters. Sources are 24-bit or 8-bit with a 256-entry
// palette; the destination is 24-bit. Every blend goes through AlphaTable
// (the SIMD row kernels give the same bytes).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/engine_state.h"
#include "gfx/blit_kernels.h"
#include "gfx/surface.h"

namespace zumret {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Pixels present in full: a surface whose buffer is shorter than its header
// says (or has no pixels) is not drawn from or into.
bool HasPixels(const Surface& s) {
  return s.exists && s.width > 0 && s.height > 0 &&
         s.pixels.size() >= static_cast<size_t>(s.RowBytes()) * static_cast<size_t>(s.height);
}

bool Drawable(const Surface& s) {
  if (!HasPixels(s)) return false;
  if (s.bits == 24) return true;
  return s.bits == 8 && s.paletteEntries == 256 && s.palette.size() >= 256 * 4;
}

uint32_t Pixel24(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16; }

// The key of a keyed mode: a colour (blue | green << 8 | red << 16) for
// 24-bit sources, an index for 8-bit ones; (column, row) is the pixel that
// LeftUp and RightUp read it from.
uint32_t KeyOf(const Surface& s, int32_t column, int32_t row) {
  if (s.mode == kColorKey)
    return s.bits == 8 ? static_cast<uint32_t>(s.keyIndex)
                       : static_cast<uint32_t>((s.keyBlue & 0xFF) | (s.keyGreen & 0xFF) << 8 |
                                               (s.keyRed & 0xFF) << 16);
  const uint8_t* p = s.Row(row);
  return s.bits == 8 ? p[column] : Pixel24(p + column * 3);
}

bool KeyedMode(int32_t mode) { return mode == kLeftUp || mode == kRightUp || mode == kColorKey; }

// 8-bit rows: palette look-up, then the rules of the 24-bit kernels.
void Row8(uint8_t* dst, const uint8_t* src, const uint8_t* palette, int32_t pixels, int32_t mode, uint32_t key,
          int32_t op) {
  const uint8_t* ts = AlphaTable[op < 0 ? 255 : op];
  const uint8_t* td = AlphaTable[op < 0 ? 0 : 255 - op];
  const bool keyed = KeyedMode(mode);
  for (int32_t i = 0; i < pixels; ++i, dst += 3) {
    if (keyed && src[i] == key) continue;
    const uint8_t* c = palette + src[i] * 4;
    if (op < 0) {
      dst[0] = c[0];
      dst[1] = c[1];
      dst[2] = c[2];
    } else {
      for (int k = 0; k < 3; ++k) dst[k] = static_cast<uint8_t>(ts[c[k]] + td[dst[k]]);
    }
  }
}

int32_t CellCount(const Surface& s) { return std::max(s.cellCount, 1); }

// The cell drawn now, kept inside the image.
int32_t CellIndex(const Surface& s) { return std::clamp(s.currentCell, 0, CellCount(s) - 1); }

}  // namespace

void DrawSurface(EngineState& e, Surface& source, Surface& dest, const DirtyRect* clip, int32_t x, int32_t y) {
  if (!HasPixels(dest) || dest.bits != 24) return;
  DirtyRect c = clip ? *clip : DirtyRect{0, 0, dest.width - 1, dest.height - 1};
  c.left = std::max(c.left, 0);
  c.top = std::max(c.top, 0);
  c.right = std::min(c.right, e.screen.width - 1);
  c.bottom = std::min(c.bottom, e.screen.height - 1);
  // A clip rectangle may reach past a destination smaller than the screen.
  c.right = std::min(c.right, dest.width - 1);
  c.bottom = std::min(c.bottom, dest.height - 1);

  if (source.cellCount >= 1 && source.currentCell >= source.cellCount) source.currentCell = source.cellCount - 1;
  if (!Drawable(source)) return;
  if (source.bits == 8 && source.mode == kAlpha) return;
  const int32_t mode = source.mode;
  if (mode < kLeftUp || mode > kRightUp) return;

  const int32_t cw = CellWidth(source);
  const int64_t left = std::max<int64_t>(x, c.left), top = std::max<int64_t>(y, c.top);
  const int64_t right = std::min<int64_t>(int64_t{x} + cw - 1, c.right);
  const int64_t bottom = std::min<int64_t>(int64_t{y} + source.height - 1, c.bottom);
  if (cw <= 0 || left > right || top > bottom) return;
  const int32_t n = static_cast<int32_t>(right - left + 1);
  const int32_t sx = CellIndex(source) * (source.width / CellCount(source)) + static_cast<int32_t>(left - x);
  const int32_t op = source.opacity < 0 ? -1 : std::min(source.opacity, 255);

  uint32_t key = 0;
  if (mode == kLeftUp) key = KeyOf(source, 0, 0);
  if (mode == kRightUp) key = KeyOf(source, source.width - 1, 0);
  if (mode == kColorKey) key = KeyOf(source, 0, 0);

  // Whole rows of equal layout: the block is one run of memory on both sides.
  const int32_t stride = dest.RowBytes();
  if (mode == kCopy && op < 0 && source.bits == 24 && left == 0 && sx == 0 && n == dest.width &&
      stride == source.RowBytes()) {
    std::memmove(dest.Row(static_cast<int32_t>(bottom)), source.Row(static_cast<int32_t>(bottom - y)),
                 static_cast<size_t>(stride) * static_cast<size_t>(bottom - top + 1));
    return;
  }
  const BlitKernels& k = ActiveBlitKernels();
  for (int64_t row = top; row <= bottom; ++row) {
    uint8_t* d = dest.Row(static_cast<int32_t>(row)) + left * 3;
    const uint8_t* srow = source.Row(static_cast<int32_t>(row - y));
    if (source.bits == 8) {
      Row8(d, srow + sx, source.palette.data(), n, mode, key, op);
      continue;
    }
    const uint8_t* s = srow + sx * 3;
    switch (mode) {
      case kCopy:
        if (op < 0)
          std::memmove(d, s, static_cast<size_t>(n) * 3);  // a surface drawn onto itself
        else
          k.opacity(d, s, n, op);
        break;
      case kAlpha:
        if (source.premultiplied)
          k.alphaPremultiplied(d, s, s + cw * 3, n, op);
        else
          k.alpha(d, s, s + cw * 3, n, op);
        break;
      default:
        k.keyed(d, s, n, key, op);
        break;
    }
  }
}

namespace {

// One destination pixel of the rotated and affine blitters.
struct PixelRule {
  int32_t mode = kCopy;
  int32_t op = -1;  // -1: opaque
  bool additive = false;
  bool is8 = false;
  uint32_t key = 0;
  const uint8_t* palette = nullptr;
  int32_t cw = 0;  // column offset of the mask in Alpha mode
};

enum RuleKind { kPlainRule, kKeyedRule, kAlphaRule };

// Writes the blend of source pixel `column` of row `srow` over `d` into
// `out` and `d`; false when the pixel is transparent by key (nothing
// written). Specialised per rule so the walk has no per-pixel mode tests.
template <bool Is8, RuleKind Kind, bool Additive, bool Opaque>
inline bool BlendPixel(const PixelRule& r, const uint8_t* srow, int32_t column, uint8_t* d, uint8_t* out) {
  const uint8_t* c;
  if constexpr (Is8) {
    const uint8_t index = srow[column];
    if (Kind == kKeyedRule && index == r.key) return false;
    c = r.palette + index * 4;
  } else {
    c = srow + column * 3;
    if (Kind == kKeyedRule && Pixel24(c) == r.key) return false;
  }
  if constexpr (Kind == kAlphaRule) {
    const int m = srow[(column + r.cw) * 3];
    const int a = Opaque ? 255 - m : AlphaTable[255 - m][r.op];
    const uint8_t* ts = AlphaTable[a];
    const uint8_t* td = AlphaTable[255 - a];
    for (int k = 0; k < 3; ++k)
      out[k] = Additive ? static_cast<uint8_t>(std::min(255, d[k] + ts[c[k]])) : static_cast<uint8_t>(ts[c[k]] + td[d[k]]);
  } else if constexpr (Opaque) {
    for (int k = 0; k < 3; ++k) out[k] = Additive ? static_cast<uint8_t>(std::min(255, d[k] + c[k])) : c[k];
  } else {
    const uint8_t* ts = AlphaTable[r.op];
    const uint8_t* td = AlphaTable[255 - r.op];
    for (int k = 0; k < 3; ++k)
      out[k] = Additive ? static_cast<uint8_t>(std::min(255, d[k] + ts[c[k]])) : static_cast<uint8_t>(ts[c[k]] + td[d[k]]);
  }
  d[0] = out[0];
  d[1] = out[1];
  d[2] = out[2];
  return true;
}

// 16.16 fixed point of a real step; truncated toward zero, kept in range.
int64_t Fixed(double v) {
  const double f = v * 65536.0;
  if (!(f > -4.0e15)) return static_cast<int64_t>(-4.0e15);  // also NaN
  if (f > 4.0e15) return static_cast<int64_t>(4.0e15);
  return static_cast<int64_t>(f);
}

// The inverse-mapped walk of the rotated and affine blitters: the box
// [x0, x1) x [y0, y1) of the destination, source position (u, v) in 16.16 at
// the box's first pixel, steps (du, dv) per column and (ru, rv) per row.
struct Walk {
  int32_t cellStart, w, h, x0, x1, y0, y1;
  int64_t u0, v0, du, dv, ru, rv;
};

template <bool Is8, RuleKind Kind, bool Additive, bool Opaque>
void MappedBlit(const PixelRule& rule, const Surface& source, Surface& dest, Walk k) {
  const int64_t uMax = int64_t{k.w} << 16, vMax = int64_t{k.h} << 16;
  const uint8_t* const bottom = source.pixels.data();
  const size_t stride = static_cast<size_t>(source.RowBytes());
  // The source pixel of the last drawn pixel and the colour written there:
  // a run over one source pixel repeats that colour, also into the next row.
  int64_t lastU = -1, lastV = -1;
  bool lastDrawn = false;
  uint8_t colour[3] = {};
  for (int32_t py = k.y0; py < k.y1; ++py, k.u0 += k.ru, k.v0 += k.rv) {
    uint8_t* d = dest.Row(py) + static_cast<size_t>(k.x0) * 3;
    int64_t u = k.u0, v = k.v0;
    for (int32_t px = k.x0; px < k.x1; ++px, u += k.du, v += k.dv, d += 3) {
      if (static_cast<uint64_t>(u) >= static_cast<uint64_t>(uMax) ||
          static_cast<uint64_t>(v) >= static_cast<uint64_t>(vMax))
        continue;
      const int64_t su = u >> 16, sv = v >> 16;
      if (su == lastU && sv == lastV) {
        if (lastDrawn) {
          d[0] = colour[0];
          d[1] = colour[1];
          d[2] = colour[2];
        }
        continue;
      }
      lastU = su;
      lastV = sv;
      const uint8_t* srow = bottom + stride * static_cast<size_t>(k.h - 1 - sv);
      lastDrawn = BlendPixel<Is8, Kind, Additive, Opaque>(rule, srow, k.cellStart + static_cast<int32_t>(su), d,
                                                          colour);
    }
  }
}

template <bool Is8, RuleKind Kind>
void MappedBlitFor(const PixelRule& r, const Surface& source, Surface& dest, const Walk& k) {
  const bool opaque = r.op < 0;
  if (r.additive)
    opaque ? MappedBlit<Is8, Kind, true, true>(r, source, dest, k) : MappedBlit<Is8, Kind, true, false>(r, source, dest, k);
  else
    opaque ? MappedBlit<Is8, Kind, false, true>(r, source, dest, k)
           : MappedBlit<Is8, Kind, false, false>(r, source, dest, k);
}

void MappedBlitAny(const PixelRule& r, const Surface& source, Surface& dest, const Walk& k) {
  if (r.mode == kAlpha) {
    if (!r.is8) MappedBlitFor<false, kAlphaRule>(r, source, dest, k);
  } else if (KeyedMode(r.mode)) {
    r.is8 ? MappedBlitFor<true, kKeyedRule>(r, source, dest, k) : MappedBlitFor<false, kKeyedRule>(r, source, dest, k);
  } else {
    r.is8 ? MappedBlitFor<true, kPlainRule>(r, source, dest, k) : MappedBlitFor<false, kPlainRule>(r, source, dest, k);
  }
}

}  // namespace

void DrawSurfaceRotated(EngineState& e, Surface& source, Surface& dest, int32_t cx, int32_t cy, int32_t scaleX,
                        int32_t scaleY, int32_t angle, bool additive) {
  if (!HasPixels(dest) || dest.bits != 24 || !Drawable(source)) return;
  if (source.bits == 8 && source.mode == kAlpha) return;
  if (source.mode < kLeftUp || source.mode > kRightUp) return;
  // A zero scale has no inverse: nothing to draw.
  if (scaleX == 0 || scaleY == 0) return;

  // A negative angle is taken as its positive equivalent, so that -90 and
  // 270 draw alike, and right angles use exact sines: a cosine of 6e-17
  // would pull truncated start positions one source pixel back.
  int32_t degrees = angle % 360;
  if (degrees < 0) degrees += 360;
  double sine, cosine;
  if (degrees % 90 == 0) {
    static constexpr double kSin[4] = {0.0, -1.0, 0.0, 1.0};  // of -0, -90, -180, -270 degrees
    static constexpr double kCos[4] = {1.0, 0.0, -1.0, 0.0};
    sine = kSin[degrees / 90];
    cosine = kCos[degrees / 90];
  } else {
    const double theta = -static_cast<double>(degrees) * kPi / 180.0;
    sine = std::sin(theta);
    cosine = std::cos(theta);
  }
  const double kx = scaleX == 100 ? 1.0 : 100.0 / scaleX;
  const double ky = scaleY == 100 ? 1.0 : 100.0 / scaleY;
  const double fa = kx * cosine, fc = kx * sine;
  const double fb = -ky * sine, fd = ky * cosine;

  const int32_t w = CellWidth(source), h = source.height;
  if (w <= 0) return;
  const double ew = static_cast<double>(w) * scaleX / 100.0, eh = static_cast<double>(h) * scaleY / 100.0;
  const int64_t radius = static_cast<int64_t>(0.5 * std::sqrt(ew * ew + eh * eh));
  const int32_t x0 = static_cast<int32_t>(std::max<int64_t>(0, cx - radius));
  const int32_t x1 = static_cast<int32_t>(std::min<int64_t>(cx + radius, std::min(CellWidth(dest), dest.width)));
  const int32_t y0 = static_cast<int32_t>(std::max<int64_t>(0, cy - radius));
  const int32_t y1 = static_cast<int32_t>(std::min<int64_t>(cy + radius, dest.height));
  if (x0 >= x1 || y0 >= y1) return;

  PixelRule rule;
  rule.mode = source.mode;
  rule.op = source.opacity < 0 || source.opacity >= 255 ? -1 : source.opacity;
  rule.additive = additive;
  rule.is8 = source.bits == 8;
  rule.palette = source.palette.data();
  rule.cw = w;
  const int32_t cellStart = CellIndex(source) * (source.width / CellCount(source));
  // Keys of LeftUp and RightUp come from the current cell here.
  if (source.mode == kLeftUp) rule.key = KeyOf(source, cellStart, 0);
  if (source.mode == kRightUp) rule.key = KeyOf(source, cellStart + w - 1, 0);
  if (source.mode == kColorKey) rule.key = KeyOf(source, 0, 0);

  const double dx = static_cast<double>(int64_t{x0} - cx), dy = static_cast<double>(int64_t{y0} - cy);
  const int64_t u0 = Fixed(w / 2 + dx * fa + dy * fc);
  const int64_t v0 = Fixed(h / 2 + dx * fb + dy * fd);
  MappedBlitAny(rule, source, dest, Walk{cellStart, w, h, x0, x1, y0, y1, u0, v0, Fixed(fa), Fixed(fb), Fixed(fc), Fixed(fd)});
}

void DrawSurfaceAffine(EngineState& e, Surface& source, Surface& dest, int32_t x, int32_t y, int32_t a, int32_t b,
                       int32_t c, int32_t d) {
  const int64_t det = int64_t{a} * d - int64_t{b} * c;
  if (std::fabs(static_cast<double>(det)) * 1e-6 < 0.001) return;
  const double D = static_cast<double>(det) / 1000.0;
  source.mode = kAlpha;
  if (!HasPixels(dest) || dest.bits != 24 || !Drawable(source) || source.bits == 8) return;

  const int32_t w = CellWidth(source), h = source.height;
  if (w <= 0) return;
  const int64_t hx = std::llabs(int64_t{a} * w / 2000) + std::llabs(int64_t{b} * h / 2000) + 2;
  const int64_t hy = std::llabs(int64_t{c} * w / 2000) + std::llabs(int64_t{d} * h / 2000) + 2;
  const int32_t x0 = static_cast<int32_t>(std::max<int64_t>(0, x - hx));
  const int32_t x1 = static_cast<int32_t>(std::min<int64_t>(x + hx, std::min(CellWidth(dest), dest.width)));
  const int32_t y0 = static_cast<int32_t>(std::max<int64_t>(0, y - hy));
  const int32_t y1 = static_cast<int32_t>(std::min<int64_t>(y + hy, dest.height));
  if (x0 >= x1 || y0 >= y1) return;

  PixelRule rule;
  rule.mode = kAlpha;
  rule.op = source.opacity < 0 || source.opacity >= 255 ? -1 : source.opacity;
  rule.cw = w;
  const int32_t cellStart = CellIndex(source) * (source.width / CellCount(source));

  // The mapping keeps the signs of b and c as the drawing command has
  // always used them: u = (d·dx + b·dy) / D, v = (c·dx + a·dy) / D.
  const double dx = static_cast<double>(int64_t{x0} - x), dy = static_cast<double>(int64_t{y0} - y);
  const int64_t u0 = Fixed(w / 2 + (d * dx + b * dy) / D);
  const int64_t v0 = Fixed(h / 2 + (c * dx + a * dy) / D);
  MappedBlitAny(rule, source, dest,
                Walk{cellStart, w, h, x0, x1, y0, y1, u0, v0, Fixed(d / D), Fixed(c / D), Fixed(b / D), Fixed(a / D)});
}

}  // namespace zumret
