/* A left-to-right wipe: an effect plug-in.
 *   effect 2,99,500,"wipe.dll"
 * It copies ever more columns of the new picture over the old one and shows
 * each step, keeping the window alive with ZumrDoEvents (2 ms per call). */
#include <string.h>

#include "zumret/plugin.h"

/* What the last call was given, for whoever wants to look. */
int32_t wipe_calls, wipe_last_duration, wipe_last_rect[4], wipe_had_rect;
char wipe_last_arguments[256];

void Effect(ZumrDC* window, ZumrDC* display, ZumrDC* compose, uint8_t* displayPixels, uint8_t* composePixels,
            int32_t* rect, const char* arguments, int32_t durationMs) {
  ++wipe_calls;
  wipe_last_duration = durationMs;
  wipe_had_rect = rect != NULL;
  strncpy(wipe_last_arguments, arguments, sizeof wipe_last_arguments - 1);
  int32_t r[4] = {0, 0, display->width - 1, display->height - 1};
  if (rect) memcpy(r, rect, sizeof r);
  memcpy(wipe_last_rect, r, sizeof r);
  const int width = r[2] - r[0] + 1;
  int steps = durationMs / 2;
  if (steps < 1) steps = 1;
  for (int s = 1; s <= steps; ++s) {
    const int columns = width * s / steps;
    for (int y = r[1]; y <= r[3]; ++y) {
      const size_t row = (size_t)(display->height - 1 - y) * display->stride;
      memcpy(displayPixels + row + (size_t)r[0] * 3, composePixels + row + (size_t)r[0] * 3, (size_t)columns * 3);
    }
    ZumrRefreshWindow();
    if (ZumrDoEvents()) return;
  }
  (void)window;
  (void)compose;
}
