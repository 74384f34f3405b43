// The terminal picture in process, on small fixtures: what its escape
// sequences put in each half cell, the 256-colour mapping, the rule that
// keeps single dots, and that only changed cells are written.
#include <glib.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "intro/animation.h"
#include "intro/motion_tables.h"
#include "intro/side_banners.h"
#include "platform/picture/colour.h"
#include "fake_terminal.h"
#include "platform/terminal/kitty_picture.h"
#include "platform/terminal/sixel_picture.h"
#include "platform/picture/frame.h"
#include "platform/picture/sharp_scaler.h"
#include "platform/terminal/cell_painter.h"
#include "vga/adapter.h"

namespace {

// The adapter's plane and DAC as a painter is handed them.
const Frame& Now() {
  static Frame frame;
  TakeFrame(frame);
  return frame;
}

// Half blocks in cells of 1 : 2.
CellLayout HalfBlocks(int columns, int rows, TerminalColours colours) {
  return {columns, rows, colours, TerminalOutput::Halves, 1, 2};
}

class TerminalPictureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(ScreenPlane, 0, sizeof ScreenPlane);
    std::memset(&Dac, 0, sizeof Dac);
  }
  static void SetColour(int index, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    Dac.Entries[index] = {r, g, b};
  }
  // The banners as the intro draws them, in their colours, on a screen of
  // one colour index.
  static void Banners(std::uint8_t background) {
    std::memset(ScreenPlane, background, VisibleBytes);
    SetColour(BannerFill, 17, 8, 28);
    SetColour(BannerFrame, 49, 34, 63);
    SetColour(BannerLettering, 43, 21, 36);
    DrawSideBanners();
  }
  // The intro's screen as the animation starts: the clear, the five
  // colours, the banners, the tables.
  static void IntroScreen() {
    std::memset(&Dac, 0, sizeof Dac);
    SetColour(10, 58, 21, 36);
    SetColour(20, 35, 21, 55);
    Banners(7);
    BuildMotionTables();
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
    EXPECT_EQ(CellPicture::Nearest256(c.Rgb), c.Index) << std::hex << c.Rgb;
  }
}

TEST_F(TerminalPictureTest, DrawsThePictureCentredAtFourByThreeInItsColours) {
  // 160 x 50 cells are 160 x 100 output pixels: the picture is 133 x 100,
  // from column 13. Left half of the plane in colour 1, right half colour 2.
  SetColour(1, 63, 0, 0);
  SetColour(2, 0, 0, 63);
  for (int y = 0; y < ScreenHeight; ++y)
    for (int x = 0; x < ScreenWidth; ++x) ScreenPlane[y * ScreenWidth + x] = x < 160 ? 1 : 2;
  for (const auto colours : {TerminalColours::Direct, TerminalColours::Palette256}) {
    CellPainter picture;
    picture.Configure(HalfBlocks(160, 50, colours));
    std::string out;
    picture.Render(Now(), out);
    Screen screen(160, 50);
    screen.Feed(out);
    const bool palette = colours == TerminalColours::Palette256;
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
        CellPainter picture;
        picture.Configure(HalfBlocks(size.Columns, size.Rows, TerminalColours::Direct));
        std::string out;
        picture.Render(Now(), out);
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
  CellPainter picture;
  picture.Configure(HalfBlocks(100, 30, TerminalColours::Direct));
  std::string out;
  picture.Render(Now(), out);
  out.clear();
  picture.Render(Now(), out);
  EXPECT_EQ(out, "");  // nothing changed
  ScreenPlane[100 * ScreenWidth + 160] = 20;
  picture.Render(Now(), out);
  Screen screen(100, 30);
  screen.Feed(out);
  EXPECT_EQ(screen.Moves, 1);
  int written = 0;
  for (std::size_t i = 0; i < screen.Top.size(); ++i) written += screen.Top[i] != -1;
  EXPECT_EQ(written, 1);
  // A palette change shows on the pixels that hold the index, as on the VGA.
  out.clear();
  SetColour(20, 63, 63, 63);
  picture.Render(Now(), out);
  Screen again(100, 30);
  again.Feed(out);
  int white = 0;
  for (std::size_t i = 0; i < again.Top.size(); ++i)
    white += again.Top[i] == 0xFFFFFF || again.Bottom[i] == 0xFFFFFF;
  EXPECT_EQ(white, 1);
}

TEST_F(TerminalPictureTest, BannerLetteringKeepsItsShapeOnItsFillAt160By50) {
  Banners(7);  // on the intro's black background
  CellPainter picture;
  picture.Configure(HalfBlocks(160, 50, TerminalColours::Direct));
  std::string out;
  picture.Render(Now(), out);
  Screen screen(160, 50);
  screen.Feed(out);
  // 160 x 50 cells: the picture is 133 x 100 output pixels from column 13,
  // and output pixel i covers source pixels i * n / m to (i + 1) * n / m - 1.
  // Inside both banners, where the art is mostly lettering the picture
  // shows lettering, and where it is mostly fill it shows fill: the letters
  // do not flood their fill.
  int checked = 0;
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < 133; ++x) {
      int letters = 0, fill = 0, other = 0;
      for (int sy = y * 200 / 100; sy < (y + 1) * 200 / 100; ++sy)
        for (int sx = x * 320 / 133; sx < (x + 1) * 320 / 133; ++sx) {
          const int c = ScreenPlane[sy * 320 + sx];
          letters += c == BannerLettering;
          fill += c == BannerFill;
          other += c != BannerLettering && c != BannerFill;
        }
      if (other > 0) continue;  // the frame, or the background
      const long shown = screen.Pixel(13 + x, y);
      const int all = letters + fill;
      if (3 * letters > 2 * all) {
        EXPECT_EQ(shown, Rgb(BannerLettering)) << x << "," << y;
      }
      if (3 * letters < all) {
        EXPECT_EQ(shown, Rgb(BannerFill)) << x << "," << y;
      }
      ++checked;
    }
  }
  EXPECT_GT(checked, 100);
}

// The banners' letters read in cells: each letter of BRISKEN and TARVON a
// shape of its own, apart from the next, with its holes (B two; R, A and O
// one), from 120 x 40 quadrants up, where even rows would give a letter
// four output rows, too few for the five bands of B.
TEST_F(TerminalPictureTest, BannerLettersKeepTheirHolesAndStayApart) {
  // Quadrant cells, 2 x 2 output pixels each.
  for (const auto& [columns, rows] : {std::pair{120, 40}, std::pair{160, 50}, std::pair{200, 60}}) {
    SCOPED_TRACE(std::to_string(columns) + " x " + std::to_string(rows));
    Banners(7);
    CellPainter picture;
    picture.Configure({columns, rows, TerminalColours::Direct, TerminalOutput::Quadrants, 1, 2});
    std::string out;
    picture.Render(Now(), out);
    BlockScreen screen(columns, rows, 2, 2);
    screen.Feed(out);
    const ScaleRect p = picture.Picture();
    const int w = columns * 2, h = rows * 2;
    auto letter = [&](int x, int y) { return x >= 0 && y >= 0 && x < w && y < h && screen.Pixel(x, y) == Rgb(BannerLettering); };
    // Each banner's third of the picture, left and right.
    for (const auto& [x0, x1, name] : {std::tuple{p.X, p.X + p.Width / 8, std::string("BRISKEN")},
                                       std::tuple{p.X + p.Width - p.Width / 8, p.X + p.Width, std::string("TARVON")}}) {
      SCOPED_TRACE(name);
      // The letters: the lettering's pieces, eight pixels round touching.
      std::vector<int> piece(static_cast<std::size_t>(w * h), -1);
      struct Box {
        int Left, Top, Right, Bottom;
      };
      std::vector<Box> boxes;
      for (int y = 0; y < h; ++y)
        for (int x = x0; x < x1; ++x) {
          if (!letter(x, y) || piece[static_cast<std::size_t>(y * w + x)] >= 0) continue;
          const int id = static_cast<int>(boxes.size());
          Box b{x, y, x, y};
          std::vector<std::pair<int, int>> todo{{x, y}};
          piece[static_cast<std::size_t>(y * w + x)] = id;
          while (!todo.empty()) {
            const auto [px, py] = todo.back();
            todo.pop_back();
            b = {std::min(b.Left, px), std::min(b.Top, py), std::max(b.Right, px), std::max(b.Bottom, py)};
            for (int dy = -1; dy <= 1; ++dy)
              for (int dx = -1; dx <= 1; ++dx) {
                const int nx = px + dx, ny = py + dy;
                if (nx < x0 || nx >= x1 || !letter(nx, ny) || piece[static_cast<std::size_t>(ny * w + nx)] >= 0) continue;
                piece[static_cast<std::size_t>(ny * w + nx)] = id;
                todo.emplace_back(nx, ny);
              }
          }
          boxes.push_back(b);
        }
      ASSERT_EQ(boxes.size(), name.size()) << "letters run together or break apart";
      // Holes: what is not this letter, four pixels round, inside its box
      // and cut off from the box's edge.
      for (std::size_t i = 0; i < boxes.size(); ++i) {
        const Box& b = boxes[i];
        const int bw = b.Right - b.Left + 3, bh = b.Bottom - b.Top + 3;  // a pixel of margin round
        std::vector<int> seen(static_cast<std::size_t>(bw * bh), 0);
        auto inLetter = [&](int bx, int by) {
          const int x = b.Left - 1 + bx, y = b.Top - 1 + by;
          return x >= 0 && y >= 0 && x < w && y < h && piece[static_cast<std::size_t>(y * w + x)] == static_cast<int>(i);
        };
        int holes = 0;
        for (int by = 0; by < bh; ++by)
          for (int bx = 0; bx < bw; ++bx) {
            if (inLetter(bx, by) || seen[static_cast<std::size_t>(by * bw + bx)] != 0) continue;
            bool edge = false;
            std::vector<std::pair<int, int>> todo{{bx, by}};
            seen[static_cast<std::size_t>(by * bw + bx)] = 1;
            while (!todo.empty()) {
              const auto [qx, qy] = todo.back();
              todo.pop_back();
              if (qx == 0 || qy == 0 || qx == bw - 1 || qy == bh - 1) edge = true;
              for (const auto& [dx, dy] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
                const int nx = qx + dx, ny = qy + dy;
                if (nx < 0 || ny < 0 || nx >= bw || ny >= bh || inLetter(nx, ny) ||
                    seen[static_cast<std::size_t>(ny * bw + nx)] != 0)
                  continue;
                seen[static_cast<std::size_t>(ny * bw + nx)] = 1;
                todo.emplace_back(nx, ny);
              }
            }
            holes += edge ? 0 : 1;
          }
        const char l = name[i];
        const int want = l == 'B' ? 2 : l == 'R' || l == 'A' || l == 'O' ? 1 : 0;
        EXPECT_EQ(holes, want) << l << " (letter " << i + 1 << ")";
      }
    }
  }
}

// Where two colours share an output pixel evenly, the source row above
// it decides: a change there alone redraws the pixel, and the cells drawn
// over the last frame show what a whole draw shows.
TEST_F(TerminalPictureTest, ATieFollowsTheRowAboveInCellsDrawnOverTheLast) {
  std::memset(ScreenPlane, 7, VisibleBytes);
  SetColour(1, 63, 40, 0);  // the more prominent
  SetColour(2, 20, 0, 40);
  SetColour(3, 0, 40, 20);
  // 160 x 50 quadrants: output row 50 is source rows 100 and 101.
  auto paint = [](int row, int index) { std::memset(ScreenPlane + row * ScreenWidth + 140, index, 40); };
  paint(99, 1), paint(100, 1), paint(101, 2);
  const CellLayout layout{160, 50, TerminalColours::Direct, TerminalOutput::Quadrants, 1, 2};
  CellPainter kept;
  kept.Configure(layout);
  std::string out;
  kept.Render(Now(), out);
  BlockScreen drawnOver(160, 50, 2, 2);
  drawnOver.Feed(out);
  const ScaleRect p = kept.Picture();
  const int x = p.X + p.Width / 2, y = p.Y + 50;
  EXPECT_EQ(drawnOver.Pixel(x, y), Rgb(2)) << "under the first colour, the tie goes to the other";
  paint(99, 3);
  out.clear();
  kept.Render(Now(), out);
  drawnOver.Feed(out);
  CellPainter whole;
  whole.Configure(layout);
  std::string all;
  whole.Render(Now(), all);
  BlockScreen fresh(160, 50, 2, 2);
  fresh.Feed(all);
  EXPECT_EQ(fresh.Pixel(x, y), Rgb(1)) << "under neither, the more prominent";
  EXPECT_TRUE(drawnOver.Pixels == fresh.Pixels);
}

TEST_F(TerminalPictureTest, WithoutUtf8EachCellIsOnePixelOfSpaces) {
  SetColour(1, 63, 0, 0);
  for (int y = 0; y < ScreenHeight; ++y)
    for (int x = 0; x < ScreenWidth; ++x) ScreenPlane[y * ScreenWidth + x] = 1;
  CellPainter picture;
  picture.Configure({80, 24, TerminalColours::Direct, TerminalOutput::Spaces, 1, 2});
  // Cells of 1 : 2 are the output pixels: 4:3 is 64 x 24 cells, from column 8.
  EXPECT_EQ(picture.Picture().X, 8);
  EXPECT_EQ(picture.Picture().Width, 64);
  EXPECT_EQ(picture.Picture().Height, 24);
  std::string out;
  picture.Render(Now(), out);
  EXPECT_EQ(out.find("\xE2\x96\x80"), std::string::npos);
  Screen screen(80, 24);
  screen.Feed(out);
  for (int row = 0; row < 24; ++row)
    for (int column = 0; column < 80; ++column) {
      const std::size_t at = static_cast<std::size_t>(row * 80 + column);
      EXPECT_EQ(screen.Top[at], column >= 8 && column < 72 ? 0xFF0000 : 0) << row << "," << column;
    }
}

TEST_F(TerminalPictureTest, TheReportedCellShapeGivesTrueFourByThree) {
  // Square cells of 10 x 10 pixels: an output pixel (half a cell) is 10 x 5.
  // 160 x 50 cells are 1,600 x 500 pixels; 4:3 at full height is 666 wide,
  // 66 output columns, centred from column 47.
  CellPainter picture;
  picture.Configure({160, 50, TerminalColours::Direct, TerminalOutput::Halves, 10, 10});
  EXPECT_EQ(picture.Picture().Width, 66);
  EXPECT_EQ(picture.Picture().Height, 100);
  EXPECT_EQ(picture.Picture().X, 47);
  // Cells of 8 x 16 are the usual 1 : 2.
  picture.Configure({160, 50, TerminalColours::Direct, TerminalOutput::Halves, 8, 16});
  EXPECT_EQ(picture.Picture().Width, 133);
}

// Without colour, no colour is ever written: each lit output pixel of the
// picture is lit in its cell's glyph, every other pixel blank; a lone dot
// lights one cell.
TEST_F(TerminalPictureTest, WithoutColourEachLitPixelIsAGlyphAndNoColourIsWritten) {
  SetColour(1, 63, 21, 63);
  for (const auto& [glyphs, across, down] : {std::tuple{TerminalOutput::Quadrants, 2, 2},
                                             std::tuple{TerminalOutput::Halves, 1, 2},
                                             std::tuple{TerminalOutput::Octants, 2, 4},
                                             std::tuple{TerminalOutput::Spaces, 1, 1}}) {
    SCOPED_TRACE(static_cast<int>(glyphs));
    std::memset(ScreenPlane, 1, VisibleBytes);
    CellPainter picture;
    picture.Configure({80, 24, TerminalColours::None, glyphs, 1, 2});
    std::string out;
    picture.Render(Now(), out);
    EXPECT_EQ(out.find('m'), std::string::npos) << "an SGR";
    FakeTerminal screen(80, 24);
    screen.Feed(out);
    const ScaleRect p = picture.Picture();
    for (int row = 0; row < 24; ++row)
      for (int column = 0; column < 80; ++column) {
        int want = 0;
        for (int k = 0; k < across * down; ++k) {
          const int x = column * across + k % across, y = row * down + k / across;
          if (x >= p.X && x < p.X + p.Width && y >= p.Y && y < p.Y + p.Height) want |= 1 << k;
        }
        const char32_t glyph = screen.At(column, row).Glyph;
        const int mask = across == 1 && down == 1 ? (glyph == U'#' ? 1 : glyph == U' ' ? 0 : -1)
                                                  : FakeTerminal::Mask(across, down, glyph);
        ASSERT_EQ(mask, want) << column << "," << row;
      }
    // A lone dot: one cell lit, the rest blank again.
    std::memset(ScreenPlane, 0, VisibleBytes);
    ScreenPlane[100 * ScreenWidth + 160] = 1;
    out.clear();
    picture.Render(Now(), out);
    screen.Feed(out);
    int lit = 0;
    for (const FakeTerminal::Cell& c : screen.Cells) lit += c.Glyph != U' ' && c.Glyph != 0;
    EXPECT_EQ(lit, 1);
  }
}

TEST_F(TerminalPictureTest, TheLinuxConsoleGetsTheNearestOfItsColours) {
  struct Case {
    std::uint32_t Rgb;
    bool Background;
    int Index;
  };
  // The console's colours: black, then red, green, brown, blue, magenta,
  // cyan, grey at 0xAA, and their bright versions (8 to 15) at 0x55 / 0xFF.
  for (const Case c : {Case{0x000000, false, 0}, Case{0xAA0000, false, 1}, Case{0xFFFFFF, false, 15},
                       Case{0x5555FF, false, 12}, Case{0xFA50FA, false, 13}, Case{0xFA50FA, true, 5},
                       Case{0xFFFFFF, true, 7}}) {
    EXPECT_EQ(CellPicture::Nearest16(c.Rgb, c.Background), c.Index) << std::hex << c.Rgb;
  }
  SetColour(1, 63, 21, 63);  // bright magenta
  for (int y = 0; y < ScreenHeight; ++y)
    for (int x = 0; x < ScreenWidth; ++x) ScreenPlane[y * ScreenWidth + x] = y % 2 ? 1 : 0;
  CellPainter picture;
  picture.Configure(HalfBlocks(80, 24, TerminalColours::Console16));
  std::string out;
  picture.Render(Now(), out);
  EXPECT_EQ(out.find("38;"), std::string::npos);
  EXPECT_EQ(out.find("48;"), std::string::npos);
  Screen screen(80, 24);
  screen.Feed(out);
  int magenta = 0;
  for (std::size_t i = 0; i < screen.Top.size(); ++i)
    magenta += screen.Top[i] == ConsoleColour + 13 || screen.Bottom[i] == ConsoleColour + 5;
  EXPECT_GT(magenta, 0);
}



TEST_F(TerminalPictureTest, WorkingOutOnlyChangedCellsShowsWhatAWholeDrawShows) {
  // The intro's own frames, and a palette change half way: fed frame after
  // frame into one terminal, the picture must leave it as a whole draw of
  // the same frame leaves a fresh one, at sizes that shrink and enlarge,
  // in every cell kind and colour mode.
  struct Case {
    int Columns, Rows;
    TerminalColours Colour;
    TerminalOutput Glyphs;
  };
  using C = TerminalColours;
  using G = TerminalOutput;
  const Case cases[] = {{80, 24, C::Direct, G::Halves}, {160, 50, C::Palette256, G::Halves},
                        {400, 120, C::Direct, G::Halves}, {400, 140, C::Direct, G::Halves},
                        {133, 41, C::Console16, G::Halves},
                        {100, 30, C::Palette256, G::Spaces},
                        // tall: the picture reaches the last column
                        {40, 60, C::Direct, G::Halves},
                        // too small for a picture, or for more than a sliver of one
                        {1, 24, C::Direct, G::Halves}, {1, 1, C::Direct, G::Halves},
                        {80, 1, C::Direct, G::Halves}, {2, 1, C::Palette256, G::Spaces}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Columns) + " x " + std::to_string(c.Rows));
    IntroScreen();
    const CellLayout layout{c.Columns, c.Rows, c.Colour, c.Glyphs, 1, 2};
    CellPainter kept;
    kept.Configure(layout);
    Screen screen(c.Columns, c.Rows);
    std::size_t quiet = 0;
    for (int frame = 1; frame <= 60; ++frame) {
      SCOPED_TRACE("frame " + std::to_string(frame));
      AnimateFrame();
      if (frame == 40) SetColour(20, 63, 63, 0);
      if (frame == 20) SetColour(13, 10, 20, 30);  // the banners' frames, in the first and last columns
      std::string out;
      kept.Render(Now(), out);
      screen.Feed(out);
      CellPainter whole;
      whole.Configure(layout);
      std::string all;
      whole.Render(Now(), all);
      Screen fresh(c.Columns, c.Rows);
      fresh.Feed(all);
      ASSERT_EQ(screen.Top, fresh.Top);
      ASSERT_EQ(screen.Bottom, fresh.Bottom);
      std::string again;
      kept.Render(Now(), again);  // the same frame once more
      quiet += again.size();
    }
    EXPECT_EQ(quiet, 0u) << "a frame drawn twice writes nothing the second time";
  }
}

// Quadrant, sextant and octant cells: 2 x 2, 2 x 3 and 2 x 4 output pixels
// each, in two colours.
struct BlockCase {
  int Columns, Rows;
  TerminalOutput Glyphs;
  int Across, Down;
};
constexpr BlockCase BlockCases[] = {{80, 24, TerminalOutput::Quadrants, 2, 2},
                                    {120, 40, TerminalOutput::Quadrants, 2, 2},
                                    {80, 24, TerminalOutput::Sextants, 2, 3},
                                    {160, 50, TerminalOutput::Sextants, 2, 3},
                                    {80, 24, TerminalOutput::Octants, 2, 4},
                                    {200, 64, TerminalOutput::Octants, 2, 4}};

// The source pixels output pixel i of n covers along an axis of size s.
int SpanFirst(int i, int n, int s) { return std::min(i * s / n, s - 1); }
int SpanLast(int i, int n, int s) { return std::max(SpanFirst(i, n, s), std::min((i + 1) * s / n - 1, s - 1)); }

TEST_F(TerminalPictureTest, BlockCellsKeepTheLetteringOnItsFillAndEveryLoneDot) {
  for (const BlockCase& c : BlockCases) {
    SCOPED_TRACE(std::to_string(c.Columns) + " x " + std::to_string(c.Rows) + ", " + std::to_string(c.Down) + " down");
    const CellLayout layout{c.Columns, c.Rows, TerminalColours::Direct, c.Glyphs, 1, 2};
    Banners(0);  // on black
    CellPainter picture;
    picture.Configure(layout);
    std::string out;
    picture.Render(Now(), out);
    BlockScreen screen(c.Columns, c.Rows, c.Across, c.Down);
    screen.Feed(out);
    const ScaleRect p = picture.Picture();
    // A cell's pixels cover only lettering and fill: each pixel that is
    // mostly one of them shows it.
    int checked = 0;
    for (int cy = 0; cy < c.Rows; ++cy)
      for (int cx = 0; cx < c.Columns; ++cx) {
        bool pure = true;
        std::vector<std::array<int, 3>> pixels;  // x, y, letters in thirds
        for (int k = 0; k < c.Across * c.Down && pure; ++k) {
          const int x = cx * c.Across + k % c.Across - p.X, y = cy * c.Down + k / c.Across - p.Y;
          if (x < 0 || y < 0 || x >= p.Width || y >= p.Height) {
            pure = false;
            break;
          }
          int letters = 0, all = 0;
          const CellPicture::Span rows = picture.RowsOf(x, y), columns = picture.ColumnsOf(x);
          for (int sy = rows.First; sy <= rows.Last; ++sy)
            for (int sx = columns.First; sx <= columns.Last; ++sx) {
              const int v = ScreenPlane[sy * 320 + sx];
              if (v != BannerLettering && v != BannerFill) pure = false;
              letters += v == BannerLettering;
              ++all;
            }
          pixels.push_back({x + p.X, y + p.Y, 3 * letters > 2 * all ? 1 : 3 * letters < all ? -1 : 0});
        }
        if (!pure) continue;
        for (const auto& [x, y, kind] : pixels) {
          if (kind == 1) {
            EXPECT_EQ(screen.Pixel(x, y), Rgb(BannerLettering)) << x << "," << y;
          }
          if (kind == -1) {
            EXPECT_EQ(screen.Pixel(x, y), Rgb(BannerFill)) << x << "," << y;
          }
          checked += kind != 0;
        }
      }
    EXPECT_GT(checked, 40);

    // The rows each output pixel reads: down every column, the source rows
    // in order, none left out (nor read twice, where there are fewer output
    // rows than source rows), each span's first row within
    // two output rows of the even spans' (those exactly, away from the
    // banners' columns).
    for (int x = 0; x < p.Width; ++x) {
      const CellPicture::Span columns = picture.ColumnsOf(x);
      const bool banner = columns.First < 12 || columns.Last >= 308;
      for (int y = 0, next = 0; y < p.Height; ++y) {
        const CellPicture::Span rows = picture.RowsOf(x, y);
        if (p.Height <= 200) {  // more output rows than source rows read some twice
          ASSERT_EQ(rows.First, next) << x << "," << y;
        }
        ASSERT_LE(rows.First, rows.Last) << x << "," << y;
        next = rows.Last + 1;
        if (y == p.Height - 1) {
          ASSERT_EQ(rows.Last, 199) << x;
        }
        if (!banner) {
          ASSERT_EQ(rows.First, SpanFirst(y, p.Height, 200)) << x << "," << y;
          ASSERT_EQ(rows.Last, SpanLast(y, p.Height, 200)) << x << "," << y;
        }
        ASSERT_LE(std::abs(rows.First * p.Height - y * 200), 2 * 200) << x << "," << y;
      }
    }

    // One dot on black, anywhere (the picture's edges too), shows in its
    // colour at every output pixel that covers it.
    SetColour(10, 58, 21, 36);
    for (const auto& [dx, dy] : std::vector<std::pair<int, int>>{{0, 0}, {319, 199}, {160, 100}, {1, 198}, {77, 33}, {318, 1}}) {
      SCOPED_TRACE(std::to_string(dx) + "," + std::to_string(dy));
      std::memset(ScreenPlane, 0, VisibleBytes);
      ScreenPlane[dy * 320 + dx] = 10;
      CellPainter dot;
      dot.Configure(layout);
      std::string o;
      dot.Render(Now(), o);
      BlockScreen s(c.Columns, c.Rows, c.Across, c.Down);
      s.Feed(o);
      int shown = 0;
      for (int y = 0; y < p.Height; ++y)
        for (int x = 0; x < p.Width; ++x)
          if (dot.ColumnsOf(x).First <= dx && dx <= dot.ColumnsOf(x).Last && dot.RowsOf(x, y).First <= dy &&
              dy <= dot.RowsOf(x, y).Last) {
            EXPECT_EQ(s.Pixel(p.X + x, p.Y + y), Rgb(10)) << x << "," << y;
            ++shown;
          }
      EXPECT_GE(shown, 1);
    }
  }
}

TEST_F(TerminalPictureTest, BlockCellsWorkedOutOnlyWhereChangedShowWhatAWholeDrawShows) {
  std::vector<BlockCase> cases(std::begin(BlockCases), std::end(BlockCases));
  cases.push_back({1, 1, TerminalOutput::Quadrants, 2, 2});
  cases.push_back({3, 2, TerminalOutput::Sextants, 2, 3});
  cases.push_back({2, 3, TerminalOutput::Octants, 2, 4});
  for (const BlockCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Columns) + " x " + std::to_string(c.Rows) + ", " + std::to_string(c.Down) + " down");
    IntroScreen();
    const CellLayout layout{c.Columns, c.Rows, TerminalColours::Palette256, c.Glyphs, 1, 2};
    CellPainter kept;
    kept.Configure(layout);
    BlockScreen screen(c.Columns, c.Rows, c.Across, c.Down);
    for (int frame = 1; frame <= 40; ++frame) {
      SCOPED_TRACE("frame " + std::to_string(frame));
      AnimateFrame();
      if (frame == 30) SetColour(20, 63, 63, 0);
      // A dot down each banner, frame by frame: where the rows over a
      // banner are its own, a change there redraws the cells they reach.
      if (frame >= 5 && frame < 25) {
        ScreenPlane[(28 + 6 * (frame - 5)) * ScreenWidth + 5] = 20;
        ScreenPlane[(38 + 5 * (frame - 5)) * ScreenWidth + 314] = 20;
      }
      std::string out;
      kept.Render(Now(), out);
      screen.Feed(out);
      CellPainter whole;
      whole.Configure(layout);
      std::string all;
      whole.Render(Now(), all);
      BlockScreen fresh(c.Columns, c.Rows, c.Across, c.Down);
      fresh.Feed(all);
      ASSERT_EQ(screen.Pixels, fresh.Pixels);
    }
  }
}

TEST_F(TerminalPictureTest, RewritingNeighboursWritesTheCellsBesideAGlyphThatWentAgain) {
  // A dot appears in the middle of a black picture, then goes. Asked to,
  // when it goes (a glyph is replaced, whose edge may have reached the
  // cells beside it) the cells beside it on the sides the upper half block
  // reaches (left, right and above) are written again too, as they are;
  // when it comes (a blank is replaced) only its cell.
  SetColour(10, 58, 21, 36);
  for (const bool neighbours : {false, true}) {
    SCOPED_TRACE(neighbours);
    std::memset(ScreenPlane, 0, VisibleBytes);
    CellLayout layout = HalfBlocks(160, 50, TerminalColours::Direct);
    layout.GlyphsFromFont = neighbours;
    CellPainter picture;
    picture.Configure(layout);
    std::string out;
    picture.Render(Now(), out);
    for (const bool comes : {true, false}) {
      SCOPED_TRACE(comes ? "comes" : "goes");
      ScreenPlane[100 * 320 + 160] = comes ? 10 : 0;
      out.clear();
      picture.Render(Now(), out);
      Screen screen(160, 50, true);
      screen.Feed(out);
      int cells = 0, at = -1;
      for (int i = 0; i < 160 * 50; ++i)
        if (screen.Top[i] != -1) {
          ++cells;
          if (screen.Top[i] != screen.Bottom[i] || screen.Top[i] != 0) at = i;
        }
      const bool all = neighbours && !comes;
      EXPECT_EQ(cells, all ? 4 : 1) << out;
      if (comes) {
        EXPECT_EQ(screen.Top[static_cast<std::size_t>(at)] == Rgb(10) || screen.Bottom[static_cast<std::size_t>(at)] == Rgb(10), true);
      }
    }
  }
}

// Where the terminal draws the glyphs from a font (asked to write the
// neighbours again), a cell is never written the other way round: no glyph
// in black over a colour, and no blank as a full block, whose antialiased
// edges would frame the cell. Elsewhere both save bytes.
TEST_F(TerminalPictureTest, FromAFontNoGlyphIsBlackOverAColour) {
  for (const bool font : {true, false}) {
    SCOPED_TRACE(font ? "font" : "drawn by the terminal");
    IntroScreen();
    CellLayout layout{80, 24, TerminalColours::Direct, TerminalOutput::Quadrants, 1, 2};
    layout.GlyphsFromFont = font;
    CellPainter picture;
    picture.Configure(layout);
    std::string all;
    for (int frame = 0; frame < 60; ++frame) {
      AnimateFrame();
      picture.Render(Now(), all);
    }
    const bool swapped = all.find("\033[38;2;0;0;0") != std::string::npos ||
                         all.find(";38;2;0;0;0") != std::string::npos || all.find("\u2588") != std::string::npos;
    EXPECT_EQ(swapped, !font);
  }
}

TEST_F(TerminalPictureTest, RewritingNeighboursWritesOnlyTheSideTheGlyphReached) {
  // In quadrant cells a dot is one pixel of its cell: when it goes, only
  // the cells on the two sides of the cell it lit (left or right, above or
  // below) are written again.
  SetColour(10, 58, 21, 36);
  CellLayout layout{80, 24, TerminalColours::Direct, TerminalOutput::Quadrants, 1, 2};
  layout.GlyphsFromFont = true;
  for (const int x : {100, 101, 102, 103}) {
    SCOPED_TRACE(x);
    std::memset(ScreenPlane, 0, VisibleBytes);
    CellPainter picture;
    picture.Configure(layout);
    std::string out;
    picture.Render(Now(), out);
    ScreenPlane[100 * 320 + x] = 10;
    out.clear();
    picture.Render(Now(), out);
    BlockScreen lit(80, 24, 2, 2);
    lit.Feed(out);
    int litX = -1, litY = -1;
    for (int i = 0; i < 160 * 48; ++i)
      if (lit.Pixels[static_cast<std::size_t>(i)] == Rgb(10)) litX = i % 160, litY = i / 160;
    ASSERT_GE(litX, 2);
    ASSERT_TRUE(litY >= 2 && litY < 46);
    ScreenPlane[100 * 320 + x] = 0;
    out.clear();
    picture.Render(Now(), out);
    BlockScreen gone(80, 24, 2, 2);
    gone.Feed(out);
    std::vector<std::pair<int, int>> cells;  // row, column
    for (int cy = 0; cy < 24; ++cy)
      for (int cx = 0; cx < 80; ++cx)
        if (gone.Pixel(cx * 2, cy * 2) != -1) cells.emplace_back(cy, cx);
    const int column = litX / 2, row = litY / 2;
    const int side = litX % 2 == 0 ? column - 1 : column + 1, upOrDown = litY % 2 == 0 ? row - 1 : row + 1;
    std::vector<std::pair<int, int>> want{{row, column}, {row, side}, {upOrDown, column}};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(cells, want);
  }
}

// The graphics outputs over a run of frames at sizes down to one cell:
// every frame's bytes well formed (the sanitizers' build watches memory).
TEST_F(TerminalPictureTest, GraphicsOutputsDrawEveryFrameAtAnySize) {
  struct Case {
    int Columns, Rows, CellWidth, CellHeight;
  } cases[] = {{80, 24, 8, 16}, {1, 1, 8, 16}, {3, 2, 1, 1}, {200, 60, 9, 18}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Columns) + " x " + std::to_string(c.Rows));
    IntroScreen();
    KittyPicture kitty;
    SixelPicture sixel;
    kitty.Configure(c.Columns, c.Rows, c.CellWidth, c.CellHeight);
    sixel.Configure(c.Columns, c.Rows, c.CellWidth, c.CellHeight);
    for (int frame = 0; frame < 30; ++frame) {
      std::string k, s;
      kitty.Render(Now(), k);
      sixel.Render(Now(), s);
      if (frame == 0) {
        // (A picture of a few pixels may be all black: kitty draws no image
        // where the cells are black.)
        if (c.Columns >= 80) {
          EXPECT_NE(k.find("\033_Ga=T,i="), std::string::npos);
        }
        EXPECT_NE(s.find("\033P9;1;0q"), std::string::npos);
      }
      // Every graphics command and sixel image is closed.
      for (std::size_t at = k.find("\033_G"); at != std::string::npos; at = k.find("\033_G", at + 1)) {
        const std::size_t end = k.find("\033\\", at);
        ASSERT_NE(end, std::string::npos);
        EXPECT_EQ(k.find("\033_G", at + 1) == std::string::npos || k.find("\033_G", at + 1) > end, true);
      }
      for (std::size_t at = s.find("\033P"); at != std::string::npos; at = s.find("\033P", at + 1))
        EXPECT_NE(s.find("\033\\", at), std::string::npos);
      AnimateFrame();
    }
  }
}

// kitty's store of images as the terminal keeps it: each graphics command
// in turn (chunks gathered, zlib and base64 undone), images placed at the
// cursor's cell, the newest on top, a clear taking the placements away, a
// deletion the image. An image sent under an id that is still stored is
// noted: kitty counts that as new storage without giving the old back.
// Under the images, the cells: each the background it was written with
// (a character, or a clear, which takes the current one), where the
// terminal's own default and its colour 0 are colours of their own, as a
// theme may make them.
struct KittyScreen {
  struct Image {
    int Width = 0, Height = 0, Column = 0, Row = 0;
    bool Placed = false;
    long Order = 0;
    std::vector<std::uint8_t> Rgb;
  };
  static constexpr std::uint32_t Default = 0x1000000, ColourZero = 0x2000000;
  int Columns, Rows, CellWidth, CellHeight, Width, Height;
  std::map<int, Image> Images;
  std::vector<std::uint32_t> Cells;
  std::uint32_t Background = Default;
  int Replaced = 0, Column = 0, Row = 0;
  long Placements = 0;

  KittyScreen(int columns, int rows, int cellWidth, int cellHeight)
      : Columns(columns), Rows(rows), CellWidth(cellWidth), CellHeight(cellHeight), Width(columns * cellWidth),
        Height(rows * cellHeight), Cells(static_cast<std::size_t>(columns * rows), Default) {}

  static int Key(const std::string& keys, const char* name) {
    const std::string at = std::string(name) + "=";
    for (std::size_t i = 0; i < keys.size();) {
      const std::size_t end = std::min(keys.find(',', i), keys.size());
      if (keys.compare(i, at.size(), at) == 0) return std::atoi(keys.c_str() + i + at.size());
      i = end + 1;
    }
    return 0;
  }
  static char Action(const std::string& keys) {
    const std::size_t at = keys.find("a=");
    return at == std::string::npos ? 't' : keys[at + 2];
  }

  void Feed(const std::string& out) {
    std::string keys, data;
    for (std::size_t i = 0; i < out.size();) {
      if (out.compare(i, 3, "\033_G") == 0) {
        const std::size_t end = out.find("\033\\", i), semi = out.find(';', i);
        ASSERT_NE(end, std::string::npos);
        const std::string k = out.substr(i + 3, std::min(semi, end) - i - 3);
        if (keys.empty()) keys = k;
        if (semi < end) data += out.substr(semi + 1, end - semi - 1);
        i = end + 2;
        if (k.find("m=1") != std::string::npos) continue;
        Command(keys, data);
        keys.clear(), data.clear();
        continue;
      }
      if (out.compare(i, 2, "\033[") == 0) {
        std::size_t end = i + 2;
        while (end < out.size() && !(out[end] >= 0x40 && out[end] <= 0x7E)) ++end;
        ASSERT_LT(end, out.size());
        Csi(out.substr(i + 2, end - i - 2), out[end]);
        i = end + 1;
        continue;
      }
      if (out[i] >= 0x20 && out[i] < 0x7F && Column < Columns && Row < Rows)
        Cells[static_cast<std::size_t>(Row * Columns + Column++)] = Background;
      ++i;
    }
  }

  void Csi(const std::string& parameters, char final) {
    std::vector<int> p;
    for (std::size_t at = 0; at <= parameters.size();) {
      const std::size_t end = std::min(parameters.find(';', at), parameters.size());
      p.push_back(std::atoi(parameters.c_str() + at));
      at = end + 1;
    }
    if (final == 'H' || final == 'f') {
      Row = std::max(p[0], 1) - 1, Column = p.size() > 1 ? std::max(p[1], 1) - 1 : 0;
    } else if (final == 'J' && parameters == "2") {
      std::fill(Cells.begin(), Cells.end(), Background);
      for (auto& [id, image] : Images) image.Placed = false;
    } else if (final == 'm') {
      for (std::size_t k = 0; k < p.size(); ++k) {
        if (p[k] == 0 || p[k] == 49) Background = Default;
        if (p[k] >= 40 && p[k] <= 47) Background = p[k] == 40 ? ColourZero : ColourZero + 1;
        if (p[k] == 48 && k + 2 < p.size() && p[k + 1] == 5) {
          Background = p[k + 2] == 16 ? 0 : ColourZero + 2;  // the cube's black, or some other
          k += 2;
        }
      }
    }
  }

  void Command(const std::string& keys, const std::string& data) {
    const char action = Action(keys);
    const int id = Key(keys, "i");
    if (action == 'd') {
      if (keys.find("d=A") != std::string::npos) Images.clear();
      if (keys.find("d=I") != std::string::npos) {
        EXPECT_EQ(Images.erase(id), 1u) << "no image " << id << " to delete";
      }
      return;
    }
    ASSERT_EQ(action, 'T') << keys;
    if (Images.count(id) != 0) ++Replaced;
    Image& image = Images[id];
    image.Width = Key(keys, "s"), image.Height = Key(keys, "v");
    image.Column = Column, image.Row = Row, image.Placed = true, image.Order = ++Placements;
    gsize size = 0;
    guchar* packed = g_base64_decode(data.c_str(), &size);
    image.Rgb.assign(static_cast<std::size_t>(image.Width * image.Height * 3), 0);
    uLongf length = static_cast<uLongf>(image.Rgb.size());
    EXPECT_EQ(uncompress(image.Rgb.data(), &length, packed, size), Z_OK);
    EXPECT_EQ(length, image.Rgb.size());
    g_free(packed);
  }

  // The screen's pixels: 0xRRGGBB, or above 0xFFFFFF a colour a theme sets.
  std::vector<std::uint32_t> Pixels() const {
    std::vector<std::uint32_t> screen(static_cast<std::size_t>(Width * Height), 0);
    for (int y = 0; y < Height; ++y)
      for (int x = 0; x < Width; ++x)
        screen[static_cast<std::size_t>(y * Width + x)] =
            Cells[static_cast<std::size_t>((y / CellHeight) * Columns + x / CellWidth)];
    std::vector<const Image*> order;
    for (const auto& [id, image] : Images)
      if (image.Placed) order.push_back(&image);
    std::sort(order.begin(), order.end(), [](const Image* a, const Image* b) { return a->Order < b->Order; });
    for (const Image* image : order)
      for (int y = 0; y < image->Height; ++y)
        for (int x = 0; x < image->Width; ++x) {
          const int sx = image->Column * CellWidth + x, sy = image->Row * CellHeight + y;
          if (sx >= Width || sy >= Height) continue;
          const std::uint8_t* p = &image->Rgb[static_cast<std::size_t>((y * image->Width + x) * 3)];
          screen[static_cast<std::size_t>(sy * Width + sx)] = std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
        }
    return screen;
  }
};

// The frame now, drawn whole on a terminal of its own: kitty graphics,
// and sixel as one image however large.
std::vector<std::uint32_t> KittyWholeDraw(int columns, int rows, int cellWidth, int cellHeight) {
  KittyPicture once;
  once.Configure(columns, rows, cellWidth, cellHeight);
  std::string all;
  once.Render(Now(), all);
  KittyScreen fresh(columns, rows, cellWidth, cellHeight);
  fresh.Feed(all);
  return fresh.Pixels();
}

std::vector<long> SixelWholeDraw(int columns, int rows, int cellWidth, int cellHeight) {
  SixelPicture once;
  once.SetLargestImage(1 << 20, 1 << 20);
  once.Configure(columns, rows, cellWidth, cellHeight);
  std::string all;
  once.Render(Now(), all);
  SixelScreen fresh(columns * cellWidth, rows * cellHeight, cellWidth, cellHeight);
  fresh.Feed(all);
  return fresh.Pixels;
}

// kitty graphics frame after frame, through a change of size and a return
// from a stop: the screen is at every frame what a whole draw of the same
// frame shows, which is the sharp scaler's picture pixel for pixel (black
// cells where no image is), no image is ever sent again under an id kitty
// still keeps, and no more images are kept than there are tiles.
TEST_F(TerminalPictureTest, KittyTilesShowEveryFrameAndNeverReplaceALivingImage) {
  struct Case {
    int Columns, Rows, CellWidth, CellHeight;
  } cases[] = {{80, 24, 8, 16}, {125, 41, 8, 17}, {7, 5, 11, 23}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Columns) + " x " + std::to_string(c.Rows));
    IntroScreen();
    KittyPicture kept;
    kept.Configure(c.Columns + 3, c.Rows + 2, c.CellWidth, c.CellHeight);
    std::string first;
    kept.Render(Now(), first);
    KittyScreen screen(c.Columns, c.Rows, c.CellWidth, c.CellHeight);
    screen.Feed(first);
    kept.Configure(c.Columns, c.Rows, c.CellWidth, c.CellHeight);  // a resize
    const int tiles = ((c.Columns * c.CellWidth + 127) / 128 + 1) * ((c.Rows * c.CellHeight + 127) / 128 + 1);
    SharpScaler scaler;
    scaler.Configure(c.Columns * c.CellWidth, c.Rows * c.CellHeight);
    std::vector<std::uint32_t> picture(static_cast<std::size_t>(c.Columns * c.CellWidth * c.Rows * c.CellHeight));
    const auto differ = [&](const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
      const auto at = std::mismatch(a.begin(), a.end(), b.begin()).first - a.begin();
      return at == static_cast<long>(a.size()) ? std::string()
                                               : "pixel " + std::to_string(at % screen.Width) + ", " +
                                                     std::to_string(at / screen.Width) + ": " + std::to_string(a[at]) +
                                                     " against " + std::to_string(b[at]);
    };
    for (int frame = 1; frame <= 60; ++frame) {
      SCOPED_TRACE("frame " + std::to_string(frame));
      if (frame == 40) kept.Invalidate();  // back from a stop
      std::string out;
      kept.Render(Now(), out);
      screen.Feed(out);
      scaler.DrawChanged(ScreenPlane, Now().Rgb, picture.data(), c.Columns * c.CellWidth);
      for (std::uint32_t& p : picture) p &= 0xFFFFFF;
      const std::vector<std::uint32_t> shown = screen.Pixels(), want = KittyWholeDraw(c.Columns, c.Rows, c.CellWidth, c.CellHeight);
      ASSERT_EQ(differ(want, picture), "") << "a whole draw";
      ASSERT_EQ(differ(shown, want), "") << "drawn over the last";
      ASSERT_EQ(screen.Replaced, 0);
      ASSERT_LE(static_cast<int>(screen.Images.size()), tiles);
      AnimateFrame();
    }
  }
}

// Sixel frames after the first, drawn over what the terminal has, as
// opaque images of the changed cells or (overlay) only their changed
// pixels: the screen shows what a whole draw of the same frame shows, at
// every frame, through a change of the DAC too.
TEST_F(TerminalPictureTest, SixelFramesDrawnOverTheLastShowWhatAWholeDrawShows) {
  struct Case {
    int Columns, Rows, CellWidth, CellHeight;
  } cases[] = {{80, 24, 8, 16}, {41, 13, 7, 13}, {3, 3, 5, 9},
               {200, 60, 9, 18}};  // 1,800 x 1,080: more than xterm's largest image each way
  for (const Case& c : cases)
    for (const bool overlay : {false, true}) {
      SCOPED_TRACE(std::to_string(c.Columns) + " x " + std::to_string(c.Rows) + (overlay ? ", overlay" : ""));
      IntroScreen();
      SixelPicture kept;
      kept.SetOverlay(overlay);
      kept.Configure(c.Columns, c.Rows, c.CellWidth, c.CellHeight);
      SixelScreen screen(c.Columns * c.CellWidth, c.Rows * c.CellHeight, c.CellWidth, c.CellHeight);
      std::size_t later = 0;
      for (int frame = 1; frame <= 40; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        AnimateFrame();
        if (frame == 30) SetColour(20, 63, 63, 0);
        std::string out;
        kept.Render(Now(), out);
        if (frame > 1) later += out.size();
        // No image larger than the terminal's largest, 1,000 x 1,000 unless said.
        for (std::size_t at = out.find("q\"1;1;"); at != std::string::npos; at = out.find("q\"1;1;", at + 1)) {
          int w = 0, h = 0;
          ASSERT_EQ(std::sscanf(out.c_str() + at + 6, "%d;%d", &w, &h), 2);
          ASSERT_LE(w, 1000);
          ASSERT_LE(h, 1000);
        }
        screen.Feed(out);
        ASSERT_EQ(screen.Pixels, SixelWholeDraw(c.Columns, c.Rows, c.CellWidth, c.CellHeight));
      }
      EXPECT_GT(later, 0u);
    }
}

// Sixel gives colours in whole percent, which terminals turn back into
// 8 bits their own way: xterm to 16 bits and then the high byte, mlterm and
// foot by truncating. For a terminal known, every component comes back
// within one level; for one unknown, each of the picture's own within two
// either way.
TEST(SixelColours, EveryComponentComesBackWithinOneLevelTheTerminalsWay) {
  const auto xterm = [](int p) { return (p * 65535 / 100) >> 8; };
  const auto truncated = [](int p) { return p * 255 / 100; };
  for (int v = 0; v <= 255; ++v) {
    const int x = SixelPicture::Percent(v, SixelPercent::Scaled16), t = SixelPicture::Percent(v, SixelPercent::Truncated);
    ASSERT_TRUE(x >= 0 && x <= 100 && t >= 0 && t <= 100) << v;
    EXPECT_LE(std::abs(xterm(x) - v), 1) << v;
    EXPECT_LE(std::abs(truncated(t) - v), 1) << v;
  }
  for (const int v : {0, 32, 69, 85, 113, 138, 142, 146, 174, 198, 223, 235, 255}) {
    const int p = SixelPicture::Percent(v, SixelPercent::Unknown);
    EXPECT_LE(std::abs(xterm(p) - v), 2) << v;
    EXPECT_LE(std::abs(truncated(p) - v), 2) << v;
  }
}

}  // namespace

// Over a slow link a write carries only about so many bytes: the graphics
// outputs stop between whole images and draw what they left at the next
// frames, from the picture then. However the frames move on meanwhile,
// once they stand still the screen comes to what a whole draw shows, and
// a write is never much more than its share.
TEST_F(TerminalPictureTest, WritesOfFewBytesComeToTheWholePicture) {
  constexpr int Columns = 80, Rows = 24, CellWidth = 8, CellHeight = 16;
  constexpr std::size_t Limit = 700;
  enum class Kind { Kitty, Sixel, SixelOverlay };
  for (const Kind kind : {Kind::Kitty, Kind::Sixel, Kind::SixelOverlay}) {
    SCOPED_TRACE(static_cast<int>(kind));
    IntroScreen();
    KittyPicture kitty;
    SixelPicture sixel;
    Painter* const kept = kind == Kind::Kitty ? static_cast<Painter*>(&kitty) : &sixel;
    kitty.Configure(Columns, Rows, CellWidth, CellHeight);
    sixel.SetOverlay(kind == Kind::SixelOverlay);
    sixel.Configure(Columns, Rows, CellWidth, CellHeight);
    KittyScreen kittyScreen(Columns, Rows, CellWidth, CellHeight);
    SixelScreen sixelScreen(Columns * CellWidth, Rows * CellHeight, CellWidth, CellHeight);
    const auto feed = [&](const std::string& out) {
      if (kind == Kind::Kitty) kittyScreen.Feed(out);
      else sixelScreen.Feed(out);
    };
    // The picture as a whole draw of the frame now shows it, and as the
    // screen fed the limited writes shows it.
    const auto wholeDraw = [&] {
      if (kind != Kind::Kitty) return SixelWholeDraw(Columns, Rows, CellWidth, CellHeight);
      const std::vector<std::uint32_t> p = KittyWholeDraw(Columns, Rows, CellWidth, CellHeight);
      return std::vector<long>(p.begin(), p.end());
    };
    const auto shown = [&] {
      const std::vector<std::uint32_t> p = kittyScreen.Pixels();
      return kind == Kind::Kitty ? std::vector<long>(p.begin(), p.end()) : sixelScreen.Pixels;
    };
    std::size_t largest = 0, whole = 0;
    {  // drawn whole before the link is found slow
      std::string first;
      kept->Render(Now(), first);
      feed(first);
      AnimateFrame();
    }
    kept->LimitBytes(Limit);
    for (int round = 0; round < 4; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      if (round == 2) kept->Invalidate();  // back from a stop: all of it again, in pieces too
      for (int frame = 0; frame < 12; ++frame) {
        std::string out;
        kept->Render(Now(), out);
        feed(out);
        largest = std::max(largest, out.size());
        AnimateFrame();
      }
      // The frames stand still: what was left comes, and then nothing.
      int writes = 0;
      for (std::string out;; out.clear()) {
        kept->Render(Now(), out);
        if (out.empty()) break;
        feed(out);
        largest = std::max(largest, out.size());
        ASSERT_LT(++writes, 200) << "never done";
      }
      ASSERT_TRUE(shown() == wholeDraw());
      std::string all;
      kept->LimitBytes(0);
      kept->Invalidate();
      kept->Render(Now(), all);
      kept->LimitBytes(Limit);
      feed(all);
      whole = std::max(whole, all.size());
    }
    // Each frame handed again while the last write stopped short of it:
    // the screen shows that frame, whole, once it is no longer pending.
    for (int frame = 0; frame < 8; ++frame) {
      SCOPED_TRACE("frame handed until done " + std::to_string(frame));
      int writes = 0;
      do {
        std::string out;
        kept->Render(Now(), out);
        feed(out);
        largest = std::max(largest, out.size());
        ASSERT_LT(++writes, 200) << "never done";
      } while (kept->Pending());
      ASSERT_TRUE(shown() == wholeDraw());
      AnimateFrame();
    }
    // One image past the share at most (a tile, or a run of cells), and
    // kitty's cells painted black when all of it is drawn again.
    EXPECT_LT(largest, whole / 2) << "the writes were not divided";
    const std::size_t black = kind == Kind::Kitty ? Columns * Rows + Rows * 12 : 0;
    EXPECT_LT(largest, Limit + black + (kind == Kind::Kitty ? 6000u : 2500u));
  }
}
