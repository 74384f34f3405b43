// The APNG export: libpng writes the file's header, palette and first
// frame; each frame after it is only the rectangle that changed, deflated
// with zlib and written as libpng's chunks. The palette holds the DAC's
// distinct colours (6), each once, so that one colour is one byte value
// however the plane spells it. Every pixel shown is the DAC's colour of
// its index, nearest-neighbour enlarged, looping for ever, each frame
// 533 / 37,356 s (the nearest fraction of 16-bit terms to a frame of mode
// 13h).
#pragma once

#include <memory>
#include <string>

#include "capture/video_writer.h"

std::unique_ptr<VideoWriter> OpenApngWriter(const VideoOptions& options, std::string& error);
