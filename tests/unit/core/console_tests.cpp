// The console's text output: wrap at the window's edge, scroll on its bottom
// row, CR LF, all in ConsoleAttribute. In process, on the headless backend.
#include <gtest/gtest.h>

#include <string>

#include "harness.h"
#include "platform/headless/headless.h"
#include "platform/pc/console.h"
#include "platform/pc/video_bios.h"
#include "vga/vga.h"

namespace {

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    backend_.SetStartAttribute(0x9E);  // blinking yellow on blue
    InstallBackend(backend_);
    InitConsole();
    SetVideoMode(Mode3);
  }
  std::string Row(int r) { return TextRowsOf(TextScreen)[static_cast<std::size_t>(r)]; }
  HeadlessBackend backend_;
};

TEST_F(ConsoleTest, LongLinesWrapAtTheRightEdge) {
  EXPECT_EQ(ConsoleAttribute, 0x1E);
  const std::string line(85, 'x');
  WriteConsoleLine(line);
  EXPECT_EQ(Row(0), std::string(80, 'x'));
  EXPECT_EQ(Row(1), "xxxxx");
  EXPECT_EQ(TextScreen.CursorRow, 2);
  EXPECT_EQ(TextScreen.CursorColumn, 0);
  EXPECT_EQ(TextScreen.Cells[1][4].Attribute, 0x1E);
  EXPECT_EQ(TextScreen.Cells[1][5].Attribute, 0x07);  // untouched
}

TEST_F(ConsoleTest, TheBottomRowScrollsTheWindowWithANewBlankRowInTheAttribute) {
  for (int i = 0; i < 26; ++i) WriteConsoleLine("line " + std::to_string(i));
  // 26 lines on 25 rows: the window scrolled twice (the 25th line's feed and the 26th's).
  EXPECT_EQ(Row(0), "line 2");
  EXPECT_EQ(Row(23), "line 25");
  EXPECT_EQ(Row(24), "");
  EXPECT_EQ(TextScreen.CursorRow, 24);
  EXPECT_EQ(TextScreen.CursorColumn, 0);
  for (const TextCell& cell : TextScreen.Cells[24]) ASSERT_EQ(cell.Attribute, 0x1E);
}

TEST_F(ConsoleTest, ClearingInMode13hFillsTheVisiblePictureOnly) {
  SetVideoMode(Mode13h);
  ScreenPlane[64000] = 0x55;
  BiosSetCursor(7, 9);
  ClearConsoleWindow();
  for (int i = 0; i < 64000; ++i) ASSERT_EQ(ScreenPlane[i], 0x1E) << i;
  EXPECT_EQ(ScreenPlane[64000], 0x55);
  EXPECT_EQ(TextScreen.CursorRow, 0);
  EXPECT_EQ(TextScreen.CursorColumn, 0);
}

}  // namespace
