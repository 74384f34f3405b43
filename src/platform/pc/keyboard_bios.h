// Keyboard BIOS services (interrupt 16h). The queue holds up to 15
// keystrokes, as the PC's does; further ones are dropped.
#pragma once

#include <cstdint>

// Function 01h: true if a keystroke is waiting; takes nothing. Called by
// PollKey once per pass of the animation loop, right after the frame step,
// and by the console's break check. The backend presents the finished frame
// and gathers input here (Backend::PresentAndPoll).
bool BiosKeyWaiting();

// Function 00h: takes the oldest keystroke. Called by PollKey and by the
// break check, only when BiosKeyWaiting has just said one is waiting.
std::uint16_t BiosTakeKey();
