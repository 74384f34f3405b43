// The VGA adapter and the text screen as the program sees them: the mode 13h
// screen plane, the DAC with its write state, and the 80 x 25 text memory.
//
// Reference:
//   segment A000h   ScreenPlane, 65,536 bytes; 320 x 200 visible, then a
//                   1,536-byte tail that is written but never shown
//   port 3C8h       DAC write index: sets the entry, position back to red
//   port 3C9h       DAC data: red, green, blue of the entry at the index;
//                   after blue the index advances (255 wraps to 0); only the
//                   low 6 bits of each byte are kept
//   segment B800h   text memory, 80 x 25 cells of character and attribute
//
// Everything here is plain state. The platform layer presents it; the VGA
// routines and the console write it; nothing in the intro reads it back.
#pragma once

#include <cstdint>

#include "vga/types.h"

inline constexpr int ScreenWidth = 320;
inline constexpr int ScreenHeight = 200;
inline constexpr int VisibleBytes = ScreenWidth * ScreenHeight;  // 64,000
inline constexpr int PlaneBytes = 65536;

// 64 KiB, so any 16-bit offset lands inside it: the plane needs no clipping.
alignas(64) inline std::uint8_t ScreenPlane[PlaneBytes];

struct DacColour {
  std::uint8_t Red, Green, Blue;  // 0 to 63
};

inline constexpr std::uint16_t DacWriteIndexPort = 0x3C8;
inline constexpr std::uint16_t DacDataPort = 0x3C9;

struct DacState {
  DacColour Entries[256];
  std::uint8_t WriteIndex;  // entry the next data byte goes to
  std::uint8_t Position;    // 0 red, 1 green, 2 blue
};
inline DacState Dac;

// Port 3C8h.
void DacSetWriteIndex(std::uint8_t index);
// Port 3C9h: one component; the adapter keeps its low 6 bits.
void DacWriteData(std::uint8_t value);
// The adapter's 256-colour palette after a mode 13h set.
void DacLoadDefault();

inline constexpr int TextColumns = 80;
inline constexpr int TextRows = 25;

struct TextCell {
  std::uint8_t Character;
  std::uint8_t Attribute;
};

struct TextScreenState {
  TextCell Cells[TextRows][TextColumns];
  std::uint8_t CursorRow, CursorColumn;  // the BIOS cursor of page 0
};
inline TextScreenState TextScreen;

inline constexpr std::uint8_t Mode13h = 0x13;
inline constexpr std::uint8_t Mode3 = 0x03;
inline std::uint8_t VideoMode = Mode3;

// What the video BIOS does to the adapter on a mode set: mode 13h clears the
// plane and loads the default palette; mode 3 blanks the text screen in light
// grey on black and homes the cursor. Either way the DAC write state resets.
void AdapterSetMode(std::uint8_t mode);

// BIOS function 06h with a line count of 0 or more: scroll the rectangle up,
// the rows that come in blank in the attribute. In mode 13h a cell is 8 x 8
// pixels and the attribute is the colour index of the blank pixels.
void AdapterScrollUp(int lines, std::uint8_t attribute, int top, int left, int bottom,
                     int right);
