// The program's basic types and its 1-based global tables.
#pragma once

#include <cstddef>
#include <cstdint>

// A 16-bit signed two's-complement word: coordinates, table entries, counters.
using Integer = std::int16_t;
// Names a palette entry, 0 to 255.
using ColourIndex = std::uint8_t;

// A global table indexed from 1 to N; there is no entry 0.
template <typename T, std::size_t N>
struct Table {
  T Entries[N];

  static constexpr std::size_t Length = N;

  constexpr T& operator[](std::size_t i) { return Entries[i - 1]; }
  constexpr const T& operator[](std::size_t i) const { return Entries[i - 1]; }
};
