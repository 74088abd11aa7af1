/* Falling snow: a layer plug-in.
 *   setlayer 0,30,"snow.dll/40"   forty flakes, moved every 30 ms
 *   lsp 10,"*0",0,0               the layer draws at sprite 10's place
 * Messages: "clear" removes every flake, "flake X,Y" adds one at (X, Y),
 * "count" answers the number of flakes in the int result. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zumret/plugin.h"

#define MAX_FLAKES 1024

static int flakes_x[MAX_FLAKES], flakes_y[MAX_FLAKES];
static int flake_count;
static unsigned seed = 12345;

static unsigned next_random(void) {
  seed = seed * 1103515245u + 12345u;
  return (seed >> 16) & 0x7FFF;
}

void Initialize(const char* arguments) {
  int32_t w = 0, h = 0;
  ZumrGetWindowSize(&w, &h);
  int n = arguments ? atoi(arguments) : 0;
  if (n < 0) n = 0;
  if (n > MAX_FLAKES) n = MAX_FLAKES;
  flake_count = 0;
  for (int i = 0; i < n && w > 0 && h > 0; ++i) {
    flakes_x[flake_count] = (int)(next_random() % (unsigned)w);
    flakes_y[flake_count] = (int)(next_random() % (unsigned)h);
    ++flake_count;
  }
}

void Finalize(void) { flake_count = 0; }

/* Every flake falls one pixel; at the bottom it starts again at the top. */
int32_t Timer(void) {
  int32_t w = 0, h = 0;
  ZumrGetWindowSize(&w, &h);
  for (int i = 0; i < flake_count; ++i)
    if (++flakes_y[i] >= h) flakes_y[i] = 0;
  return flake_count > 0;
}

/* A flake is a white 2 x 2 square; only pixels within rect are written. */
void Draw(uint8_t* pixels, int32_t* rect) {
  int32_t w = 0, h = 0;
  ZumrGetWindowSize(&w, &h);
  const int stride = (w * 3 + 3) & ~3;
  for (int i = 0; i < flake_count; ++i)
    for (int dy = 0; dy < 2; ++dy)
      for (int dx = 0; dx < 2; ++dx) {
        int x = flakes_x[i] + dx, y = flakes_y[i] + dy;
        if (x < rect[0] || x >= rect[2] || y < rect[1] || y >= rect[3] || x >= w || y >= h) continue;
        memset(pixels + (size_t)(h - 1 - y) * stride + (size_t)x * 3, 0xFF, 3);
      }
}

int32_t Message(const char* message, int32_t* intResult, char* stringResult) {
  int x, y;
  if (strcmp(message, "clear") == 0) {
    flake_count = 0;
    return 1;
  }
  if (sscanf(message, "flake %d,%d", &x, &y) == 2 && flake_count < MAX_FLAKES) {
    flakes_x[flake_count] = x;
    flakes_y[flake_count] = y;
    ++flake_count;
    return 1;
  }
  if (strcmp(message, "count") == 0) {
    *intResult = flake_count;
    snprintf(stringResult, 256, "%d flakes", flake_count);
    return 0;
  }
  return 0;
}
