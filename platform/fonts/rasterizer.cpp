// The FreeType/fontconfig glyph rasteriser. Sizing follows the Windows font
// mapper for a created font with a positive height; vertical writing uses
// the face's own vertical alternates and falls back to moving or turning
// the glyphs a vertical face would set differently. Bold on a face without
// a bold style is the Windows simulation: the rendered glyph smeared one
// pixel along the line (right, or down in vertical text). Rendered glyphs
// are kept (bounded), so a cell drawn again costs a copy.
#include "platform/fonts/rasterizer.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_SIZES_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/fonts/rasterizer_vertical.h"
#include "platform/text/sjis.h"

namespace zumret {
namespace {

constexpr int32_t kMaxHeight = 1024;         // cell heights beyond draw nothing
constexpr int32_t kMaxWidth = 1024;          // half-width widths beyond draw nothing
constexpr double kMaxPpem = 4096;            // faces whose metrics ask for more draw nothing
constexpr int32_t kMaxGlyphSide = 8192;      // rendered bitmaps beyond draw nothing
constexpr size_t kGlyphCacheBytes = 16u << 20;
constexpr size_t kMaxResolvedNames = 256;
constexpr size_t kMaxSizes = 64;
constexpr size_t kMaxGsubBytes = 16u << 20;
constexpr double kSmallKanaShift = 0.1;      // em; how far small kana move up and right in vertical text

// Windows face names have no installed counterpart; the IPA faces have the
// same metrics. "accept" puts the alias after the requested family, so the
// real face wins where it is installed, and the binding is strong so the
// alias beats the weak generic families the default rules add.
constexpr char kAliasRules[] = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <alias binding="strong"><family>ＭＳ ゴシック</family><accept><family>IPAGothic</family></accept></alias>
  <alias binding="strong"><family>MS Gothic</family><accept><family>IPAGothic</family></accept></alias>
  <alias binding="strong"><family>ＭＳ 明朝</family><accept><family>IPAMincho</family></accept></alias>
  <alias binding="strong"><family>MS Mincho</family><accept><family>IPAMincho</family></accept></alias>
  <alias binding="strong"><family>ＭＳ Ｐゴシック</family><accept><family>IPAPGothic</family></accept></alias>
  <alias binding="strong"><family>MS PGothic</family><accept><family>IPAPGothic</family></accept></alias>
  <alias binding="strong"><family>ＭＳ Ｐ明朝</family><accept><family>IPAPMincho</family></accept></alias>
  <alias binding="strong"><family>MS PMincho</family><accept><family>IPAPMincho</family></accept></alias>
</fontconfig>
)";

// One face file (or member of a collection), kept for the life of the
// process. Metrics are in font units.
struct Face {
  FT_Face ft = nullptr;
  int id = 0;
  double upem = 0;
  double cellUnits = 0;    // ascent + descent of the Windows cell
  double ascentUnits = 0;
  double halfAdvance = 0;  // advance of a half-width character
  double emTop = 0, emBottom = 0;  // the design em box, above and below the baseline
  fonts::VerticalAlternates alternates;
  std::unordered_map<uint32_t, uint32_t> verticalGlyphs;  // glyph -> vertical alternate
};

struct Resolved {
  Face* face = nullptr;
  bool synthesiseBold = false;  // bold asked for, and the face has no bold style
};

// How a glyph is set in its cell.
enum class Setting : uint8_t {
  kHorizontal,
  kLying,    // vertical text: turned 90° clockwise (half-width, brackets, long marks)
  kUpright,  // vertical text: standing, centred on the line
  kCorner,   // upright, ink moved to the upper right (、。 without an alternate)
  kSmallKana,
};

// A rendered glyph in screen orientation. (ox, oy) is its top-left relative
// to the anchor: the pen position on the top edge of the cell in horizontal
// text, the pen position on the right edge in vertical text.
struct GlyphImage {
  int32_t ox = 0, oy = 0, w = 0, h = 0;
  int32_t advance = 0;  // pen advance along the line, pixels
  std::vector<uint8_t> px;
};

struct GlyphKey {
  int face;
  int32_t height, width;
  uint32_t glyph;
  Setting setting;
  bool embolden, mono;
  bool operator==(const GlyphKey&) const = default;
};

struct GlyphKeyHash {
  size_t operator()(const GlyphKey& k) const {
    uint64_t a = uint64_t(uint32_t(k.face)) << 40 ^ uint64_t(uint32_t(k.height)) << 24 ^
                 uint64_t(uint32_t(k.width)) << 8 ^ uint64_t(k.setting) << 2 ^ uint64_t(k.embolden) << 1 ^
                 uint64_t(k.mono);
    return std::hash<uint64_t>()(a * 0x9E3779B97F4A7C15ull ^ k.glyph);
  }
};

struct CellMetrics {
  double sx = 0, sy = 0;  // pixels per font unit across and along the font's own axes
  int32_t ascent = 0;     // baseline below the cell's top edge
};

char32_t DecodeUtf8One(const std::string& s) {
  if (s.empty()) return 0;
  auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  size_t len = b(0) < 0x80 ? 1 : b(0) >= 0xF0 ? 4 : b(0) >= 0xE0 ? 3 : b(0) >= 0xC0 ? 2 : 0;
  if (len == 0 || len != s.size()) return 0;
  char32_t c = len == 1 ? b(0) : b(0) & (0x7F >> len);
  for (size_t i = 1; i < len; ++i) c = c << 6 | (b(i) & 0x3F);
  return c == 0xFFFD ? 0 : c;
}

// A single-byte character, or 0 for bytes that are not one.
char32_t SingleByteChar(uint8_t b) {
  if (b >= 0x20 && b <= 0x7E) return b;
  if (b >= 0xA1 && b <= 0xDF) return 0xFF61 + (b - 0xA1);  // half-width katakana
  return 0;
}

// Bold for a face without a bold style: each pixel takes the maximum of
// itself and its neighbour one pixel back along the line, so the glyph
// grows by one pixel.
void Smear(GlyphImage& g, bool down) {
  if (g.px.empty()) return;
  const size_t w = size_t(g.w), h = size_t(g.h);
  std::vector<uint8_t> px;
  if (down) {
    px.resize(w * (h + 1));
    std::copy(g.px.begin(), g.px.begin() + w, px.begin());
    for (size_t y = 1; y < h; ++y)
      for (size_t x = 0; x < w; ++x) px[y * w + x] = std::max(g.px[y * w + x], g.px[(y - 1) * w + x]);
    std::copy(g.px.end() - w, g.px.end(), px.begin() + h * w);
    ++g.h;
  } else {
    px.resize((w + 1) * h);
    for (size_t y = 0; y < h; ++y) {
      const uint8_t* s = &g.px[y * w];
      uint8_t* d = &px[y * (w + 1)];
      d[0] = s[0];
      for (size_t x = 1; x < w; ++x) d[x] = std::max(s[x], s[x - 1]);
      d[w] = s[w - 1];
    }
    ++g.w;
  }
  g.px = std::move(px);
}

void Blit(const GlyphImage& g, const CoverageTarget& out, int64_t ax, int64_t ay) {
  int64_t left = ax + g.ox, top = ay + g.oy;
  int64_t x0 = std::max<int64_t>(left, 0), x1 = std::min<int64_t>(left + g.w, out.width);
  int64_t y0 = std::max<int64_t>(top, 0), y1 = std::min<int64_t>(top + g.h, out.height);
  if (x0 >= x1 || y0 >= y1) return;
  for (int64_t y = y0; y < y1; ++y) {
    const uint8_t* src = g.px.data() + size_t(y - top) * g.w + size_t(x0 - left);
    uint8_t* dst = out.pixels + y * int64_t(out.stride) + x0;
    for (int64_t x = x0; x < x1; ++x, ++src, ++dst) *dst = std::max(*dst, *src);
  }
}

class FreeTypeRasterizer : public FontRasterizer {
 public:
  bool DrawCell(const FontSpec& font, uint8_t c1, uint8_t c2, const CoverageTarget& out, int32_t x,
                int32_t y) override {
    if (font.height < 1 || font.height > kMaxHeight || font.width < 0 || font.width > kMaxWidth) return true;
    std::lock_guard<std::mutex> lock(mutex_);
    Resolved r = Resolve(font.face, font.bold);
    if (!r.face) return false;
    if (!out.pixels || out.width <= 0 || out.height <= 0 || out.stride < out.width) return true;
    Face& face = *r.face;
    CellMetrics m = Metrics(face, font);
    bool embolden = font.bold && r.synthesiseBold;

    if (IsSjisLead(c1)) {
      char32_t c = DecodePair(c1, c2);
      if (!c) return true;
      uint32_t glyph = FT_Get_Char_Index(face.ft, c);
      if (!glyph) return true;  // missing from the face: no box, the cell stays blank
      Setting setting = Setting::kHorizontal;
      if (font.vertical) setting = VerticalSetting(face, c, &glyph);
      if (const GlyphImage* g = Glyph(face, font, m, glyph, setting, embolden))
        Blit(*g, out, x, y);
      return true;
    }
    // Two half-width characters; the second starts one half-width along.
    int64_t pen = 0;
    for (uint8_t b : {c1, c2}) {
      char32_t c = SingleByteChar(b);
      uint32_t glyph = c ? FT_Get_Char_Index(face.ft, c) : 0;
      const GlyphImage* g = nullptr;
      if (glyph) {
        g = Glyph(face, font, m, glyph, font.vertical ? Setting::kLying : Setting::kHorizontal, embolden);
        if (g) Blit(*g, out, font.vertical ? x : x + pen, font.vertical ? y + pen : y);
      }
      if (font.width > 0) pen += font.width;
      else pen += g ? g->advance : std::lround(face.halfAdvance * m.sx);
    }
    return true;
  }

 private:
  // ---- faces ----

  FcConfig* Config() {
    if (!configTried_) {
      configTried_ = true;
      config_ = FcInitLoadConfigAndFonts();
      if (config_)
        FcConfigParseAndLoadFromMemory(config_, reinterpret_cast<const FcChar8*>(kAliasRules), FcTrue);
    }
    return config_;
  }

  Resolved Resolve(const std::string& cp932, bool bold) {
    std::string name = cp932.substr(0, cp932.find('\0'));
    if (!name.empty() && name[0] == '@') name.erase(0, 1);
    auto key = std::make_pair(name, bold);
    auto it = resolved_.find(key);
    if (it != resolved_.end()) return it->second;
    if (resolved_.size() >= kMaxResolvedNames) resolved_.clear();
    Resolved r = Match(SjisToUtf8(name), bold);
    resolved_[key] = r;
    return r;
  }

  // The best installed face for the name that covers Japanese: the named
  // family (or its alias) when it does, otherwise fontconfig's best
  // Japanese face, as the Windows mapper prefers the character set over the
  // name.
  Resolved Match(const std::string& utf8, bool bold) {
    FcConfig* config = Config();
    if (!config || !InitLibrary()) return {};
    FcPattern* pattern = FcPatternCreate();
    if (!utf8.empty()) FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(utf8.c_str()));
    FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcFontSet* set = FcFontSort(config, pattern, FcFalse, nullptr, &result);
    Resolved found;
    for (int i = 0; set && i < set->nfont && !found.face; ++i) {
      FcPattern* font = set->fonts[i];
      FcCharSet* chars = nullptr;
      FcChar8* file = nullptr;
      int index = 0;
      if (FcPatternGetCharSet(font, FC_CHARSET, 0, &chars) != FcResultMatch ||
          !FcCharSetHasChar(chars, 0x3042) || !FcCharSetHasChar(chars, 0x4E00))
        continue;
      if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) continue;
      FcPatternGetInteger(font, FC_INDEX, 0, &index);
      Face* face = LoadFace(reinterpret_cast<const char*>(file), index);
      if (!face) continue;
      int weight = FC_WEIGHT_REGULAR;
      double weightRange = 0;
      if (FcPatternGetInteger(font, FC_WEIGHT, 0, &weight) != FcResultMatch)
        weight = FcPatternGetDouble(font, FC_WEIGHT, 0, &weightRange) == FcResultMatch ? int(weightRange)
                                                                                       : FC_WEIGHT_REGULAR;
      found = Resolved{face, bold && weight < FC_WEIGHT_DEMIBOLD};
    }
    if (set) FcFontSetDestroy(set);
    FcPatternDestroy(pattern);
    return found;
  }

  bool InitLibrary() {
    if (!library_ && !libraryTried_) {
      libraryTried_ = true;
      if (FT_Init_FreeType(&library_)) library_ = nullptr;
    }
    return library_ != nullptr;
  }

  Face* LoadFace(const std::string& file, int index) {
    auto key = std::make_pair(file, index);
    auto it = faceByFile_.find(key);
    if (it != faceByFile_.end()) return it->second;
    Face* face = nullptr;
    FT_Face ft = nullptr;
    if (FT_New_Face(library_, file.c_str(), index, &ft) == 0) {
      if (FT_IS_SCALABLE(ft) && ft->units_per_EM > 0 && FT_Select_Charmap(ft, FT_ENCODING_UNICODE) == 0 &&
          FT_Get_Char_Index(ft, 0x3042)) {
        faces_.push_back(std::make_unique<Face>());
        face = faces_.back().get();
        face->ft = ft;
        face->id = static_cast<int>(faces_.size());
        ReadFaceMetrics(*face);
      } else {
        FT_Done_Face(ft);
      }
    }
    faceByFile_[key] = face;
    return face;
  }

  static void ReadFaceMetrics(Face& f) {
    FT_Face ft = f.ft;
    f.upem = ft->units_per_EM;
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
    double ascent = ft->ascender, descent = -double(ft->descender);
    if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
      ascent = os2->usWinAscent;
      descent = os2->usWinDescent;
    }
    if (ascent + descent < f.upem / 16) {
      ascent = f.upem * 0.88;
      descent = f.upem * 0.12;
    }
    f.ascentUnits = ascent;
    f.cellUnits = ascent + descent;
    f.emTop = ft->ascender;
    f.emBottom = ft->descender;
    if (f.emTop - f.emBottom < f.upem / 16) {
      f.emTop = f.upem * 0.88;
      f.emBottom = -f.upem * 0.12;
    }
    // The half-width reference: a half-width katakana, which Japanese faces
    // keep at half an em even when their Latin is proportional.
    f.halfAdvance = 0;
    FT_Fixed advance = 0;
    if (FT_UInt g = FT_Get_Char_Index(ft, 0xFF71); g && FT_Get_Advance(ft, g, FT_LOAD_NO_SCALE, &advance) == 0)
      f.halfAdvance = double(advance);
    else if (FT_UInt g2 = FT_Get_Char_Index(ft, 0x3042); g2 && FT_Get_Advance(ft, g2, FT_LOAD_NO_SCALE, &advance) == 0)
      f.halfAdvance = double(advance) / 2;
    if (f.halfAdvance < f.upem / 8 || f.halfAdvance > f.upem * 2) f.halfAdvance = f.upem / 2;
    FT_ULong length = 0;
    if (FT_Load_Sfnt_Table(ft, TTAG_GSUB, 0, nullptr, &length) == 0 && length > 0 && length <= kMaxGsubBytes) {
      std::vector<uint8_t> gsub(length);
      if (FT_Load_Sfnt_Table(ft, TTAG_GSUB, 0, gsub.data(), &length) == 0)
        f.alternates = fonts::VerticalAlternates(std::move(gsub));
    }
  }

  // ---- characters ----

  char32_t DecodePair(uint8_t c1, uint8_t c2) {
    if (!IsSjisTrail(c2)) return 0;
    if (codes_.empty()) codes_.assign(65536, kNotDecoded);
    char32_t& c = codes_[size_t(c1) << 8 | c2];
    if (c == kNotDecoded) c = DecodeUtf8One(SjisToUtf8(std::string{char(c1), char(c2)}));
    return c;
  }

  // The setting of a full-width character in vertical text; may replace the
  // glyph by the face's vertical alternate, which then stands upright.
  Setting VerticalSetting(Face& face, char32_t c, uint32_t* glyph) {
    auto it = face.verticalGlyphs.find(*glyph);
    uint32_t alternate;
    if (it != face.verticalGlyphs.end()) {
      alternate = it->second;
    } else {
      alternate = face.alternates.Substitute(*glyph);
      face.verticalGlyphs[*glyph] = alternate;
    }
    if (alternate != *glyph && alternate < uint32_t(face.ft->num_glyphs)) {
      *glyph = alternate;
      return Setting::kUpright;
    }
    switch (fonts::FallbackVerticalForm(c)) {
      case fonts::VerticalForm::kCorner: return Setting::kCorner;
      case fonts::VerticalForm::kSmallKana: return Setting::kSmallKana;
      case fonts::VerticalForm::kTurned: return Setting::kLying;
      case fonts::VerticalForm::kUpright: break;
    }
    return Setting::kUpright;
  }

  // ---- sizes and glyphs ----

  static CellMetrics Metrics(const Face& face, const FontSpec& font) {
    CellMetrics m;
    m.sy = font.height / face.cellUnits;
    m.sx = font.width > 0 ? font.width / face.halfAdvance : m.sy;
    m.ascent = static_cast<int32_t>(std::lround(font.height * face.ascentUnits / face.cellUnits));
    return m;
  }

  // The face sized to (xPpem, yPpem), made current; false when it cannot be.
  bool ActivateSize(Face& face, double xPpem, double yPpem) {
    if (!(xPpem <= kMaxPpem && yPpem <= kMaxPpem)) return false;
    FT_F26Dot6 w = std::max<FT_F26Dot6>(1, std::lround(xPpem * 64));
    FT_F26Dot6 h = std::max<FT_F26Dot6>(1, std::lround(yPpem * 64));
    auto key = std::make_tuple(face.id, w, h);
    auto it = sizes_.find(key);
    if (it != sizes_.end()) return FT_Activate_Size(it->second) == 0;
    if (sizes_.size() >= kMaxSizes) {
      for (auto& [k, size] : sizes_) FT_Done_Size(size);
      sizes_.clear();
    }
    FT_Size size = nullptr;
    if (FT_New_Size(face.ft, &size)) return false;
    if (FT_Activate_Size(size) || FT_Set_Char_Size(face.ft, w, h, 72, 72)) {
      FT_Done_Size(size);
      return false;
    }
    sizes_[key] = size;
    return true;
  }

  const GlyphImage* Glyph(Face& face, const FontSpec& font, const CellMetrics& m, uint32_t glyph, Setting setting,
                          bool embolden) {
    GlyphKey key{face.id, font.height, font.width, glyph, setting, embolden, !font.smooth};
    auto it = glyphs_.find(key);
    if (it != glyphs_.end()) return &it->second;
    GlyphImage image;
    if (!Render(face, font, m, glyph, setting, &image)) return nullptr;
    if (embolden) Smear(image, font.vertical);  // along the line, as the face's own x axis runs
    if (glyphBytes_ > kGlyphCacheBytes) {
      glyphs_.clear();
      glyphBytes_ = 0;
    }
    glyphBytes_ += image.px.size() + sizeof(GlyphImage) + sizeof(GlyphKey);
    return &glyphs_.emplace(key, std::move(image)).first->second;
  }

  bool Render(Face& face, const FontSpec& font, const CellMetrics& m, uint32_t glyph, Setting setting,
              GlyphImage* out) {
    bool upright = setting == Setting::kUpright || setting == Setting::kCorner || setting == Setting::kSmallKana;
    // An upright glyph in vertical text is the glyph turned back against the
    // line's turn, so the face's two scales swap.
    double sx = upright ? m.sy : m.sx, sy = upright ? m.sx : m.sy;
    if (!ActivateSize(face, sx * face.upem, sy * face.upem)) return false;
    bool mono = !font.smooth;
    FT_Int32 flags = FT_LOAD_NO_BITMAP | (mono ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL);
    if (FT_Load_Glyph(face.ft, glyph, flags)) return false;
    FT_GlyphSlot slot = face.ft->glyph;
    if (slot->format != FT_GLYPH_FORMAT_BITMAP &&
        FT_Render_Glyph(slot, mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL))
      return false;
    const FT_Bitmap& bm = slot->bitmap;
    int32_t bw = static_cast<int32_t>(bm.width), bh = static_cast<int32_t>(bm.rows);
    if (bw > kMaxGlyphSide || bh > kMaxGlyphSide) return false;
    if (bm.pixel_mode != FT_PIXEL_MODE_GRAY && bm.pixel_mode != FT_PIXEL_MODE_MONO && bw > 0 && bh > 0) return false;

    // Coverage of the rendered bitmap, top-down.
    std::vector<uint8_t> src(size_t(bw) * bh);
    size_t pitch = size_t(std::abs(bm.pitch));
    for (int32_t r = 0; r < bh; ++r) {
      const uint8_t* row = bm.buffer + (bm.pitch >= 0 ? size_t(r) : size_t(bh - 1 - r)) * pitch;
      uint8_t* dst = &src[size_t(r) * bw];
      if (bm.pixel_mode == FT_PIXEL_MODE_MONO) {
        for (int32_t c = 0; c < bw; ++c) dst[c] = (row[c >> 3] >> (7 - (c & 7))) & 1 ? 255 : 0;
      } else {
        std::copy(row, row + bw, dst);
      }
    }
    int32_t left = slot->bitmap_left, top = slot->bitmap_top;
    out->advance = static_cast<int32_t>((slot->advance.x + 32) >> 6);

    switch (setting) {
      case Setting::kHorizontal:
        out->w = bw;
        out->h = bh;
        out->ox = left;
        out->oy = m.ascent - top;
        out->px = std::move(src);
        break;
      case Setting::kLying:
        // Turned clockwise: the glyph's top faces right, the cell's top edge
        // is the right edge x - 1, the baseline runs down.
        out->w = bh;
        out->h = bw;
        out->ox = top - m.ascent - bh;
        out->oy = left;
        out->px.resize(src.size());
        for (int32_t r = 0; r < bw; ++r)
          for (int32_t c = 0; c < bh; ++c) out->px[size_t(r) * bh + c] = src[size_t(bh - 1 - c) * bw + r];
        break;
      case Setting::kUpright:
      case Setting::kCorner:
      case Setting::kSmallKana: {
        // The em box stands where the horizontal form's em box lies when the
        // cell is turned: across, its middle is as far from the right edge as
        // the horizontal em middle is from the top; along, its top is the
        // cell's top.
        const FT_Size_Metrics& sm = face.ft->size->metrics;
        double xs = sm.x_scale / 65536.0 / 64.0, ys = sm.y_scale / 65536.0 / 64.0;
        double centre = -(m.ascent - (face.emTop + face.emBottom) / 2 * m.sy);
        double advance = slot->linearHoriAdvance / 65536.0;
        out->w = bw;
        out->h = bh;
        out->ox = static_cast<int32_t>(std::lround(centre - advance / 2)) + left;
        out->oy = static_cast<int32_t>(std::lround(face.emTop * ys)) - top;
        out->advance = static_cast<int32_t>(std::lround((face.emTop - face.emBottom) * ys));
        out->px = std::move(src);
        if (setting == Setting::kCorner) {
          // Mirror the ink box through the middle of the em box.
          double middle = (face.emTop - face.emBottom) * ys / 2;
          out->ox = static_cast<int32_t>(std::lround(2 * centre - (out->ox + out->w)));
          out->oy = static_cast<int32_t>(std::lround(2 * middle - (out->oy + out->h)));
        } else if (setting == Setting::kSmallKana) {
          out->ox += static_cast<int32_t>(std::lround(kSmallKanaShift * face.upem * xs));
          out->oy -= static_cast<int32_t>(std::lround(kSmallKanaShift * face.upem * ys));
        }
        break;
      }
    }
    return true;
  }

  static constexpr char32_t kNotDecoded = 0xFFFFFFFF;

  std::mutex mutex_;
  bool configTried_ = false, libraryTried_ = false;
  FcConfig* config_ = nullptr;
  FT_Library library_ = nullptr;
  std::map<std::pair<std::string, bool>, Resolved> resolved_;      // CP932 name without "@", bold
  std::map<std::pair<std::string, int>, Face*> faceByFile_;         // file, index; null: unusable
  std::vector<std::unique_ptr<Face>> faces_;
  std::map<std::tuple<int, FT_F26Dot6, FT_F26Dot6>, FT_Size> sizes_;  // face, x and y size (26.6 px)
  std::unordered_map<GlyphKey, GlyphImage, GlyphKeyHash> glyphs_;
  size_t glyphBytes_ = 0;
  std::vector<char32_t> codes_;  // CP932 pair -> code point, 0 = none, decoded on first use
};

}  // namespace

FontRasterizer& SystemFontRasterizer() {
  // Never destroyed: text may still be drawn from exit handlers.
  static FreeTypeRasterizer* rasterizer = new FreeTypeRasterizer;
  return *rasterizer;
}

}  // namespace zumret
