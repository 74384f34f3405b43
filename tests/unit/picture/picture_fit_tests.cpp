// Where the 4:3 picture goes in an output of any size.
#include <gtest/gtest.h>

#include <string>
#include <utility>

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

TEST(PictureFit, WholePixelsLargestNearFourByThreeCentred) {
  struct Case {
    int W, H, Across, Down;
  };
  for (const Case c : {
           Case{1600, 1200, 5, 6},  // 4:3 exactly
           Case{1280, 1000, 4, 5},  // 1.28, nearer than 4 x 4's 1.6
           Case{2300, 1700, 7, 8},  // larger than the exact 5 x 6
           Case{1920, 1080, 4, 5},  // the height decides
           Case{960, 720, 3, 3},    // none within 15 %: the nearest, 1.6 (2 x 3 is 1.07)
           Case{640, 480, 2, 2},    // 1.6 and 1.6: the larger
           Case{700, 1000, 2, 2},   // tall: 1.6 is nearer than 2 x 3's 1.07
           Case{320, 200, 1, 1},
           Case{1281, 1001, 4, 5},  // one pixel left over each way: on the right and below
           Case{2303, 1703, 7, 8},  // 63 and 103 left over: 31 and 51 before
       }) {
    SCOPED_TRACE(std::to_string(c.W) + " x " + std::to_string(c.H));
    const ScaleRect r = FitWholePixels(c.W, c.H);
    EXPECT_EQ(r.Width, 320 * c.Across);
    EXPECT_EQ(r.Height, 200 * c.Down);
    EXPECT_EQ(r.X, (c.W - r.Width) / 2);
    EXPECT_EQ(r.Y, (c.H - r.Height) / 2);
  }
  // Smaller than the picture: no whole-pixel layout, and the sharp one instead.
  for (const auto& [w, h] : {std::pair{319, 200}, std::pair{320, 199}, std::pair{1, 1}}) {
    EXPECT_EQ(FitWholePixels(w, h).Width, 0);
    const ScaleRect sharp = FitFourByThree(w, h), got = FitPicture(w, h, Scaling::WholePixels);
    EXPECT_EQ(got.Width, sharp.Width);
    EXPECT_EQ(got.Height, sharp.Height);
  }
}

}  // namespace
