// Sharp scaling of the picture on the CPU: even spans, black bars, pure pixels.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/picture/sharp_scaler.h"

namespace {

TEST(SharpScaling, EverySourcePixelCoversTheSameSpanAtAnySize) {
  for (const int output : {200, 240, 320, 480, 600, 720, 960, 1080, 1152, 1440, 2160}) {
    for (const int source : {200, 320}) {
      if (output < source) continue;  // a window smaller than the picture only shrinks it
      SCOPED_TRACE(std::to_string(source) + " -> " + std::to_string(output));
      const auto taps = SharpScaler::AxisTaps(source, output);
      ASSERT_EQ(static_cast<int>(taps.size()), output);
      std::map<int, double> coverage;  // output pixels' worth per source pixel
      int previous = 0;
      for (const auto& t : taps) {
        ASSERT_GE(t.First, previous);  // never goes back
        ASSERT_LE(t.Second, t.First + 1);
        ASSERT_LT(t.Weight, 256);
        coverage[t.First] += (256 - t.Weight) / 256.0;
        coverage[t.Second] += t.Weight / 256.0;
        previous = t.First;
      }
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

TEST(SharpScaling, DrawsBarsBlackAndPurePixelsExactly) {
  std::uint8_t picture[320 * 200] = {};
  picture[100 * 320 + 160] = 5;
  std::uint32_t palette[256] = {};
  palette[5] = 0x8E55DF;
  SharpScaler scaler;
  scaler.Configure(1280, 720);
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
      lit += v == 0x8E55DF;
    }
  EXPECT_GE(lit, 6);  // a 3 x 3.6 dot: at least 3 x 2 pure pixels
}

}  // namespace
