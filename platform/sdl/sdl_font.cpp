/*
 * Picks a font that covers Japanese through fontconfig, keeps its bytes in memory, and bakes an
 * ImGui atlas from just the characters noted so far. Load fills data_ and resets the set to ASCII
 * plus U+FFFD. Need decodes text and marks new characters in have_, which raises dirty_; Build
 * turns have_ into ranges, rebuilds the atlas and lowers dirty_. Without font bytes, Build falls
 * back to ImGui's default font.
 */
#include "platform/sdl/sdl_font.h"

#include <cstring>

#include <fontconfig/fontconfig.h>

#include <cstdio>

namespace zumret {
namespace {

bool CoversJapanese(FcPattern* font) {
  // The set stays owned by the pattern, so it is not freed here.
  FcLangSet* langs = nullptr;
  return FcPatternGetLangSet(font, FC_LANG, 0, &langs) == FcResultMatch &&
         FcLangSetHasLang(langs, reinterpret_cast<const FcChar8*>("ja")) != FcLangDifferentLang;
}

// The best match for a fontconfig pattern, if it covers Japanese.
bool MatchJapanese(const char* pattern, std::string* file, int* index) {
  FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>(pattern));
  if (pat == nullptr) return false;
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult result = FcResultNoMatch;
  FcPattern* font = FcFontMatch(nullptr, pat, &result);
  FcPatternDestroy(pat);
  bool ok = false;
  FcChar8* path = nullptr;
  // fontconfig returns its closest font even when the named one is not installed, so the coverage
  // check is what rejects a poor substitute.
  if (font != nullptr && CoversJapanese(font) &&
      FcPatternGetString(font, FC_FILE, 0, &path) == FcResultMatch) {
    *file = reinterpret_cast<const char*>(path);
    // The high bits of the index name an instance of a variable font.
    if (FcPatternGetInteger(font, FC_INDEX, 0, index) != FcResultMatch) *index = 0;
    *index &= 0xFFFF;
    ok = true;
  }
  // path points into this pattern, so the copy into file has to come first.
  if (font != nullptr) FcPatternDestroy(font);
  return ok;
}

bool ReadFile(const std::string& path, std::vector<unsigned char>* out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  out->clear();
  unsigned char block[65536];
  size_t n;
  while ((n = std::fread(block, 1, sizeof block, f)) > 0) {
    // Tested before the insert, so out never grows past the limit.
    if (out->size() + n > kMaxUiFontBytes) {
      std::fclose(f);
      return false;
    }
    out->insert(out->end(), block, block + n);
  }
  std::fclose(f);
  return !out->empty();
}

}  // namespace

uint32_t NextCodePoint(std::string_view s, size_t* i) {
  const unsigned char c = static_cast<unsigned char>(s[*i]);
  if (c < 0x80) {
    ++*i;
    return c;
  }
  const int extra = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
  if (extra < 0 || *i + extra >= s.size()) {
    ++*i;
    return 0xFFFD;
  }
  // The mask keeps the lead byte's payload: E3 81 82 gives 3, then 0xC1, then 0x3042.
  uint32_t cp = c & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    const unsigned char t = static_cast<unsigned char>(s[*i + k]);
    if ((t & 0xC0) != 0x80) {
      // Skips only the lead byte, so the byte that broke the sequence is decoded next: E3 41 gives
      // U+FFFD, then 'A'.
      ++*i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (t & 0x3F);
  }
  *i += extra + 1;
  return cp;
}

void CopyUtf8(std::string_view text, char* buffer, size_t size) {
  if (size == 0) return;
  size_t i = 0, kept = 0;
  while (i < text.size()) {
    NextCodePoint(text, &i);
    // The extra one is the closing 0. With size 4 and two three-byte characters, the first ends at
    // 3 and fits; the second ends at 6 and is dropped whole.
    if (i + 1 > size) break;
    kept = i;
  }
  std::memcpy(buffer, text.data(), kept);
  buffer[kept] = '\0';
}

bool UiFont::Load(std::string* error) {
  std::string file;
  int index = 0;
  if (!FcInit() ||
      (!MatchJapanese("IPAGothic", &file, &index) && !MatchJapanese(":lang=ja", &file, &index))) {
    if (error) *error = "no font with Japanese characters found (install fonts-ipafont-gothic)";
    return false;
  }
  if (!ReadFile(file, &data_)) {
    if (error) *error = "cannot read the font " + file;
    // A failed read can leave part of the file, and Build takes any bytes here for a usable font.
    data_.clear();
    return false;
  }
  path_ = file;
  faceIndex_ = index;
  Restart();
  return true;
}

void UiFont::Add(uint32_t cp) {
  // ImGui's characters are 16 bits wide here; others show as the fallback.
  if (cp == 0 || cp >= 0x10000 || have_[cp]) return;
  have_[cp] = true;
  ++count_;
  dirty_ = true;
}

void UiFont::Need(std::string_view utf8) {
  // Ends on malformed text too, as each decode advances i by at least one.
  for (size_t i = 0; i < utf8.size();) Add(NextCodePoint(utf8, &i));
}

void UiFont::Restart() {
  have_.assign(0x10000, false);
  count_ = 0;
  for (uint32_t c = 0x20; c < 0x7F; ++c) Add(c);
  Add(0xFFFD);
  dirty_ = true;
}

void UiFont::Build(ImFontAtlas* atlas) {
  ranges_.clear();
  for (uint32_t c = 1; c < 0x10000; ++c) {
    if (!have_[c]) continue;
    uint32_t end = c;
    while (end + 1 < 0x10000 && have_[end + 1]) ++end;
    ranges_.push_back(static_cast<ImWchar>(c));
    ranges_.push_back(static_cast<ImWchar>(end));
    c = end;
  }
  // ImGui reads pairs up to a 0. ASCII plus U+FFFD gives 0x20, 0x7E, 0xFFFD, 0xFFFD, 0.
  ranges_.push_back(0);

  atlas->Clear();
  if (!data_.empty()) {
    ImFontConfig cfg;
    cfg.FontDataOwnedByAtlas = false;  // data_ stays with us across rebuilds
    cfg.FontNo = faceIndex_;
    cfg.OversampleH = 1;  // CJK glyphs are crisper unfiltered
    cfg.OversampleV = 1;
    cfg.PixelSnapH = true;
    atlas->AddFontFromMemoryTTF(data_.data(), static_cast<int>(data_.size()), kUiFontPixels, &cfg,
                                ranges_.data());
  } else {
    ImFontConfig cfg;
    cfg.SizePixels = kUiFontPixels;
    atlas->AddFontDefault(&cfg);
  }
  atlas->Build();
  dirty_ = false;
}

}  // namespace zumret
