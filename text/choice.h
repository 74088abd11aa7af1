// Choices: the choice table, the select colours and sounds, the choice loop
// (select, selgosub, selnum), csel's stored list, and DrawTextItem, which
// also draws the items of the menus and text buttons.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace zumret {

struct EngineState;

constexpr int32_t kMaxChoices = 50;
constexpr size_t kChoiceSoundBytes = 255;

struct ChoiceEntry {
  std::string text;   // CP932
  std::string label;  // without '*'
};

// The centred list of the right-click menu (menusetwindow, menuselectcolor,
// menuselectvoice).
struct MenuLayout {
  int32_t fontWidth = 26, fontHeight = 26;
  int32_t pitch = 26, linePitch = 28;
  int32_t bold = 1, shadow = 1;
  uint32_t windowColour = 0x999999;
  uint32_t highlightColour = 0xFFFFFF, normalColour = 0xAAAAAA;
  std::string appearSound, moveSound, decideSound, cancelSound;
};

// Lives for the run; ResetChoices (game reset) gives every field its initial
// value. The table itself is replaced by the next select or csel.
struct ChoiceState {
  std::array<ChoiceEntry, kMaxChoices> entries;
  int32_t count = 0;
  std::array<std::string, kMaxChoices> cselTexts;
  int32_t cselCount = 0;

  uint32_t highlightColour = 0xFFFFFF;  // selectcolor
  uint32_t normalColour = 0xAAAAAA;
  std::string appearSound, moveSound, decideSound;  // selectvoice

  MenuLayout menu;
  // Set by the right-click menu around its ChooseItem call: the items are
  // the centred list, drawn with the menu's font, colours and sounds.
  bool menuActive = false;
  bool menuBackShown = false;  // the menu clears it each time it opens

  // The rows of the menu list: x from menuLeft to menuRight, row k from
  // menuTops[k] to menuTops[k + 1] - 1.
  int32_t menuLeft = 0, menuRight = -1;
  std::array<int32_t, kMaxChoices + 1> menuTops{};

  // Where the current choice list was drawn, for the hit test and the
  // choice-button hooks.
  int32_t startColumn = 0;
  std::array<int32_t, kMaxChoices + 1> lines{};
  int32_t width = 0;  // widest choice, cells
};

void ResetChoices(EngineState& e);
ChoiceState& Choices(EngineState& e);

// Draws `text` from (column, line) of the window, or at pixel (-column,
// -line) when a coordinate is negative, in 0xRRGGBB. Moves the text position
// past the item (cell forms only) and returns its widest line in cells.
int32_t DrawTextItem(EngineState& e, const std::string& text, int32_t column, int32_t line, uint32_t colour);
// The same at the pixel position (x, y), any x and y (0 and below too); the
// text position stays.
int32_t DrawTextItemAt(EngineState& e, const std::string& text, int32_t x, int32_t y, uint32_t colour);

// The choice loop over `n` texts listed from (startColumn, startLine), or
// centred on the screen in the menu layout (the start is then unused): the
// index taken; -1 when the right-click handler moved the script or the menu
// was cancelled; 0 on a reset request.
int32_t ChooseItem(EngineState& e, int32_t n, int32_t startColumn, int32_t startLine, const std::string* texts);

// Choice sounds go through this (the sound code wires its system-sound
// player); nothing plays without it or for an empty name.
using ChoiceSoundHook = void (*)(EngineState&, const std::string& name);
void SetChoiceSoundHook(ChoiceSoundHook hook);

// Wires the choice buttons of the button wait to the csel texts.
void InstallChoiceHooks(EngineState& e);

}  // namespace zumret
