// The motion tables: sine and cosine in hundredths, and each dot's sway.
#pragma once

#include "intro/chevron_figure.h"
#include "vga/types.h"

inline constexpr int AngleSteps = 628;  // angles 0.01 to 6.28 radians

// 100 * sin(I / 100) and 100 * cos(I / 100), rounded: -100 to 100.
inline Table<Integer, AngleSteps> SinTable;
inline Table<Integer, AngleSteps> CosTable;
// Amplitude of dot I's vertical sway in pixels, rounded: -60 to 66.
inline Table<Integer, DotCount> DotDepth;

// Fills the three tables, once, before the animation. The program's only
// floating-point arithmetic.
void BuildMotionTables();
