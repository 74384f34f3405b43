// What a key press in the window means to the intro.
#include <gtest/gtest.h>

#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include "platform/window/key_map.h"

namespace {

// ClassifyKey is given the key together with the modifier mask, and the rows pin how the two
// combine. Pause alone or with Shift pauses, but with either Ctrl it is Break; Scroll Lock is
// ignored until a Ctrl is held; Return and keypad Enter turn from plain keystrokes into the
// fullscreen toggle under Alt.
TEST(Keys, ModifiersAloneAreNotKeystrokesAndTheCombinationsMeanWhatTheySay) {
  struct Case {
    SDL_Keycode Key;
    std::uint16_t Mod;
    KeyAction Action;
  };
  // Modifier keys are listed both with their own bit set in the mask and with KMOD_NONE, so the
  // answer has to come from the key itself and not from the mask.
  const Case cases[] = {
      {SDLK_a, KMOD_NONE, KeyAction::Keystroke},
      {SDLK_c, KMOD_LCTRL, KeyAction::Keystroke},  // Ctrl+C in the window is a plain key
      {SDLK_ESCAPE, KMOD_NONE, KeyAction::Keystroke},
      {SDLK_F1, KMOD_NONE, KeyAction::Keystroke},
      {SDLK_RETURN, KMOD_NONE, KeyAction::Keystroke},
      {SDLK_RETURN, KMOD_LALT, KeyAction::ToggleFullscreen},
      {SDLK_KP_ENTER, KMOD_RALT, KeyAction::ToggleFullscreen},
      {SDLK_PAUSE, KMOD_NONE, KeyAction::Pause},
      {SDLK_PAUSE, KMOD_LSHIFT, KeyAction::Pause},
      {SDLK_PRINTSCREEN, KMOD_NONE, KeyAction::SaveScreen},
      {SDLK_SYSREQ, KMOD_LALT, KeyAction::SaveScreen},
      {SDLK_PAUSE, KMOD_LCTRL, KeyAction::Break},
      {SDLK_PAUSE, KMOD_RCTRL, KeyAction::Break},  // either Ctrl
      {SDLK_SCROLLLOCK, KMOD_LCTRL, KeyAction::Break},
      {SDLK_SCROLLLOCK, KMOD_RCTRL, KeyAction::Break},
      {SDLK_SCROLLLOCK, KMOD_NONE, KeyAction::Ignore},
      {SDLK_LSHIFT, KMOD_LSHIFT, KeyAction::Ignore},
      {SDLK_RSHIFT, KMOD_NONE, KeyAction::Ignore},
      {SDLK_LCTRL, KMOD_LCTRL, KeyAction::Ignore},
      {SDLK_RCTRL, KMOD_NONE, KeyAction::Ignore},
      {SDLK_LALT, KMOD_LALT, KeyAction::Ignore},
      {SDLK_RALT, KMOD_NONE, KeyAction::Ignore},
      {SDLK_LGUI, KMOD_NONE, KeyAction::Ignore},
      {SDLK_RGUI, KMOD_NONE, KeyAction::Ignore},
      {SDLK_MODE, KMOD_NONE, KeyAction::Ignore},
      {SDLK_CAPSLOCK, KMOD_NONE, KeyAction::Ignore},
      {SDLK_NUMLOCKCLEAR, KMOD_NONE, KeyAction::Ignore},
  };
  // EXPECT lets the loop run on after a mismatch, so one run reports each wrong row by its SDL key
  // name and mask.
  for (const Case& c : cases)
    EXPECT_EQ(ClassifyKey(c.Key, c.Mod), c.Action) << SDL_GetKeyName(c.Key) << " mod " << c.Mod;
  // Only the low byte is compared, where the character sits; the bits above it are not pinned
  // here. Ctrl turns 'c' (0x63) into 0x63 & 0x1F = 0x03.
  EXPECT_EQ(KeystrokeCode(SDL_SCANCODE_C, SDLK_c, KMOD_LCTRL) & 0xFF, 0x03);
  EXPECT_EQ(KeystrokeCode(SDL_SCANCODE_A, SDLK_a, KMOD_NONE) & 0xFF, 'a');
}

// On Wayland the keys come as the keymap's keysyms and Linux key codes;
// they must mean what the same keys mean through SDL's own window.
TEST(Keys, WaylandKeysymsAndKeyCodesNameTheKeysAsSdlDoes) {
  // Keysyms for Latin-1 characters equal their code points, so eacute is 0xE9 on both sides, but
  // Cyrillic_a has a legacy keysym value and must come out as Unicode 0x430. ISO_Level3_Shift has
  // to become SDLK_MODE, which the table above expects to be ignored like other modifiers. A key
  // with no counterpart in the mapping gives SDLK_UNKNOWN.
  const std::pair<std::uint32_t, SDL_Keycode> keysyms[] = {
      {XKB_KEY_Pause, SDLK_PAUSE},           {XKB_KEY_Print, SDLK_PRINTSCREEN},
      {XKB_KEY_Sys_Req, SDLK_SYSREQ},        {XKB_KEY_Return, SDLK_RETURN},
      {XKB_KEY_KP_Enter, SDLK_KP_ENTER},     {XKB_KEY_Escape, SDLK_ESCAPE},
      {XKB_KEY_a, SDLK_a},                   {XKB_KEY_5, SDLK_5},
      {XKB_KEY_space, SDLK_SPACE},           {XKB_KEY_F1, SDLK_F1},
      {XKB_KEY_F12, SDLK_F12},               {XKB_KEY_Shift_L, SDLK_LSHIFT},
      {XKB_KEY_Control_R, SDLK_RCTRL},       {XKB_KEY_Alt_L, SDLK_LALT},
      {XKB_KEY_Super_L, SDLK_LGUI},          {XKB_KEY_ISO_Level3_Shift, SDLK_MODE},
      {XKB_KEY_Caps_Lock, SDLK_CAPSLOCK},    {XKB_KEY_Num_Lock, SDLK_NUMLOCKCLEAR},
      {XKB_KEY_Scroll_Lock, SDLK_SCROLLLOCK}, {XKB_KEY_eacute, 0xE9},
      {XKB_KEY_Cyrillic_a, 0x430},           {XKB_KEY_KP_7, SDLK_KP_7},
      {XKB_KEY_KP_0, SDLK_KP_0},             {0x1008FF12 /* XF86AudioMute */, SDLK_UNKNOWN},
  };
  for (const auto& [keysym, key] : keysyms) EXPECT_EQ(KeyFromKeysym(keysym), key) << std::hex << keysym;
  // These are raw evdev codes, without the offset of 8 that XKB keycodes carry. The numbering has
  // gaps, F10 being 68 but F11 87, so rows on both sides of a gap catch a shifted table. Code 0,
  // the unmapped KEY_MUTE and the far too large 100000 must all give SDL_SCANCODE_UNKNOWN.
  const std::pair<std::uint32_t, SDL_Scancode> codes[] = {
      {KEY_ESC, SDL_SCANCODE_ESCAPE},    {KEY_1, SDL_SCANCODE_1},         {KEY_0, SDL_SCANCODE_0},
      {KEY_Q, SDL_SCANCODE_Q},           {KEY_ENTER, SDL_SCANCODE_RETURN}, {KEY_A, SDL_SCANCODE_A},
      {KEY_LEFTSHIFT, SDL_SCANCODE_LSHIFT}, {KEY_Z, SDL_SCANCODE_Z},    {KEY_SPACE, SDL_SCANCODE_SPACE},
      {KEY_F10, SDL_SCANCODE_F10},       {KEY_SCROLLLOCK, SDL_SCANCODE_SCROLLLOCK},
      {KEY_KPDOT, SDL_SCANCODE_KP_PERIOD}, {KEY_F11, SDL_SCANCODE_F11}, {KEY_F12, SDL_SCANCODE_F12},
      {KEY_KPENTER, SDL_SCANCODE_KP_ENTER}, {KEY_RIGHTCTRL, SDL_SCANCODE_RCTRL},
      {KEY_SYSRQ, SDL_SCANCODE_PRINTSCREEN}, {KEY_PAUSE, SDL_SCANCODE_PAUSE},
      {KEY_DELETE, SDL_SCANCODE_DELETE}, {KEY_LEFTMETA, SDL_SCANCODE_LGUI}, {0, SDL_SCANCODE_UNKNOWN},
      {KEY_MUTE, SDL_SCANCODE_UNKNOWN},  {100000, SDL_SCANCODE_UNKNOWN},
  };
  for (const auto& [code, scancode] : codes) EXPECT_EQ(ScancodeFromLinuxKey(code), scancode) << code;
}

}  // namespace
