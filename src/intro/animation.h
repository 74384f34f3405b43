// The chevron animation: both copies of the figure turned one step per frame.
#pragma once

#include "intro/chevron_figure.h"
#include "vga/types.h"

inline constexpr ColourIndex PrimaryColour = 20;
inline constexpr ColourIndex MirrorColour = 10;
inline constexpr ColourIndex EraseColour = 0;

// The step of the turn, 1 to 627 once the first frame has run; 0 before it.
inline Integer Phase;
// Where the latest frame drew each dot: primary copy, then mirror copy.
inline Table<Integer, DotCount> PrevX1, PrevY1, PrevX2, PrevY2;

// One frame: Phase advanced, then per dot erase and draw of the primary copy,
// erase and draw of the mirror copy: 1,044 pixels.
void AnimateFrame();
