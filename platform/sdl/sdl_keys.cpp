/*
 * Maps SDL keys to Windows virtual-key codes for incoming events, and answers whether a virtual
 * key is held right now by mapping back into SDL's state. Both directions share one table for the
 * irregular keys, while letters, digits and F-keys are computed by offset. An event's key code is
 * tried first, and its place on the keyboard only when that gives no virtual key.
 */
#include "platform/sdl/sdl_keys.h"

#include "platform/host.h"

namespace zumret {
namespace {

struct KeyRow {
  SDL_Keycode sym;
  int vk;
};

// Keys other than letters, digits and F-keys. The first row of a virtual key
// is the one KeyHeld asks about; further rows only map events.
constexpr KeyRow kKeys[] = {
    {SDLK_BACKSPACE, kVkBack},   {SDLK_TAB, kVkTab},
    {SDLK_RETURN, kVkReturn},    {SDLK_KP_ENTER, kVkReturn},
    {SDLK_LSHIFT, kVkShift},     {SDLK_RSHIFT, kVkShift},
    {SDLK_LCTRL, kVkControl},    {SDLK_RCTRL, kVkControl},
    {SDLK_LALT, kVkMenu},        {SDLK_RALT, kVkMenu},
    {SDLK_PAUSE, 0x13},          {SDLK_CAPSLOCK, 0x14},
    {SDLK_ESCAPE, kVkEscape},    {SDLK_SPACE, kVkSpace},
    {SDLK_PAGEUP, kVkPrior},     {SDLK_PAGEDOWN, kVkNext},
    {SDLK_END, kVkEnd},          {SDLK_HOME, kVkHome},
    {SDLK_LEFT, kVkLeft},        {SDLK_UP, kVkUp},
    {SDLK_RIGHT, kVkRight},      {SDLK_DOWN, kVkDown},
    {SDLK_PRINTSCREEN, 0x2C},    {SDLK_INSERT, kVkInsert},
    {SDLK_DELETE, kVkDelete},    {SDLK_LGUI, 0x5B},
    {SDLK_RGUI, 0x5C},           {SDLK_APPLICATION, 0x5D},
    {SDLK_KP_0, 0x60},           {SDLK_KP_1, 0x61},
    {SDLK_KP_2, 0x62},           {SDLK_KP_3, 0x63},
    {SDLK_KP_4, 0x64},           {SDLK_KP_5, 0x65},
    {SDLK_KP_6, 0x66},           {SDLK_KP_7, 0x67},
    {SDLK_KP_8, 0x68},           {SDLK_KP_9, 0x69},
    {SDLK_KP_MULTIPLY, 0x6A},    {SDLK_KP_PLUS, 0x6B},
    {SDLK_KP_MINUS, 0x6D},       {SDLK_KP_PERIOD, 0x6E},
    {SDLK_KP_DIVIDE, 0x6F},      {SDLK_NUMLOCKCLEAR, 0x90},
    {SDLK_SCROLLLOCK, 0x91},     {SDLK_SEMICOLON, 0xBA},
    {SDLK_EQUALS, 0xBB},         {SDLK_COMMA, 0xBC},
    {SDLK_MINUS, 0xBD},          {SDLK_PERIOD, 0xBE},
    {SDLK_SLASH, 0xBF},          {SDLK_BACKQUOTE, 0xC0},
    {SDLK_LEFTBRACKET, 0xDB},    {SDLK_BACKSLASH, 0xDC},
    {SDLK_RIGHTBRACKET, 0xDD},   {SDLK_QUOTE, 0xDE},
};

// Works because SDL's letters, digits and F1 to F12 each run without gaps, as do the Windows
// codes: SDLK_c is 2 past SDLK_a and gives 'C'. Zero means no virtual key.
int VkFromKeycode(SDL_Keycode sym) {
  if (sym >= SDLK_a && sym <= SDLK_z) return 'A' + (sym - SDLK_a);
  if (sym >= SDLK_0 && sym <= SDLK_9) return '0' + (sym - SDLK_0);
  if (sym >= SDLK_F1 && sym <= SDLK_F12) return kVkF1 + (sym - SDLK_F1);
  for (const KeyRow& row : kKeys)
    if (row.sym == sym) return row.vk;
  return 0;
}

int VkFromScancode(SDL_Scancode sc) {
  if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return 'A' + (sc - SDL_SCANCODE_A);
  // SDL's scan codes put 0 after 9, so 1 to 9 go by offset and 0 needs its own test.
  if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9) return '1' + (sc - SDL_SCANCODE_1);
  if (sc == SDL_SCANCODE_0) return '0';
  return VkFromKeycode(SDL_GetKeyFromScancode(sc));
}

bool KeycodeHeld(SDL_Keycode sym, const Uint8* state, int count) {
  SDL_Scancode sc = SDL_GetScancodeFromKey(sym);
  // A key code that no key of the layout produces yields SDL_SCANCODE_UNKNOWN and counts as not
  // held; the test against count keeps the index inside SDL's array.
  return sc > SDL_SCANCODE_UNKNOWN && sc < count && state[sc];
}

}  // namespace

int VkFromSdl(SDL_Keycode sym, SDL_Scancode scancode) {
  int vk = VkFromKeycode(sym);
  return vk != 0 ? vk : VkFromScancode(scancode);
}

bool VkHeldInSdl(int vk) {
  if (vk == kVkLButton || vk == kVkRButton) {
    Uint32 buttons = SDL_GetMouseState(nullptr, nullptr);
    return (buttons & SDL_BUTTON(vk == kVkLButton ? SDL_BUTTON_LEFT : SDL_BUTTON_RIGHT)) != 0;
  }
  // The modifier state covers the left and right key of each pair, so these three never reach the
  // table.
  SDL_Keymod mods = SDL_GetModState();
  if (vk == kVkShift) return (mods & KMOD_SHIFT) != 0;
  if (vk == kVkControl) return (mods & KMOD_CTRL) != 0;
  if (vk == kVkMenu) return (mods & KMOD_ALT) != 0;

  int count = 0;
  const Uint8* state = SDL_GetKeyboardState(&count);
  if (vk >= 'A' && vk <= 'Z') {
    if (KeycodeHeld(SDLK_a + (vk - 'A'), state, count)) return true;
    // A layout without Latin letters: the key at the letter's place.
    SDL_Scancode sc = static_cast<SDL_Scancode>(SDL_SCANCODE_A + (vk - 'A'));
    // The place counts only if the layout puts no mapped key there. On a French layout the key at
    // the A place types q, so holding it does not report 'A' as held.
    return VkFromKeycode(SDL_GetKeyFromScancode(sc)) == 0 && state[sc];
  }
  if (vk >= '0' && vk <= '9') return KeycodeHeld(SDLK_0 + (vk - '0'), state, count);
  if (vk >= kVkF1 && vk <= kVkF12) return KeycodeHeld(SDLK_F1 + (vk - kVkF1), state, count);
  // Goes through all matching rows, so either Enter key makes kVkReturn held.
  for (const KeyRow& row : kKeys)
    if (row.vk == vk && KeycodeHeld(row.sym, state, count)) return true;
  return false;
}

bool IsSystemKey(int vk, SDL_Keymod mods) {
  return vk == kVkMenu || vk == kVkF10 || (mods & KMOD_ALT) != 0;
}

}  // namespace zumret
