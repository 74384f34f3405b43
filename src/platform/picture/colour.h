// How the adapter's 6-bit DAC components become 8-bit display colours.
#pragma once

#include <cstdint>

// round(v * 255 / 63): 0 stays 0, 63 becomes 255. The quotient never falls
// on a half, so adding 31 before the division rounds it exactly.
constexpr std::uint8_t ExpandDac6To8(std::uint8_t v) {
  return static_cast<std::uint8_t>((v * 255 + 31) / 63);
}

// The DAC as 256 packed 0xRRGGBB colours.
void DacToRgb(std::uint32_t (&rgb)[256]);
