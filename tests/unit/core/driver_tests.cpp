// Whole runs of the intro: call order, credit lines, keys, break, attribute.
#include <gtest/gtest.h>

#include <algorithm>

#include "harness.h"
#include "platform/headless/headless.h"

namespace {

// Runs the whole intro headless from scripted keys, breaks and a starting attribute, and checks
// what comes out. Two tests read the call trace, one for the order of the steps and one for the
// port writes that set the palette. The others read the end state: exit code, frames drawn, keys
// left, text screen, or the picture kept from mode 13h. Each script holds a key or a break, which
// is what ends the animation in these runs.
const std::vector<std::string> Credits = {"Call Brisken-Tarvon Now!", "Coded by Mirvex/ZWQ",
                                          "VGA Routines by Quarn/ZWQ"};

std::vector<std::string> Blank(std::size_t from) {
  // from must not exceed 25, or the unsigned subtraction wraps to a huge count.
  return std::vector<std::string>(25 - from, "");
}

TEST(Driver, CallsItsStepsInOrderFromModeSetToExit) {
  RunScript script;
  // A key at frame 2 gives two rounds of the loop, so the trace shows a poll that finds nothing
  // and one that finds the key.
  script.Keys = {{2, HeadlessBackend::EnterKey}};
  script.TraceCalls = true;
  const RunResult run = RunHeadless(script);

  // The calls the driver itself makes, in order, with PlotPixel runs counted.
  std::vector<std::string> order;
  int plots = 0;
  // A run of plots becomes one counted entry, written just before the next listed call. The call
  // after the loop catches a run that ends the trace.
  auto flush = [&] {
    if (plots) order.push_back("PlotPixel x" + std::to_string(plots));
    plots = 0;
  };
  for (const TraceEvent& e : run.Calls) {
    switch (e.Kind) {
      // This continue goes on to the next event without a flush, while the break further down only
      // leaves the switch and so reaches it.
      case TraceKind::PlotPixel: ++plots; continue;
      case TraceKind::SetVideoMode:
      case TraceKind::SetDacColor:
      case TraceKind::LoadDacBlock:
      case TraceKind::CopyBackBuffer:
      case TraceKind::PollKey:
      case TraceKind::InitConsole:
      case TraceKind::ClearConsoleWindow:
      case TraceKind::WriteConsoleLine:
      case TraceKind::ExitProgram:
      case TraceKind::DrawSideBanners:
      case TraceKind::BuildMotionTables:
      case TraceKind::AnimateFrame:
      case TraceKind::DosTerminate: break;
      // Calls not listed are dropped without a flush, so they don't split a run of plots.
      default: continue;
    }
    flush();
    std::string name = TraceKindName(e.Kind);
    // For these kinds A tells one call from another, as the mode, palette index, poll result or
    // exit code. Mode 13h appears as 19, in decimal.
    if (e.Kind == TraceKind::SetVideoMode || e.Kind == TraceKind::SetDacColor ||
        e.Kind == TraceKind::PollKey || e.Kind == TraceKind::ExitProgram ||
        e.Kind == TraceKind::DosTerminate)
      name += " " + std::to_string(e.A);
    order.push_back(name);
  }
  flush();
  // 2628 is 12 * 118 + 12 * 101 banner cells. 1044 is 261 dots times four plots, an erase and a
  // draw for each of the two copies.
  const std::vector<std::string> expected = {
      "InitConsole",   "SetVideoMode 19", "CopyBackBuffer", "LoadDacBlock",
      "ClearConsoleWindow",
      "SetDacColor 10", "SetDacColor 20", "SetDacColor 12", "SetDacColor 13", "SetDacColor 14",
      "DrawSideBanners", "PlotPixel x2628", "BuildMotionTables",
      "AnimateFrame",  "PlotPixel x1044", "PollKey 0",
      "AnimateFrame",  "PlotPixel x1044", "PollKey 1",
      "SetVideoMode 3", "WriteConsoleLine", "WriteConsoleLine", "WriteConsoleLine",
      "ExitProgram 0", "DosTerminate 0"};
  EXPECT_EQ(order, expected);
}

TEST(Driver, ProgramsTheFivePaletteEntriesThroughThePorts) {
  RunScript script;
  script.Keys = {{1, HeadlessBackend::EnterKey}};
  script.TraceCalls = true;
  const RunResult run = RunHeadless(script);

  std::vector<int> ports;  // every port write after the block load's 769
  bool afterBlock = false;
  int block = 0;
  for (const TraceEvent& e : run.Calls) {
    if (e.Kind == TraceKind::LoadDacBlock) afterBlock = true;
    if (e.Kind != TraceKind::PortOut || !afterBlock) continue;
    // The block is one start index to 0x3C8 and 256 * 3 = 768 zero components to 0x3C9. Its writes
    // are checked here and kept out of ports.
    if (block < 769) {
      EXPECT_EQ(e.A, block == 0 ? 0x3C8 : 0x3C9);
      EXPECT_EQ(e.B, 0);
      ++block;
      continue;
    }
    ports.push_back(e.A);
    ports.push_back(e.B);
  }
  // Each entry takes four writes, the index and then red, green and blue: entry 10 becomes (58,
  // 21, 36).
  const std::vector<int> expected = {
      0x3C8, 10, 0x3C9, 58, 0x3C9, 21, 0x3C9, 36, 0x3C8, 20, 0x3C9, 35, 0x3C9, 21, 0x3C9, 55,
      0x3C8, 12, 0x3C9, 17, 0x3C9, 8,  0x3C9, 28, 0x3C8, 13, 0x3C9, 49, 0x3C9, 34, 0x3C9, 63,
      0x3C8, 14, 0x3C9, 43, 0x3C9, 21, 0x3C9, 36};
  EXPECT_EQ(ports, expected);

  // The palette as it stands in mode 13h: the five entries lit, the rest black.
  for (int i = 0; i < 256; ++i) {
    const DacColour& c = run.DacBefore3.Entries[i];
    const bool lit = c.Red + c.Green + c.Blue != 0;
    EXPECT_EQ(lit, i == 10 || i == 12 || i == 13 || i == 14 || i == 20) << i;
  }
}

struct WholeRun {
  const char* Name;
  RunScript Script;
  int ExitCode;
  int Frames;
  int KeysLeft;
  // All 25 rows, blank ones included, so stray text anywhere on the screen fails.
  std::vector<std::string> Rows;
  int CursorRow;
};

std::vector<std::string> Rows(std::vector<std::string> top) {
  // Taken before top grows: three credit lines get 22 blank rows.
  const auto rest = Blank(top.size());
  top.insert(top.end(), rest.begin(), rest.end());
  return top;
}

TEST(Driver, WholeRunsEndAsTheKeysAndBreaksSay) {
  // A break takes effect once the first credit line is out: ^C stands on the second row, the
  // cursor goes to row 2 and the exit code is 255.
  const std::vector<std::string> brk = {"Call Brisken-Tarvon Now!", "^C"};
  // Each script lists its keys as frame and key code, then the frames of its breaks, then the
  // attribute. A key or break at 0 still gives one frame, because the poll follows the drawing.
  WholeRun runs[] = {
      {"normal", {{{5, HeadlessBackend::EnterKey}}, {}, 0x07}, 0, 5, 0, Rows(Credits), 3},
      {"key during set-up", {{{0, HeadlessBackend::EnterKey}}, {}, 0x07}, 0, 1, 0, Rows(Credits),
       3},
      {"two keys waiting",
       {{{3, HeadlessBackend::EnterKey}, {3, 0x1E61}}, {}, 0x07}, 0, 3, 1, Rows(Credits), 3},
      {"Ctrl-C keystroke", {{{4, HeadlessBackend::CtrlCKey}}, {}, 0x07}, 0, 4, 0, Rows(Credits),
       3},
      // A break queues the keystroke Ctrl-Break leaves (0), so the animation
      // ends after the frame it came in, the key scripted later never comes.
      {"break during set-up", {{{2, HeadlessBackend::EnterKey}}, {0}, 0x07}, 255, 1, 0, Rows(brk),
       2},
      {"break during the animation", {{{9, HeadlessBackend::EnterKey}}, {4}, 0x07}, 255, 4, 0,
       Rows(brk), 2},
      // The break check empties the queue before it writes ^C.
      {"break with keys waiting",
       {{{2, HeadlessBackend::EnterKey}, {2, 0x1E61}, {2, 0x3062}}, {2}, 0x07}, 255, 2, 0, Rows(brk),
       2},
      {"break without a key", {{}, {3}, 0x07}, 255, 3, 0, Rows(brk), 2},
  };
  for (const WholeRun& w : runs) {
    SCOPED_TRACE(w.Name);
    const RunResult run = RunHeadless(w.Script);
    EXPECT_EQ(run.ExitCode, w.ExitCode);
    EXPECT_EQ(run.FramesDrawn, w.Frames);
    EXPECT_EQ(run.KeysLeft, w.KeysLeft);
    EXPECT_EQ(TextRowsOf(run.Text), w.Rows);
    EXPECT_EQ(run.Text.CursorRow, w.CursorRow);
    EXPECT_EQ(run.Text.CursorColumn, 0);
    EXPECT_EQ(run.StdoutBytes, 0);
    // The runs start with 0x07, which cells the console never writes hold too, so the whole screen
    // can be checked for one value.
    for (int r = 0; r < TextRows; ++r)
      for (int c = 0; c < TextColumns; ++c)
        ASSERT_EQ(run.Text.Cells[r][c].Attribute, 0x07) << r << "," << c;
  }
}

TEST(Driver, AttributeUnderTheCursorBecomesTheClearColourWithBlinkCleared) {
  struct Case {
    std::uint8_t Start, Console;
  };
  // The console's value is the start value with its top bit cleared: 0x8E becomes 0x0E and 0xFF
  // becomes 0x7F, while 0x07 and 0x0C stay.
  for (const Case c : {Case{0x07, 0x07}, Case{0x8E, 0x0E}, Case{0x0C, 0x0C}, Case{0xFF, 0x7F}}) {
    RunScript script;
    script.Keys = {{1, HeadlessBackend::EnterKey}};
    script.Attribute = c.Start;
    script.KeepPlaneAfterMode13h = true;
    const RunResult run = RunHeadless(script);
    SCOPED_TRACE(static_cast<int>(c.Start));
    // Away from the banners and the figure, the picture keeps the clear's colour.
    EXPECT_EQ(run.Plane[5 * 320 + 100], c.Console);
    // This is offset 63999, the last visible pixel, right before the hidden tail checked next.
    EXPECT_EQ(run.Plane[199 * 320 + 319], c.Console);
    EXPECT_EQ(run.Plane[64000], 0);  // the hidden tail is not cleared
    // The credit lines are written in it, and the new rows of a scroll would be too.
    EXPECT_EQ(run.Text.Cells[0][0].Attribute, c.Console);
    // The third credit line has 25 characters, so column 24 is its last. The first line has 24,
    // which makes column 24 of row 0 the first cell left alone.
    EXPECT_EQ(run.Text.Cells[2][24].Attribute, c.Console);
    EXPECT_EQ(run.Text.Cells[0][24].Attribute, 0x07);  // untouched by the console
  }
}

TEST(Driver, BackgroundInAnIntroColourShowsThatColour) {
  RunScript script;
  script.Keys = {{1, HeadlessBackend::EnterKey}};
  script.Attribute = 0x0C;
  script.KeepPlaneAfterMode13h = true;
  const RunResult run = RunHeadless(script);
  // The background pixel holds 12, the attribute 0x0C used as a palette index. That is one of the
  // five programmed entries, so the background shows its colour and not black.
  const DacColour& background = run.DacBefore3.Entries[run.Plane[5 * 320 + 100]];
  EXPECT_EQ(background.Red, 17);
  EXPECT_EQ(background.Green, 8);
  EXPECT_EQ(background.Blue, 28);
}

}  // namespace
