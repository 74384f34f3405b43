// The right banner, TARVON, derived from the glyph art at compile time.
#include "intro/banner_glyphs.h"

constexpr Table<std::uint16_t, RightBannerRows * BannerColumns> RightBanner =
    BuildBanner<RightBannerRows * BannerColumns>("TARVON");
