// The VGA routines: the six primitives through which the intro reaches the
// screen, the palette and the keyboard.
#pragma once

#include <cstdint>

#include "vga/adapter.h"
#include "vga/trace.h"
#include "vga/types.h"

// The palette LoadDacBlock sends: 256 triples of red, green, blue. Nothing
// fills it, so it stays all zero and the block blacks out the DAC.
inline std::uint8_t PaletteBuffer[768];

// The back buffer's real-mode address, segment then offset. Nothing sets
// them; both zero means no buffer is designated.
inline std::uint16_t BackBufferSeg;
inline std::uint16_t BackBufferOfs;

// Switches the video mode through the video BIOS (13h or 3).
void SetVideoMode(std::uint8_t mode);

// Programs one DAC entry: the index to 3C8h, then red, green, blue to 3C9h.
void SetDacColor(std::uint8_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue);

// Sends PaletteBuffer: 0 to 3C8h, then its 768 bytes to 3C9h in one block.
void LoadDacBlock();

// Copies the 64,000-byte back buffer to the visible part of the plane.
void CopyBackBuffer();

// Offset (y * 320 + x) mod 65,536 of the plane, formed in 16 bits as
// y * 64 + y * 256 + x, so negative or oversized coordinates wrap exactly as
// on the PC and never leave the plane.
constexpr std::uint16_t PlaneOffset(Integer x, Integer y) {
  const auto row = static_cast<std::uint16_t>(y);
  return static_cast<std::uint16_t>(static_cast<std::uint16_t>(row << 6) +
                                    static_cast<std::uint16_t>(row << 8) +
                                    static_cast<std::uint16_t>(x));
}

// Stores a colour index at PlaneOffset(x, y): no clipping, no test.
// Called by the banners and by the frame step while a run is traced; the
// untraced frame step stores its precomputed offsets directly.
inline void PlotPixel(Integer x, Integer y, ColourIndex colour) {
  ScreenPlane[PlaneOffset(x, y)] = colour;
  Trace(TraceKind::PlotPixel, x, y, colour);
}

// True if a keystroke was waiting, which is then taken and discarded; false
// otherwise, the queue untouched. Never waits.
bool PollKey();
