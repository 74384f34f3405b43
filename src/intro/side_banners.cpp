/*
 * Walks each constant banner picture in step with its screen rectangle, sending the colours
 * through PlotPixel.
 */
#include "intro/side_banners.h"

#include "vga/vga.h"

void DrawSideBanners() {
  Trace(TraceKind::DrawSideBanners);
  // BuildBanner fills entries from 1, so the index is raised before each read; the left banner
  // ends at 118 * 12 = 1416.
  std::size_t entry = 0;
  for (int y = LeftBannerTop; y < LeftBannerTop + LeftBannerRows; ++y)
    for (int x = LeftBannerLeft; x < LeftBannerLeft + BannerColumns; ++x)
      PlotPixel(static_cast<Integer>(x), static_cast<Integer>(y),
                static_cast<ColourIndex>(LeftBanner[++entry] & 0xFF));
  entry = 0;
  for (int y = RightBannerTop; y < RightBannerTop + RightBannerRows; ++y)
    for (int x = RightBannerLeft; x < RightBannerLeft + BannerColumns; ++x)
      PlotPixel(static_cast<Integer>(x), static_cast<Integer>(y),
                static_cast<ColourIndex>(RightBanner[++entry] & 0xFF));
}
