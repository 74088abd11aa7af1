/* A command plug-in for exec_dll, finding the program's functions through
 * the instance handle it is given.
 *   exec_dll "hello.dll/SPRITE,X,Y,RESULT"
 * draws sprite SPRITE at (X, Y) on the screen, answers the colour it then
 * finds at (X, Y) as the int result (0xRRGGBB) and "W x H" as the text, and
 * returns RESULT (1 asks for a repaint). */
#include <dlfcn.h>
#include <stdio.h>

#include "zumret/plugin.h"

int32_t ZumrPlugInMain(void* instance, void* window, const char* arguments, int32_t* intResult,
                       char* stringResult) {
  int32_t (*doEvents)(void) = (int32_t (*)(void))dlsym(instance, "ZumrDoEvents");
  void (*drawSP)(int32_t, int32_t, int32_t, int32_t, int32_t) =
      (void (*)(int32_t, int32_t, int32_t, int32_t, int32_t))dlsym(instance, "DrawSP");
  ZumrDC* (*destDC)(void) = (ZumrDC * (*)(void)) dlsym(instance, "ZumrGetDestDC");
  void (*size)(int32_t*, int32_t*) = (void (*)(int32_t*, int32_t*))dlsym(instance, "ZumrGetWindowSize");
  if (!doEvents || !drawSP || !destDC || !size) return 0;
  int sprite = 0, x = 0, y = 0, result = 0;
  if (sscanf(arguments, "%d,%d,%d,%d", &sprite, &x, &y, &result) != 4) {
    snprintf(stringResult, 256, "bad arguments: %s", arguments);
    return 0;
  }
  if (doEvents()) return 0;
  drawSP(sprite, 0, 255, x, y);
  ZumrDC* dc = destDC();
  if (dc->pixels && x >= 0 && y >= 0 && x < dc->width && y < dc->height) {
    const uint8_t* p = dc->pixels + (size_t)(dc->height - 1 - y) * dc->stride + (size_t)x * 3;
    *intResult = p[2] << 16 | p[1] << 8 | p[0];
  }
  int32_t w = 0, h = 0;
  size(&w, &h);
  snprintf(stringResult, 256, "%d x %d", w, h);
  (void)window;
  return result;
}
