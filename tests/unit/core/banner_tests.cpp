// The side banners: layout and glyph rules on the tables, and how they are drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <queue>
#include <string>
#include <vector>

#include "harness.h"
#include "intro/side_banners.h"
#include "platform/headless/headless.h"

namespace {

// Checks the two side banner tables cell by cell against a layout worked out from the word's
// length, then checks what a run draws against the same tables. BannerView gives a table row and
// column addressing, GlyphAt cuts one letter out of it, and LongestRun, Connected and
// StrokesTwoWide judge that letter's shape. The last two tests go through RunHeadless: one follows
// the plot calls in order, the other samples the finished picture.
struct BannerView {
  const char* Word;
  const std::uint16_t* Entries;  // entry 1 first
  int Rows;
  // Size of the one-cell border: two full rows of 12 plus two cells on each row between. 118 rows
  // give 24 + 2 * 116 = 256, 101 rows give 24 + 2 * 99 = 222.
  int FramePixels;
  // Entries already points at entry 1, so r and c count from 0: row 3, column 2 is offset 38,
  // table entry 39.
  int Colour(int r, int c) const { return Entries[r * 12 + c]; }
};

const BannerView Banners[] = {
    {"BRISKEN", &LeftBanner[1], LeftBannerRows, 256},
    {"TARVON", &RightBanner[1], RightBannerRows, 222},
};

using Glyph = std::vector<std::string>;  // 10 rows of 8, '#' lettering

Glyph GlyphAt(const BannerView& b, int k) {
  Glyph g;
  for (int r = 0; r < 10; ++r) {
    std::string row;
    // Letter k, counted from 0, starts at row 3 + 17 * k, so letter 1 starts at row 20. k is not
    // checked against the word's length.
    for (int c = 2; c <= 9; ++c) row += b.Colour(3 + 17 * k + r, c) == 14 ? '#' : '.';
    g.push_back(row);
  }
  return g;
}

TEST(Banners, FollowTheLayoutRowByRow) {
  for (const BannerView& b : Banners) {
    SCOPED_TRACE(b.Word);
    const int n = static_cast<int>(std::string(b.Word).size());
    ASSERT_EQ(b.Rows, 17 * n - 1);
    int frame = 0;
    for (int r = 0; r < b.Rows; ++r) {
      // Each letter takes 17 rows, ten of lettering and seven of gap. In the 118-row banner the
      // seventh letter fills rows 105 to 114. The r >= 3 test is needed because a negative
      // remainder would also pass as below 10.
      const bool inCell = r >= 3 && (r - 3) % 17 < 10 && (r - 3) / 17 < n;
      int lettering = 0;
      for (int c = 0; c < 12; ++c) {
        const int v = b.Colour(r, c);
        ASSERT_EQ(b.Entries[r * 12 + c] >> 8, 0);
        const bool onFrame = r == 0 || r == b.Rows - 1 || c == 0 || c == 11;
        if (onFrame) {
          ASSERT_EQ(v, 13) << r << "," << c;
          ++frame;
        } else if (inCell && c >= 2 && c <= 9) {
          ASSERT_TRUE(v == 12 || v == 14) << r << "," << c;
          lettering += v == 14;
        } else {
          ASSERT_EQ(v, 12) << r << "," << c;
        }
      }
      EXPECT_EQ(lettering > 0, inCell) << "row " << r;
    }
    EXPECT_EQ(frame, b.FramePixels);
  }
}

// Lettering pixels in a row side by side: the longest run.
int LongestRun(const std::string& row) {
  int best = 0, run = 0;
  // run is updated inside the call, so "##.###" counts 1, 2, 0, 1, 2, 3 and best ends at 3.
  for (char ch : row) best = std::max(best, run = ch == '#' ? run + 1 : 0);
  return best;
}

// Flood fill from the first lettering pixel through its four direct neighbours, so pixels that
// touch only at a corner count as apart. The glyph is in one piece when the fill reaches as many
// pixels as were collected.
bool Connected(const Glyph& g) {
  std::vector<std::pair<int, int>> pixels;
  for (int r = 0; r < 10; ++r)
    for (int c = 0; c < 8; ++c)
      if (g[r][c] == '#') pixels.emplace_back(r, c);
  // An empty glyph has no pixels[0] to start from.
  if (pixels.empty()) return false;
  std::vector<std::vector<bool>> seen(10, std::vector<bool>(8));
  std::queue<std::pair<int, int>> todo;
  todo.push(pixels[0]);
  seen[pixels[0].first][pixels[0].second] = true;
  std::size_t reached = 0;
  while (!todo.empty()) {
    const auto [r, c] = todo.front();
    todo.pop();
    ++reached;
    const int dr[] = {1, -1, 0, 0}, dc[] = {0, 0, 1, -1};
    for (int k = 0; k < 4; ++k) {
      const int nr = r + dr[k], nc = c + dc[k];
      // The range checks come first so that seen and g are never indexed outside the 10 by 8 cell.
      if (nr < 0 || nr >= 10 || nc < 0 || nc >= 8 || seen[nr][nc] || g[nr][nc] != '#') continue;
      // Marked when queued, not when taken out: otherwise a pixel with two reached neighbours
      // could be queued twice and make reached too high.
      seen[nr][nc] = true;
      todo.push({nr, nc});
    }
  }
  return reached == pixels.size();
}

// A stroke is two pixels wide: no lone pixel in a row unless it is a
// stroke's end (lettering above or below it, but not both).
bool StrokesTwoWide(const Glyph& g) {
  for (int r = 0; r < 10; ++r)
    for (int c = 0; c < 8; ++c) {
      if (g[r][c] != '#') continue;
      const bool left = c > 0 && g[r][c - 1] == '#', right = c < 7 && g[r][c + 1] == '#';
      if (left || right) continue;
      const bool up = r > 0 && g[r - 1][c] == '#', down = r < 9 && g[r + 1][c] == '#';
      if (up && down) return false;
    }
  return true;
}

TEST(Banners, GlyphsKeepTheLetteringStyle) {
  for (const BannerView& b : Banners) {
    const std::string word = b.Word;
    for (int k = 0; k < static_cast<int>(word.size()); ++k) {
      SCOPED_TRACE(std::string(1, word[static_cast<std::size_t>(k)]));
      const Glyph g = GlyphAt(b, k);
      int left = 8, right = -1;
      for (const std::string& row : g) {
        EXPECT_NE(row.find('#'), std::string::npos) << "every row holds lettering";
        EXPECT_LE(LongestRun(row), 6);
        left = std::min(left, static_cast<int>(row.find('#')));
        right = std::max(right, static_cast<int>(row.rfind('#')));
      }
      EXPECT_EQ(left, 0) << "left-aligned";
      EXPECT_GE(right + 1, 2);
      EXPECT_LE(right + 1, 8);
      EXPECT_TRUE(Connected(g));
      EXPECT_TRUE(StrokesTwoWide(g));
    }
  }
  // R and N are the same in both banners.
  EXPECT_EQ(GlyphAt(Banners[0], 1), GlyphAt(Banners[1], 2));
  EXPECT_EQ(GlyphAt(Banners[0], 6), GlyphAt(Banners[1], 5));
}

TEST(Banners, AreDrawnRowByRowLeftThenRightWithTheCounterRestarted) {
  RunScript script;
  script.Keys = {{1, HeadlessBackend::EnterKey}};
  script.TraceCalls = true;
  const RunResult run = RunHeadless(script);
  std::vector<TraceEvent> plots;
  bool inBanners = false;
  for (const TraceEvent& e : run.Calls) {
    if (e.Kind == TraceKind::DrawSideBanners) inBanners = true;
    // The animation plots pixels too, so collecting stops before its tables are built.
    if (e.Kind == TraceKind::BuildMotionTables) break;
    if (inBanners && e.Kind == TraceKind::PlotPixel) plots.push_back(e);
  }
  ASSERT_EQ(plots.size(), 2628u);
  for (std::size_t k = 0; k < plots.size(); ++k) {
    // The left banner is 12 * 118 = 1416 plots and the right one 12 * 101 = 1212, together 2628.
    // Plot 1429 is therefore entry 13 of the right banner, at (309, 41).
    const bool left = k < 1416;
    const int entry = static_cast<int>(left ? k : k - 1416);  // 0-based
    const int x = (left ? 0 : 308) + entry % 12, y = (left ? 30 : 40) + entry / 12;
    const int colour = left ? LeftBanner[static_cast<std::size_t>(entry + 1)]
                            : RightBanner[static_cast<std::size_t>(entry + 1)];
    ASSERT_EQ(plots[k].A, x) << k;
    ASSERT_EQ(plots[k].B, y) << k;
    ASSERT_EQ(plots[k].C, colour) << k;
  }
  EXPECT_EQ(plots.front().A, 0);
  EXPECT_EQ(plots.front().B, 30);
  EXPECT_EQ(plots.front().C, 13);
  EXPECT_EQ(plots[1415].A, 11);
  EXPECT_EQ(plots[1415].B, 147);
  EXPECT_EQ(plots[1416].A, 308);
  EXPECT_EQ(plots[1416].B, 40);
  EXPECT_EQ(plots.back().A, 319);
  EXPECT_EQ(plots.back().B, 140);
}

TEST(Banners, StandOnTheClearedScreenAndNothingAroundThemChanges) {
  RunScript script;
  script.Keys = {{1, HeadlessBackend::EnterKey}};
  script.KeepPlaneAfterMode13h = true;
  // The clear leaves 3 in the picture, a value neither table holds, so a banner cell can't pass
  // for background.
  script.Attribute = 0x03;
  const RunResult run = RunHeadless(script);
  // Six columns stand for each row: both edges of each banner and one column inside it.
  for (int y = 0; y < 200; ++y)
    for (int x : {0, 5, 11, 308, 313, 319}) {
      const bool left = x < 12;
      const int top = left ? 30 : 40, rows = left ? LeftBannerRows : RightBannerRows;
      const int v = run.Plane[static_cast<std::size_t>(y * 320 + x)];
      if (x == 0 && y == 0) continue;  // the first frame's erasures
      if (y < top || y >= top + rows) {
        ASSERT_EQ(v, 3) << x << "," << y;
      } else {
        // The table counts from 1: the left banner's pixel (5, 31) is 1 * 12 + 5 + 1 = entry 18.
        const int entry = (y - top) * 12 + (left ? x : x - 308) + 1;
        ASSERT_EQ(v, left ? LeftBanner[static_cast<std::size_t>(entry)]
                          : RightBanner[static_cast<std::size_t>(entry)]);
      }
    }
}

}  // namespace
