// What a key press in the window means to the intro.
#pragma once

#include <SDL.h>

#include <cstdint>

enum class KeyAction {
  Keystroke,         // queued for PollKey
  Ignore,            // a modifier or lock key on its own: the PC queues nothing
  Break,             // Ctrl+Break (Ctrl+Pause, or Ctrl+ScrollLock)
  ToggleFullscreen,  // Alt+Enter
  Pause,             // Pause alone: holds the intro until the next key
  SaveScreen,        // Print Screen: the picture as shown, saved
};

KeyAction ClassifyKey(SDL_Keycode key, std::uint16_t modifiers);

// A BIOS-style keystroke word for the key: scan code high, character low.
std::uint16_t KeystrokeCode(SDL_Scancode scancode, SDL_Keycode key, std::uint16_t modifiers);

// On Wayland, where keys come as xkb keysyms and Linux key codes: the key
// SDL would name for a key's unshifted keysym, and SDL's scan code for a
// Linux key code (SDL_SCANCODE_UNKNOWN for one it has no name for).
SDL_Keycode KeyFromKeysym(std::uint32_t keysym);
SDL_Scancode ScancodeFromLinuxKey(std::uint32_t code);
