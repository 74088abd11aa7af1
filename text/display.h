// The text display engine: one display line into the message window,
// character by character, with its in-text controls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zumret {

struct EngineState;
struct Surface;

constexpr size_t kKeptDisplayLines = 256;
constexpr int32_t kMaxLinks = 100;          // inline links per page
constexpr size_t kKinsokuListBytes = 510;   // line-head / line-tail lists (two-byte entries)
constexpr size_t kClickStrBytes = 254;      // clickstr list
constexpr size_t kLinkTextBytes = 255;

// One inline link ("<n text>") of the current page.
struct TextLink {
  int32_t number = 0;
  int32_t x = 0, y = 0;   // the first character's cell
  int32_t endX = 0;       // last pixel of the link
  std::string text;       // CP932
  std::string value;      // associated string, empty when created
};

// Display settings and the page's links. Initial values are restored by the
// game reset (ResetTextDisplay).
struct TextState {
  // What the text path has been given, newest last (bounded); tests read it.
  std::vector<std::string> displayed;
  uint64_t displayCount = 0;
  uint64_t pagesCleared = 0;

  int32_t menuSpeeds[3] = {40, 10, 0};  // defaultspeed: slow, normal, fast
  int32_t speedDialogInMenu = 0;        // a customised menu has the text-speed dialog entry
  int32_t speedSliderMin = 0, speedSliderMax = 100;  // settextspeed
  int32_t kinsokuOff = 0;
  std::string lineHead;  // CP932 two-byte entries: may not begin a line
  std::string lineTail;  // may not end a line
  std::string clickStr;  // characters followed by a click wait
  int32_t skipToPageEnd = 0;  // clickskippage: the rest of the page shows at once
  int32_t rubyOn = 0, rubyOn2 = 0;
  int32_t rubyWidth = -1, rubyHeight = -1;  // -1 = half the glyph size
  std::string rubyFont;                     // CP932; empty = the window font
  int32_t lineCells = 0;   // half the byte length of the line being shown
  int32_t atEndOfScriptLine = 0;  // the textgosub wait ended its script line
  uint32_t linkColour = 0xFFFF00;  // first colour of linkcolor
  std::vector<TextLink> links;
  int32_t nextLink = 0;    // -2000: take linkBase
  int32_t linkBase = 0;
  int32_t lookbackShown = 0;  // the lookback is on the screen: the window leaves its text out
};

// Shows one gathered display line (CP932). Returns early when a wait was
// interrupted by a jump; the rest of the line is then dropped.
void DisplayText(EngineState& e, const std::string& line);
// After the textgosub routine returns: the wait the text stopped at.
void ShowPendingTextWait(EngineState& e);
// textspeeddefault and "!sd".
void DefaultTextSpeed(EngineState& e);
// The text speed in force (-1 resolved through the menu speed).
int32_t EffectiveTextSpeed(const EngineState& e);
// Forgets the page's links; numbering restarts.
void ForgetLinks(EngineState& e);

// The ruby reading of a base at (x, y) in the window, in `colour`.
void DrawRuby(EngineState& e, int32_t x, int32_t y, const std::string& reading, uint32_t colour);

// Draws `text` into `target` for the text sprites and text pictures, with
// the window's current font fields: `mask` true renders the mask (text dark
// on white), otherwise the text in `colour` (0xRRGGBB) on black.
void RenderTextPicture(EngineState& e, Surface& target, const std::string& text, uint32_t colour, bool mask);

void ResetTextDisplay(EngineState& e);

}  // namespace zumret
