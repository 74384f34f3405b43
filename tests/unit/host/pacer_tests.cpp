// The frame clock, driven by an injected time: mode 13h's rate, no drift,
// a fresh start after a stall.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "platform/host/pacer.h"

namespace {

// Mode 13h: a 25.175 MHz dot clock, 800 x 449 dots a frame.
constexpr double FrameNs = 800.0 * 449.0 / 25'175'000.0 * 1e9;  // 14,268,123.1 ns

TEST(Pacer, StepsAtMode13hsRefreshWithoutDrift) {
  FramePacer pacer;
  const std::int64_t t0 = 5'000'000'000;
  std::int64_t now = t0, previous = 0;
  for (int frame = 1; frame <= 3 * 125'875 + 10; ++frame) {
    const std::int64_t deadline = pacer.NextDeadline(now);
    // Every deadline is the exact frame time from the start, to the nanosecond.
    const double exact = t0 + frame * FrameNs;
    ASSERT_LE(deadline, exact) << frame;
    ASSERT_GT(deadline, exact - 1.0) << frame;
    if (previous != 0) {
      ASSERT_GE(deadline - previous, 14'268'123) << frame;
      ASSERT_LE(deadline - previous, 14'268'124) << frame;
    }
    previous = deadline;
    now = deadline + 1'000'000;  // woke a millisecond late: no effect on the rate
  }
}

TEST(Pacer, SeventyFramesTakeOneSecondAtSeventyHertz) {
  FramePacer pacer;
  std::int64_t now = 1'000, last = 0;
  for (int i = 0; i < 70; ++i) now = last = pacer.NextDeadline(now);
  // 70 frames at 70.086 Hz: 998.77 ms (60 Hz would be 1,166.7 ms, 75 Hz 933.3 ms).
  EXPECT_NEAR(static_cast<double>(last - 1'000) / 1e6, 70 * FrameNs / 1e6, 0.001);
}

TEST(Pacer, AStallStartsTheClockAfreshInsteadOfRacing) {
  FramePacer pacer;
  std::int64_t now = 0;
  for (int i = 0; i < 10; ++i) now = pacer.NextDeadline(now);
  // Late by less than a few frames: keeps to the old schedule, catching up.
  const std::int64_t late = now + 3 * FramePacer::PeriodNs;
  EXPECT_LE(pacer.NextDeadline(late), now + FramePacer::PeriodNs + 1);
  // A second stopped in a debugger: the next frame is one period from now.
  const std::int64_t resumed = now + 1'000'000'000;
  const std::int64_t next = pacer.NextDeadline(resumed);
  EXPECT_GE(next - resumed, 14'268'123);
  EXPECT_LE(next - resumed, 14'268'124);
}

}  // namespace

namespace {

TEST(VsyncPacing, EachFrameStaysTheNearestWholeNumberOfRefreshes) {
  // round(R / 70.086) refreshes a frame, at least one; the intro then
  // steps at R / that many frames a second.
  struct Case {
    int Hz, Refreshes;
    double FramesPerSecond;
  };
  const Case cases[] = {{50, 1, 50}, {60, 1, 60}, {75, 1, 75}, {105, 1, 105}, {106, 2, 53},
                        {120, 2, 60}, {144, 2, 72}, {165, 2, 82.5}, {240, 3, 80}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Hz);
    VsyncPacing vsync;
    vsync.Start(c.Hz);
    ASSERT_EQ(vsync.RefreshesPerFrame(), c.Refreshes);
    // A display that really blocks: every present returns one frame's
    // refreshes later. Vsync stays, and 2 s give R x 2 / refreshes frames.
    const std::int64_t refreshNs = 1'000'000'000 / c.Hz;
    std::int64_t now = 5'000'000'000, frames = 0;
    while (now < 7'000'000'000) {
      now += c.Refreshes * refreshNs;
      ASSERT_TRUE(vsync.Presented(now)) << "frame " << frames;
      ++frames;
    }
    EXPECT_NEAR(static_cast<double>(frames) / 2.0, c.FramesPerSecond, 1.0);
  }
  VsyncPacing unknown;
  unknown.Start(0);  // no rate from the display: the frame clock paces
  EXPECT_EQ(unknown.RefreshesPerFrame(), 0);
}

TEST(VsyncPacing, RealSpeedShowsEachFrameFromTheFirstRefreshAtOrAfterItsTime) {
  // On a simulated vsync of R Hz, refresh j at j / R s: the frame on the
  // screen then must be the last whose time, k x 1,796 / 125,875 s, has
  // come (none early, none late by a refresh or more), over 10 minutes
  // (no drift). Under 70.086 Hz frames are dropped, at most one in a row
  // and evenly; over it each stays floor or ceil of R / 70.086 refreshes.
  constexpr std::int64_t Frames = 10 * 60 * 125875 / 1796;  // 10 minutes
  for (const int hz : {50, 60, 75, 120, 144, 165}) {
    SCOPED_TRACE(hz);
    VsyncPacing vsync;
    vsync.Start(hz, Pacing::RealSpeed);
    ASSERT_GT(vsync.RefreshesPerFrame(), 0);  // vsync paces
    std::int64_t refresh = 0, dropped = 0, lastShown = -1, widestGap = 0, narrowestGap = Frames;
    int fewest = 1 << 20, most = 0;
    for (std::int64_t k = 0; k < Frames; ++k) {
      const int n = vsync.NextFrameRefreshes();
      ASSERT_GE(n, 0);
      if (n == 0) {
        ++dropped;
        continue;
      }
      fewest = std::min(fewest, n);
      most = std::max(most, n);
      if (lastShown >= 0) {
        widestGap = std::max(widestGap, k - lastShown);
        narrowestGap = std::min(narrowestGap, k - lastShown);
      }
      lastShown = k;
      for (int i = 0; i < n; ++i, ++refresh) {
        // The last frame due by refresh j: floor(j x 125,875 / (1,796 x R)).
        const std::int64_t due = refresh * 125875 / (1796 * static_cast<std::int64_t>(hz));
        ASSERT_EQ(k, due) << "refresh " << refresh;
      }
    }
    // Every refresh had a frame; the frames' time and the refreshes' agree
    // to within one refresh after 10 minutes.
    const std::int64_t lag = refresh * 125875 - Frames * 1796 * static_cast<std::int64_t>(hz);
    EXPECT_GE(lag, 0);
    EXPECT_LT(lag, 125875);
    if (hz < 70) {
      EXPECT_EQ(most, 1);
      EXPECT_NEAR(static_cast<double>(dropped) / static_cast<double>(Frames), 1.0 - hz * 1796.0 / 125875.0, 1e-4);
      EXPECT_LE(widestGap - narrowestGap, 1) << "not dropped evenly";
      EXPECT_EQ(widestGap, 2) << "two in a row dropped";
    } else {
      EXPECT_EQ(dropped, 0);
      const double per = hz * 1796.0 / 125875.0;
      EXPECT_EQ(fewest, static_cast<int>(per));
      EXPECT_EQ(most, static_cast<int>(per) + (per != static_cast<int>(per)));
    }
  }
  // The default: every frame for the same refreshes, whatever its time.
  VsyncPacing every;
  every.Start(60);
  for (int k = 0; k < 100; ++k) ASSERT_EQ(every.NextFrameRefreshes(), 1);
  every.Start(144);
  for (int k = 0; k < 100; ++k) ASSERT_EQ(every.NextFrameRefreshes(), 2);
}

TEST(VsyncPacing, AVsyncThatDoesNotBlockHandsOverToTheFrameClock) {
  VsyncPacing vsync;
  vsync.Start(60);
  std::int64_t now = 1'000'000'000;
  for (int i = 0; i < 30; ++i) EXPECT_TRUE(vsync.Presented(now += 1'000'000));  // 1 ms a present
  EXPECT_FALSE(vsync.Presented(now += 1'000'000));
  EXPECT_EQ(vsync.RefreshesPerFrame(), 0);
}

}  // namespace
