// The table of export formats, one row per extension --video takes: what
// the file holds, which options apply to it, and its writer. The option
// checks, --help and the format errors read these rows; the manual page's
// list and docs/export.md's table are held equal to them by a test. A new
// format is a row here and a writer of its own (video_writer.h).
#pragma once

#include <memory>
#include <span>
#include <string>

#include "capture/video_writer.h"

// The options that apply to some formats only.
enum FormatOption : unsigned {
  VideoSizeOption = 1,  // --video-size: scaled sharp to any size
  ScaleOption = 2,      // --scale: pixels enlarged by a whole multiple
  AspectOption = 4,     // --aspect: rows repeated to 4:3
  GifSpeedOption = 8,   // --gif-speed
  CastOption = 16,      // --size, --format, --colors: the terminal the recording is for
  LookOption = 32,      // --look: the CRT look
};

struct FormatRow {
  const char* Extension;  // without the dot, lower case
  const char* Holds;      // for --help: what the file is
  unsigned Options;       // FormatOption bits
  bool Loops;             // plays again and again
  // Why it cannot be written to a pipe (standard output, a FIFO); null if
  // it can.
  const char* NoStream;
  // Opens the file and the encoder; null and a one-line reason on failure
  // (an encoder that is missing, a path that cannot be written), with
  // nothing left behind.
  std::unique_ptr<VideoWriter> (*Open)(const VideoOptions& options, std::string& error);
};

std::span<const FormatRow> FormatRows();
// The row for a file's extension (any case); null if none.
const FormatRow* FormatOf(const std::string& path);
// The row of what --video writes: its file's extension, or for standard
// output ("-") the format named with --video-format; null if none.
const FormatRow* FormatFor(const VideoOptions& options);
// What --video - writes unless --video-format says.
inline constexpr const char* StreamDefault = "mkv";
// The extensions of the rows that take the option (all with 0), as
// ".a, .b and .c" (with last as the final joint).
std::string Extensions(unsigned option, const char* last = " and ");
// The rows' extensions without dots, joined by separator: all of them, or
// with streams only those that can be written to a pipe.
std::string ExtensionNames(const char* separator, bool streams = false);

// The writers, each beside its format.
std::unique_ptr<VideoWriter> OpenMkvWriter(const VideoOptions& options, std::string& error);
std::unique_ptr<VideoWriter> OpenMp4Writer(const VideoOptions& options, std::string& error);
std::unique_ptr<VideoWriter> OpenWebmWriter(const VideoOptions& options, std::string& error);
std::unique_ptr<VideoWriter> OpenGifWriter(const VideoOptions& options, std::string& error);
std::unique_ptr<VideoWriter> OpenApngWriter(const VideoOptions& options, std::string& error);
std::unique_ptr<VideoWriter> OpenWebpWriter(const VideoOptions& options, std::string& error);
std::unique_ptr<VideoWriter> OpenCastWriter(const VideoOptions& options, std::string& error);
