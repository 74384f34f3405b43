// The terminal picture in process, on small fixtures: what its escape
// sequences put in each half cell, the 256-colour mapping, the rule that
// keeps single dots, and that only changed cells are written.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/picture/colour.h"
#include "platform/terminal/terminal_picture.h"
#include "vga/adapter.h"

namespace {

// A terminal just capable enough for the picture's output: cursor moves,
// SGR colours (24-bit or 256-colour indices), spaces and upper half blocks.
// Each cell keeps the colour of its top and bottom half; -1 is unset.
struct Screen {
  int Columns, Rows;
  std::vector<long> Top, Bottom;
  int Moves = 0;
  Screen(int c, int r) : Columns(c), Rows(r), Top(c * r, -1), Bottom(c * r, -1) {}

  void Feed(const std::string& s) {
    int row = 0, column = 0;
    long fg = -1, bg = -1;
    for (std::size_t i = 0; i < s.size();) {
      if (s[i] == '\033') {
        ASSERT_EQ(s[i + 1], '[');
        std::size_t end = i + 2;
        while (end < s.size() && !(s[end] >= 0x40 && s[end] <= 0x7E)) ++end;
        std::vector<long> p;
        std::string param;
        for (std::size_t k = i + 2; k <= end; ++k) {
          if (k == end || s[k] == ';') {
            p.push_back(param.empty() ? 0 : std::stol(param));
            param.clear();
          } else {
            param += s[k];
          }
        }
        if (s[end] == 'H') {
          row = static_cast<int>(p[0]) - 1;
          column = static_cast<int>(p[1]) - 1;
          ++Moves;
        } else {
          ASSERT_EQ(s[end], 'm');
          for (std::size_t k = 0; k < p.size(); ++k) {
            ASSERT_TRUE(p[k] == 38 || p[k] == 48) << p[k];
            long& target = p[k] == 38 ? fg : bg;
            if (p[k + 1] == 2) {
              target = p[k + 2] << 16 | p[k + 3] << 8 | p[k + 4];
              k += 4;
            } else {
              ASSERT_EQ(p[k + 1], 5);
              target = 0x1000000 + p[k + 2];  // a palette index, apart from RGB
              k += 2;
            }
          }
        }
        i = end + 1;
        continue;
      }
      ASSERT_TRUE(row >= 0 && row < Rows && column >= 0 && column < Columns) << row << "," << column;
      const std::size_t at = static_cast<std::size_t>(row * Columns + column);
      if (s[i] == ' ') {
        Top[at] = Bottom[at] = bg;
        i += 1;
      } else {
        ASSERT_EQ(s.compare(i, 3, "\xE2\x96\x80"), 0) << "unexpected byte " << int(s[i]);
        Top[at] = fg;
        Bottom[at] = bg;
        i += 3;
      }
      ++column;
    }
  }
  // The picture as output pixels: a cell is one wide, two tall.
  long Pixel(int x, int y) const {
    const std::size_t at = static_cast<std::size_t>((y / 2) * Columns + x);
    return y % 2 == 0 ? Top[at] : Bottom[at];
  }
};

class TerminalPictureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(ScreenPlane, 0, sizeof ScreenPlane);
    std::memset(&Dac, 0, sizeof Dac);
  }
  static void SetColour(int index, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    Dac.Entries[index] = {r, g, b};
  }
  static long Rgb(int index) {
    const DacColour& c = Dac.Entries[index];
    return ExpandDac6To8(c.Red) << 16 | ExpandDac6To8(c.Green) << 8 | ExpandDac6To8(c.Blue);
  }
};

TEST_F(TerminalPictureTest, NearestXtermColoursOfTheCubeAndTheGreyRamp) {
  struct Case {
    std::uint32_t Rgb;
    int Index;
  };
  // The xterm 256-colour palette: a 6 x 6 x 6 cube of levels 0, 95, 135,
  // 175, 215, 255 at 16 + 36r + 6g + b, then greys 8 + 10i at 232 + i.
  for (const Case c : {Case{0x000000, 16}, Case{0xFFFFFF, 231}, Case{0xFF0000, 196},
                       Case{0x00FF00, 46}, Case{0x0000FF, 21}, Case{0x5F87AF, 67},
                       Case{0x808080, 244}, Case{0x080808, 232}, Case{0xEEEEEE, 255},
                       Case{0x0000E8, 20},    // nearer 215 than 255
                       Case{0x8E55DF, 98},    // the primary copy of the figure (35, 21, 55)
                       Case{0x452071, 53}}) {  // the banner fill (17, 8, 28)
    EXPECT_EQ(TerminalPicture::Nearest256(c.Rgb), c.Index) << std::hex << c.Rgb;
  }
}

TEST_F(TerminalPictureTest, DrawsThePictureCentredAtFourByThreeInItsColours) {
  // 160 x 50 cells are 160 x 100 output pixels: the picture is 133 x 100,
  // from column 13. Left half of the plane in colour 1, right half colour 2.
  SetColour(1, 63, 0, 0);
  SetColour(2, 0, 0, 63);
  for (int y = 0; y < ScreenHeight; ++y)
    for (int x = 0; x < ScreenWidth; ++x) ScreenPlane[y * ScreenWidth + x] = x < 160 ? 1 : 2;
  for (const auto colours : {TerminalPicture::Colours::TrueColour, TerminalPicture::Colours::Palette256}) {
    TerminalPicture picture;
    picture.Configure(160, 50, colours);
    std::string out;
    picture.Render(out);
    Screen screen(160, 50);
    screen.Feed(out);
    const bool palette = colours == TerminalPicture::Colours::Palette256;
    const long red = palette ? 0x1000000 + 196 : 0xFF0000, blue = palette ? 0x1000000 + 21 : 0x0000FF,
               black = palette ? 0x1000000 + 16 : 0;
    for (int y = 0; y < 100; ++y) {
      for (int x = 0; x < 160; ++x) {
        long want = black;
        if (x >= 13 && x < 13 + 133) want = x < 13 + 66 ? red : x > 13 + 67 ? blue : screen.Pixel(x, y);
        ASSERT_EQ(screen.Pixel(x, y), want) << x << "," << y;
      }
    }
  }
}

TEST_F(TerminalPictureTest, ASingleDotOnBlackNeverVanishes) {
  SetColour(20, 35, 21, 55);
  struct Case {
    int Columns, Rows;
  };
  for (const Case size : {Case{40, 12}, Case{80, 24}, Case{160, 50}, Case{213, 60}}) {
    for (const int x : {0, 1, 2, 100, 159, 160, 317, 318, 319}) {
      for (const int y : {0, 1, 99, 198, 199}) {
        SCOPED_TRACE(std::to_string(size.Columns) + "x" + std::to_string(size.Rows) + " dot " +
                     std::to_string(x) + "," + std::to_string(y));
        std::memset(ScreenPlane, 0, VisibleBytes);
        ScreenPlane[y * ScreenWidth + x] = 20;
        TerminalPicture picture;
        picture.Configure(size.Columns, size.Rows, TerminalPicture::Colours::TrueColour);
        std::string out;
        picture.Render(out);
        Screen screen(size.Columns, size.Rows);
        screen.Feed(out);
        // Where the dot belongs, proportionally, within one output pixel.
        const int width = std::min(size.Columns, size.Rows * 2 * 4 / 3);
        const int height = width * 3 / 4;
        const int left = (size.Columns - width) / 2, top = (size.Rows * 2 - height) / 2;
        const int ex = left + x * width / ScreenWidth, ey = top + y * height / ScreenHeight;
        int lit = 0;
        for (int py = 0; py < size.Rows * 2; ++py)
          for (int px = 0; px < size.Columns; ++px)
            if (screen.Pixel(px, py) == Rgb(20)) {
              ++lit;
              EXPECT_LE(std::abs(px - ex), 1) << px << "," << py;
              EXPECT_LE(std::abs(py - ey), 1) << px << "," << py;
            }
        EXPECT_EQ(lit, 1);
      }
    }
  }
}

TEST_F(TerminalPictureTest, OnlyTheCellsThatChangeAreWrittenAgain) {
  SetColour(20, 35, 21, 55);
  TerminalPicture picture;
  picture.Configure(100, 30, TerminalPicture::Colours::TrueColour);
  std::string out;
  picture.Render(out);
  out.clear();
  picture.Render(out);
  EXPECT_EQ(out, "");  // nothing changed
  ScreenPlane[100 * ScreenWidth + 160] = 20;
  picture.Render(out);
  Screen screen(100, 30);
  screen.Feed(out);
  EXPECT_EQ(screen.Moves, 1);
  int written = 0;
  for (std::size_t i = 0; i < screen.Top.size(); ++i) written += screen.Top[i] != -1;
  EXPECT_EQ(written, 1);
  // A palette change shows on the pixels that hold the index, as on the VGA.
  out.clear();
  SetColour(20, 63, 63, 63);
  picture.Render(out);
  Screen again(100, 30);
  again.Feed(out);
  int white = 0;
  for (std::size_t i = 0; i < again.Top.size(); ++i)
    white += again.Top[i] == 0xFFFFFF || again.Bottom[i] == 0xFFFFFF;
  EXPECT_EQ(white, 1);
}

}  // namespace
