// The lookback: the viewer of the committed pages of the text log.
#pragma once

#include <string>

namespace zumret {

struct EngineState;

// Shows the log pages in the message window, newest first, until the player
// leaves it (a click outside the buttons, the right button, Escape) or a
// reset is requested. Paging stops at either end. With no committed page
// it only plays the menu's refusal sound.
void ShowLookback(EngineState& e);

// Draws log page text (cells, ruby marks, line breaks) into DisplaySurface
// from the window's text origin, laid out as the text engine lays out a
// page, in `colour` (0xRRGGBB), leaving the text layer alone.
void DrawLogText(EngineState& e, const std::string& text, uint32_t colour);

// Start-up, after the definition block: the default button images
// "uoncur.bmp", "uoffcur.bmp", "doncur.bmp", "doffcur.bmp", unless
// lookbackbutton loaded others. A missing file is no error: that button is
// left out.
void LoadLookbackButtons(EngineState& e);

// The start of every definition pass: colour and page-turn sound back to
// their defaults; the default buttons are loaded again unless the next
// definition block loads its own.
void ResetLookbackSettings(EngineState& e);

// Every lookback sound goes through here (nothing for an empty name).
void PlayLookbackSound(EngineState& e, const std::string& name);

}  // namespace zumret
