#include "platform/picture/icon.h"

#include "intro/side_banners.h"
#include "platform/picture/colour.h"
#include "vga/adapter.h"

void DrawIcon(int size, std::uint32_t* argb) {
  std::uint32_t rgb[256];
  DacToRgb(rgb);
  const int block = size / IconArt;
  for (int y = 0; y < size; ++y) {
    // Art rows 0 to 14 are the banner's; row 15 repeats its top edge.
    const int artRow = y / block >= IconArt - 1 ? 0 : y / block;
    for (int x = 0; x < size; ++x) {
      const int artColumn = x / block - 2;
      std::uint32_t& out = argb[y * size + x];
      if (artColumn < 0 || artColumn >= BannerColumns) {
        out = 0;  // clear
        continue;
      }
      const std::uint8_t index =
          ScreenPlane[(LeftBannerTop + artRow) * ScreenWidth + LeftBannerLeft + artColumn];
      out = 0xFF000000u | rgb[index];
    }
  }
}
