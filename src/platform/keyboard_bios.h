// Keyboard BIOS services (interrupt 16h). The queue holds up to 15
// keystrokes, as the PC's does; further ones are dropped.
#pragma once

#include <cstdint>

// Function 01h: true if a keystroke is waiting; takes nothing. The display
// also catches up here, once per pass of any polling loop.
bool BiosKeyWaiting();

// Function 00h: takes the oldest keystroke; only called when one is waiting.
std::uint16_t BiosTakeKey();
