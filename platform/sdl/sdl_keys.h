// SDL keys as Windows virtual-key codes, both ways.
#pragma once

#include <SDL.h>

namespace zumret {

// The virtual key for an SDL key event; 0 when the key has none. The key
// code decides (the layout's letters and digits), the scan code serves keys
// whose key code is not Latin.
int VkFromSdl(SDL_Keycode sym, SDL_Scancode scancode);

// Whether the virtual key is held in SDL's keyboard state (mouse buttons
// from the mouse state).
bool VkHeldInSdl(int vk);

// Keys that Windows reports as system keys: Alt, F10, and every key pressed
// while Alt is held (that is how Alt+Enter reaches the accelerator).
bool IsSystemKey(int vk, SDL_Keymod mods);

}  // namespace zumret
