// The outputs of a run, each alike to the recorder: made ready before the
// first frame, given every record, finished and put in place when the run
// is whole, or given up (saying what became of it) on a failure or an
// interrupt. One class each: the raw records, the PNG folder, the text
// screen and the video.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "capture/video_writer.h"
#include "platform/picture/frame.h"

class Output {
 public:
  virtual ~Output() = default;
  // What the user named, for the messages.
  const std::string& Path() const { return path_; }

  // Called before the first frame: the output made ready (a temporary, a
  // folder, an encoder), so that one that cannot be written is found now.
  // False and a one-line reason, with nothing of it left behind.
  virtual bool Prepare(std::string& why) = 0;
  // Record n: 0 is the screen just before the first frame step, then one
  // after each. False and a reason.
  virtual bool Record(long n, const Frame& frame, std::string& why) = 0;
  // The run has ended whole with this exit code: the output completed and
  // closed. False and a reason.
  virtual bool Finish(std::uint8_t code, std::string& why) = 0;
  // Called once every output is finished: it takes its place.
  virtual bool Commit(std::string& why) = 0;
  // Gives up, after records whole records: what this run made is removed,
  // what was there stays. What became of it, for the user; empty if there
  // is nothing to say.
  virtual std::string Abandon(long records) = 0;

 protected:
  explicit Output(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

// Every record: the 65,536 plane bytes, then the DAC's 768 bytes.
std::unique_ptr<Output> MakeRawOutput(const std::string& path);
// Every record as DIR/frame-NNNN.png.
std::unique_ptr<Output> MakePngOutput(const std::string& dir);
// The text screen, the cursor and the exit code, at the end.
std::unique_ptr<Output> MakeTextOutput(const std::string& path);
// The run as media, by the file's extension (formats.h); a progress bar on
// a terminal.
std::unique_ptr<Output> MakeVideoOutput(const VideoOptions& options, long frames);

// The bytes of one raw record.
inline constexpr std::size_t RawRecordBytes = PlaneBytes + 768;
