// An output file of a run that never destroys what was there: a regular
// file, or a name with nothing behind it yet, is written as a temporary
// file beside it (the same folder, so that the rename is atomic) and put in
// its place only once the run has finished whole; given up, the temporary
// goes and whatever was there stays as it was. Anything else (a device, a
// FIFO, /dev/stdout, and "-", standard output) is written directly.
#pragma once

#include <string>

class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() { Discard(); }

  // Called before the run: makes the temporary (or checks the device can
  // be opened), so that a folder that cannot be written is found now.
  // False and a one-line reason.
  bool Prepare(const std::string& path, std::string& error);
  // Where to write: the temporary, or the target itself when direct.
  const std::string& WritePath() const { return direct_ ? direct_path_ : temporary_; }
  const std::string& Target() const { return target_; }
  bool Direct() const { return direct_; }
  // Whether it goes to a pipe or a FIFO, where nothing can be gone back to.
  bool Pipe() const { return pipe_; }
  // Whether the target was there before the run.
  bool Existed() const { return existed_; }
  // Called once the output is complete and closed: the temporary takes the
  // target's place, with the target's permissions (a new file gets the
  // usual ones for the umask).
  bool Commit(std::string& error);
  // Called on any failure or interrupt: the temporary is removed.
  void Discard();

 private:
  std::string target_, temporary_, direct_path_;
  std::string renameTo_;  // the target, symbolic links followed
  bool direct_ = false, existed_ = false, pending_ = false, pipe_ = false;
  unsigned mode_ = 0666;
};
