// The side banners as an output may need to know them: where each lies on
// the screen and its colours there, for an output too coarse to draw their
// letters by even sampling, which lays the letters out on their own.
#pragma once

#include <cstdint>
#include <vector>

inline constexpr int BannerGuides = 2;        // the left banner, then the right
inline constexpr int BannerGuideColumns = 12;  // each banner's width

// The first screen column of banner which.
int BannerGuideLeft(int which);
// Banner which's colour indices on every screen row (ScreenHeight rows of
// BannerGuideColumns), 0 on the rows it does not cover.
std::vector<std::uint8_t> BannerGuide(int which);
