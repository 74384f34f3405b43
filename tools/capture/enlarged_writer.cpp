/*
 * Implements the file handling and the picture comparison that the writers build on. A file is
 * opened, written in full and closed; until the close succeeds, Discard removes it again if this
 * run created it. For the picture, Capture turns a frame into RGB, Changed compares it with the
 * last one written, and OutputRows maps the resulting source rectangle to enlarged rows.
 */
#include "capture/enlarged_writer.h"

#include "capture/interrupt.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>


bool EnlargedWriter::Open(const VideoOptions& options, std::string& error) {
  scale_ = options.Scale;
  width_ = ScreenWidth * scale_;
  height_ = (options.Aspect ? 240 : ScreenHeight) * scale_;
  // Nearest-neighbour only: each output row repeats one source row. With
  // the aspect, 200 rows become 240 K unevenly (five source rows to six).
  sourceRow_.resize(static_cast<std::size_t>(height_));
  // Integer division keeps the map from ever decreasing, which OutputRows relies on. With the
  // aspect at scale 1, output rows 0 to 7 show source rows 0, 0, 1, 2, 3, 4, 5, 5.
  for (int y = 0; y < height_; ++y) sourceRow_[static_cast<std::size_t>(y)] = y * ScreenHeight / height_;
  now_.assign(ScreenWidth * ScreenHeight, 0);
  shown_.assign(ScreenWidth * ScreenHeight, 0);
  return OpenFile(options, error);
}

bool FileWriter::OpenFile(const VideoOptions& options, std::string& error) {
  path_ = options.Path;
  writePath_ = options.WritePath.empty() ? options.Path : options.WritePath;
  struct stat before {};
  // Asked before the open, since O_CREAT would make the file exist either way.
  const bool existed = ::stat(writePath_.c_str(), &before) == 0;
  fd_ = ::open(writePath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    error = path_ + ": " + std::strerror(errno);
    return false;
  }
  created_ = !existed;
  return true;
}

int FileWriter::WriteAll(const std::uint8_t* bytes, std::size_t length) const {
  for (std::size_t done = 0; done < length;) {
    // An interrupt ends a write that waits, even after part of it went.
    if (InterruptSignal() != 0) return EINTR;
    const ssize_t n = ::write(fd_, bytes + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes sets no errno and would repeat forever, so it is reported as a full
    // disk.
    if (n <= 0) return n < 0 ? errno : ENOSPC;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

bool FileWriter::Close(std::string& error) {
  const int r = ::close(fd_);
  // Cleared even when close fails, so Discard does not close the descriptor twice; created_ then
  // stays set and the file is removed.
  fd_ = -1;
  if (r != 0) {
    error = path_ + ": " + std::strerror(errno);
    return false;
  }
  created_ = false;  // whole: it stays
  return true;
}

void FileWriter::Discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  struct stat now {};
  // lstat does not follow links, so a link, a FIFO or a device at the path is left in place.
  if (created_ && ::lstat(writePath_.c_str(), &now) == 0 && S_ISREG(now.st_mode)) ::unlink(writePath_.c_str());
  created_ = false;
}

void EnlargedWriter::Capture(const Frame& frame) {
  std::memcpy(palette_, frame.Rgb, sizeof palette_);
  std::memcpy(plane_, frame.Plane, sizeof plane_);
  // Colours are compared rather than plane values, so a palette change alone also marks pixels as
  // changed.
  for (int i = 0; i < ScreenWidth * ScreenHeight; ++i) now_[static_cast<std::size_t>(i)] = palette_[plane_[i]];
}

ScaleRect EnlargedWriter::Changed(bool whole) const {
  if (whole) return {0, 0, ScreenWidth, ScreenHeight};
  int left = ScreenWidth, right = -1, top = ScreenHeight, bottom = -1;
  for (int y = 0; y < ScreenHeight; ++y) {
    const std::uint32_t* a = &now_[static_cast<std::size_t>(y * ScreenWidth)];
    const std::uint32_t* b = &shown_[static_cast<std::size_t>(y * ScreenWidth)];
    int x0 = 0;
    while (x0 < ScreenWidth && a[x0] == b[x0]) ++x0;
    // Past this point the row has a differing pixel at x0, which is what stops the scan from the
    // right.
    if (x0 == ScreenWidth) continue;
    int x1 = ScreenWidth - 1;
    while (a[x1] == b[x1]) --x1;
    left = std::min(left, x0), right = std::max(right, x1);
    top = std::min(top, y), bottom = y;
  }
  // Both edges are inclusive, hence the + 1: columns 10 to 12 give a width of 3.
  return right < 0 ? ScaleRect{0, 0, 1, 1} : ScaleRect{left, top, right - left + 1, bottom - top + 1};
}

// The first loop has no bound of its own, so source.Y must be a row of the picture. With the
// aspect at scale 1, source row 5 alone gives y0 = 6 and y1 = 8.
void EnlargedWriter::OutputRows(const ScaleRect& source, int& y0, int& y1) const {
  y0 = 0;
  while (sourceRow_[static_cast<std::size_t>(y0)] < source.Y) ++y0;
  y1 = y0;
  while (y1 < height_ && sourceRow_[static_cast<std::size_t>(y1)] < source.Y + source.Height) ++y1;
}
