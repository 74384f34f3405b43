/*
 * Turns key presses into what the program acts on. The last two functions translate a keysym and a
 * Linux key code into SDL's keycode and scancode; the first two take those SDL values with the
 * modifier bits, one choosing the action, the other packing a 16-bit code. Each result depends on
 * the arguments alone, with no state kept between calls. An input with no match comes back as
 * SDL's unknown value, which the first two still accept.
 */
#include "platform/window/key_map.h"

#include <xkbcommon/xkbcommon.h>

// Sorts a press by its keycode; modifiers matter just for Scroll Lock, Pause and Enter. KMOD_CTRL
// and KMOD_ALT cover the left and right keys, so either side counts. An unlisted key, SDLK_UNKNOWN
// included, is a keystroke.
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
      // A modifier or lock key pressed by itself must not count as a keystroke, or holding Shift
      // for a capital would already be one.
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

// Packs the low eight bits of SDL's scancode above an ASCII byte. C has scancode 6, so it gives
// 0663h, and with Ctrl 0603h.
std::uint16_t KeystrokeCode(SDL_Scancode scancode, SDL_Keycode key, std::uint16_t modifiers) {
  std::uint16_t ch = 0;
  // SDL sets bit 30 in the keycodes of keys that type no character, so F1 or an arrow fails this
  // test and keeps a zero low byte: F1, scancode 3Ah, gives 3A00h.
  if (key >= 0 && key < 0x80) {
    ch = static_cast<std::uint16_t>(key);
    if ((modifiers & KMOD_CTRL) && key >= 'a' && key <= 'z')
      ch = static_cast<std::uint16_t>(key - 'a' + 1);  // Ctrl+C is 03h
  }
  return static_cast<std::uint16_t>((scancode & 0xFF) << 8 | ch);
}

// Expects the unshifted keysym, as letters keep their case: a capital C would come out as 'C',
// which KeystrokeCode does not turn into 03h.
SDL_Keycode KeyFromKeysym(std::uint32_t keysym) {
  struct Named {
    std::uint32_t Keysym;
    SDL_Keycode Key;
  };
  // Looked up first, since Escape, Tab, Return and the like convert to control characters, which
  // the last line rejects. Break shares SDLK_PAUSE because Ctrl+Pause commonly arrives as that
  // keysym, and ClassifyKey tells the two apart by Ctrl.
  static constexpr Named Keys[] = {
      {XKB_KEY_Pause, SDLK_PAUSE},           {XKB_KEY_Break, SDLK_PAUSE},
      {XKB_KEY_Print, SDLK_PRINTSCREEN},     {XKB_KEY_Sys_Req, SDLK_SYSREQ},
      {XKB_KEY_KP_Enter, SDLK_KP_ENTER},     {XKB_KEY_Return, SDLK_RETURN},
      {XKB_KEY_Escape, SDLK_ESCAPE},         {XKB_KEY_BackSpace, SDLK_BACKSPACE},
      {XKB_KEY_Tab, SDLK_TAB},               {XKB_KEY_ISO_Left_Tab, SDLK_TAB},
      {XKB_KEY_Delete, SDLK_DELETE},         {XKB_KEY_Shift_L, SDLK_LSHIFT},
      {XKB_KEY_Shift_R, SDLK_RSHIFT},        {XKB_KEY_Control_L, SDLK_LCTRL},
      {XKB_KEY_Control_R, SDLK_RCTRL},       {XKB_KEY_Alt_L, SDLK_LALT},
      {XKB_KEY_Alt_R, SDLK_RALT},            {XKB_KEY_Meta_L, SDLK_LGUI},
      {XKB_KEY_Meta_R, SDLK_RGUI},           {XKB_KEY_Super_L, SDLK_LGUI},
      {XKB_KEY_Super_R, SDLK_RGUI},          {XKB_KEY_Mode_switch, SDLK_MODE},
      {XKB_KEY_ISO_Level3_Shift, SDLK_MODE}, {XKB_KEY_Caps_Lock, SDLK_CAPSLOCK},
      {XKB_KEY_Num_Lock, SDLK_NUMLOCKCLEAR}, {XKB_KEY_Scroll_Lock, SDLK_SCROLLLOCK},
      {XKB_KEY_Up, SDLK_UP},                 {XKB_KEY_Down, SDLK_DOWN},
      {XKB_KEY_Left, SDLK_LEFT},             {XKB_KEY_Right, SDLK_RIGHT},
      {XKB_KEY_Home, SDLK_HOME},             {XKB_KEY_End, SDLK_END},
      {XKB_KEY_Prior, SDLK_PAGEUP},          {XKB_KEY_Next, SDLK_PAGEDOWN},
      {XKB_KEY_Insert, SDLK_INSERT},         {XKB_KEY_Menu, SDLK_APPLICATION},
  };
  for (const Named& n : Keys)
    if (n.Keysym == keysym) return n.Key;
  if (keysym >= XKB_KEY_F1 && keysym <= XKB_KEY_F12) return SDLK_F1 + static_cast<SDL_Keycode>(keysym - XKB_KEY_F1);
  // The keypad digits must be caught before the character conversion, which would make them the
  // ordinary digits.
  if (keysym >= XKB_KEY_KP_1 && keysym <= XKB_KEY_KP_9) return SDLK_KP_1 + static_cast<SDL_Keycode>(keysym - XKB_KEY_KP_1);
  // Zero stands apart because SDL numbers it after 9, while the keysyms have it before 1.
  if (keysym == XKB_KEY_KP_0) return SDLK_KP_0;
  // SDL names a character key by the character it types unshifted.
  const std::uint32_t character = xkb_keysym_to_utf32(keysym);
  // A keysym without a character converts to 0 and so ends as SDLK_UNKNOWN.
  return character >= 0x20 && character != 0x7F ? static_cast<SDL_Keycode>(character) : SDLK_UNKNOWN;
}

// Takes the kernel's own number, not an xkb keycode, which is 8 higher: A is 30 here, and its xkb
// keycode 38 would be read as L.
SDL_Scancode ScancodeFromLinuxKey(std::uint32_t code) {
  // Linux's key codes 1 to 88 are the PC keyboard's, in the PC's order.
  static constexpr SDL_Scancode Pc[] = {
      SDL_SCANCODE_UNKNOWN,     SDL_SCANCODE_ESCAPE,       SDL_SCANCODE_1,          SDL_SCANCODE_2,
      SDL_SCANCODE_3,           SDL_SCANCODE_4,            SDL_SCANCODE_5,          SDL_SCANCODE_6,
      SDL_SCANCODE_7,           SDL_SCANCODE_8,            SDL_SCANCODE_9,          SDL_SCANCODE_0,
      SDL_SCANCODE_MINUS,       SDL_SCANCODE_EQUALS,       SDL_SCANCODE_BACKSPACE,  SDL_SCANCODE_TAB,
      SDL_SCANCODE_Q,           SDL_SCANCODE_W,            SDL_SCANCODE_E,          SDL_SCANCODE_R,
      SDL_SCANCODE_T,           SDL_SCANCODE_Y,            SDL_SCANCODE_U,          SDL_SCANCODE_I,
      SDL_SCANCODE_O,           SDL_SCANCODE_P,            SDL_SCANCODE_LEFTBRACKET, SDL_SCANCODE_RIGHTBRACKET,
      SDL_SCANCODE_RETURN,      SDL_SCANCODE_LCTRL,        SDL_SCANCODE_A,          SDL_SCANCODE_S,
      SDL_SCANCODE_D,           SDL_SCANCODE_F,            SDL_SCANCODE_G,          SDL_SCANCODE_H,
      SDL_SCANCODE_J,           SDL_SCANCODE_K,            SDL_SCANCODE_L,          SDL_SCANCODE_SEMICOLON,
      SDL_SCANCODE_APOSTROPHE,  SDL_SCANCODE_GRAVE,        SDL_SCANCODE_LSHIFT,     SDL_SCANCODE_BACKSLASH,
      SDL_SCANCODE_Z,           SDL_SCANCODE_X,            SDL_SCANCODE_C,          SDL_SCANCODE_V,
      SDL_SCANCODE_B,           SDL_SCANCODE_N,            SDL_SCANCODE_M,          SDL_SCANCODE_COMMA,
      SDL_SCANCODE_PERIOD,      SDL_SCANCODE_SLASH,        SDL_SCANCODE_RSHIFT,     SDL_SCANCODE_KP_MULTIPLY,
      SDL_SCANCODE_LALT,        SDL_SCANCODE_SPACE,        SDL_SCANCODE_CAPSLOCK,   SDL_SCANCODE_F1,
      SDL_SCANCODE_F2,          SDL_SCANCODE_F3,           SDL_SCANCODE_F4,         SDL_SCANCODE_F5,
      SDL_SCANCODE_F6,          SDL_SCANCODE_F7,           SDL_SCANCODE_F8,         SDL_SCANCODE_F9,
      SDL_SCANCODE_F10,         SDL_SCANCODE_NUMLOCKCLEAR, SDL_SCANCODE_SCROLLLOCK, SDL_SCANCODE_KP_7,
      SDL_SCANCODE_KP_8,        SDL_SCANCODE_KP_9,         SDL_SCANCODE_KP_MINUS,   SDL_SCANCODE_KP_4,
      SDL_SCANCODE_KP_5,        SDL_SCANCODE_KP_6,         SDL_SCANCODE_KP_PLUS,    SDL_SCANCODE_KP_1,
      SDL_SCANCODE_KP_2,        SDL_SCANCODE_KP_3,         SDL_SCANCODE_KP_0,       SDL_SCANCODE_KP_PERIOD,
      SDL_SCANCODE_UNKNOWN,     SDL_SCANCODE_LANG5,        SDL_SCANCODE_NONUSBACKSLASH, SDL_SCANCODE_F11,
      SDL_SCANCODE_F12,
  };
  // The table is indexed by the code itself, so its entries must keep their places, the unknown
  // ones at 0 and 84 included.
  if (code < sizeof Pc / sizeof Pc[0]) return Pc[code];
  // Past 88 the numbers no longer follow the PC's order, so the keys are named one by one; gaps
  // such as 101 fall to the default.
  switch (code) {
    case 96: return SDL_SCANCODE_KP_ENTER;
    case 97: return SDL_SCANCODE_RCTRL;
    case 98: return SDL_SCANCODE_KP_DIVIDE;
    case 99: return SDL_SCANCODE_PRINTSCREEN;
    case 100: return SDL_SCANCODE_RALT;
    case 102: return SDL_SCANCODE_HOME;
    case 103: return SDL_SCANCODE_UP;
    case 104: return SDL_SCANCODE_PAGEUP;
    case 105: return SDL_SCANCODE_LEFT;
    case 106: return SDL_SCANCODE_RIGHT;
    case 107: return SDL_SCANCODE_END;
    case 108: return SDL_SCANCODE_DOWN;
    case 109: return SDL_SCANCODE_PAGEDOWN;
    case 110: return SDL_SCANCODE_INSERT;
    case 111: return SDL_SCANCODE_DELETE;
    case 119: return SDL_SCANCODE_PAUSE;
    case 125: return SDL_SCANCODE_LGUI;
    case 126: return SDL_SCANCODE_RGUI;
    case 127: return SDL_SCANCODE_APPLICATION;
    default: return SDL_SCANCODE_UNKNOWN;
  }
}
