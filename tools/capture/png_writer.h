// Writes the visible picture through the DAC as an 8-bit paletted PNG.
#pragma once

#include <string>

// The 320 x 200 picture of the plane in the DAC's colours, with a pHYs chunk
// giving the 5:6 pixel aspect of a 4:3 display. False and a reason on failure.
bool WritePicturePng(const std::string& path, std::string& error);
