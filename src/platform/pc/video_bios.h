// Video BIOS services (interrupt 10h) that the VGA routines and the console use.
#pragma once

#include <cstdint>

// Function 00h: switches the adapter to the mode; 13h clears the plane and
// loads the default palette, 3 clears the text screen and homes the cursor.
// Called by SetVideoMode: 13h at the start of set-up, 3 after the animation.
void BiosSetVideoMode(std::uint8_t mode);

// Function 08h, page 0: the attribute of the text cell under the cursor.
// Called by InitConsole, once, at start-up.
std::uint8_t BiosReadAttribute();

// Function 06h: scrolls the window up by lines (0: blanks it), the new rows
// blank in the attribute. Called by ClearConsoleWindow in mode 13h (lines 0)
// and by a line feed on the console window's bottom row (lines 1).
void BiosScrollUp(std::uint8_t lines, std::uint8_t attribute, std::uint8_t top,
                  std::uint8_t left, std::uint8_t bottom, std::uint8_t right);

// Function 02h, page 0: moves the cursor; the display shows it there.
// Called by the console after the clear and after each line it writes.
void BiosSetCursor(std::uint8_t row, std::uint8_t column);

// Function 03h, page 0: where the cursor is. Called by the console before
// it writes a line.
void BiosGetCursor(std::uint8_t& row, std::uint8_t& column);
