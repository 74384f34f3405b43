// A terminal for the terminal view's character-cell pictures, as the test
// reads them back: cursor moves, 24-bit and 256-colour SGR, spaces, upper
// half blocks, quadrants, sextants and octants, each cell cut into the
// pixels its characters are made of (1 x 2, 2 x 2, 2 x 3 or 2 x 4). The
// glyphs' shapes come from their Unicode names.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

struct BlockScreen {
  int Columns, Rows, Across, Down;
  std::vector<long> Pixels;  // (Columns * Across) x (Rows * Down), -1 unset

  BlockScreen(int columns, int rows, int across, int down)
      : Columns(columns), Rows(rows), Across(across), Down(down),
        Pixels(static_cast<std::size_t>(columns * across * rows * down), -1) {}

  long Pixel(int x, int y) const { return Pixels[static_cast<std::size_t>(y * Columns * Across + x)]; }

  // Which of a cell's pixels a character fills, bit i for pixel i in
  // reading order; -1 if it is none of these.
  int Mask(char32_t c) const {
    const int all = (1 << (Across * Down)) - 1;
    if (c == U' ') return 0;
    if (c == U'\u2588') return all;  // FULL BLOCK
    if (Across == 1) return c == U'\u2580' ? 1 : -1;  // UPPER HALF BLOCK
    // QUADRANT UPPER LEFT (1), UPPER RIGHT (2), LOWER LEFT (4), LOWER RIGHT (8)
    if (Down == 2) {
      switch (c) {
        case U'\u2598': return 1;
        case U'\u259D': return 2;
        case U'\u2596': return 4;
        case U'\u2597': return 8;
        case U'\u2580': return 1 | 2;      // UPPER HALF BLOCK
        case U'\u2584': return 4 | 8;      // LOWER HALF BLOCK
        case U'\u258C': return 1 | 4;      // LEFT HALF BLOCK
        case U'\u2590': return 2 | 8;      // RIGHT HALF BLOCK
        case U'\u259A': return 1 | 8;      // UPPER LEFT AND LOWER RIGHT
        case U'\u259E': return 2 | 4;      // UPPER RIGHT AND LOWER LEFT
        case U'\u2599': return 1 | 4 | 8;  // UPPER LEFT AND LOWER LEFT AND LOWER RIGHT
        case U'\u259B': return 1 | 2 | 4;  // UPPER LEFT AND UPPER RIGHT AND LOWER LEFT
        case U'\u259C': return 1 | 2 | 8;  // UPPER LEFT AND UPPER RIGHT AND LOWER RIGHT
        case U'\u259F': return 2 | 4 | 8;  // UPPER RIGHT AND LOWER LEFT AND LOWER RIGHT
        default: return -1;
      }
    }
    if (Down == 4) return OctantMask(c);
    // BLOCK SEXTANT-n...: the 64 combinations of its six cells (1 2 / 3 4 /
    // 5 6) in binary order, without those that are other characters: none,
    // all, 135 (the left half) and 246 (the right half).
    if (c == U'\u258C') return 1 | 4 | 16;
    if (c == U'\u2590') return 2 | 8 | 32;
    if (c < 0x1FB00 || c > 0x1FB3B) return -1;
    int mask = static_cast<int>(c - 0x1FB00) + 1;
    if (mask >= 21) ++mask;
    if (mask >= 42) ++mask;
    return mask;
  }

  // Octant cells, 1 2 / 3 4 / 5 6 / 7 8, bit n - 1 for octant n.
  static int OctantMask(char32_t c) {
    // Blocks of the same shapes elsewhere, by their names.
    static const std::pair<char32_t, int> Named[] = {
        {U'\u2580', 0x0F},      // UPPER HALF BLOCK
        {U'\u2584', 0xF0},      // LOWER HALF BLOCK
        {U'\u258C', 0x55},      // LEFT HALF BLOCK
        {U'\u2590', 0xAA},      // RIGHT HALF BLOCK
        {U'\u2582', 0xC0},      // LOWER ONE QUARTER BLOCK
        {U'\u2586', 0xFC},      // LOWER THREE QUARTERS BLOCK
        {U'\U0001FB82', 0x03},  // UPPER ONE QUARTER BLOCK
        {U'\U0001FB85', 0x3F},  // UPPER THREE QUARTERS BLOCK
        {U'\U0001FBE6', 0x14},  // MIDDLE LEFT ONE QUARTER BLOCK
        {U'\U0001FBE7', 0x28},  // MIDDLE RIGHT ONE QUARTER BLOCK
        {U'\U0001CEA8', 0x01},  // LEFT HALF UPPER ONE QUARTER BLOCK
        {U'\U0001CEAB', 0x02},  // RIGHT HALF UPPER ONE QUARTER BLOCK
        {U'\U0001CEA3', 0x40},  // LEFT HALF LOWER ONE QUARTER BLOCK
        {U'\U0001CEA0', 0x80},  // RIGHT HALF LOWER ONE QUARTER BLOCK
        {U'\u2598', 0x05},      // QUADRANT UPPER LEFT
        {U'\u259D', 0x0A},      // QUADRANT UPPER RIGHT
        {U'\u2596', 0x50},      // QUADRANT LOWER LEFT
        {U'\u2597', 0xA0},      // QUADRANT LOWER RIGHT
        {U'\u259A', 0xA5},      // QUADRANT UPPER LEFT AND LOWER RIGHT
        {U'\u259E', 0x5A},      // QUADRANT UPPER RIGHT AND LOWER LEFT
        {U'\u2599', 0xF5},      // QUADRANT UPPER LEFT AND LOWER LEFT AND LOWER RIGHT
        {U'\u259B', 0x5F},      // QUADRANT UPPER LEFT AND UPPER RIGHT AND LOWER LEFT
        {U'\u259C', 0xAF},      // QUADRANT UPPER LEFT AND UPPER RIGHT AND LOWER RIGHT
        {U'\u259F', 0xFA},      // QUADRANT UPPER RIGHT AND LOWER LEFT AND LOWER RIGHT
    };
    for (const auto& [character, mask] : Named)
      if (c == character) return mask;
    // BLOCK OCTANT-n...: the other 230 combinations in binary order.
    if (c < 0x1CD00 || c > 0x1CDE5) return -1;
    int left = static_cast<int>(c - 0x1CD00);
    for (int mask = 1; mask < 255; ++mask) {
      bool named = false;
      for (const auto& n : Named) named = named || n.second == mask;
      if (!named && left-- == 0) return mask;
    }
    return -1;
  }

  void Feed(const std::string& s) {
    int row = 0, column = 0;
    long fg = -1, bg = -1;
    for (std::size_t i = 0; i < s.size();) {
      const unsigned char b = static_cast<unsigned char>(s[i]);
      if (b == 0x1B) {
        ASSERT_LT(i + 2, s.size());
        ASSERT_EQ(s[i + 1], '[');
        std::size_t end = i + 2;
        while (end < s.size() && !(s[end] >= 0x40 && s[end] <= 0x7E)) ++end;
        ASSERT_LT(end, s.size());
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
        } else if (s[end] >= 'A' && s[end] <= 'D') {  // up, down, forward, back
          const int n = static_cast<int>(p[0] == 0 ? 1 : p[0]);
          (s[end] == 'A' || s[end] == 'B' ? row : column) += s[end] == 'A' || s[end] == 'D' ? -n : n;
        } else {
          ASSERT_EQ(s[end], 'm');
          for (std::size_t k = 0; k < p.size(); ++k) {
            ASSERT_TRUE(p[k] == 38 || p[k] == 48) << "SGR " << p[k];
            long& target = p[k] == 38 ? fg : bg;
            if (p[k + 1] == 2) {
              target = p[k + 2] << 16 | p[k + 3] << 8 | p[k + 4];
              k += 4;
            } else {
              ASSERT_EQ(p[k + 1], 5);
              target = 0x1000000 + p[k + 2];
              k += 2;
            }
          }
        }
        i = end + 1;
        continue;
      }
      // One UTF-8 character.
      char32_t c = b;
      int more = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
      if (more > 0) c = b & (0x3F >> more);
      ASSERT_LE(i + static_cast<std::size_t>(more), s.size() - 1 + (more == 0));
      for (int k = 1; k <= more; ++k) c = c << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
      i += static_cast<std::size_t>(more) + 1;
      const int mask = Mask(c);
      ASSERT_GE(mask, 0) << "character " << std::hex << static_cast<long>(c);
      ASSERT_TRUE(row >= 0 && row < Rows && column >= 0 && column < Columns) << row << "," << column;
      for (int k = 0; k < Across * Down; ++k) {
        const int x = column * Across + k % Across, y = row * Down + k / Across;
        Pixels[static_cast<std::size_t>(y * Columns * Across + x)] = (mask >> k & 1) ? fg : bg;
      }
      ++column;
    }
  }
};
