/* Zumret plug-in interface, version 1.
 *
 * A plug-in is a shared object ("NAME.so" or "libNAME.so" in the game
 * directory; a script that names "NAME.dll" finds it under either name).
 * Every entry below is a plain C function exported under exactly the name
 * given; the interpreter calls them on its own thread and waits for them.
 *
 * Handles on this system:
 *   - a device context is a pointer to a ZumrDC: a 24-bit bottom-up pixel
 *     array with its size. The DCs of the screen surfaces are owned by the
 *     interpreter and stay valid for the call they are handed out in.
 *   - the window handle is an opaque pointer; plug-ins only pass it on.
 *   - the instance handle given to ZumrPlugInMain is a handle for dlsym()
 *     that finds the program's exports (on glibc it is RTLD_DEFAULT, a null
 *     pointer). A plug-in may equally link against the exports directly:
 *     the program exports them dynamically, so the loader resolves them.
 *   - texts are zero-terminated Shift-JIS (CP932).
 *
 * Build: cc -shared -fPIC -I<zumret>/include -o libNAME.so NAME.c
 */
#ifndef ZUMRET_PLUGIN_H
#define ZUMRET_PLUGIN_H

#include <stddef.h>
#include <stdint.h>

#define ZUMRET_PLUGIN_VERSION 1

#ifdef __cplusplus
extern "C" {
#endif

/* A drawing target. pixels points at the bottom row; every row is stride
 * bytes (the width times 3, padded to 4); a pixel is blue, green, red. */
typedef struct ZumrDC {
  int32_t width;
  int32_t height;
  int32_t stride;
  uint8_t* pixels;
} ZumrDC;

/* Filled by AllocDIB; all four fields zero when no picture was loaded. */
typedef struct ZumrDib {
  int32_t width;
  int32_t height;
  int32_t paletteEntries; /* 0 for 24-bit pictures; the palette is not handed over */
  uint8_t* pixels;        /* rows bottom-up, padded to 4 bytes; freed by FreeDIB */
} ZumrDib;

/* left, top, right, bottom. "Draw": right and bottom lie one beyond the
 * area. "Effect": all four inclusive. */
typedef int32_t ZumrRect[4];

/* ---- Functions the program exports ---- */
ZumrDC* ZumrGetDestDC(void);  /* DisplaySurface: what the window shows */
ZumrDC* ZumrGetSrcDC(void);   /* ComposeSurface: where the next picture is built */
void* ZumrGetWindow(void);
void ZumrGetWindowSize(int32_t* width, int32_t* height);
void ZumrRefreshWindow(void);
int32_t ZumrDoEvents(void); /* 1 once the program has begun to close */
void ZumrGetFontType(char* name /* 256 bytes */, int32_t* index);
int32_t ZRAGetFile(const char* name, char* archivePath /* 256 bytes */, int32_t* offset, int32_t* size);
void AllocDIB(ZumrDib* out, const char* imageSpec);
void FreeDIB(ZumrDib* dib);
void DrawBG(void);
void DrawBG2(int32_t cx, int32_t cy, int32_t scaleX, int32_t scaleY, int32_t angle);
void DrawSP(int32_t sprite, int32_t cell, int32_t opacity, int32_t x, int32_t y);
void DrawSP2(int32_t sprite, int32_t cell, int32_t opacity, int32_t cx, int32_t cy, int32_t scaleX,
             int32_t scaleY, int32_t angle);
void DrawClear(void);
void DrawFill(int32_t red, int32_t green, int32_t blue);
void BltSpriteTo(ZumrDC* dst, int32_t sprite);
void BltBGTo(ZumrDC* dst);
void GetSpriteData(int32_t sprite, int32_t* cellWidth, int32_t* height, int32_t* cells);
void RenderSprite(int32_t sprite, int32_t cell, int32_t x, int32_t y, int32_t opacity);

/* ---- Entries a plug-in exports (only those of its kind) ---- */

/* exec_dll "NAME/arguments". stringResult holds 256 bytes (the last
 * result on entry). Returning exactly 1 repaints the window. */
typedef int32_t (*ZumrPlugInMainFn)(void* instance, void* window, const char* arguments, int32_t* intResult,
                                    char* stringResult);

/* Layer plug-ins (setlayer): every entry is optional. */
typedef void (*ZumrLayerInitializeFn)(const char* arguments);
typedef void (*ZumrLayerFinalizeFn)(void);
typedef int32_t (*ZumrLayerTimerFn)(void);                        /* non-zero: picture changed */
typedef void (*ZumrLayerDrawFn)(uint8_t* composePixels, int32_t* rect); /* 24-bit bottom-up, screen-sized */
typedef int32_t (*ZumrLayerMessageFn)(const char* message, int32_t* intResult, char* stringResult);

/* Effect plug-ins (effect N,99,time,"NAME/arguments"); rect null = whole screen. */
typedef void (*ZumrEffectFn)(ZumrDC* window, ZumrDC* display, ZumrDC* compose, uint8_t* displayPixels,
                             uint8_t* composePixels, int32_t* rect, const char* arguments, int32_t durationMs);

/* Font plug-in (dllfont): character = first byte << 8 | second byte (a
 * half-width character has 0 as its first byte). pixels holds w × h
 * four-byte pixels, rows top-down, zeroed: coverage, red, green, blue. */
typedef int32_t (*ZumrFontFn)(int32_t character, uint8_t* pixels, int32_t w, int32_t h, int32_t red, int32_t green,
                              int32_t blue, const char* face);

/* Image plug-ins (spi "NAME|ext"). flag 0: source is a file name, length 0;
 * flag 1: source is a buffer of length bytes. On success (0) *info holds a
 * 40-byte BITMAPINFOHEADER followed by the palette and *bits the bottom-up
 * rows; both are allocated with malloc() and freed by the program. */
typedef int32_t (*ZumrGetPictureFn)(const char* source, long length, unsigned flag, void** info, void** bits,
                                    void* progress, long userData);

/* Archive plug-ins (arc "ARCHIVE|NAME"). GetFileInfo returns 0 when found
 * and fills a record whose 32-bit position at byte offset 8 must be
 * non-zero; GetFile writes the file under its base name into destDir. */
typedef struct ZumrFileInfo {
  uint8_t method[8];
  uint32_t position;
  uint32_t compressedSize;
  uint32_t fileSize;
  int64_t timestamp;
  char path[200];
  char name[200];
  uint32_t crc;
} ZumrFileInfo;
typedef int32_t (*ZumrGetFileInfoFn)(const char* archive, long offset, const char* name, unsigned flag,
                                     ZumrFileInfo* info);
typedef int32_t (*ZumrGetFileFn)(const char* archive, long position, const char* destDir, unsigned flag,
                                 void* progress, long userData);

/* Sound expanders (soundpressplgin "NAME|ext"): converts source into a
 * playable file at destination; the result is not used. */
typedef int32_t (*ZumrExpandFn)(const char* source, const char* destination);

#ifdef __cplusplus
}
#endif

#endif /* ZUMRET_PLUGIN_H */
