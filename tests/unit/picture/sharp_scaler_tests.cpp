// Sharp scaling of the picture on the CPU: even spans, black bars, pure pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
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

namespace {

// Moving dots on a still background, as the intro's frames are: each frame
// erases some dots and draws them elsewhere, at the picture's edges too.
class DotsFixture {
 public:
  DotsFixture() {
    for (int i = 0; i < 320 * 200; ++i) picture_[i] = 7;
    for (int y = 30; y < 148; ++y)
      for (int x = 0; x < 12; ++x) picture_[y * 320 + x] = x == 0 || x == 11 ? 13 : 12;  // a banner
    for (int i = 0; i < 256; ++i) palette_[i] = 0;
    palette_[10] = 0xEB5592, palette_[12] = 0x452071, palette_[13] = 0xC68AFF, palette_[20] = 0x8E55DF;
    for (int i = 0; i < Dots; ++i) at_[i] = Next() % (320 * 200);
  }
  // The next frame; odd steps move only a few dots, every 7th none at all.
  void Step(int frame) {
    if (frame % 7 == 3) return;
    const int moving = frame % 2 == 0 ? Dots : 5;
    for (int i = 0; i < moving; ++i) {
      picture_[at_[i]] = 0;  // erased: black, index 0
      // Every 10th dot goes to an edge row or column of the picture.
      const std::uint32_t r = Next();
      if (i % 10 == 0) {
        const int x = (r >> 8) % 320, y = (r >> 20) % 200;
        at_[i] = r % 4 == 0 ? x : r % 4 == 1 ? 199 * 320 + x : r % 4 == 2 ? y * 320 : y * 320 + 319;
      } else {
        at_[i] = static_cast<int>(r % (320 * 200));
      }
      picture_[at_[i]] = i % 2 == 0 ? 20 : 10;
    }
  }
  const std::uint8_t* Picture() const { return picture_; }
  std::uint32_t (&Palette())[256] { return palette_; }

 private:
  static constexpr int Dots = 261;
  std::uint32_t Next() { return seed_ = seed_ * 1664525u + 1013904223u; }
  std::uint8_t picture_[320 * 200];
  std::uint32_t palette_[256];
  int at_[Dots];
  std::uint32_t seed_ = 12345;
};

bool Inside(const SharpScaler::Changes& c, int x, int y) {
  for (int i = 0; i < c.Count; ++i) {
    const ScaleRect& r = c.Rects[i];
    if (x >= r.X && x < r.X + r.Width && y >= r.Y && y < r.Y + r.Height) return true;
  }
  return false;
}

TEST(SharpScaling, DrawingOnlyWhatChangedLeavesTheOutputAsAFullDraw) {
  // Whole multiples, bars on either axis, scales that are not whole.
  const struct {
    int Width, Height;
  } sizes[] = {{320, 240}, {640, 480}, {960, 720}, {1280, 720}, {1366, 768}, {1000, 1000}, {1921, 1080},
                // smaller than the picture: source pixels that reach no output pixel
                {1, 1}, {2, 200}, {100, 75}, {319, 199}, {320, 1}};
  for (const auto& size : sizes)
  for (const Scaling scaling : {Scaling::Sharp, Scaling::WholePixels})
  for (const Look look : {Look::Exact, Look::Crt}) {
    SCOPED_TRACE(std::to_string(size.Width) + " x " + std::to_string(size.Height) +
                 (scaling == Scaling::WholePixels ? ", whole pixels" : ", sharp") +
                 (look == Look::Crt ? ", CRT" : ""));
    const int w = size.Width, h = size.Height, pitch = w + 3;  // a pitch wider than the picture
    DotsFixture dots;
    SharpScaler changed, full;
    changed.SetScaling(scaling);
    full.SetScaling(scaling);
    changed.SetLook(look);
    full.SetLook(look);
    changed.Configure(w, h);
    full.Configure(w, h);
    std::vector<std::uint32_t> kept(static_cast<std::size_t>(pitch * h), 0xDEADBEEF);
    std::vector<std::uint32_t> whole(kept.size()), before(kept.size());
    for (int frame = 0; frame < 40; ++frame) {
      SCOPED_TRACE("frame " + std::to_string(frame));
      dots.Step(frame);
      if (frame == 25) dots.Palette()[20] = 0x112233;  // a palette change: all of it again
      const SharpScaler::Changes c = changed.DrawChanged(dots.Picture(), dots.Palette(), kept.data(), pitch);
      before = whole;
      full.Draw(dots.Picture(), dots.Palette(), whole.data(), pitch);
      ASSERT_LE(c.Count, SharpScaler::MaxRects);
      if (frame == 0 || frame == 25) {
        ASSERT_EQ(c.Count, 1);
        EXPECT_EQ(c.Rects[0].Width, w);
        EXPECT_EQ(c.Rects[0].Height, h);
      }
      if (frame % 7 == 3) {
        EXPECT_EQ(c.Count, 0) << "nothing moved";
      }
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const std::size_t i = static_cast<std::size_t>(y * pitch + x);
          ASSERT_EQ(kept[i], whole[i]) << "at " << x << ", " << y;
          // What is sent must cover all that changed since the last frame.
          if (frame > 0 && whole[i] != before[i]) {
            ASSERT_TRUE(Inside(c, x, y)) << "at " << x << ", " << y;
          }
        }
    }
  }
}

TEST(SharpScaling, DrawingOnlyWhatChangedStartsAfreshWhenTheOutputIsNew) {
  DotsFixture dots;
  SharpScaler scaler;
  scaler.Configure(960, 720);
  std::vector<std::uint32_t> a(960 * 720), b(960 * 720, 0xDEADBEEF);
  EXPECT_EQ(scaler.DrawChanged(dots.Picture(), dots.Palette(), a.data(), 960).Count, 1);
  EXPECT_EQ(scaler.DrawChanged(dots.Picture(), dots.Palette(), a.data(), 960).Count, 0);
  // Another buffer (a new surface after a resize), or an expose.
  EXPECT_EQ(scaler.DrawChanged(dots.Picture(), dots.Palette(), b.data(), 960).Count, 1);
  EXPECT_EQ(b, a);
  scaler.Invalidate();
  EXPECT_EQ(scaler.DrawChanged(dots.Picture(), dots.Palette(), b.data(), 960).Count, 1);
  // The same buffer with rows of another length (a surface whose stride
  // changed): nothing of it is where it was, so all of it is drawn.
  std::vector<std::uint32_t> wide(1024 * 720, 0xDEADBEEF), want(1024 * 720, 0xDEADBEEF);
  scaler.DrawChanged(dots.Picture(), dots.Palette(), wide.data(), 960);
  EXPECT_EQ(scaler.DrawChanged(dots.Picture(), dots.Palette(), wide.data(), 1024).Count, 1);
  scaler.Draw(dots.Picture(), dots.Palette(), want.data(), 1024);
  for (int y = 0; y < 720; ++y)
    ASSERT_TRUE(std::equal(wide.begin() + y * 1024, wide.begin() + y * 1024 + 960, want.begin() + y * 1024))
        << "row " << y;
}

}  // namespace

TEST(SharpScaling, WholePixelScalingGivesEverySourcePixelTheSameBlockAndBlackAround) {
  // Each source pixel sx x sy output pixels of its own colour, no blends;
  // the layout as FitWholePixels gives it, all else black.
  for (const auto& [w, h, sx, sy] : {std::array{1600, 1200, 5, 6}, std::array{1280, 1000, 4, 5},
                                    std::array{961, 721, 3, 3}, std::array{320, 200, 1, 1}}) {
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
    DotsFixture dots;
    dots.Step(3);
    SharpScaler scaler;
    scaler.SetScaling(Scaling::WholePixels);
    scaler.Configure(w, h);
    const ScaleRect t = scaler.Target();
    ASSERT_EQ(t.Width, 320 * sx);
    ASSERT_EQ(t.Height, 200 * sy);
    std::vector<std::uint32_t> out(static_cast<std::size_t>(w * h), 0xDEADBEEF);
    scaler.Draw(dots.Picture(), dots.Palette(), out.data(), w);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const bool inside = x >= t.X && x < t.X + t.Width && y >= t.Y && y < t.Y + t.Height;
        const std::uint32_t want =
            inside ? dots.Palette()[dots.Picture()[(y - t.Y) / sy * 320 + (x - t.X) / sx]] : 0;
        ASSERT_EQ(out[static_cast<std::size_t>(y * w + x)] & 0xFFFFFF, want & 0xFFFFFF) << "at " << x << ", " << y;
      }
  }
}

namespace {

// The CRT look, held to what it must do, on flat pictures of one colour.
struct Flat {
  std::uint8_t Picture[320 * 200] = {};
  std::uint32_t Palette[256] = {};
  explicit Flat(std::uint32_t rgb) { Palette[0] = rgb; }
};

std::vector<std::uint32_t> CrtOf(const Flat& flat, int w, int h, SharpScaler& scaler) {
  scaler.SetLook(Look::Crt);
  scaler.Configure(w, h);
  std::vector<std::uint32_t> out(static_cast<std::size_t>(w * h));
  scaler.Draw(flat.Picture, flat.Palette, out.data(), w);
  return out;
}

int Channel(std::uint32_t rgb, int c) { return static_cast<int>(rgb >> (16 - 8 * c) & 0xFF); }

TEST(CrtLook, FourHundredScanlinesTheirGapScaledToTheOutput) {
  // A mid grey: down a column (each row the sum of three columns, the
  // grille's period), one dark gap per monitor line, 400 in all, the
  // brightest and the darkest row the further apart the taller the lines;
  // none where a line is under two rows (it could only beat with them).
  const Flat grey(0x808080);
  struct Case {
    int Width, Height;
    int LeastDepth, MostDepth;  // levels between the brightest and the darkest row
  } cases[] = {{533, 400, 0, 0}, {960, 720, 0, 0}, {1440, 1080, 25, 60}, {2880, 2160, 50, 80}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Width) + " x " + std::to_string(c.Height));
    SharpScaler scaler;
    const std::vector<std::uint32_t> out = CrtOf(grey, c.Width, c.Height, scaler);
    const ScaleRect t = scaler.Target();
    std::vector<int> rows;
    for (int y = t.Y; y < t.Y + t.Height; ++y) {
      int sum = 0;
      for (int x = t.X + t.Width / 2; x < t.X + t.Width / 2 + 3; ++x)
        sum += Channel(out[static_cast<std::size_t>(y * c.Width + x)], 1);
      rows.push_back(sum);
    }
    const auto [low, high] = std::minmax_element(rows.begin(), rows.end());
    EXPECT_GE((*high - *low) / 3, c.LeastDepth);
    EXPECT_LE((*high - *low) / 3, c.MostDepth);
    if (c.MostDepth == 0) continue;
    // The gaps: rows darker than the one before and no brighter than the next.
    int gaps = 0;
    for (std::size_t i = 1; i + 1 < rows.size(); ++i) gaps += rows[i] < rows[i - 1] && rows[i] <= rows[i + 1];
    EXPECT_NEAR(gaps, 400, 2);
  }
}

TEST(CrtLook, AGrilleOfStripesAtTheOutputsPitch) {
  // Along a row of grey, each channel brightest in every third output
  // column, its own stripe's, and the same three columns on.
  const Flat grey(0x808080);
  SharpScaler scaler;
  const int w = 1440, h = 1080;
  const std::vector<std::uint32_t> out = CrtOf(grey, w, h, scaler);
  const ScaleRect t = scaler.Target();
  const int y = t.Y + t.Height / 2;
  for (int x = t.X + 10; x < t.X + t.Width - 10; ++x) {
    const std::uint32_t p = out[static_cast<std::size_t>(y * w + x)];
    ASSERT_EQ(p, out[static_cast<std::size_t>(y * w + x + 3)]) << x;
    const int own = x % 3;
    for (int c = 0; c < 3; ++c) {
      if (c == own) continue;
      ASSERT_GT(Channel(p, own), Channel(p, c)) << x;
    }
  }
}

TEST(CrtLook, EachPixelKeepsItsColourOnAverageOverItsArea) {
  // The intro's colours, white, black and a grey, each as a whole picture:
  // over the output pixels that source pixels cover, each channel's mean
  // within 3 levels of the colour's, at the sizes people use.
  const std::uint32_t colours[] = {0xEB5592, 0x8E55DF, 0x452071, 0xC68AFF, 0xAE5592, 0xFFFFFF, 0x000000, 0x808080};
  for (const auto& [w, h] : {std::pair{960, 720}, std::pair{1440, 1080}, std::pair{1920, 1080}, std::pair{3840, 2160}})
    for (const std::uint32_t rgb : colours) {
      SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h) + ", colour " + std::to_string(rgb));
      const Flat flat(rgb);
      SharpScaler scaler;
      const std::vector<std::uint32_t> out = CrtOf(flat, w, h, scaler);
      const ScaleRect t = scaler.Target();
      // Source pixels 159 to 161 of rows 99 and 100: whole grille periods
      // and whole lines, or near.
      const int x0 = t.X + 159 * t.Width / 320, x1 = t.X + 162 * t.Width / 320;
      const int y0 = t.Y + 99 * t.Height / 200, y1 = t.Y + 101 * t.Height / 200;
      for (int c = 0; c < 3; ++c) {
        long sum = 0, n = 0;
        for (int y = y0; y < y1; ++y)
          for (int x = x0; x < x1; ++x, ++n) sum += Channel(out[static_cast<std::size_t>(y * w + x)], c);
        EXPECT_NEAR(static_cast<double>(sum) / static_cast<double>(n), Channel(rgb, c), 3.0) << "channel " << c;
      }
    }
}

}  // namespace
