// A terminal's pixels as sixel images paint them, for the terminal view's
// sixel output read back in process: cursor moves to a cell, the screen
// cleared to black, and images placed on the cell the cursor is on, each
// colour register's pixels painted where its sixels have their bits and
// the others left as they were (a transparent background). Colours are
// kept as the registers give them, in percent.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

struct SixelScreen {
  int Width, Height, CellWidth, CellHeight;
  std::vector<long> Pixels;  // r << 16 | g << 8 | b, in percent; -1 never painted

  SixelScreen(int width, int height, int cellWidth, int cellHeight)
      : Width(width), Height(height), CellWidth(cellWidth), CellHeight(cellHeight),
        Pixels(static_cast<std::size_t>(width * height), -1) {}

  void Feed(const std::string& s) {
    int row = 0, column = 0;
    for (std::size_t i = 0; i < s.size();) {
      ASSERT_EQ(s[i], '\033') << "at " << i;
      ASSERT_LT(i + 1, s.size());
      if (s[i + 1] == '[') {
        std::size_t end = i + 2;
        while (end < s.size() && !(s[end] >= 0x40 && s[end] <= 0x7E)) ++end;
        ASSERT_LT(end, s.size());
        const std::string params = s.substr(i + 2, end - i - 2);
        if (s[end] == 'H') {
          row = std::stoi(params) - 1;
          column = std::stoi(params.substr(params.find(';') + 1)) - 1;
        } else if (s[end] == 'J') {
          std::fill(Pixels.begin(), Pixels.end(), 0);
        } else {
          ASSERT_EQ(s[end], 'm');
        }
        i = end + 1;
        continue;
      }
      ASSERT_EQ(s[i + 1], 'P');
      const std::size_t q = s.find('q', i);
      const std::size_t st = s.find("\033\\", i);
      ASSERT_TRUE(q != std::string::npos && st != std::string::npos && q < st);
      Image(s.substr(q + 1, st - q - 1), column * CellWidth, row * CellHeight);
      i = st + 2;
    }
  }

 private:
  void Image(const std::string& d, int x0, int y0) {
    std::array<long, 256> registers{};
    registers.fill(-1);
    int colour = 0, x = 0, band = 0;
    auto number = [&](std::size_t& at) {
      int n = 0;
      while (at < d.size() && d[at] >= '0' && d[at] <= '9') n = n * 10 + (d[at++] - '0');
      return n;
    };
    auto paint = [&](char c, int count) {
      const int bits = c - '?';
      for (int k = 0; k < count; ++k, ++x)
        for (int r = 0; r < 6; ++r) {
          if ((bits >> r & 1) == 0) continue;
          const int px = x0 + x, py = y0 + band * 6 + r;
          ASSERT_TRUE(px >= 0 && py >= 0 && px < Width && py < Height) << px << "," << py;
          ASSERT_GE(registers[static_cast<std::size_t>(colour)], 0) << "register " << colour << " undefined";
          Pixels[static_cast<std::size_t>(py * Width + px)] = registers[static_cast<std::size_t>(colour)];
        }
    };
    for (std::size_t at = 0; at < d.size();) {
      const char c = d[at];
      if (c == '"') {  // raster attributes
        ++at;
        while (at < d.size() && ((d[at] >= '0' && d[at] <= '9') || d[at] == ';')) ++at;
      } else if (c == '#') {
        ++at;
        colour = number(at);
        ASSERT_LT(colour, 256);
        if (at < d.size() && d[at] == ';') {
          std::array<int, 4> p{};
          for (int& v : p) {
            ASSERT_EQ(d[at], ';');
            ++at;
            v = number(at);
          }
          ASSERT_EQ(p[0], 2);  // RGB
          registers[static_cast<std::size_t>(colour)] = static_cast<long>(p[1]) << 16 | p[2] << 8 | p[3];
        }
      } else if (c == '!') {
        ++at;
        const int count = number(at);
        ASSERT_LT(at, d.size());
        paint(d[at++], count);
      } else if (c == '$') {
        x = 0, ++at;
      } else if (c == '-') {
        x = 0, ++band, ++at;
      } else {
        ASSERT_TRUE(c >= '?' && c <= '~') << "byte " << static_cast<int>(c);
        paint(c, 1);
        ++at;
      }
    }
  }
};
