// One frame as an output is given it: the visible plane and the palette of
// one step, taken once where the platform presents, so that no output reads
// the adapter's state itself.
#pragma once

#include <cstdint>

#include "vga/adapter.h"

struct Frame {
  // The screen plane: 320 x 200 colour indices, row-major (the tail past
  // them is never shown).
  const std::uint8_t* Plane = ScreenPlane;
  // The DAC: 256 entries of 6-bit components.
  const DacColour* Dac = ::Dac.Entries;
  // The same DAC as 256 packed 0xRRGGBB display colours.
  std::uint32_t Rgb[256] = {};
};

// The adapter's plane and DAC as they are now.
void TakeFrame(Frame& frame);
