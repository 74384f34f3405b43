/*
 * Copies a side banner's colour indices into a strip as tall as the screen, so strip rows and
 * screen rows match.
 */
#include "platform/picture/banner_guide.h"

#include "intro/side_banners.h"
#include "vga/adapter.h"

static_assert(BannerGuideColumns == BannerColumns);

namespace {

struct Banner {
  const std::uint16_t* Art;
  int Rows, Top, Left;
};

// Any value but 0 selects the right banner.
Banner Of(int which) {
  return which == 0 ? Banner{LeftBanner.Entries, LeftBannerRows, LeftBannerTop, LeftBannerLeft}
                    : Banner{RightBanner.Entries, RightBannerRows, RightBannerTop, RightBannerLeft};
}

}  // namespace

int BannerGuideLeft(int which) { return Of(which).Left; }

std::vector<std::uint8_t> BannerGuide(int which) {
  const Banner b = Of(which);
  std::vector<std::uint8_t> guide(static_cast<std::size_t>(ScreenHeight * BannerColumns), 0);
  // Art row r lands on strip row Top + r, and the low byte of each entry is kept.
  for (int r = 0; r < b.Rows; ++r)
    for (int c = 0; c < BannerColumns; ++c)
      guide[static_cast<std::size_t>((b.Top + r) * BannerColumns + c)] =
          static_cast<std::uint8_t>(b.Art[r * BannerColumns + c] & 0xFF);
  return guide;
}
