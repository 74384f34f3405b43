// The DAC's 6-bit components as 8-bit display colours.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/picture/colour.h"

namespace {

TEST(Colour, SixBitComponentsExpandToTheNearestEightBitValue) {
  for (int v = 0; v < 64; ++v) {
    const double exact = v * 255.0 / 63.0;
    EXPECT_EQ(ExpandDac6To8(static_cast<std::uint8_t>(v)), static_cast<int>(std::lround(exact))) << v;
  }
  EXPECT_EQ(ExpandDac6To8(0), 0);
  EXPECT_EQ(ExpandDac6To8(63), 255);
}

}  // namespace
