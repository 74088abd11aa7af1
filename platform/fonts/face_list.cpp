/*
 * Asks fontconfig for the fonts that declare Japanese support and reduces them to one entry per
 * family name, sorted by name. Fontconfig's own listing order therefore does not decide the order
 * of the result.
 */
#include "platform/fonts/face_list.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <set>

namespace zumret {

std::vector<FaceInfo> InstalledJapaneseFaces() {
  std::vector<FaceInfo> faces;
  if (!FcInit()) return faces;
  FcPattern* pattern = FcPatternCreate();
  FcLangSet* langs = FcLangSetCreate();
  FcLangSetAdd(langs, reinterpret_cast<const FcChar8*>("ja"));
  // The pattern stores its own copy of the language set, so langs is still destroyed separately
  // below.
  FcPatternAddLangSet(pattern, FC_LANG, langs);
  // Only these properties are fetched, and fonts that differ in any of them are listed separately,
  // so one family can appear several times.
  FcObjectSet* props = FcObjectSetBuild(FC_FAMILY, FC_SPACING, FC_OUTLINE, nullptr);
  FcFontSet* set = FcFontList(nullptr, pattern, props);
  std::set<std::string> seen;
  if (set) {
    for (int i = 0; i < set->nfont; ++i) {
      FcChar8* family = nullptr;
      if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family) != FcResultMatch) continue;
      std::string name(reinterpret_cast<const char*>(family));
      // A font that states no spacing counts as proportional.
      int spacing = FC_PROPORTIONAL;
      FcPatternGetInteger(set->fonts[i], FC_SPACING, 0, &spacing);
      FcBool outline = FcFalse;
      FcPatternGetBool(set->fonts[i], FC_OUTLINE, 0, &outline);
      bool fixed = spacing == FC_MONO || spacing == FC_DUAL || spacing == FC_CHARCELL;
      if (!seen.insert(name).second) {
        // Several styles of one family: fixed pitch if any style is.
        for (FaceInfo& f : faces)
          if (f.name == name) f.fixedPitch = f.fixedPitch || fixed;
        continue;
      }
      faces.push_back(FaceInfo{name, fixed, outline == FcTrue});
    }
    FcFontSetDestroy(set);
  }
  FcObjectSetDestroy(props);
  FcLangSetDestroy(langs);
  FcPatternDestroy(pattern);
  std::sort(faces.begin(), faces.end(), [](const FaceInfo& a, const FaceInfo& b) { return a.name < b.name; });
  return faces;
}

}  // namespace zumret
