/* An image plug-in for binary PPM pictures (spi "ppm.dll|ppm"), in file
 * mode (source is a path) and memory mode (source is the bytes). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zumret/plugin.h"

/* Turns a P6 picture with maximum value 255 into a 40-byte bitmap header and bottom-up 24-bit
   rows. GetPicture passes memory straight to decode, or first reads the file into a buffer it
   frees afterwards. decode parses the header through number and skip_space, and on success hands
   two heap blocks to the caller. */
static const unsigned char* skip_space(const unsigned char* p, const unsigned char* end) {
  while (p < end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t' || *p == '#')) {
    if (*p == '#')
      while (p < end && *p != '\n') ++p;
    else
      ++p;
  }
  return p;
}

/* Gives -1 when no digit is found. Stopping once v reaches 1000000 keeps it from overflowing, and
   decode refuses sizes that large. */
static const unsigned char* number(const unsigned char* p, const unsigned char* end, long* out) {
  p = skip_space(p, end);
  long v = 0;
  int digits = 0;
  while (p < end && *p >= '0' && *p <= '9' && v < 1000000) v = v * 10 + (*p++ - '0'), ++digits;
  *out = digits ? v : -1;
  return p;
}

static int32_t decode(const unsigned char* data, long size, void** info, void** bits) {
  const unsigned char* end = data + size;
  if (size < 2 || data[0] != 'P' || data[1] != '6') return 2;
  long w, h, max;
  const unsigned char* p = number(data + 2, end, &w);
  p = number(p, end, &h);
  p = number(p, end, &max);
  if (w <= 0 || h <= 0 || max != 255 || w > 65535 || h > 65535 || p >= end) return 2;
  ++p; /* the one blank after the header */
  /* Rows are padded to a multiple of four bytes: width 5 needs 15 and takes 16. */
  const size_t stride = ((size_t)w * 3 + 3) & ~(size_t)3;
  unsigned char* header = calloc(1, 40);
  unsigned char* rows = calloc((size_t)h, stride);
  if (!header || !rows) {
    free(header);
    free(rows);
    return 4;
  }
  for (long y = 0; y < h; ++y)
    for (long x = 0; x < w; ++x) {
      const size_t at = ((size_t)y * w + x) * 3;
      if (p + at + 2 >= end) break; /* a short file leaves black */
      /* The top row goes last and red and blue swap places: with h 2, row 0 starts at stride. */
      unsigned char* q = rows + (size_t)(h - 1 - y) * stride + x * 3;
      q[0] = p[at + 2], q[1] = p[at + 1], q[2] = p[at];
    }
  int32_t v;
  v = 40; memcpy(header, &v, 4);
  v = (int32_t)w; memcpy(header + 4, &v, 4);
  v = (int32_t)h; memcpy(header + 8, &v, 4);
  uint16_t s = 1; memcpy(header + 12, &s, 2);
  s = 24; memcpy(header + 14, &s, 2);
  *info = header;
  *bits = rows;
  return 0;
}

int32_t GetPicture(const char* source, long length, unsigned flag, void** info, void** bits, void* progress,
                   long userData) {
  (void)progress;
  (void)userData;
  if ((flag & 7) == 1) return decode((const unsigned char*)source, length, info, bits);
  FILE* f = fopen(source, "rb");
  if (!f) return 3;
  /* At most 16777216 bytes are read; pixels beyond that stay black. */
  unsigned char* data = malloc(1 << 24);
  long n = data ? (long)fread(data, 1, 1 << 24, f) : 0;
  fclose(f);
  int32_t r = data ? decode(data, n, info, bits) : 4;
  free(data);
  return r;
}
