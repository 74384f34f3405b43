// The chevron animation, frame by frame, as brisken-capture records the real
// run, against a model of the frame step computed here on its own terms.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "harness.h"
#include "intro/chevron_figure.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t RecordBytes = 65536 + 768;
constexpr int Frames = 1300;  // two full cycles and more

struct Position {
  int X, Y;
  bool operator<(const Position& o) const { return X != o.X ? X < o.X : Y < o.Y; }
};

// The motion tables again, from the exact rules: sine and cosine in long
// double, the depth in integers with halves away from zero.
struct Model {
  int Sin[629], Cos[629], Depth[262];
  Model() {
    for (int i = 1; i <= 628; ++i) {
      Sin[i] = static_cast<int>(std::lround(100 * std::sin(i / 100.0L)));
      Cos[i] = static_cast<int>(std::lround(100 * std::cos(i / 100.0L)));
    }
    for (std::size_t i = 1; i <= DotCount; ++i) {
      const long n = static_cast<long>(DotX[i]) * (10000 - DotY[i] * DotY[i]);
      Depth[i] = static_cast<int>(n >= 0 ? (2 * n + 11200) / 22400 : -((-2 * n + 11200) / 22400));
    }
  }
  static int TruncDiv100(int p) { return p < 0 ? -(-p / 100) : p / 100; }
  Position Primary(int phase, std::size_t i) const {
    return {160 + TruncDiv100(DotX[i] * Sin[phase]), DotY[i] + TruncDiv100(Depth[i] * Cos[phase])};
  }
  Position Mirror(int phase, std::size_t i) const {
    return {160 - TruncDiv100(DotX[i] * Sin[phase]), DotY[i] - TruncDiv100(Depth[i] * Cos[phase])};
  }
};

int Offset(Position p) { return (((p.Y * 320 + p.X) % 65536) + 65536) % 65536; }

class Animation : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const fs::path raw = fs::temp_directory_path() / ("frames-" + std::to_string(::getpid()) + ".bin");
    const std::string command = BuiltProgram("brisken-capture") + " --frames " +
                                std::to_string(Frames) + " --raw " + raw.string();
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(raw, std::ios::binary);
    records_ = new std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fs::remove(raw);
  }
  static void TearDownTestSuite() { delete records_; }

  static const std::uint8_t* Plane(int frame) {
    return reinterpret_cast<const std::uint8_t*>(records_->data()) + static_cast<std::size_t>(frame) * RecordBytes;
  }
  static int PhaseOf(int frame) { return (frame - 1) % 627 + 1; }
  // The visible pixels one frame writes, and what they end at.
  static std::set<Position> Written(int frame, const Model& m) {
    std::set<Position> out;
    const int phase = PhaseOf(frame);
    for (std::size_t i = 1; i <= DotCount; ++i) {
      for (Position p : {m.Primary(phase, i), m.Mirror(phase, i)})
        if (p.Y >= 0 && p.Y < 200) out.insert(p);
      if (frame > 1) {
        const int prev = PhaseOf(frame - 1);
        for (Position p : {m.Primary(prev, i), m.Mirror(prev, i)})
          if (p.Y >= 0 && p.Y < 200) out.insert(p);
      }
    }
    if (frame == 1) out.insert({0, 0});
    return out;
  }

  static std::string* records_;
};
std::string* Animation::records_ = nullptr;

TEST_F(Animation, EveryFrameMatchesTheModelByteForByte) {
  ASSERT_EQ(records_->size(), (Frames + 1) * RecordBytes);
  const Model m;
  std::vector<std::uint8_t> plane(Plane(0), Plane(0) + 65536);
  Position prev1[262] = {}, prev2[262] = {};
  for (int frame = 1; frame <= Frames; ++frame) {
    const int phase = PhaseOf(frame);
    for (std::size_t i = 1; i <= DotCount; ++i) {
      const Position p1 = m.Primary(phase, i), p2 = m.Mirror(phase, i);
      plane[static_cast<std::size_t>(Offset(prev1[i]))] = 0;
      plane[static_cast<std::size_t>(Offset(p1))] = 20;
      plane[static_cast<std::size_t>(Offset(prev2[i]))] = 0;
      plane[static_cast<std::size_t>(Offset(p2))] = 10;
      prev1[i] = p1;
      prev2[i] = p2;
    }
    ASSERT_EQ(0, std::memcmp(plane.data(), Plane(frame), 65536)) << "frame " << frame;
    // The palette stays as set up.
    ASSERT_EQ(0, std::memcmp(Plane(0) + 65536, Plane(frame) + 65536, 768)) << "frame " << frame;
  }
}

TEST_F(Animation, AWatchedRunDrawsTheSameFrames) {
  // A run with every call traced takes the plotting path a tool watches.
  for (const int frames : {1, 2, 314, 700}) {
    RunScript script;
    script.Keys = {{frames, 0x1C0D}};
    script.KeepPlaneAfterMode13h = true;
    const RunResult plain = RunHeadless(script);
    script.TraceCalls = true;
    const RunResult watched = RunHeadless(script);
    ASSERT_EQ(plain.Plane.size(), 65536u);
    EXPECT_EQ(plain.Plane, watched.Plane) << frames;
    EXPECT_EQ(0, std::memcmp(plain.Plane.data(), Plane(frames), 65536)) << frames;
  }
}

TEST_F(Animation, FirstFrameStandsOnTheAxisAndErasesTheCorner) {
  const Model m;
  const std::uint8_t* p = Plane(1);
  int at20 = 0, at10 = 0, at0 = 0;
  for (Position q : Written(1, m)) {
    const int v = p[q.Y * 320 + q.X];
    at20 += v == 20;
    at10 += v == 10;
    at0 += v == 0;
  }
  EXPECT_EQ(at20, 56);
  EXPECT_EQ(at10, 153);
  EXPECT_EQ(at0, 1);
  EXPECT_EQ(p[0], 0);
  EXPECT_EQ(m.Primary(1, 1).X, 160);  // dot 1 at (160, 71) and (160, 55)
  EXPECT_EQ(m.Primary(1, 1).Y, 71);
  EXPECT_EQ(m.Mirror(1, 1).Y, 55);
  EXPECT_EQ(p[64735], 10);           // dot 261's mirror copy at (159, -3), hidden
}

TEST_F(Animation, SecondFrameBlanksSeventyOnePixelsItStandsOn) {
  const Model m;
  std::set<Position> standing;
  for (std::size_t i = 1; i <= DotCount; ++i) {
    standing.insert(m.Primary(2, i));
    standing.insert(m.Mirror(2, i));
  }
  int blank = 0;
  for (Position q : standing)
    if (q.Y >= 0 && q.Y < 200 && Plane(2)[q.Y * 320 + q.X] == 0) ++blank;
  EXPECT_EQ(blank, 71);
  EXPECT_EQ(Plane(2)[55 * 320 + 160], 0);
}

TEST_F(Animation, Phase157IsTheFlatFigure) {
  const std::uint8_t* p = Plane(157);
  std::set<int> expected;
  for (std::size_t i = 1; i <= DotCount; ++i) {
    EXPECT_EQ(p[DotY[i] * 320 + 160 + DotX[i]], 20) << "dot " << i;
    EXPECT_EQ(p[DotY[i] * 320 + 160 - DotX[i]], 10) << "dot " << i;
    expected.insert(DotY[i] * 320 + 160 + DotX[i]);
    expected.insert(DotY[i] * 320 + 160 - DotX[i]);
  }
  EXPECT_EQ(expected.size(), 522u);
  int lit = 0;
  for (int o = 0; o < 64000; ++o) lit += p[o] == 20 || p[o] == 10;
  EXPECT_EQ(lit, 522);
}

// Every pixel the frame leaves in a figure colour is a position of that
// frame's phase: nothing of an earlier frame remains.
::testing::AssertionResult OnlyPositionsOfItsPhase(const Model& m, const std::uint8_t* plane,
                                                  int phase) {
  std::set<int> positions;
  for (std::size_t i = 1; i <= DotCount; ++i)
    for (Position q : {m.Primary(phase, i), m.Mirror(phase, i)}) positions.insert(Offset(q));
  for (int o = 0; o < 64000; ++o)
    if ((plane[o] == 20 || plane[o] == 10) && !positions.count(o))
      return ::testing::AssertionFailure() << "offset " << o << " is not a position of phase " << phase;
  return ::testing::AssertionSuccess();
}

TEST_F(Animation, Phase314StandsOnOneColumnAndPhase315Truncates) {
  const std::uint8_t* p = Plane(314);
  int at20 = 0, at10 = 0;
  for (int y = 0; y < 200; ++y) {
    at20 += p[y * 320 + 160] == 20;
    at10 += p[y * 320 + 160] == 10;
  }
  EXPECT_EQ(at20, 121);
  EXPECT_EQ(at10, 44);
  for (int o = 0; o < 64000; ++o)
    if (p[o] == 20 || p[o] == 10) {
      ASSERT_EQ(o % 320, 160) << o;
    }

  // S = -1: DotX below 100 gives X1 = 0, both copies on column 160.
  const Model m;
  for (std::size_t i = 1; i <= DotCount; ++i) {
    if (DotX[i] >= 100) continue;
    const Position a = m.Primary(315, i), b = m.Mirror(315, i);
    EXPECT_EQ(a.X, 160);
    EXPECT_EQ(b.X, 160);
  }
  // And the program draws them there: with division rounding down they
  // would land on columns 159 and 161, which are no positions of phase 315.
  EXPECT_TRUE(OnlyPositionsOfItsPhase(m, Plane(315), 315));
  int onCentre = 0;
  for (int y = 0; y < 200; ++y) onCentre += Plane(315)[y * 320 + 160] != 7 && Plane(315)[y * 320 + 160] != 0;
  EXPECT_GT(onCentre, 0);
}

TEST_F(Animation, PhaseWrapsFrom627ToOneAndLeavesNoTrail) {
  const Model m;
  // Frame 628 is phase 1 again, frame 1255 phase 1 of the third cycle.
  EXPECT_EQ(PhaseOf(627), 627);
  EXPECT_EQ(PhaseOf(628), 1);
  EXPECT_EQ(PhaseOf(1255), 1);
  for (int frame : {628, 1254, 1255}) EXPECT_TRUE(OnlyPositionsOfItsPhase(m, Plane(frame), PhaseOf(frame))) << frame;
  // And no frame of a whole cycle leaves a trail.
  for (int frame = 1; frame <= 627; ++frame)
    ASSERT_TRUE(OnlyPositionsOfItsPhase(m, Plane(frame), frame)) << "frame " << frame;
}

TEST_F(Animation, NeverTouchesTheBannersTheBottomRowsOrTheSides) {
  const std::uint8_t* before = Plane(0);
  for (int frame = 1; frame <= 627; ++frame) {
    const std::uint8_t* p = Plane(frame);
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) {
        if (y < 196 && x >= 38 && x <= 282) continue;
        if (x == 0 && y == 0) {
          ASSERT_EQ(p[0], 0) << "frame " << frame;  // erased in frame 1, then left alone
          continue;
        }
        ASSERT_EQ(p[y * 320 + x], before[y * 320 + x]) << "frame " << frame << " at " << x << "," << y;
      }
  }
}

}  // namespace
