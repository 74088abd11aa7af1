// Text pictures: the ":s" image tag's pictures (one cell per colour, each the
// text in that colour on black beside its mask) and the font they are drawn
// with. RenderTextPicture (text/display.h), the text sprites' layout, lives in
// text_picture.cpp too.
#pragma once

#include <cstdint>
#include <string>

#include "gfx/image_state.h"

namespace zumret {

struct EngineState;
struct Surface;

// Font sizes beyond this are drawn at this size: the 3× glyph scratch and the
// cached cells stay small whatever a script asks for.
constexpr int32_t kMaxTextPictureFont = 512;

// The font of a text picture before the tag's own size is applied.
struct TextPictureFont {
  std::string face;  // CP932
  int32_t width = 0, height = 0;
  int32_t advance = 0;  // per full-width character
  bool bold = false;
  bool shadow = false;
};

// The font a ":s" picture takes when the tag gives none: the sprite font
// (spfont) when one is set, otherwise the message window's font.
TextPictureFont DefaultTextPictureFont(const EngineState& e);

// A font plug-in's "Font" entry. `pixels` holds w × h four-byte pixels, rows
// top-down, zeroed: the plug-in writes coverage, red, green, blue for each.
// False: the plug-in could not draw the character (none loaded, or it
// failed); the character is then drawn smoothed, as rendering type 0.
using FontPluginHook = bool (*)(EngineState& e, uint8_t c1, uint8_t c2, uint8_t* pixels, int32_t w, int32_t h,
                                int32_t red, int32_t green, int32_t blue, const std::string& face);
// Process-wide; null (the default) draws type 3 as type 0.
void SetFontPluginHook(FontPluginHook hook);

// Draws the pixels of a ":s" picture into `out`: a 24-bit surface of
// (2 × w × colours) × h, cell k's colour part at 2k·w and its mask at
// (2k + 1)·w. The loader sets the name, mode and cells afterwards.
void BuildTextImage(EngineState& e, const TextImageSpec& spec, Surface& out);

// Makes the image loader draw ":s" pictures with BuildTextImage.
void InstallTextPictures(EngineState& e);

}  // namespace zumret
