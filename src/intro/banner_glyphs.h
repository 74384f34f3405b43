// The banners' lettering as glyph art, and the banner layout built from it at
// compile time. Edit the art here; LeftBanner and RightBanner follow.
//
// A glyph is 10 rows of up to 8 columns, '#' lettering and '.' fill, set in
// the first column of its letter cell. The style: strokes two pixels wide,
// no row with more than six lettering pixels side by side, one shape.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "intro/side_banners.h"

inline constexpr int GlyphRows = 10;
inline constexpr int GlyphColumns = 8;

struct Glyph {
  char Letter;
  std::string_view Rows[GlyphRows];
};

// clang-format off
inline constexpr Glyph BannerGlyphs[] = {
    {'B', {"######.",
           "######.",
           "##...##",
           "##...##",
           "######.",
           "######.",
           "##...##",
           "##...##",
           "######.",
           "######."}},
    {'R', {"######.",
           "######.",
           "##...##",
           "##...##",
           "######.",
           "######.",
           "##.##..",
           "##..##.",
           "##...##",
           "##...##"}},
    {'I', {"######",
           "######",
           "..##..",
           "..##..",
           "..##..",
           "..##..",
           "..##..",
           "..##..",
           "######",
           "######"}},
    {'S', {".######",
           ".######",
           "##.....",
           "##.....",
           "######.",
           ".######",
           ".....##",
           ".....##",
           "######.",
           "######."}},
    {'K', {"##...##",
           "##...##",
           "##..##.",
           "##.##..",
           "####...",
           "####...",
           "##.##..",
           "##..##.",
           "##...##",
           "##...##"}},
    {'E', {"######",
           "######",
           "##....",
           "##....",
           "#####.",
           "#####.",
           "##....",
           "##....",
           "######",
           "######"}},
    {'N', {"###...##",
           "###...##",
           "####..##",
           "####..##",
           "##.##.##",
           "##.##.##",
           "##..####",
           "##..####",
           "##...###",
           "##...###"}},
    {'T', {"######",
           "######",
           "..##..",
           "..##..",
           "..##..",
           "..##..",
           "..##..",
           "..##..",
           "..##..",
           "..##.."}},
    {'A', {".####.",
           "######",
           "##..##",
           "##..##",
           "##..##",
           "######",
           "######",
           "##..##",
           "##..##",
           "##..##"}},
    {'V', {"##....##",
           "##....##",
           "##....##",
           ".##..##.",
           ".##..##.",
           ".##..##.",
           "..####..",
           "..####..",
           "...##...",
           "...##..."}},
    {'O', {".####.",
           "######",
           "##..##",
           "##..##",
           "##..##",
           "##..##",
           "##..##",
           "##..##",
           "######",
           ".####."}},
};
// clang-format on

constexpr const Glyph& FindGlyph(char letter) {
  for (const Glyph& g : BannerGlyphs)
    if (g.Letter == letter) return g;
  throw "no glyph for this letter";  // a compile-time error where it is used
}

// Banner rows for a word of n letters: a frame row, two fill rows, then per
// letter a 10-row cell and 7 rows of fill (the last letter: 2 rows and the
// bottom frame row), 17n - 1 rows in all, 12 columns: frame, margin, the
// 8-column letter cell, margin, frame.
constexpr int BannerRowsFor(std::size_t letters) { return 17 * static_cast<int>(letters) - 1; }

inline constexpr int CellTop = 3;       // banner row of the first letter cell
inline constexpr int CellPitch = 17;    // rows from one cell to the next
inline constexpr int CellLeft = 2;      // banner column of the cells

template <std::size_t Entries>
constexpr Table<std::uint16_t, Entries> BuildBanner(std::string_view word) {
  constexpr int rows = static_cast<int>(Entries) / BannerColumns;
  if (BannerRowsFor(word.size()) != rows) throw "banner size does not fit the word";

  Table<std::uint16_t, Entries> banner{};
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < BannerColumns; ++c) {
      ColourIndex colour = BannerFill;
      if (r == 0 || r == rows - 1 || c == 0 || c == BannerColumns - 1) {
        colour = BannerFrame;
      } else if (r >= CellTop && (r - CellTop) % CellPitch < GlyphRows && c >= CellLeft &&
                 c < CellLeft + GlyphColumns) {
        const Glyph& glyph = FindGlyph(word[static_cast<std::size_t>((r - CellTop) / CellPitch)]);
        const std::string_view art = glyph.Rows[(r - CellTop) % CellPitch];
        const auto gc = static_cast<std::size_t>(c - CellLeft);
        if (gc < art.size() && art[gc] == '#') colour = BannerLettering;
        if (gc < art.size() && art[gc] != '#' && art[gc] != '.') throw "glyph art uses # and .";
      }
      banner[static_cast<std::size_t>(r * BannerColumns + c + 1)] = colour;
    }
  }
  return banner;
}
