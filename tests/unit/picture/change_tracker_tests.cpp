// The change tracker: what changed in the plane and the DAC since an output
// last showed them, as runs and merged rectangles of source pixels.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/picture/change_tracker.h"

namespace {

// Feeds a ChangeTracker successive versions of a plane and palette and compares its reports with
// the pixels really altered. Each Update reports against the state the previous one saw, so a test
// makes a first call to get the whole-picture report out of the way before it looks at small
// changes. The last test covers AxisReach, which turns a range of source pixels into the range of
// outputs that read them; it is filled in the order Reset, Add, Finish and only then asked through
// Map.
constexpr int W = 320, H = 200;

struct Picture {
  std::vector<std::uint8_t> Plane = std::vector<std::uint8_t>(W * H, 7);
  std::uint32_t Palette[256] = {};
  // Does no bounds check: x must be below W and y below H.
  void Set(int x, int y, std::uint8_t v) { Plane[static_cast<std::size_t>(y * W + x)] = v; }
};

bool InRects(const ChangeTracker::Changes& c, int x, int y) {
  for (int i = 0; i < c.Count; ++i) {
    const ScaleRect& r = c.Rects[i];
    // A rectangle's far edges are exclusive, while a run's Last, tested in InRuns, is itself a
    // changed pixel.
    if (x >= r.X && x < r.X + r.Width && y >= r.Y && y < r.Y + r.Height) return true;
  }
  return false;
}

bool InRuns(const ChangeTracker::Changes& c, int x, int y) {
  for (int i = 0; i < c.RunCount; ++i)
    if (c.Runs[i].Row == y && x >= c.Runs[i].First && x <= c.Runs[i].Last) return true;
  return false;
}

TEST(ChangeTracker, WholeAtFirstAfterEveryInvalidationAndOnAPaletteChange) {
  Picture p;
  ChangeTracker t;
  EXPECT_FALSE(t.Valid());
  auto c = t.Update(p.Plane.data(), p.Palette);
  ASSERT_TRUE(c.Whole);
  ASSERT_EQ(c.Count, 1);
  EXPECT_EQ(c.Rects[0].Width, W);
  EXPECT_EQ(c.Rects[0].Height, H);
  // The same data again gives an empty report, since the call before it recorded what it was
  // shown.
  c = t.Update(p.Plane.data(), p.Palette);
  EXPECT_FALSE(c.Whole);
  EXPECT_EQ(c.Count, 0);
  EXPECT_EQ(c.RunCount, 0);

  using R = ChangeTracker::Reason;
  for (const R why : {R::NewSize, R::NewSurface, R::Palette, R::Resumed, R::WindowEvent}) {
    SCOPED_TRACE(static_cast<int>(why));
    t.Invalidate(why);
    EXPECT_FALSE(t.Valid());
    EXPECT_EQ(t.LastInvalidation(), why);
    EXPECT_TRUE(t.Update(p.Plane.data(), p.Palette).Whole);
    EXPECT_EQ(t.Update(p.Plane.data(), p.Palette).Count, 0);
  }

  // One colour changed, no pixel: everything is to be worked out again.
  t.Invalidate(R::NewSize);
  // Uses up the NewSize report, so the Whole below can come only from the palette, and the reason
  // has to move from NewSize to Palette inside Update, with no call to Invalidate.
  t.Update(p.Plane.data(), p.Palette);
  // Every pixel is 7, so entry 200 is not even in use; a change to it still makes the report
  // whole.
  p.Palette[200] = 0x010203;
  c = t.Update(p.Plane.data(), p.Palette);
  EXPECT_TRUE(c.Whole);
  EXPECT_EQ(t.LastInvalidation(), R::Palette);
  EXPECT_EQ(t.Update(p.Plane.data(), p.Palette).Count, 0);
}

TEST(ChangeTracker, RunsAndRectanglesMergeAsDocumented) {
  struct Case {
    const char* Name;
    std::vector<std::pair<int, int>> Pixels;  // changed, x and y
    int Runs;
    std::vector<ScaleRect> Rects;
  };
  // Runs lie within one row, so a column of three pixels is three runs but one rectangle. Pixels
  // at 10 and 18 join into a run of 18 - 10 + 1 = 9, while 10 and 19 stay apart. Rectangles on
  // neighbouring rows merge even when they meet only at a corner, as the diagonal's 3 x 3 shows,
  // but one untouched row keeps them separate.
  const Case cases[] = {
      {"one pixel", {{5, 6}}, 1, {{5, 6, 1, 1}}},
      {"eight apart: one run", {{10, 3}, {18, 3}}, 1, {{10, 3, 9, 1}}},
      {"nine apart: two runs, two rectangles", {{10, 3}, {19, 3}}, 2, {{10, 3, 1, 1}, {19, 3, 1, 1}}},
      {"a column", {{50, 10}, {50, 11}, {50, 12}}, 3, {{50, 10, 1, 3}}},
      {"a diagonal touches", {{50, 10}, {51, 11}, {52, 12}}, 3, {{50, 10, 3, 3}}},
      {"a row between: apart", {{50, 10}, {50, 12}}, 2, {{50, 10, 1, 1}, {50, 12, 1, 1}}},
      {"the corners", {{0, 0}, {319, 0}, {0, 199}, {319, 199}}, 4,
       {{0, 0, 1, 1}, {319, 0, 1, 1}, {0, 199, 1, 1}, {319, 199, 1, 1}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.Name);
    Picture p;
    ChangeTracker t;
    t.Update(p.Plane.data(), p.Palette);
    for (const auto& [x, y] : k.Pixels) p.Set(x, y, 0);
    const auto c = t.Update(p.Plane.data(), p.Palette);
    EXPECT_FALSE(c.Whole);
    EXPECT_EQ(c.RunCount, k.Runs);
    // Asserted, because the loop indexes both lists by the same count; the order of the rectangles
    // matters too.
    ASSERT_EQ(c.Count, static_cast<int>(k.Rects.size()));
    for (int i = 0; i < c.Count; ++i) {
      EXPECT_EQ(c.Rects[i].X, k.Rects[i].X) << i;
      EXPECT_EQ(c.Rects[i].Y, k.Rects[i].Y) << i;
      EXPECT_EQ(c.Rects[i].Width, k.Rects[i].Width) << i;
      EXPECT_EQ(c.Rects[i].Height, k.Rects[i].Height) << i;
    }
    // What was reported is now what the output holds.
    EXPECT_EQ(t.Update(p.Plane.data(), p.Palette).Count, 0);
  }
}

TEST(ChangeTracker, NoChangedPixelIsOutsideWhatIsReported) {
  Picture p;
  ChangeTracker t;
  t.Update(p.Plane.data(), p.Palette);
  std::uint32_t seed = 99;
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  // From a few pixels to more scattered changes than there are rectangles.
  for (const int changes : {1, 3, 40, 261, 522, 2000, 64000}) {
    SCOPED_TRACE(std::to_string(changes) + " changes");
    // Random writes can hit a pixel twice or store the value it already had, so the changed pixels
    // are found by comparing with this copy, not by listing the writes.
    const std::vector<std::uint8_t> before = p.Plane;
    for (int i = 0; i < changes; ++i) p.Plane[next() % (W * H)] = static_cast<std::uint8_t>(next() >> 24 | 1);
    const auto c = t.Update(p.Plane.data(), p.Palette);
    ASSERT_FALSE(c.Whole);
    ASSERT_GE(c.Count, 1);
    ASSERT_LE(c.Count, ChangeTracker::MaxRects);
    for (int i = 0; i < c.Count; ++i) {
      const ScaleRect& r = c.Rects[i];
      ASSERT_TRUE(r.X >= 0 && r.Y >= 0 && r.Width > 0 && r.Height > 0 && r.X + r.Width <= W &&
                  r.Y + r.Height <= H);
    }
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        if (p.Plane[static_cast<std::size_t>(y * W + x)] != before[static_cast<std::size_t>(y * W + x)]) {
          // Checks one direction only: a report may also cover unchanged pixels, which merging
          // makes unavoidable, but may not miss a changed one.
          ASSERT_TRUE(InRects(c, x, y)) << x << ", " << y;
          ASSERT_TRUE(InRuns(c, x, y)) << x << ", " << y;
        }
  }
}

TEST(AxisReach, RunsMapToTheOutputsTheyReachAndUnreachedRunsToNone) {
  // Ten source pixels onto four outputs that read 0-1, 4, 5 and 9: 2, 3 and
  // 6 to 8 reach nothing.
  AxisReach r;
  r.Reset(10);
  // Each pair is a source pixel and the output that reads it; sources 0 and 1 share output 0.
  r.Add(0, 0), r.Add(1, 0), r.Add(4, 1), r.Add(5, 2), r.Add(9, 3);
  r.Finish();
  struct Case {
    int First, Last;
    bool Reached;
    int OutFirst, OutLast;
  } cases[] = {{0, 0, true, 0, 0}, {2, 3, false, 0, 0}, {2, 4, true, 1, 1}, {3, 6, true, 1, 2},
               {6, 8, false, 0, 0}, {0, 9, true, 0, 3}, {8, 20, true, 3, 3}, {-5, 0, true, 0, 0}};
  // Unread sources at the ends of a range are skipped: 3 to 6 shrinks to 4 and 5, giving outputs 1
  // to 2. Ranges may run past either end of the axis, so 8 to 20 finds only source 9, output 3.
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.First) + ".." + std::to_string(k.Last));
    int a = -1, b = -1;
    ASSERT_EQ(r.Map(k.First, k.Last, a, b), k.Reached);
    if (k.Reached) {
      EXPECT_EQ(a, k.OutFirst);
      EXPECT_EQ(b, k.OutLast);
    }
  }
  // Laid out empty: nothing is reached.
  AxisReach none;
  none.Reset(10);
  none.Finish();
  int a = 0, b = 0;
  EXPECT_FALSE(none.Map(0, 9, a, b));
}

}  // namespace
