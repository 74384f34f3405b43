/*
 * Puts a run's frames on disk in four shapes behind one interface: raw records, a folder of PNGs,
 * a text dump and encoded video. The single-file outputs write where an OutputFile points them and
 * leave it to Commit to put the result in place; the PNG folder is written directly under its
 * final names. Prepare comes first, then the records, then Finish and Commit, with Abandon as the
 * way out. An open descriptor or a done flag tells Abandon whether there is still something to
 * undo.
 */
#include "capture/outputs.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>

#include "capture/formats.h"
#include "capture/interrupt.h"
#include "capture/output_file.h"
#include "capture/png_writer.h"
#include "vga/adapter.h"

namespace {

// What became of an output written through a temporary that is now gone.
std::string Kept(const OutputFile& file) {
  return file.Existed() ? "left as it was, the run did not finish" : "not written, the run did not finish";
}

// Writes both parts whole, in one writev where the file takes it all.
bool WriteAllV(int fd, iovec (&parts)[2]) {
  std::size_t left = parts[0].iov_len + parts[1].iov_len;
  int first = 0;
  while (left > 0) {
    // An interrupt ends a write that waits, even after part of it went.
    if (InterruptSignal() != 0) {
      errno = EINTR;
      return false;
    }
    const ssize_t n = ::writev(fd, parts + first, 2 - first);
    // A signal came before any byte went: round again, where InterruptSignal() decides whether the
    // run is to end.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    left -= static_cast<std::size_t>(n);
    // Steps over the bytes taken. With a plane of 65,536, a DAC of 768 and 65,636 written, left
    // falls from 66,304 to 668, done drops to 100 and first becomes 1; the second part then starts
    // 100 bytes in.
    std::size_t done = static_cast<std::size_t>(n);
    while (first < 2 && done >= parts[first].iov_len) done -= parts[first++].iov_len;
    // With both parts gone first is 2, one past the array.
    if (first < 2) {
      parts[first].iov_base = static_cast<std::uint8_t*>(parts[first].iov_base) + done;
      parts[first].iov_len -= done;
    }
  }
  return true;
}

// Holds one descriptor from Prepare to Finish; fd_ at -1 means nothing is open, and Abandon goes
// by that instead of a flag.
class RawOutput final : public Output {
 public:
  explicit RawOutput(std::string path) : Output(std::move(path)) {}
  ~RawOutput() override {
    if (fd_ >= 0) ::close(fd_);
  }

  bool Prepare(std::string& why) override {
    if (!file_.Prepare(path_, why)) return false;
    // Without O_CREAT, so the path must exist by now. A direct target is not truncated.
    fd_ = ::open(file_.WritePath().c_str(), O_WRONLY | O_CLOEXEC | (file_.Direct() ? 0 : O_TRUNC));
    if (fd_ >= 0) return true;
    why = path_ + ": " + std::strerror(errno);
    file_.Discard();
    return false;
  }

  bool Record(long, const Frame& frame, std::string& why) override {
    std::uint8_t dac[768];
    // Copied member by member, so the file's layout does not hang on that of DacColour: entry 255
    // fills bytes 765 to 767. The values are not widened to 8 bits as they are for a PNG.
    for (int i = 0; i < 256; ++i) {
      dac[3 * i] = frame.Dac[i].Red;
      dac[3 * i + 1] = frame.Dac[i].Green;
      dac[3 * i + 2] = frame.Dac[i].Blue;
    }
    // One record, one write.
    iovec parts[2] = {{const_cast<std::uint8_t*>(frame.Plane), PlaneBytes}, {dac, sizeof dac}};
    if (WriteAllV(fd_, parts)) return true;
    why = path_ + ": " + std::strerror(errno);
    return false;
  }

  bool Finish(std::uint8_t, std::string& why) override {
    // Checked, because some file systems report a failed write only at the close. fd_ is cleared
    // whatever the result, so the descriptor is not closed twice.
    const int r = ::close(fd_);
    fd_ = -1;
    if (r == 0) return true;
    why = path_ + ": " + std::strerror(errno);
    file_.Discard();
    return false;
  }

  bool Commit(std::string& why) override { return file_.Commit(why); }

  std::string Abandon(long records) override {
    if (fd_ < 0) return "";  // closed, and said so
    // The length kept counts whole records only: 3 of them are 3 x 66,304 = 198,912 bytes. A FIFO
    // cannot be cut, and that failure is ignored.
    if (file_.Direct()) {
      // Written as it went (a device, a FIFO): a record cut short is
      // dropped where that can be, so it holds whole records only.
      [[maybe_unused]] const int kept = ::ftruncate(fd_, static_cast<off_t>(records * static_cast<long>(RawRecordBytes)));
      ::close(fd_);
      fd_ = -1;
      return "incomplete after " + std::to_string(records) + " records";
    }
    ::close(fd_);
    fd_ = -1;
    file_.Discard();
    return Kept(file_);
  }

 private:
  OutputFile file_;
  int fd_ = -1;
};

// An existing directory that already holds frames of another run.
bool HoldsFrames(const std::string& dir) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("frame-") && name.ends_with(".png")) return true;
  }
  return false;
}

// Undoing means deleting the frames by name, as there is no temporary. The folder itself is
// removed only if created_ says that this run made it.
class PngOutput final : public Output {
 public:
  explicit PngOutput(std::string path) : Output(std::move(path)) {}

  bool Prepare(std::string& why) override {
    // Tried without looking first, so created_ is true only if this very call made the folder.
    // EEXIST may also mean a plain file, which the stat below sorts out.
    if (::mkdir(path_.c_str(), 0777) == 0)
      created_ = true;
    else if (errno != EEXIST)
      return Refuse(path_ + ": " + std::strerror(errno), why);
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return Refuse(path_ + ": not a directory", why);
    // Abandon deletes by number from frame-0000.png up and could not tell another run's frames
    // from its own.
    if (HoldsFrames(path_)) return Refuse(path_ + ": already holds frame-*.png files of another run", why);
    // Writable? A file made and removed again says.
    std::string probe = path_ + "/.brisken-capture-XXXXXX";
    const int fd = ::mkstemp(probe.data());
    if (fd < 0) return Refuse(path_ + ": " + std::strerror(errno), why);
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
  }

  bool Record(long n, const Frame& frame, std::string& why) override {
    const std::string name = FrameName(n);
    if (WritePicturePng(name, frame, why)) return true;
    ::unlink(name.c_str());  // never a file that looks whole
    return false;
  }

  bool Finish(std::uint8_t, std::string&) override { return true; }
  bool Commit(std::string&) override {
    done_ = true;
    return true;
  }

  std::string Abandon(long records) override {
    if (done_) return "";
    // Up to and including records, since the one after the last whole record may have been begun:
    // after 3 whole records, 0000 to 0003. A name that is not there just fails to unlink.
    for (long n = 0; n <= records; ++n) ::unlink(FrameName(n).c_str());
    // rmdir takes only an empty folder, so one that holds anything else stays.
    if (created_) ::rmdir(path_.c_str());
    return created_ ? "not made, the run did not finish" : "the frames written removed, the run did not finish";
  }

 private:
  bool Refuse(const std::string& reason, std::string& why) {
    if (created_) ::rmdir(path_.c_str());
    created_ = false;
    why = reason;
    return false;
  }
  std::string FrameName(long n) const {
    char name[32];
    // At least four digits: 7 gives frame-0007.png, 12345 gives frame-12345.png, so names sort in
    // frame order only up to 9999.
    std::snprintf(name, sizeof name, "/frame-%04ld.png", n);
    return path_ + name;
  }

  bool created_ = false, done_ = false;
};

// A row loses its trailing spaces but not its line feed, so the rows keep their line numbers and
// the cursor line always follows the last row.
bool WriteTextScreen(std::FILE* f, std::uint8_t code) {
  for (const auto& row : TextScreen.Cells) {
    int length = TextColumns;
    while (length > 0 && row[length - 1].Character == ' ') --length;
    for (int c = 0; c < length; ++c) std::fputc(row[c].Character, f);
    std::fputc('\n', f);
  }
  std::fprintf(f, "cursor %d %d\nexit %d\n", TextScreen.CursorRow, TextScreen.CursorColumn, code);
  // The single writes go unchecked because ferror remembers a failure and the flush brings out
  // what was still buffered.
  return std::fflush(f) == 0 && !std::ferror(f);
}

class TextOutput final : public Output {
 public:
  explicit TextOutput(std::string path) : Output(std::move(path)) {}

  bool Prepare(std::string& why) override { return file_.Prepare(path_, why); }
  bool Record(long, const Frame&, std::string&) override { return true; }

  // The text screen, written only now that the run is whole.
  bool Finish(std::uint8_t code, std::string& why) override {
    std::FILE* text = std::fopen(file_.WritePath().c_str(), "w");
    const bool written = text != nullptr && WriteTextScreen(text, code);
    // fclose may change errno, so the cause of a failed open or write is put aside first. The
    // close below comes before the look at written, so the stream is closed after a failed write
    // too.
    const int saved = errno;
    if (text != nullptr && std::fclose(text) == 0 && written) return true;
    why = path_ + ": " + std::strerror(text != nullptr && written ? errno : saved);
    return false;
  }

  bool Commit(std::string& why) override {
    // Set before the commit, so Abandon does and says nothing afterwards even if the commit fails;
    // the reason is then in why.
    done_ = true;
    return file_.Commit(why);
  }

  std::string Abandon(long) override {
    if (done_) return "";
    file_.Discard();
    return Kept(file_);
  }

 private:
  OutputFile file_;
  bool done_ = false;
};

// A one-line progress bar on standard error when it is a terminal, for an
// export that takes longer than a second; gone at the end.
class Progress {
 public:
  void Start(long total) {
    // At least 1, as Frame divides by it.
    total_ = std::max(1L, total);
    shown_ = ::isatty(2) == 1;
    start_ = std::chrono::steady_clock::now();
  }
  void Frame(long done) {
    if (!shown_) return;
    const auto now = std::chrono::steady_clock::now();
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    if (elapsed < 1.0 || now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    const double rate = static_cast<double>(done) / elapsed;
    const long left = std::max(0L, total_ - done);
    // Capped in case done passes total_. With 30 of 120 done, 24 x 0.25 gives 6 marks and 18 dots.
    const int filled = static_cast<int>(24 * std::min(1.0, static_cast<double>(done) / static_cast<double>(total_)));
    char line[160];
    const int n = std::snprintf(line, sizeof line, "[%.*s%.*s] %ld/%ld frames, %.0f a second, %.0f s left", filled,
                                "########################", 24 - filled, "........................", done, total_,
                                rate, rate > 0 ? static_cast<double>(left) / rate : 0.0);
    // Never wider than the terminal: a line that wraps cannot be drawn over.
    winsize size{};
    int width = n;
    if (::ioctl(2, TIOCGWINSZ, &size) == 0 && size.ws_col > 1) width = std::min(n, size.ws_col - 1);
    std::fprintf(stderr, "\r%.*s\033[K", std::max(width, 0), line);
    drawn_ = true;
  }
  void Clear() {
    if (drawn_) std::fputs("\r\033[K", stderr);
    drawn_ = false;
  }

 private:
  long total_ = 1;
  bool shown_ = false, drawn_ = false;
  std::chrono::steady_clock::time_point start_, last_;
};

// Joins file_, which says where to write, writer_, which encodes to that place, and bar_, which
// shows how far it is.
class VideoOutput final : public Output {
 public:
  VideoOutput(const VideoOptions& options, long frames) : Output(options.Path), options_(options), frames_(frames) {}
  ~VideoOutput() override {
    writer_.reset();
    bar_.Clear();
  }

  bool Prepare(std::string& why) override {
    if (!file_.Prepare(path_, why)) return false;
    if (const FormatRow* format = FormatFor(options_); file_.Pipe() && format->NoStream != nullptr) {
      why = path_ + ": ." + format->Extension + " cannot be written to a pipe: " + format->NoStream;
      return false;
    }
    // options_ is this object's own copy: only WritePath is redirected, and Path stays as the user
    // gave it.
    options_.WritePath = file_.WritePath();
    writer_ = FormatFor(options_)->Open(options_, why);
    if (!writer_) {
      file_.Discard();
      return false;
    }
    const std::string note = writer_->Note();
    if (!note.empty()) std::fprintf(stderr, "brisken-capture: note: %s\n", note.c_str());
    bar_.Start(frames_);
    return true;
  }

  // Each frame's picture; record 0, the screen before the first frame, is
  // none.
  bool Record(long n, const Frame& frame, std::string& why) override {
    if (n == 0) return true;
    if (!writer_->AddFrame(frame, why)) return false;
    bar_.Frame(n);
    return true;
  }

  bool Finish(std::uint8_t, std::string& why) override { return writer_->Finish(why); }
  bool Commit(std::string& why) override {
    done_ = true;
    return file_.Commit(why);
  }

  std::string Abandon(long) override {
    bar_.Clear();
    if (done_) return "";
    writer_->Discard();
    file_.Discard();
    return file_.Direct() ? "incomplete, the run did not finish" : Kept(file_);
  }

 private:
  VideoOptions options_;
  long frames_;
  OutputFile file_;
  std::unique_ptr<VideoWriter> writer_;
  Progress bar_;
  bool done_ = false;
};

}  // namespace

std::unique_ptr<Output> MakeRawOutput(const std::string& path) { return std::make_unique<RawOutput>(path); }
std::unique_ptr<Output> MakePngOutput(const std::string& dir) { return std::make_unique<PngOutput>(dir); }
std::unique_ptr<Output> MakeTextOutput(const std::string& path) { return std::make_unique<TextOutput>(path); }
std::unique_ptr<Output> MakeVideoOutput(const VideoOptions& options, long frames) {
  return std::make_unique<VideoOutput>(options, frames);
}
