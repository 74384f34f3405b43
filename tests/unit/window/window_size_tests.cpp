// The window's first size.
#include <gtest/gtest.h>

#include "platform/window/display.h"

namespace {

TEST(Window, FirstSizeIsTheLargestMultipleOf320By240ThatFits) {
  struct Case {
    int W, H, Width, Height;
  };
  // A size equal to the screen is not taken: 640x480 itself would fit 640x480 exactly, yet 320x240
  // is expected. 300x200 cannot hold one 320x240 step and still gets that minimum.
  for (const Case c : {Case{1280, 800, 960, 720}, Case{1920, 1080, 1280, 960},
                       Case{1366, 768, 960, 720}, Case{3840, 2160, 2560, 1920},
                       Case{640, 480, 320, 240}, Case{300, 200, 320, 240}}) {
    int w = 0, h = 0;
    InitialWindowSize(c.W, c.H, w, h);
    EXPECT_EQ(w, c.Width) << c.W << "x" << c.H;
    EXPECT_EQ(h, c.Height) << c.W << "x" << c.H;
  }
}

}  // namespace
