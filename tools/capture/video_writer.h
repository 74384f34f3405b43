// Finished media from a run, through the FFmpeg libraries: the container and
// codec follow the file's extension.
//   .mkv    FFV1, lossless, 320 x 200 with a 5:6 pixel aspect (4:3 shown)
//   .mp4    H.264 (yuv420p, CRF 14, faststart), sharp-scaled to 4:3
//   .webm   VP9 (constant quality), sharp-scaled to 4:3
//   .gif    the DAC's colours, nearest-neighbour enlarged, looping (through
//           giflib: gif_writer.h)
//   .apng   the same, as an animated PNG (through libpng: apng_writer.h)
//   .webp   the same colours losslessly, each frame at its own time in
//           milliseconds (round(k x 1000 / 70.086)): the intro's true speed
// Frames are stepped at mode 13h's refresh, 25,175,000 / (800 x 449) Hz.
#pragma once

#include <memory>
#include <string>

struct VideoOptions {
  std::string Path;       // what the user named: the format, the messages
  std::string WritePath;  // where the bytes go (a temporary beside Path), if not Path
  int Width = 1440, Height = 1080;  // .mp4, .webm
  int Scale = 2;                    // .gif, .apng, .webp: each axis
  bool Aspect = false;              // .gif, .apng, .webp: rows repeated to 4:3
  bool RealSpeed = false;           // .gif: 50 frames a second, each the one the intro shows then
};

class VideoWriter {
 public:
  // Opens the file and the encoder; false and a one-line reason on failure
  // (an unknown extension, an encoder that is missing, a path that cannot
  // be written), with nothing left behind.
  static std::unique_ptr<VideoWriter> Open(const VideoOptions& options, std::string& error);
  virtual ~VideoWriter() = default;

  // Called after each frame step: the plane through the DAC as the next
  // frame. False and a reason on a write error.
  bool AddFrame(std::string& error) {
    PrepareFrame();
    return EncodeFrame(error);
  }
  // The two halves of AddFrame, apart so that a benchmark can time the
  // encoder alone: the picture converted to what the encoder takes, then
  // encoded and written.
  virtual void PrepareFrame() = 0;
  virtual bool EncodeFrame(std::string& error) = 0;
  // Flushes the encoder and writes the container's end.
  virtual bool Finish(std::string& error) = 0;
  // Gives up: closes and removes the file, if this writer created it as a
  // regular file (never a device, or a file that was there before).
  virtual void Discard() = 0;
  // A line for the user about the format, or empty (GIF's rate).
  virtual std::string Note() const = 0;
};

// The file's extension names a format this tool writes.
bool KnownVideoExtension(const std::string& path);
