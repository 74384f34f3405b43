/*
 * Rebuilds all 256 display colours from the DAC on each call.
 */
#include "platform/picture/colour.h"

#include "vga/adapter.h"

void DacToRgb(std::uint32_t (&rgb)[256]) {
  for (int i = 0; i < 256; ++i) {
    const DacColour& c = Dac.Entries[i];
    // Components 63, 0, 31 pack to 0xFF007D.
    rgb[i] = std::uint32_t{ExpandDac6To8(c.Red)} << 16 |
             std::uint32_t{ExpandDac6To8(c.Green)} << 8 | ExpandDac6To8(c.Blue);
  }
}
