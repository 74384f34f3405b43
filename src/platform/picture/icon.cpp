/*
 * Enlarges the banner's art by whole blocks, reading indices from the plane and colours from the
 * frame's Rgb.
 */
#include "platform/picture/icon.h"

#include "intro/side_banners.h"
#include "vga/adapter.h"

void DrawIcon(const Frame& frame, int size, std::uint32_t* argb) {
  // A size of 1 to 15 would make this divisor 0.
  const int block = size / IconArt;
  for (int y = 0; y < size; ++y) {
    // Art rows 0 to 14 are the banner's; row 15 repeats its top edge.
    const int artRow = y / block >= IconArt - 1 ? 0 : y / block;
    for (int x = 0; x < size; ++x) {
      // At size 32, x 0 to 3 give -2 and -1, clear; x 4 is banner column 0.
      const int artColumn = x / block - 2;
      std::uint32_t& out = argb[y * size + x];
      if (artColumn < 0 || artColumn >= BannerColumns) {
        out = 0;  // clear
        continue;
      }
      const std::uint8_t index =
          frame.Plane[(LeftBannerTop + artRow) * ScreenWidth + LeftBannerLeft + artColumn];
      out = 0xFF000000u | frame.Rgb[index];
    }
  }
}
