// What the writers that write their file themselves share (FileWriter: the
// GIF, APNG and WebP writers and the terminal recording's): the file,
// written directly, and removed again if given up, where this run made it.
// And what the GIF, APNG and WebP writers share besides (EnlargedWriter):
// the picture, nearest-neighbour enlarged, kept as the frame now and the
// frame last written, so that each frame after the first is only the
// rectangle that changed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "capture/video_writer.h"
#include "platform/picture/picture_fit.h"
#include "platform/picture/frame.h"
#include "vga/adapter.h"

class FileWriter : public VideoWriter {
 public:
  ~FileWriter() override { Discard(); }
  void Discard() override;

 protected:
  // The file opened; false and a one-line reason.
  bool OpenFile(const VideoOptions& options, std::string& error);
  // Closes the file, which then stays; false and a reason.
  bool Close(std::string& error);
  // Writes it all, through interrupted and short writes: 0, or the errno.
  int WriteAll(const std::uint8_t* bytes, std::size_t length) const;

  std::string path_, writePath_;
  int fd_ = -1;

 private:
  bool created_ = false;
};

class EnlargedWriter : public FileWriter {
 protected:
  // The geometry from the options, and the file opened; false and a
  // one-line reason.
  bool Open(const VideoOptions& options, std::string& error);

  // The frame's plane and colours, as the frame now.
  void Capture(const Frame& frame);
  // The source pixels that differ from the frame last written, as a
  // rectangle (one pixel where none do); the whole picture with whole.
  ScaleRect Changed(bool whole) const;
  // The output rows that show the rectangle's source rows: y0 to y1 - 1.
  void OutputRows(const ScaleRect& source, int& y0, int& y1) const;
  // Whether a source pixel is as in the frame last written.
  bool Unchanged(int x, int y) const {
    const auto at = static_cast<std::size_t>(y * ScreenWidth + x);
    return now_[at] == shown_[at];
  }
  // The frame now is the one written.
  void Written() { shown_.swap(now_); }

  int width_ = 0, height_ = 0, scale_ = 1;
  std::vector<int> sourceRow_;  // per output row
  std::uint8_t plane_[ScreenWidth * ScreenHeight] = {};
  std::uint32_t palette_[256] = {};  // the frame now's DAC, 0xRRGGBB

 private:
  std::vector<std::uint32_t> now_, shown_;  // the source picture in RGB: this frame, the last written
};
