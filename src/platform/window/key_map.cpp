#include "platform/window/key_map.h"

KeyAction ClassifyKey(SDL_Keycode key, std::uint16_t modifiers) {
  switch (key) {
    case SDLK_LSHIFT: case SDLK_RSHIFT:
    case SDLK_LCTRL: case SDLK_RCTRL:
    case SDLK_LALT: case SDLK_RALT:
    case SDLK_LGUI: case SDLK_RGUI:
    case SDLK_MODE:
    case SDLK_CAPSLOCK: case SDLK_NUMLOCKCLEAR: case SDLK_SCROLLLOCK:
      // Ctrl+ScrollLock stands in for Ctrl+Break on keyboards without Pause.
      if (key == SDLK_SCROLLLOCK && (modifiers & KMOD_CTRL)) return KeyAction::Break;
      return KeyAction::Ignore;
    case SDLK_PAUSE:
      return (modifiers & KMOD_CTRL) ? KeyAction::Break : KeyAction::Pause;
    // On the PC, Print Screen never reaches the keyboard queue: the BIOS
    // prints the screen instead (Alt+Print Screen is SysRq).
    case SDLK_PRINTSCREEN: case SDLK_SYSREQ:
      return KeyAction::SaveScreen;
    case SDLK_RETURN: case SDLK_KP_ENTER:
      return (modifiers & KMOD_ALT) ? KeyAction::ToggleFullscreen : KeyAction::Keystroke;
    default:
      return KeyAction::Keystroke;
  }
}

std::uint16_t KeystrokeCode(SDL_Scancode scancode, SDL_Keycode key, std::uint16_t modifiers) {
  std::uint16_t ch = 0;
  if (key >= 0 && key < 0x80) {
    ch = static_cast<std::uint16_t>(key);
    if ((modifiers & KMOD_CTRL) && key >= 'a' && key <= 'z')
      ch = static_cast<std::uint16_t>(key - 'a' + 1);  // Ctrl+C is 03h
  }
  return static_cast<std::uint16_t>((scancode & 0xFF) << 8 | ch);
}
