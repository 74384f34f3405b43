// The adapter's I/O ports: the DAC write index (3C8h) and data (3C9h).
#pragma once

#include <cstddef>
#include <cstdint>

// OUT: writes one byte to a port. Called by SetDacColor (the index, then
// red, green, blue) and by LoadDacBlock (the index), during set-up.
void PortOut(std::uint16_t port, std::uint8_t value);

// REP OUTSB: writes count bytes to one port, first byte first. Called by
// LoadDacBlock, once, with the 768 bytes of PaletteBuffer.
void PortOutBlock(std::uint16_t port, const std::uint8_t* bytes, std::size_t count);
