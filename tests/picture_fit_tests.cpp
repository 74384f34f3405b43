// Where the 4:3 picture goes in an output of any size.
#include <gtest/gtest.h>

#include "platform/picture/picture_fit.h"

namespace {

TEST(PictureFit, PictureIsFourByThreeAndCentred) {
  struct Case {
    int W, H, X, Y, Width, Height;
  };
  for (const Case c : {Case{960, 720, 0, 0, 960, 720}, Case{1280, 720, 160, 0, 960, 720},
                       Case{800, 800, 0, 100, 800, 600}, Case{320, 200, 27, 0, 266, 200}}) {
    const ScaleRect r = FitFourByThree(c.W, c.H);
    EXPECT_EQ(r.X, c.X);
    EXPECT_EQ(r.Y, c.Y);
    EXPECT_EQ(r.Width, c.Width);
    EXPECT_EQ(r.Height, c.Height);
  }
}

}  // namespace
