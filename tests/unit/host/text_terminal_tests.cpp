// The text screen on the controlling terminal: attributes as SGR colours.
#include <gtest/gtest.h>

#include "platform/host/text_terminal.h"

namespace {

TEST(Terminal, AttributesBecomeTheSixteenTextColours) {
  EXPECT_EQ(TextTerminal::AttributeSgr(0x07), "\033[0m");
  EXPECT_EQ(TextTerminal::AttributeSgr(0x0C), "\033[0;91;40m");  // light red on black
  EXPECT_EQ(TextTerminal::AttributeSgr(0x1E), "\033[0;93;44m");  // yellow on blue
  EXPECT_EQ(TextTerminal::AttributeSgr(0x70), "\033[0;30;47m");  // black on grey
  EXPECT_EQ(TextTerminal::AttributeSgr(0x02), "\033[0;32;40m");  // green on black
}

}  // namespace
