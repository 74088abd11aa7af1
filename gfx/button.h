// Buttons: the button table, the wait settings and the button wait.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "gfx/surface.h"

namespace zumret {

struct EngineState;

constexpr int32_t kMaxButtons = 512;
// Entries are refused from this count on (the last slot stays unused).
constexpr int32_t kButtonOverflowAt = kMaxButtons - 1;
constexpr size_t kExtSoundNameBytes = 255;

// The kind of an entry follows from its source fields.
struct ButtonSlot {
  int32_t value = 0;
  int32_t left = 0, top = 0, width = 0, height = 0;
  int32_t sourceX = 0;  // image: x in the picture; choice: ~choice number; sprite: 0
  int32_t sourceY = 0;  // image: y; sprite: ~sprite; extended sprite: -1000 - sprite
  int32_t right = 0, bottom = 0;  // inclusive
  std::string ext;      // extended sprite buttons: the extended string (CP932)
};

enum class ButtonKind { Image, Sprite, ExtSprite, Choice };
ButtonKind KindOf(const ButtonSlot& b);
int32_t ButtonSprite(const ButtonSlot& b);  // sprite buttons: the sprite number

// Keys and mode changes that end a button wait (set by the key-query
// commands; btndef clears them all).
enum ButtonKeyReturn : uint32_t {
  kKeyRetCursor = 1u << 0,
  kKeyRetEnter = 1u << 1,
  kKeyRetFunction = 1u << 2,
  kKeyRetInsert = 1u << 3,
  kKeyRetPage = 1u << 4,
  kKeyRetPageUp = 1u << 5,
  kKeyRetTab = 1u << 6,
  kKeyRetZxc = 1u << 7,
  kKeyRetSkipOff = 1u << 8,
  kKeyRetSpecialClick = 1u << 9,  // spclclk: Space no longer returns -11
};

// The table and the wait settings. btndef empties the table and resets the
// settings except timerVoice; ResetButtons (game reset) also releases the
// picture and resets timerVoice and the link colour. noWindowErase, once
// set, is never reset.
struct ButtonState {
  std::array<ButtonSlot, kMaxButtons> slots;
  int32_t count = 0;
  Surface picture;          // the button picture of btndef
  std::string defaultExt;   // exbtn_d

  bool textButtons = true;  // textbtnoff
  int32_t timer = -1;       // ms; -1 none
  bool timerVoice = false;  // btntime2
  int32_t overLow = -1, overHigh = -1;  // getmouseover
  int32_t area = 0;         // btnarea
  int32_t pressMode = 0;    // btndown, btn0down (-9999)
  bool escCursor = false;   // escoutcursor
  int32_t escX = 0, escY = 0;
  int32_t mask = -1;        // maskbtn
  bool transparent = false; // transbtn
  bool noWindowErase = false;  // btnnowindowerase
  uint32_t keyReturns = 0;  // ButtonKeyReturn bits

  uint32_t activeLinkColour = 0x88FFFF;  // second colour of linkcolor
  uint32_t lastElapsed = 0;              // getbtntimer
  int32_t lastTextButton = -1;           // index into the page's links; gettextbtnstr
};

// Game reset: table, picture, settings, last results.
void ResetButtons(EngineState& e);
// Empties the table.
void ClearButtonTable(EngineState& e);
// What btndef resets besides the table: the default string and the wait settings.
void ResetWaitSettings(EngineState& e);
// Adds an entry (right and bottom derived); the overflow error at the limit.
void AddButton(EngineState& e, const ButtonSlot& b);

enum class ButtonWaitMode { Plain, TextButtons, Select };
int32_t ButtonWait(EngineState& e, ButtonWaitMode mode);

// Applies an extended button string (CP932); errors are fatal.
void ApplyExtString(EngineState& e, const std::string& s);
// Redraws and shows at once what the sprite changes marked.
void ShowMarkedNow(EngineState& e);
// Every text button of the page in the normal link colour.
void EraseTextButtons(EngineState& e);

// Services of other subsystems, wired once they exist; without them choice
// buttons draw nothing and have length 0, no voice plays and "S" items are
// silent.
struct ButtonHooks {
  int32_t (*choiceLength)(EngineState&, int32_t choice) = nullptr;  // bytes; < 0 none
  void (*drawChoice)(EngineState&, int32_t choice, bool highlighted) = nullptr;
  void (*eraseChoices)(EngineState&) = nullptr;
  bool (*voicePlaying)(EngineState&) = nullptr;
  void (*playChannel)(EngineState&, int32_t channel, const std::string& file) = nullptr;  // "" stops
};
void SetButtonHooks(const ButtonHooks& hooks);
const ButtonHooks& CurrentButtonHooks();

}  // namespace zumret
