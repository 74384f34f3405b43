// A terminal just capable enough for the terminal view's picture, for tests
// that read what it wrote: cursor moves, SGR colours (24-bit, 256-colour
// indices, the 16 console colours), spaces and upper half blocks. Each cell
// keeps the colour of its top and bottom half; -1 is unset. Strict, it
// fails the test on anything else; lenient, it skips what it does not know.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Colours that are not RGB: palette indices and console colours.
inline constexpr long PaletteColour = 0x1000000, ConsoleColour = 0x2000000;

struct Screen {
  int Columns, Rows;
  bool Lenient = false;
  std::vector<long> Top, Bottom;
  int Moves = 0;
  Screen(int c, int r, bool lenient = false)
      : Columns(c), Rows(r), Lenient(lenient), Top(c * r, -1), Bottom(c * r, -1) {}

  void Feed(const std::string& s) {
    int row = 0, column = 0;
    long fg = -1, bg = -1;
    for (std::size_t i = 0; i < s.size();) {
      if (s[i] == '\033') {
        ASSERT_LT(i + 1, s.size());
        ASSERT_EQ(s[i + 1], '[');
        std::size_t end = i + 2;
        while (end < s.size() && !(s[end] >= 0x40 && s[end] <= 0x7E)) ++end;
        ASSERT_LT(end, s.size());
        if (s[i + 2] == '?') {  // modes: the alternate screen, the cursor, wrapping
          ASSERT_TRUE(Lenient);
          i = end + 1;
          continue;
        }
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
          column = static_cast<int>(p.size() > 1 ? p[1] : 1) - 1;
          ++Moves;
        } else if (s[end] >= 'A' && s[end] <= 'D') {  // up, down, forward, back
          const int n = static_cast<int>(p[0] == 0 ? 1 : p[0]);
          (s[end] == 'A' || s[end] == 'B' ? row : column) += s[end] == 'A' || s[end] == 'D' ? -n : n;
          ++Moves;
        } else if (s[end] == 'J') {
          ASSERT_TRUE(Lenient);
          std::fill(Top.begin(), Top.end(), -1);
          std::fill(Bottom.begin(), Bottom.end(), -1);
        } else {
          ASSERT_EQ(s[end], 'm');
          for (std::size_t k = 0; k < p.size(); ++k) {
            const long v = p[k];
            if (v == 38 || v == 48) {
              long& target = v == 38 ? fg : bg;
              if (p[k + 1] == 2) {
                target = p[k + 2] << 16 | p[k + 3] << 8 | p[k + 4];
                k += 4;
              } else {
                ASSERT_EQ(p[k + 1], 5);
                target = PaletteColour + p[k + 2];
                k += 2;
              }
            } else if (v >= 30 && v <= 37) {
              fg = ConsoleColour + v - 30;
            } else if (v >= 90 && v <= 97) {
              fg = ConsoleColour + 8 + v - 90;
            } else if (v >= 40 && v <= 47) {
              bg = ConsoleColour + v - 40;
            } else {
              ASSERT_TRUE(Lenient && v == 0) << "SGR " << v;
              fg = bg = -1;
            }
          }
        }
        i = end + 1;
        continue;
      }
      const bool half = s.compare(i, 3, "\xE2\x96\x80") == 0;
      if (s[i] != ' ' && !half) {
        ASSERT_TRUE(Lenient) << "unexpected byte " << int(s[i]);
        ++i;
        continue;
      }
      ASSERT_TRUE(row >= 0 && row < Rows && column >= 0 && column < Columns) << row << "," << column;
      const std::size_t at = static_cast<std::size_t>(row * Columns + column);
      Top[at] = half ? fg : bg;
      Bottom[at] = bg;
      i += half ? 3 : 1;
      ++column;
    }
  }
  // The picture as output pixels: a cell is one wide, two tall.
  long Pixel(int x, int y) const {
    const std::size_t at = static_cast<std::size_t>((y / 2) * Columns + x);
    return y % 2 == 0 ? Top[at] : Bottom[at];
  }
};
