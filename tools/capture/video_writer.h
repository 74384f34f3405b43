// What every export format's writer is to the tool: opened from the
// options, given each frame, finished or given up. The formats and their
// writers are rows of the table in formats.h.
#pragma once

#include <string>

#include "platform/picture/frame.h"
#include "platform/picture/picture_fit.h"
#include "platform/terminal/terminal_facts.h"

struct VideoOptions {
  std::string Path;       // what the user named: the format, the messages
  std::string WritePath;  // where the bytes go (a temporary beside Path), if not Path
  std::string Format;     // --video-format: the extension, for standard output ("-")
  int Width = 1440, Height = 1080;  // --video-size
  int Scale = 2;                    // --scale: each axis
  bool Aspect = false;              // --aspect: rows repeated to 4:3
  bool RealSpeed = false;           // --gif-speed real: 50 frames a second, each the one the intro shows then
  Look PictureLook = Look::Exact;   // --look: the exact picture or the CRT look
  // The terminal recording: --size, --format, --colors.
  int CastColumns = 80, CastRows = 24;
  TerminalOutput CastOutput = TerminalOutput::Quadrants;
  TerminalColours CastColours = TerminalColours::Direct;
};

class VideoWriter {
 public:
  virtual ~VideoWriter() = default;

  // Called after each frame step: the frame as the next picture. False and
  // a reason on a write error.
  bool AddFrame(const Frame& frame, std::string& error) {
    PrepareFrame(frame);
    return EncodeFrame(error);
  }
  // The two halves of AddFrame, apart so that a benchmark can time the
  // encoder alone: the picture converted to what the encoder takes, then
  // encoded and written.
  virtual void PrepareFrame(const Frame& frame) = 0;
  virtual bool EncodeFrame(std::string& error) = 0;
  // Flushes the encoder and writes the container's end.
  virtual bool Finish(std::string& error) = 0;
  // Gives up: closes and removes the file, if this writer created it as a
  // regular file (never a device, or a file that was there before).
  virtual void Discard() = 0;
  // A line for the user about the format, or empty (GIF's rate).
  virtual std::string Note() const = 0;
};
