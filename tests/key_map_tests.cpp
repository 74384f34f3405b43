// What a key press in the window means to the intro.
#include <gtest/gtest.h>

#include "platform/window/key_map.h"

namespace {

// A modifier changes the meaning only for certain keys: Return is a keystroke until Alt is held,
// Pause still pauses with Shift but breaks with Ctrl, and Scroll Lock is ignored unless Ctrl is
// down.
TEST(Keys, ModifiersAloneAreNotKeystrokesAndTheCombinationsMeanWhatTheySay) {
  struct Case {
    SDL_Keycode Key;
    // SDL gives left and right modifiers separate bits (left Ctrl 0x40, right Ctrl 0x80), so a
    // check for one side misses the other; hence the paired rows.
    std::uint16_t Mod;
    KeyAction Action;
  };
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
  // EXPECT lets the remaining rows run after a mismatch; the mask prints in decimal, so left Ctrl
  // shows as 64.
  for (const Case& c : cases)
    EXPECT_EQ(ClassifyKey(c.Key, c.Mod), c.Action) << SDL_GetKeyName(c.Key) << " mod " << c.Mod;
  // Only the low byte is checked, leaving the upper bits free. Ctrl turns 'c' (0x63) into its
  // ASCII control code, 0x63 & 0x1F = 0x03.
  EXPECT_EQ(KeystrokeCode(SDL_SCANCODE_C, SDLK_c, KMOD_LCTRL) & 0xFF, 0x03);
  EXPECT_EQ(KeystrokeCode(SDL_SCANCODE_A, SDLK_a, KMOD_NONE) & 0xFF, 'a');
}

}  // namespace
