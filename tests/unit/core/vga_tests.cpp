// The VGA routines and the adapter model, in process on the headless backend.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "platform/headless/headless.h"
#include "platform/pc/keyboard_queue.h"
#include "vga/vga.h"

namespace {

// Calls the VGA routines and then reads the global state they change: ScreenPlane, Dac, KeyQueue
// and TextScreen. Those globals outlive a test, so the fixture installs its backend, fills the
// plane and empties the queue before each one. It does not reset the DAC, so each DAC test begins
// by writing an index or setting a mode. Port order is seen by pointing Tracer at a local log for
// one call.
class VgaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallBackend(backend_);
    std::memset(ScreenPlane, 0xAA, sizeof ScreenPlane);
    KeyQueue.Clear();
  }
  HeadlessBackend backend_;
};

struct PlotCase {
  Integer X, Y;
  int Offset;
};

// The offset is Y * 320 + X modulo 65,536, so coordinates off the screen still land in the plane:
// {160, -3} gives -960 + 160 = -800, stored at 64,736, and {256, 204} gives exactly 65,536, stored
// at 0.
TEST_F(VgaTest, PlotPixelWrapsItsOffsetAt64KiB) {
  const PlotCase cases[] = {
      {0, 0, 0},          {319, 199, 63999},  {320, 0, 320},    {-1, 0, 65535},
      {0, -1, 65216},     {0, 200, 64000},    {0, 205, 64},     {256, 204, 0},
      {160, -3, 64736},   {-32768, 0, 32768}, {32767, 32767, (32767 * 321) % 65536},
  };
  for (const PlotCase& c : cases) {
    // Refilled for each case, or the 5 left by the case before would be counted too.
    std::memset(ScreenPlane, 0xAA, sizeof ScreenPlane);
    PlotPixel(c.X, c.Y, 5);
    const auto written = std::count(std::begin(ScreenPlane), std::end(ScreenPlane), 5);
    EXPECT_EQ(written, 1) << c.X << "," << c.Y;
    EXPECT_EQ(ScreenPlane[c.Offset], 5) << c.X << "," << c.Y;
  }
}

TEST_F(VgaTest, CopyBackBufferWithNoBufferLeavesThePlaneAlone) {
  for (int i = 0; i < PlaneBytes; ++i) ScreenPlane[i] = static_cast<std::uint8_t>(i * 7 & 0xFF);
  CopyBackBuffer();
  for (int i = 0; i < PlaneBytes; ++i)
    ASSERT_EQ(ScreenPlane[i], static_cast<std::uint8_t>(i * 7)) << i;
}

TEST_F(VgaTest, DacWriteIndexAdvancesAfterBlueAndWrapsAt255) {
  // Six bytes make two triples: the first fills entry 255, the second entry 0, which leaves the
  // index at 1.
  DacSetWriteIndex(255);
  for (const int v : {1, 2, 3, 4, 5, 6}) DacWriteData(static_cast<std::uint8_t>(v));
  EXPECT_EQ(Dac.Entries[255].Red, 1);
  EXPECT_EQ(Dac.Entries[255].Green, 2);
  EXPECT_EQ(Dac.Entries[255].Blue, 3);
  EXPECT_EQ(Dac.Entries[0].Red, 4);
  EXPECT_EQ(Dac.Entries[0].Blue, 6);
  EXPECT_EQ(Dac.WriteIndex, 1);
  EXPECT_EQ(Dac.Position, 0);

  // Only the low 6 bits of each data byte are kept; a new index restarts at red.
  DacSetWriteIndex(7);
  // Leaves a triple unfinished: if the next index write kept the position, the 9 would land in
  // green.
  DacWriteData(0xFF);
  DacSetWriteIndex(7);
  DacWriteData(0x40 | 9);
  DacWriteData(0x80 | 63);
  DacWriteData(0xC0);
  EXPECT_EQ(Dac.Entries[7].Red, 9);
  EXPECT_EQ(Dac.Entries[7].Green, 63);
  EXPECT_EQ(Dac.Entries[7].Blue, 0);
}

class PortLog final : public TraceSink {
 public:
  std::vector<std::pair<int, int>> Writes;
  void Record(const TraceEvent& e) override {
    if (e.Kind == TraceKind::PortOut) Writes.emplace_back(e.A, e.B);
  }
};

TEST_F(VgaTest, SetDacColorWritesIndexThenRedGreenBlue) {
  PortLog log;
  Tracer = &log;
  SetDacColor(13, 49, 34, 63);
  // The log is a local, so Tracer must let go of it before the test returns.
  Tracer = nullptr;
  const std::vector<std::pair<int, int>> expected = {
      {0x3C8, 13}, {0x3C9, 49}, {0x3C9, 34}, {0x3C9, 63}};
  EXPECT_EQ(log.Writes, expected);
  EXPECT_EQ(Dac.Entries[13].Red, 49);
  EXPECT_EQ(Dac.Entries[13].Green, 34);
  EXPECT_EQ(Dac.Entries[13].Blue, 63);
}

TEST_F(VgaTest, LoadDacBlockBlacksEveryEntryAndSetDacColorBringsOneBack) {
  SetVideoMode(Mode13h);  // the default palette: not black
  PortLog log;
  Tracer = &log;
  LoadDacBlock();
  Tracer = nullptr;
  // One index write plus 256 x 3 data bytes; asserted because the next lines index the log.
  ASSERT_EQ(log.Writes.size(), 769u);
  EXPECT_EQ(log.Writes[0], std::make_pair(0x3C8, 0));
  for (std::size_t i = 1; i < log.Writes.size(); ++i)
    ASSERT_EQ(log.Writes[i], std::make_pair(0x3C9, 0)) << i;
  for (const DacColour& c : Dac.Entries) ASSERT_EQ(c.Red + c.Green + c.Blue, 0);
  EXPECT_EQ(Dac.WriteIndex, 0);  // 256 entries: round the ring once

  SetDacColor(20, 35, 21, 55);
  for (int i = 0; i < 256; ++i) {
    const DacColour& c = Dac.Entries[i];
    const bool lit = c.Red + c.Green + c.Blue != 0;
    EXPECT_EQ(lit, i == 20) << i;
  }
}

TEST_F(VgaTest, PollKeyTakesAtMostOneKeystrokePerCall) {
  EXPECT_FALSE(PollKey());
  EXPECT_TRUE(KeyQueue.Empty());

  KeyQueue.Push(0x1E61);
  EXPECT_TRUE(PollKey());
  EXPECT_TRUE(KeyQueue.Empty());

  KeyQueue.Push(0x1E61);
  KeyQueue.Push(0x3062);
  EXPECT_TRUE(PollKey());
  EXPECT_EQ(KeyQueue.Size(), 1);
  EXPECT_TRUE(PollKey());
  EXPECT_FALSE(PollKey());
}

TEST_F(VgaTest, KeyboardQueueHoldsFifteenKeystrokesAndDropsTheRest) {
  // Values 1 to 15 stay, 16 to 20 are dropped. One pop makes room for 99 behind 15, so 13 more
  // pops remove 2 to 14.
  for (int i = 0; i < 20; ++i) KeyQueue.Push(static_cast<std::uint16_t>(i + 1));
  EXPECT_EQ(KeyQueue.Size(), 15);
  EXPECT_EQ(KeyQueue.Pop(), 1);
  EXPECT_TRUE(KeyQueue.Push(99));
  for (int i = 0; i < 13; ++i) KeyQueue.Pop();
  EXPECT_EQ(KeyQueue.Pop(), 15);
  EXPECT_EQ(KeyQueue.Pop(), 99);
}

TEST_F(VgaTest, ModeSetsClearWhatTheyOwn) {
  SetVideoMode(Mode13h);
  EXPECT_TRUE(std::all_of(std::begin(ScreenPlane), std::end(ScreenPlane),
                          [](std::uint8_t b) { return b == 0; }));
  // Dirtied by hand, so the blank cell and home cursor below must come from the mode set.
  TextScreen.Cells[3][4] = {'x', 0x1F};
  TextScreen.CursorRow = 9;
  SetVideoMode(Mode3);
  EXPECT_EQ(TextScreen.Cells[3][4].Character, ' ');
  EXPECT_EQ(TextScreen.CursorRow, 0);
  EXPECT_EQ(TextScreen.CursorColumn, 0);
}

}  // namespace
