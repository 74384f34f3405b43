// The window's pure parts: colour expansion, key meanings, sharp scaling,
// window size, terminal colours.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "platform/colour.h"
#include "platform/key_map.h"
#include "platform/sdl_view.h"
#include "platform/sharp_scaler.h"
#include "platform/text_terminal.h"

namespace {

TEST(Colour, SixBitComponentsExpandToTheNearestEightBitValue) {
  for (int v = 0; v < 64; ++v) {
    // Scaling by 255/63 is the reference: 32 gives 129.5 and must become 130, where a plain shift
    // left by two would give 128, and only 252 for 63.
    const double exact = v * 255.0 / 63.0;
    EXPECT_EQ(ExpandDac6To8(static_cast<std::uint8_t>(v)), static_cast<int>(std::lround(exact))) << v;
  }
  EXPECT_EQ(ExpandDac6To8(0), 0);
  EXPECT_EQ(ExpandDac6To8(63), 255);
}

TEST(Keys, ModifiersAloneAreNotKeystrokesAndTheCombinationsMeanWhatTheySay) {
  struct Case {
    SDL_Keycode Key;
    std::uint16_t Mod;
    KeyAction Action;
  };
  // The same key changes meaning with its modifiers: Return is a keystroke until either Alt is
  // held, and Pause becomes a break with Ctrl. Scroll Lock has no keystroke of its own, so without
  // Ctrl it is ignored.
  const Case cases[] = {
      {SDLK_a, KMOD_NONE, KeyAction::Keystroke},
      {SDLK_c, KMOD_LCTRL, KeyAction::Keystroke},  // Ctrl+C in the window is a plain key
      {SDLK_ESCAPE, KMOD_NONE, KeyAction::Keystroke},
      {SDLK_F1, KMOD_NONE, KeyAction::Keystroke},
      {SDLK_RETURN, KMOD_NONE, KeyAction::Keystroke},
      {SDLK_RETURN, KMOD_LALT, KeyAction::ToggleFullscreen},
      {SDLK_KP_ENTER, KMOD_RALT, KeyAction::ToggleFullscreen},
      {SDLK_PAUSE, KMOD_NONE, KeyAction::Keystroke},
      {SDLK_PAUSE, KMOD_LCTRL, KeyAction::Break},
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
  for (const Case& c : cases)
    EXPECT_EQ(ClassifyKey(c.Key, c.Mod), c.Action) << SDL_GetKeyName(c.Key) << " mod " << c.Mod;
  // Only the low byte, the character, is compared. Ctrl turns 'c' (0x63) into control code 3;
  // without a modifier the letter stays as it is.
  EXPECT_EQ(KeystrokeCode(SDL_SCANCODE_C, SDLK_c, KMOD_LCTRL) & 0xFF, 0x03);
  EXPECT_EQ(KeystrokeCode(SDL_SCANCODE_A, SDLK_a, KMOD_NONE) & 0xFF, 'a');
}

TEST(SharpScaling, EverySourcePixelCoversTheSameSpanAtAnySize) {
  for (const int output : {200, 240, 320, 480, 600, 720, 960, 1080, 1152, 1440, 2160}) {
    for (const int source : {200, 320}) {
      if (output < source) continue;  // a window smaller than the picture only shrinks it
      SCOPED_TRACE(std::to_string(source) + " -> " + std::to_string(output));
      // One tap per output pixel: it blends source pixels First and Second, with Weight the share
      // of Second in 256ths.
      const auto taps = SharpScaler::AxisTaps(source, output);
      ASSERT_EQ(static_cast<int>(taps.size()), output);
      std::map<int, double> coverage;  // output pixels' worth per source pixel
      int previous = 0;
      for (const auto& t : taps) {
        ASSERT_GE(t.First, previous);  // never goes back
        ASSERT_LE(t.Second, t.First + 1);
        // At 256 the pixel would belong wholly to Second, so First must always keep a share.
        ASSERT_LT(t.Weight, 256);
        // Each output pixel hands out exactly 1.0: a weight of 64 adds 0.75 to First and 0.25 to
        // Second.
        coverage[t.First] += (256 - t.Weight) / 256.0;
        coverage[t.Second] += t.Weight / 256.0;
        previous = t.First;
      }
      // The map has a key for each source pixel a tap names, even with zero weight, so a skipped
      // pixel or one past the end changes the count.
      ASSERT_EQ(static_cast<int>(coverage.size()), source);
      const double span = static_cast<double>(output) / source;
      // Inside the picture every pixel gets its span to within a blend;
      // nearest-neighbour at 3.6 would give 3 to some and 4 to others.
      for (int s = 1; s < source - 1; ++s) EXPECT_NEAR(coverage[s], span, 0.25) << s;
      // At a whole-number scale there is nothing to blend.
      if (output % source == 0) {
        for (const auto& t : taps) ASSERT_EQ(t.Weight, 0);
      }
    }
  }
}

TEST(SharpScaling, PictureIsFourByThreeAndCentred) {
  struct Case {
    int W, H, X, Y, Width, Height;
  };
  // For 1280x720 the height limits: 720 x 4 / 3 = 960, and the 320 columns left over split into
  // bars of 160. For 320x200 the width 266.67 is cut to 266, leaving 27 on the left.
  for (const Case c : {Case{960, 720, 0, 0, 960, 720}, Case{1280, 720, 160, 0, 960, 720},
                       Case{800, 800, 0, 100, 800, 600}, Case{320, 200, 27, 0, 266, 200}}) {
    const ScaleRect r = FitFourByThree(c.W, c.H);
    EXPECT_EQ(r.X, c.X);
    EXPECT_EQ(r.Y, c.Y);
    EXPECT_EQ(r.Width, c.Width);
    EXPECT_EQ(r.Height, c.Height);
  }
}

TEST(SharpScaling, DrawsBarsBlackAndPurePixelsExactly) {
  std::uint8_t picture[320 * 200] = {};
  picture[100 * 320 + 160] = 5;
  std::uint32_t palette[256] = {};
  // The other entries stay 0, so the single dot is the only thing that can be lit.
  palette[5] = 0x8E55DF;
  SharpScaler scaler;
  scaler.Configure(1280, 720);
  // The fill is a value neither the palette nor the bars use, so a pixel Draw leaves untouched
  // shows up below.
  std::vector<std::uint32_t> out(1280 * 720, 0xDEADBEEF);
  scaler.Draw(picture, palette, out.data(), 1280);
  int lit = 0;
  for (int y = 0; y < 720; ++y)
    for (int x = 0; x < 1280; ++x) {
      const std::uint32_t v = out[static_cast<std::size_t>(y * 1280 + x)];
      ASSERT_NE(v, 0xDEADBEEFu);
      if (x < 160 || x >= 1120) {
        ASSERT_EQ(v, 0u);
      }
      // Only exact matches count; a row blended with the black neighbour has another value and
      // adds nothing.
      lit += v == 0x8E55DF;
    }
  EXPECT_GE(lit, 6);  // a 3 x 3.6 dot: at least 3 x 2 pure pixels
}

TEST(Window, FirstSizeIsTheLargestMultipleOf320By240ThatFits) {
  struct Case {
    int W, H, Width, Height;
  };
  // 2880x2160 would fill the full height of 3840x2160, but the step below it, 2560x1920, is
  // expected.
  for (const Case c : {Case{1280, 800, 960, 720}, Case{1920, 1080, 1280, 960},
                       Case{1366, 768, 960, 720}, Case{3840, 2160, 2560, 1920},
                       Case{640, 480, 320, 240}, Case{300, 200, 320, 240}}) {
    int w = 0, h = 0;
    InitialWindowSize(c.W, c.H, w, h);
    EXPECT_EQ(w, c.Width) << c.W << "x" << c.H;
    EXPECT_EQ(h, c.Height) << c.W << "x" << c.H;
  }
}

TEST(Terminal, AttributesBecomeTheSixteenTextColours) {
  // The default attribute is a bare reset, leaving the terminal's own colours instead of naming
  // grey on black.
  EXPECT_EQ(TextTerminal::AttributeSgr(0x07), "\033[0m");
  EXPECT_EQ(TextTerminal::AttributeSgr(0x0C), "\033[0;91;40m");  // light red on black
  // The low digit is the foreground, the high one the background. VGA counts blue as 1 and red as
  // 4, ANSI the other way round: E is bright 6, which becomes 93, and 1 becomes 44.
  EXPECT_EQ(TextTerminal::AttributeSgr(0x1E), "\033[0;93;44m");  // yellow on blue
  EXPECT_EQ(TextTerminal::AttributeSgr(0x70), "\033[0;30;47m");  // black on grey
  EXPECT_EQ(TextTerminal::AttributeSgr(0x02), "\033[0;32;40m");  // green on black
}

}  // namespace
