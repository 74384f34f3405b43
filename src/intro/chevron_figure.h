// The chevron figure's constant coordinates, dots 1 to DotCount.
#pragma once

#include "vga/types.h"

inline constexpr int DotCount = 261;

// Dot I's horizontal distance from column 160, seen flat: 14 to 122.
extern const Table<Integer, DotCount> DotX;
// Dot I's screen row, seen flat: 63 to 135 in steps of 4.
extern const Table<Integer, DotCount> DotY;
