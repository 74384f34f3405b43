// The GIF export, through giflib: the colour table only as large as the
// colours the picture has (6 of them: 3-bit codes), the first frame whole
// and each after it only the rectangle that changed, its unchanged pixels
// transparent over the frame before where that packs smaller. Every pixel
// shown is the DAC's colour of its index, nearest-neighbour enlarged,
// looping for ever. The LZW is our own, so that both ways of a frame can
// be packed and weighed before one is written; giflib writes the file.
#pragma once

#include <memory>
#include <string>

#include "capture/video_writer.h"

std::unique_ptr<VideoWriter> OpenGifWriter(const VideoOptions& options, std::string& error);
