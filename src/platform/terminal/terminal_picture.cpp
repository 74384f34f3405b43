#include "platform/terminal/terminal_picture.h"

#include <algorithm>
#include <cstdio>

#include "platform/picture/colour.h"
#include "vga/adapter.h"

namespace {
constexpr std::uint32_t Black = 0;
constexpr const char* UpperHalf = "\xE2\x96\x80";  // U+2580
}  // namespace

void TerminalPicture::Configure(int columns, int rows, Colours colours) {
  columns_ = std::max(columns, 1);
  rows_ = std::max(rows, 1);
  colours_ = colours;
  picture_ = FitFourByThree(columns_, rows_ * 2);
  auto spans = [](int source, int output) {
    std::vector<Span> s(static_cast<std::size_t>(output));
    for (int i = 0; i < output; ++i) {
      const int first = i * source / output;
      const int last = std::max(first, (i + 1) * source / output - 1);
      s[static_cast<std::size_t>(i)] = {static_cast<std::uint16_t>(first),
                                        static_cast<std::uint16_t>(std::min(last, source - 1))};
    }
    return s;
  };
  xs_ = spans(ScreenWidth, picture_.Width);
  ys_ = spans(ScreenHeight, picture_.Height);
  shown_.assign(static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_), 0);
  valid_ = false;
}

std::uint32_t TerminalPicture::OutputPixel(int x, int y) const {
  x -= picture_.X;
  y -= picture_.Y;
  if (x < 0 || y < 0 || x >= picture_.Width || y >= picture_.Height) return Black;
  const Span sx = xs_[static_cast<std::size_t>(x)], sy = ys_[static_cast<std::size_t>(y)];
  int best = 0;
  std::uint8_t bestIndex = 0;
  for (int r = sy.First; r <= sy.Last; ++r) {
    const std::uint8_t* row = ScreenPlane + r * ScreenWidth;
    for (int c = sx.First; c <= sx.Last; ++c) {
      const int p = prominence_[row[c]];
      if (p > best) {
        best = p;
        bestIndex = row[c];
      }
    }
  }
  return best == 0 ? Black : rgb_[bestIndex];
}

std::uint32_t TerminalPicture::CellColours(int column, int row, std::uint32_t& bottom) const {
  bottom = OutputPixel(column, row * 2 + 1);
  return OutputPixel(column, row * 2);
}

std::uint8_t TerminalPicture::Nearest256(std::uint32_t rgb) {
  const int r = static_cast<int>(rgb >> 16 & 0xFF), g = static_cast<int>(rgb >> 8 & 0xFF),
            b = static_cast<int>(rgb & 0xFF);
  static constexpr int Levels[6] = {0, 95, 135, 175, 215, 255};
  auto nearestLevel = [](int v) {
    int best = 0;
    for (int i = 1; i < 6; ++i)
      if (std::abs(Levels[i] - v) < std::abs(Levels[best] - v)) best = i;
    return best;
  };
  const int ri = nearestLevel(r), gi = nearestLevel(g), bi = nearestLevel(b);
  auto distance = [&](int cr, int cg, int cb) {
    return (cr - r) * (cr - r) + (cg - g) * (cg - g) + (cb - b) * (cb - b);
  };
  int best = 16 + 36 * ri + 6 * gi + bi;
  int bestDistance = distance(Levels[ri], Levels[gi], Levels[bi]);
  for (int i = 0; i < 24; ++i) {  // the grey ramp, 8 to 238
    const int v = 8 + 10 * i;
    const int d = distance(v, v, v);
    if (d < bestDistance) {
      bestDistance = d;
      best = 232 + i;
    }
  }
  return static_cast<std::uint8_t>(best);
}

void TerminalPicture::Render(std::string& out) {
  // Prominence is brightness; black (all components 0) never wins.
  DacToRgb(rgb_);
  for (int i = 0; i < 256; ++i) {
    const DacColour& c = Dac.Entries[i];
    prominence_[i] = c.Red + c.Green + c.Blue == 0 ? 0 : 1 + 299 * c.Red + 587 * c.Green + 114 * c.Blue;
  }

  auto colour = [&](bool foreground, std::uint32_t rgb) {
    char buf[48];
    if (colours_ == Colours::TrueColour)
      std::snprintf(buf, sizeof buf, "\033[%d;2;%u;%u;%um", foreground ? 38 : 48, rgb >> 16 & 0xFF,
                    rgb >> 8 & 0xFF, rgb & 0xFF);
    else
      std::snprintf(buf, sizeof buf, "\033[%d;5;%um", foreground ? 38 : 48, Nearest256(rgb));
    out += buf;
  };

  std::uint32_t fg = 0xFFFFFFFF, bg = 0xFFFFFFFF;  // what the terminal has now: unknown
  int atRow = -1, atColumn = -1;
  for (int row = 0; row < rows_; ++row) {
    for (int column = 0; column < columns_; ++column) {
      std::uint32_t bottom = 0;
      const std::uint32_t top = CellColours(column, row, bottom);
      const std::uint64_t cell = std::uint64_t{top} << 32 | bottom;
      std::uint64_t& shown = shown_[static_cast<std::size_t>(row * columns_ + column)];
      if (valid_ && shown == cell) continue;
      shown = cell;
      if (row != atRow || column != atColumn) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "\033[%d;%dH", row + 1, column + 1);
        out += buf;
      }
      if (top == bottom) {  // a blank in the background colour
        if (bg != top) colour(false, bg = top);
        out += ' ';
      } else {
        if (fg != top) colour(true, fg = top);
        if (bg != bottom) colour(false, bg = bottom);
        out += UpperHalf;
      }
      atRow = row;
      atColumn = column + 1;
      if (atColumn == columns_) atRow = -1;  // the terminal may wrap or not: move explicitly
    }
  }
  valid_ = true;
}
