// The two framed, lettered banners on the screen's left and right edges.
#pragma once

#include <cstdint>

#include "vga/types.h"

inline constexpr ColourIndex BannerFill = 12;
inline constexpr ColourIndex BannerFrame = 13;
inline constexpr ColourIndex BannerLettering = 14;

inline constexpr int BannerColumns = 12;
inline constexpr int LeftBannerRows = 118;   // 7 letters
inline constexpr int RightBannerRows = 101;  // 6 letters
inline constexpr int LeftBannerTop = 30, RightBannerTop = 40;
inline constexpr int LeftBannerLeft = 0, RightBannerLeft = 308;

// Row-major pictures, one 16-bit word a pixel, colour index in the low byte.
extern const Table<std::uint16_t, LeftBannerRows * BannerColumns> LeftBanner;    // BRISKEN
extern const Table<std::uint16_t, RightBannerRows * BannerColumns> RightBanner;  // TARVON

// Draws both banners pixel by pixel: left banner row by row, then the right.
void DrawSideBanners();
