// Writes the visible picture through the DAC as an 8-bit paletted PNG.
#pragma once

#include <string>

#include "platform/picture/frame.h"

// The frame's 320 x 200 picture in its DAC's colours, with a pHYs chunk
// giving the 5:6 pixel aspect of a 4:3 display. False and a reason on failure.
bool WritePicturePng(const std::string& path, const Frame& frame, std::string& error);
