// The program's icon, cut from the screen itself: the framed B at the top
// of the left banner, as the intro has drawn it, in the DAC's colours.
#pragma once

#include <cstdint>

#include "platform/picture/frame.h"

// The icon's art is 16 x 16 pixels: the banner's 12 columns with two clear
// ones either side, its first 15 rows and the frame's edge closing it below.
inline constexpr int IconArt = 16;

// Called with a frame that has the banners on the screen (from the first
// frame on): draws the icon at size x size pixels (a multiple of 16, each art pixel a
// square block) as 0xAARRGGBB, the clear parts transparent.
void DrawIcon(const Frame& frame, int size, std::uint32_t* argb);
