// The chevron figure's table and the motion tables built from it.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

#include "intro/chevron_figure.h"
#include "intro/motion_tables.h"

namespace {

// Pins down the figure's dot table and the motion tables built from it. The figure tests read DotX
// and DotY as they stand, while the motion tests share a fixture that builds the tables first and
// then compare them with values worked out here by separate arithmetic. The tables are read from
// index 1, up to 261 for dots and 628 for phases.
TEST(ChevronFigure, IsSortedOnItsGridWithTheOneOddDot) {
  EXPECT_EQ(DotX[1], 14);
  EXPECT_EQ(DotY[1], 63);
  EXPECT_EQ(DotX[261], 122);
  EXPECT_EQ(DotY[261], 63);
  EXPECT_EQ(DotX[159], 74);
  EXPECT_EQ(DotY[159], 135);
  EXPECT_EQ(DotX[160], 75);
  EXPECT_EQ(DotY[160], 115);
  EXPECT_EQ(DotX[161], 76);
  EXPECT_EQ(DotY[161], 123);

  std::map<int, int> perRow;
  std::set<int> distinctX;
  for (std::size_t i = 1; i <= DotCount; ++i) {
    if (i > 1) {
      // Ascending by DotX, then by DotY. Both comparisons are strict, so a repeated dot fails as
      // well.
      const bool ordered = DotX[i - 1] < DotX[i] || (DotX[i - 1] == DotX[i] && DotY[i - 1] < DotY[i]);
      EXPECT_TRUE(ordered) << "entry " << i;
    }
    EXPECT_GE(DotY[i], 63);
    EXPECT_LE(DotY[i], 135);
    EXPECT_EQ((DotY[i] - 63) % 4, 0) << "entry " << i;
    // Rows 63, 71, ... hold DotX = 2 mod 4, rows 67, 75, ... DotX = 0 mod 4;
    // entry 160 stands at 75 where the pattern puts 76.
    const int pattern = i == 160 ? 76 : DotX[i];
    // Entry 160 is on row 115, and 115 - 63 = 52 leaves 4 when divided by 8, so the pattern wants
    // a multiple of 4 there.
    EXPECT_EQ(pattern % 4, (DotY[i] - 63) % 8 == 0 ? 2 : 0) << "entry " << i;
    if (i != 160) {
      EXPECT_EQ(DotX[i] % 2, 0);
    }
    ++perRow[DotY[i]];
    distinctX.insert(DotX[i]);
  }
  EXPECT_EQ(distinctX.size(), 56u);
  // Rows 111 to 135 lose one dot a row from 13: 13, 12, 11, 10, 9, 8, 7.
  const std::map<int, int> expected = {
      {63, 26},  {67, 24},  {71, 24},  {75, 13},  {79, 13},  {83, 13},  {87, 13},
      {91, 13},  {95, 13},  {99, 13},  {103, 13}, {107, 13}, {111, 13}, {115, 12},
      {119, 11}, {123, 10}, {127, 9},  {131, 8},  {135, 7}};
  // Comparing whole maps also fails a dot on a row that isn't listed.
  EXPECT_EQ(perRow, expected);
}

TEST(ChevronFigure, ArmsCloseInTwoColumnsARow) {
  // Row 75: inner arm 28 to 56, outer arm 96 to 112; row 107: 44 to 72 and 80 to 96.
  auto xsOn = [](int row) {
    std::set<int> xs;
    for (std::size_t i = 1; i <= DotCount; ++i)
      if (DotY[i] == row) xs.insert(DotX[i]);
    return xs;
  };
  for (int row = 75; row <= 107; row += 4) {
    // Each row down moves the inner arm 2 right and the outer arm 2 left, so the space between
    // them shrinks by 4: from 56 to 96 on row 75, from 72 to 80 on row 107.
    const int step = (row - 75) / 4;
    std::set<int> expected;
    for (int x = 28 + 2 * step; x <= 56 + 2 * step; x += 4) expected.insert(x);
    for (int x = 96 - 2 * step; x <= 112 - 2 * step; x += 4) expected.insert(x);
    EXPECT_EQ(xsOn(row), expected) << "row " << row;
  }
  // From here the arms are one run: 46 to 94 in steps of 4 is 13 dots, 58 to 82 is 7, matching the
  // row counts above.
  EXPECT_EQ(*xsOn(111).begin(), 46);
  EXPECT_EQ(*xsOn(111).rbegin(), 94);
  EXPECT_EQ(*xsOn(135).begin(), 58);
  EXPECT_EQ(*xsOn(135).rbegin(), 82);
}

// Nearest integer, halves away from zero, of n / d for d > 0, in integers.
int RoundDiv(long n, long d) { return n >= 0 ? static_cast<int>((2 * n + d) / (2 * d)) : -static_cast<int>((-2 * n + d) / (2 * d)); }

class MotionTables : public ::testing::Test {
 protected:
  // Once for the suite is enough, since its tests only read the tables.
  static void SetUpTestSuite() { BuildMotionTables(); }
};

TEST_F(MotionTables, TrigTablesMatchTheirValuesInHundredths) {
  struct Case {
    int I, Sin, Cos;
  };
  // Index i is the angle i / 100 in radians, so 157 is close to a quarter turn and 628 to a full
  // one. Entries 10 and 11 lie on either side of a rounding step: 100 * cos(0.10) is 99.5004, 100
  // * cos(0.11) is 99.40.
  const Case cases[] = {{1, 1, 100},   {157, 100, 0}, {314, 0, -100}, {471, -100, 0},
                        {628, 0, 100}, {10, 10, 100}, {11, 11, 99},   {405, -79, -62},
                        {391, -69, -72}, {280, 33, -94}};
  for (const Case& c : cases) {
    EXPECT_EQ(SinTable[static_cast<std::size_t>(c.I)], c.Sin) << c.I;
    EXPECT_EQ(CosTable[static_cast<std::size_t>(c.I)], c.Cos) << c.I;
  }
  // Every entry against long double arithmetic: nothing lies near a half.
  for (int i = 1; i <= 628; ++i) {
    const long double a = i / 100.0L;
    ASSERT_EQ(SinTable[static_cast<std::size_t>(i)], std::lround(100 * std::sin(a))) << i;
    ASSERT_EQ(CosTable[static_cast<std::size_t>(i)], std::lround(100 * std::cos(a))) << i;
  }
}

TEST_F(MotionTables, ExtremesAreFlatRunsAndZeroesArePairs) {
  auto runOf = [](const auto& table, int value) {
    std::vector<int> at;
    for (int i = 1; i <= 628; ++i)
      if (table[static_cast<std::size_t>(i)] == value) at.push_back(i);
    return at;
  };
  auto range = [](int a, int b) {
    std::vector<int> v;
    for (int i = a; i <= b; ++i) v.push_back(i);
    return v;
  };
  // The sine rounds to 100 while 100 * sin is at least 99.5, about 0.1 either side of 1.5708,
  // hence 148 to 167.
  EXPECT_EQ(runOf(SinTable, 100), range(148, 167));
  EXPECT_EQ(runOf(SinTable, -100), range(462, 481));
  // The cosine's top spans the end of the cycle, so it shows as two pieces, joined in the
  // ascending order runOf returns.
  std::vector<int> cosTop = range(1, 10);
  for (int i : range(619, 628)) cosTop.push_back(i);
  EXPECT_EQ(runOf(CosTable, 100), cosTop);
  EXPECT_EQ(runOf(CosTable, -100), range(305, 324));
  EXPECT_EQ(runOf(SinTable, 0), (std::vector<int>{314, 628}));
  EXPECT_EQ(runOf(CosTable, 0), (std::vector<int>{157, 471}));
}

TEST_F(MotionTables, DepthIsTheRoundedIntegerFormAndRoundsHalvesAwayFromZero) {
  struct Case {
    int Dot, Depth;
  };
  // 17 and 218 are exact halves (12.5, 37.5); 1 would truncate to 7; 54 is -2.50125.
  for (const Case c : {Case{17, 13}, Case{218, 38}, Case{1, 8}, Case{54, -3}, Case{179, 1},
                       Case{261, 66}, Case{177, -60}})
    EXPECT_EQ(DotDepth[static_cast<std::size_t>(c.Dot)], c.Depth) << c.Dot;

  int positive = 0, negative = 0, smallest = 100, largest = -100;
  for (std::size_t i = 1; i <= DotCount; ++i) {
    // Dot 1 gives 14 * (10000 - 3969) = 84434, and 84434 / 11200 = 7.54 rounds to 8. Rows below
    // 100 come out positive, rows above it negative.
    const long exact = static_cast<long>(DotX[i]) * (10000 - DotY[i] * DotY[i]);
    ASSERT_EQ(DotDepth[i], RoundDiv(exact, 11200)) << "dot " << i;
    positive += DotDepth[i] > 0;
    negative += DotDepth[i] < 0;
    smallest = std::min<int>(smallest, DotDepth[i]);
    largest = std::max<int>(largest, DotDepth[i]);
  }
  // 165 and 96 make up all 261 dots, so no depth may round to zero.
  EXPECT_EQ(positive, 165);
  EXPECT_EQ(negative, 96);
  EXPECT_EQ(smallest, -60);
  EXPECT_EQ(largest, 66);
}

}  // namespace
