// The left banner, BRISKEN, derived from the glyph art at compile time.
#include "intro/banner_glyphs.h"

constexpr Table<std::uint16_t, LeftBannerRows * BannerColumns> LeftBanner =
    BuildBanner<LeftBannerRows * BannerColumns>("BRISKEN");
