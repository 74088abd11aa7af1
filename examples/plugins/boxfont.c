/* A font plug-in for text pictures of rendering type 3 (dllfont
 * "boxfont.dll"): every character is a solid box over the left half of its
 * cell, in the colour asked for. */
#include "zumret/plugin.h"

int32_t boxfont_last_character;

int32_t Font(int32_t character, uint8_t* pixels, int32_t w, int32_t h, int32_t red, int32_t green, int32_t blue,
             const char* face) {
  boxfont_last_character = character;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w / 2; ++x) {
      uint8_t* p = pixels + ((size_t)y * w + x) * 4;
      p[0] = 255;
      p[1] = (uint8_t)red;
      p[2] = (uint8_t)green;
      p[3] = (uint8_t)blue;
    }
  (void)face;
  return 0;
}
