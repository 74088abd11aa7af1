// The message window: its geometry, font, background, text colour and
// shadow, the text layer that keeps the glyphs of the current page, and the
// operations that show, hide, clear and draw it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "gfx/surface.h"

namespace zumret {

struct EngineState;

constexpr int32_t kMaxWindowChips = 1000;
constexpr size_t kFontNameBytes = 255;  // a face name is kept to this many bytes

// The process's one message window. Fields marked (reset) take their initial
// values again at every game start and reset; the others keep theirs.
struct MessageWindow {
  int32_t textX = 21, textY = 16;      // (reset) top-left of the first cell
  int32_t charsPerLine = 23;           // (reset) lines per page when vertical
  int32_t lineCount = 16;              // (reset) characters per line when vertical
  int32_t fontWidth = 26, fontHeight = 26;  // (reset)
  int32_t pitchX = 26, pitchY = 28;    // (reset) cell distances
  int32_t textSpeed = 20;              // (reset) ms per character; -1 = the menu's speed
  int32_t bold = 1, shadow = 1;        // (reset)
  int32_t backColour = 0x999999;       // (reset) 0xRRGGBB tint, -1 = backImage
  Surface backImage;                   // (reset: emptied)
  int32_t left = 0, top = 0, right = 640, bottom = 480;  // (reset) inclusive; right/bottom = screen size
  int32_t shown = 0;                   // (reset)
  int32_t inComposition = 0;           // (reset) Redraw draws the window
  int32_t textHidden = 0;              // (reset) texthide
  int32_t textMode = 1;                // (reset) 0: text display forbidden
  int32_t eraseMode = 1;               // (reset) erasetextwindow
  int32_t keepOnStanding = 0;          // erasetextwindow 2: ld and tal keep the window
  int32_t behindSprites = 0;           // windowback
  int32_t vertical = 0;                // writing direction of the current page
  int32_t verticalPending = 0;         // tateyoko, taken up at the next page
  int32_t indent = 0;                  // (reset)
  int32_t column = 0, line = 0;        // (reset) cell of the next character
  int32_t drawnColumn = 0, drawnLine = 0;  // (reset) cell of the last character drawn
  int32_t textR = 255, textG = 255, textB = 255;  // (reset)
  int32_t shadowOffsetSet = 0;         // shadedistance
  int32_t shadowDX = 0, shadowDY = 0;
  int32_t mojiType = 0;                // how choice and button items draw text
  int32_t keepStandingOnSpriteHide = 0;  // noteraseman

  std::string fontName;  // CP932, the face used for drawing (the pending and
                         // default names live in MenuSettings)
  std::array<uint32_t, 256> colourTable{};  // setcolor, "&n" in display text
  std::vector<int32_t> chips;               // windowchip sprite numbers

  // The text of the page, so the window can be recomposed without drawing
  // the text again: premultiplied colour (24-bit, screen size) and coverage
  // (one byte per pixel, rows top-down, screen width × height).
  Surface textLayer;
  std::vector<uint8_t> mask;
  int32_t maskWidth = 0, maskHeight = 0;
  // The part of the layer written since it was cleared (inclusive; empty
  // when right < left): outside it the mask is zero.
  int32_t layerLeft = 0, layerTop = 0, layerRight = -1, layerBottom = -1;
};

// Reads "#rrggbb": `p` points just after the '#'; the six characters must be
// hexadecimal digits (else the colour error). Returns 0xRRGGBB; the caller
// advances seven bytes.
uint32_t ReadColour(EngineState& e, const char* p);

// (Re)creates the text layer at the screen size, cleared.
void CreateTextLayer(EngineState& e);
void ClearTextLayer(EngineState& e);

// The window rectangle clipped to the screen (inclusive); false when empty.
bool WindowArea(const EngineState& e, int32_t& left, int32_t& top, int32_t& right, int32_t& bottom);

void ShowWindow(EngineState& e);
// Takes the window off unless eraseMode is 0 (`force` overrides that).
void HideWindow(EngineState& e, bool force = false);
// The step before a scene change (bg, cl: standing = false; ld, tal:
// standing = true, kept by erasetextwindow 2).
void HideWindowForSceneChange(EngineState& e, bool standing);
void ClearPage(EngineState& e);

// The background of the window over the rectangle, into `target`.
void DrawWindowBack(EngineState& e, int32_t left, int32_t top, int32_t right, int32_t bottom, Surface& target);
// The window (background and page text) into ComposeSurface; `clip` null =
// the whole window.
void DrawWindow(EngineState& e, const DirtyRect* clip);

// Line breaks of the text position: NewLine logs the break; WrapLine is the
// automatic break and indents. Both end the game with the overflow error
// when the page is full.
void NewLine(EngineState& e);
void WrapLine(EngineState& e);

// Copies a block of DisplaySurface to the window and presents it.
void ShowDisplayBlock(EngineState& e, int32_t x, int32_t y, int32_t width, int32_t height);

// Shows or hides the sprites registered by windowchip with the window.
void SetWindowChipsVisible(EngineState& e, bool visible);

// Game start and reset.
void ResetMessageWindow(EngineState& e);
// The definition block ended: the default font becomes the current one.
void TakeDefaultFont(EngineState& e);

}  // namespace zumret
