// Finding what changed in the plane: the first column from x on where two
// rows of it differ, or the row's width. Eight bytes at a time where they
// agree, as most of a row does from one frame to the next.
#pragma once

#include <cstdint>
#include <cstring>

#include "vga/adapter.h"

inline int FirstDifference(const std::uint8_t* a, const std::uint8_t* b, int x) {
  while (x + 8 <= ScreenWidth) {
    std::uint64_t u, v;
    std::memcpy(&u, a + x, 8);
    std::memcpy(&v, b + x, 8);
    if (u != v) break;
    x += 8;
  }
  while (x < ScreenWidth && a[x] == b[x]) ++x;
  return x;
}
