/* A sound expander (soundpressplgin "rawwav.dll|raw"): turns raw 8-bit mono
 * samples at 11025 Hz into a wave file the program can play. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "zumret/plugin.h"

static void le(unsigned char* p, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = (unsigned char)(v >> (8 * i));
}

int32_t expand(const char* source, const char* destination) {
  FILE* in = fopen(source, "rb");
  if (!in) return 1;
  FILE* out = fopen(destination, "wb");
  if (!out) {
    fclose(in);
    return 1;
  }
  unsigned char header[44];
  memcpy(header, "RIFF\0\0\0\0WAVEfmt ", 16);
  le(header + 16, 16, 4);
  le(header + 20, 1, 2);      /* PCM */
  le(header + 22, 1, 2);      /* mono */
  le(header + 24, 11025, 4);  /* samples per second */
  le(header + 28, 11025, 4);  /* bytes per second */
  le(header + 32, 1, 2);      /* block align */
  le(header + 34, 8, 2);      /* bits per sample */
  memcpy(header + 36, "data", 4);
  fwrite(header, 1, sizeof header, out);
  unsigned char buffer[4096];
  uint32_t total = 0;
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, in)) > 0) {
    fwrite(buffer, 1, n, out);
    total += (uint32_t)n;
  }
  le(header + 4, 36 + total, 4);
  le(header + 40, total, 4);
  fseek(out, 0, SEEK_SET);
  fwrite(header, 1, sizeof header, out);
  fclose(in);
  fclose(out);
  return 0;
}
