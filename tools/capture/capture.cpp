#include "capture/capture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <memory>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "capture/png_writer.h"
#include "capture/video_writer.h"
#include "intro/driver.h"
#include "platform/headless/headless.h"
#include "vga/refresh.h"
#include "vga/adapter.h"
#include "vga/trace.h"

namespace {

constexpr const char* Usage =
    "usage: brisken-capture [--frames N] [--key-at N] [--break-at N] [--attr HH]\n"
    "                       [--raw FILE] [--png DIR] [--text FILE]\n"
    "                       [--video FILE [--video-size WxH] [--scale K] [--aspect]]\n"
    "                       [--seconds S]\n"
    "       brisken-capture --help | --version\n"
    "  --frames N    the ending keystroke arrives after frame N (default 627)\n"
    "  --key-at N    the same point; 0 means during set-up (one frame is drawn)\n"
    "  --break-at N  a break request arrives after frame N (0: during set-up)\n"
    "  --attr HH     text attribute under the cursor at start-up (default 07)\n"
    "  --raw FILE    every record: 65,536 plane bytes, then 768 DAC bytes\n"
    "  --png DIR     every record as DIR/frame-NNNN.png\n"
    "  --text FILE   the text screen, the cursor and the exit code at the end\n"
    "  --video FILE  the run as media, by extension: .mkv (lossless FFV1), .mp4\n"
    "                (H.264), .webm (VP9), .gif, .apng (256 colours, looping)\n"
    "  --video-size WxH  .mp4 and .webm: the frame size (default 1440x1080)\n"
    "  --scale K     .gif and .apng: pixels K times as large (default 2)\n"
    "  --aspect      .gif and .apng: rows repeated so the picture is 4:3\n"
    "  --seconds S   the ending keystroke after S seconds' worth of frames\n"
    "Record 0 is the screen just before the first frame, then one per frame.\n";

struct Options {
  int KeyAt = 627;
  int BreakAt = -1;
  std::uint8_t Attribute = 0x07;
  std::string Raw, Png, Text;
  VideoOptions Video;
};

bool ParseCount(std::string_view text, int minimum, int& out) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < minimum) return false;
  out = value;
  return true;
}

// Seconds as a frame count at mode 13h's rate, the nearest whole frame.
bool ParseSeconds(std::string_view text, int& frames) {
  double seconds = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (ec != std::errc() || end != text.data() + text.size() || !(seconds > 0) || seconds > 1e6)
    return false;
  frames = std::max(1, static_cast<int>(std::lround(seconds * Mode13hHz)));
  return true;
}

bool ParseSize(std::string_view text, int& width, int& height) {
  const std::size_t x = text.find('x');
  if (x == std::string_view::npos) return false;
  int w = 0, h = 0;
  if (!ParseCount(text.substr(0, x), 320, w) || !ParseCount(text.substr(x + 1), 240, h)) return false;
  if (w % 2 != 0 || h % 2 != 0 || w > 7680 || h > 4320) return false;
  width = w;
  height = h;
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "brisken-capture: %s\n", message.c_str());
  return 2;
}

constexpr std::size_t RecordBytes = PlaneBytes + 768;

// SIGINT, SIGTERM and SIGHUP stop the run between records.
volatile std::sig_atomic_t Interrupted = 0;
void OnInterrupt(int signal) { Interrupted = signal; }

bool WriteAll(int fd, const std::uint8_t* p, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The outputs, all opened and checked before the first frame. Each record
// is written whole or not at all; the first failure ends the run.
// A one-line progress bar on standard error when it is a terminal, for an
// export that takes longer than a second; gone at the end.
class Progress {
 public:
  void Start(long total) {
    total_ = total;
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
    const int filled = static_cast<int>(24 * std::min(1.0, static_cast<double>(done) / static_cast<double>(total_)));
    std::fprintf(stderr, "\r[%.*s%.*s] %ld/%ld frames, %.0f a second, %.0f s left\033[K", filled,
                 "########################", 24 - filled, "........................", done, total_,
                 rate, rate > 0 ? static_cast<double>(left) / rate : 0.0);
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

struct Recorder {
  int RawFd = -1;
  std::string RawPath, PngDir, TextPath;
  std::FILE* Text = nullptr;
  long Records = 0;
  std::unique_ptr<VideoWriter> Video;
  std::string VideoPath;
  long VideoFrames = 0;
  Progress Bar;

  bool Active() const { return RawFd >= 0 || !PngDir.empty(); }

  // Says which outputs hold only part of the run, and ends the process.
  [[noreturn]] void Abandon(int code, const std::string& why) {
    Bar.Clear();
    if (!why.empty()) std::fprintf(stderr, "brisken-capture: %s\n", why.c_str());
    if (Video) {
      Video->Discard();
      std::fprintf(stderr, "brisken-capture: %s: removed, the export did not finish\n",
                   VideoPath.c_str());
    }
    if (RawFd >= 0) {
      // A record cut short is dropped: the file holds whole records only.
      [[maybe_unused]] const int kept =
          ::ftruncate(RawFd, static_cast<off_t>(Records * static_cast<long>(RecordBytes)));
      ::close(RawFd);
      std::fprintf(stderr, "brisken-capture: %s: incomplete after %ld records\n", RawPath.c_str(),
                   Records);
    }
    if (!PngDir.empty())
      std::fprintf(stderr, "brisken-capture: %s: incomplete after %ld records\n", PngDir.c_str(),
                   Records);
    if (Text != nullptr) {
      std::fclose(Text);
      std::fprintf(stderr, "brisken-capture: %s: not written, the run did not finish\n",
                   TextPath.c_str());
    }
    std::fflush(stderr);
    std::_Exit(code);
  }

  void Take() {
    if (Interrupted) Abandon(128 + Interrupted, "");
    if (RawFd >= 0) {
      std::uint8_t dac[768];
      for (int i = 0; i < 256; ++i) {
        dac[3 * i] = Dac.Entries[i].Red;
        dac[3 * i + 1] = Dac.Entries[i].Green;
        dac[3 * i + 2] = Dac.Entries[i].Blue;
      }
      if (!WriteAll(RawFd, ScreenPlane, sizeof ScreenPlane) || !WriteAll(RawFd, dac, sizeof dac))
        Abandon(2, RawPath + ": " + std::strerror(errno));
    }
    if (!PngDir.empty()) {
      char name[32];
      std::snprintf(name, sizeof name, "/frame-%04ld.png", Records);
      std::string error;
      if (!WritePicturePng(PngDir + name, error)) {
        ::unlink((PngDir + name).c_str());  // never a file that looks whole
        Abandon(2, error);
      }
    }
    ++Records;
  }
};

// Catches the moment just before the first frame step, for record 0.
class FirstFrameWatch final : public TraceSink {
 public:
  explicit FirstFrameWatch(Recorder& recorder) : recorder_(recorder) {}
  void Record(const TraceEvent& event) override {
    if (event.Kind == TraceKind::AnimateFrame && !seen_) {
      seen_ = true;
      recorder_.Take();
      Tracer = nullptr;  // nothing more to watch
    }
  }

 private:
  Recorder& recorder_;
  bool seen_ = false;
};

bool WriteTextScreen(std::FILE* f, std::uint8_t code) {
  for (const auto& row : TextScreen.Cells) {
    int length = TextColumns;
    while (length > 0 && row[length - 1].Character == ' ') --length;
    for (int c = 0; c < length; ++c) std::fputc(row[c].Character, f);
    std::fputc('\n', f);
  }
  std::fprintf(f, "cursor %d %d\nexit %d\n", TextScreen.CursorRow, TextScreen.CursorColumn, code);
  return std::fflush(f) == 0 && !std::ferror(f);
}

// Whether two output paths name the same file, existing or not.
bool SamePath(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0)
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  std::error_code ec;
  namespace fs = std::filesystem;
  return fs::weakly_canonical(fs::absolute(a, ec), ec) == fs::weakly_canonical(fs::absolute(b, ec), ec);
}

// An existing directory that already holds frames of another run.
bool HoldsFrames(const std::string& dir) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("frame-") && name.ends_with(".png")) return true;
  }
  return false;
}

}  // namespace

int CaptureMain(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    if (option == "--version") {
      std::fputs("brisken-capture " BRISKEN_VERSION "\n", stdout);
      if (std::fflush(stdout) != 0 || std::ferror(stdout))
        return Fail(std::string("standard output: ") + std::strerror(errno));
      return 0;
    }
    if (option == "--help" || option == "-h") {
      std::fputs(Usage, stdout);
      if (std::fflush(stdout) != 0 || std::ferror(stdout))
        return Fail(std::string("standard output: ") + std::strerror(errno));
      return 0;
    }
    if (option == "--aspect") {
      options.Video.Aspect = true;
      continue;
    }
    const bool takesValue = option == "--frames" || option == "--key-at" ||
                            option == "--break-at" || option == "--attr" || option == "--raw" ||
                            option == "--png" || option == "--text" || option == "--video" ||
                            option == "--video-size" || option == "--scale" ||
                            option == "--seconds";
    if (!takesValue) return Fail("unknown option '" + std::string(option) + "' (see --help)");
    if (i + 1 >= argc || std::string_view(argv[i + 1]).starts_with("--"))
      return Fail(std::string(option) + " needs a value");
    const std::string_view value = argv[++i];
    const std::string bad = "bad value '" + std::string(value) + "' for " + std::string(option);
    if (option == "--frames") {
      if (!ParseCount(value, 1, options.KeyAt)) return Fail(bad + " (a frame count, 1 or more)");
    } else if (option == "--seconds") {
      if (!ParseSeconds(value, options.KeyAt)) return Fail(bad + " (seconds, more than 0)");
    } else if (option == "--scale") {
      if (!ParseCount(value, 1, options.Video.Scale) || options.Video.Scale > 16)
        return Fail(bad + " (1 to 16)");
    } else if (option == "--video-size") {
      if (!ParseSize(value, options.Video.Width, options.Video.Height))
        return Fail(bad + " (WxH, even numbers from 320x240 to 7680x4320)");
    } else if (option == "--key-at") {
      if (!ParseCount(value, 0, options.KeyAt)) return Fail(bad + " (a frame number, 0 or more)");
    } else if (option == "--break-at") {
      if (!ParseCount(value, 0, options.BreakAt)) return Fail(bad + " (a frame number, 0 or more)");
    } else if (option == "--attr") {
      if (value.size() != 2 || HexDigit(value[0]) < 0 || HexDigit(value[1]) < 0)
        return Fail(bad + " (two hex digits)");
      options.Attribute = static_cast<std::uint8_t>(HexDigit(value[0]) * 16 + HexDigit(value[1]));
    } else if (value.empty()) {
      return Fail(bad + " (a path)");
    } else if (option == "--raw") {
      options.Raw = value;
    } else if (option == "--png") {
      options.Png = value;
    } else if (option == "--video") {
      options.Video.Path = value;
      if (!KnownVideoExtension(options.Video.Path))
        return Fail(bad + " (a file ending in .mkv, .mp4, .webm, .gif or .apng)");
    } else {
      options.Text = value;
    }
  }

  static Recorder recorder;
  if (!options.Raw.empty() && !options.Text.empty() && SamePath(options.Raw, options.Text))
    return Fail("--raw and --text name the same file '" + options.Text + "'");
  if (!options.Png.empty()) {
    if (::mkdir(options.Png.c_str(), 0777) != 0 && errno != EEXIST)
      return Fail(options.Png + ": " + std::strerror(errno));
    struct stat st {};
    if (::stat(options.Png.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      return Fail(options.Png + ": not a directory");
    if (HoldsFrames(options.Png))
      return Fail(options.Png + ": already holds frame-*.png files of another run");
    recorder.PngDir = options.Png;
  }
  // A file this run creates and then cannot use is removed again.
  const bool rawExisted = !options.Raw.empty() && ::access(options.Raw.c_str(), F_OK) == 0;
  if (!options.Raw.empty()) {
    recorder.RawFd = ::open(options.Raw.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (recorder.RawFd < 0) return Fail(options.Raw + ": " + std::strerror(errno));
    recorder.RawPath = options.Raw;
  }
  if (!options.Text.empty()) {
    recorder.Text = std::fopen(options.Text.c_str(), "w");
    if (recorder.Text == nullptr) {
      const std::string why = options.Text + ": " + std::strerror(errno);
      if (recorder.RawFd >= 0 && !rawExisted) ::unlink(options.Raw.c_str());
      return Fail(why);
    }
    recorder.TextPath = options.Text;
  }
  if (!options.Video.Path.empty()) {
    std::string error;
    recorder.Video = VideoWriter::Open(options.Video, error);
    if (!recorder.Video) {
      if (recorder.RawFd >= 0 && !rawExisted) ::unlink(options.Raw.c_str());
      return Fail(error);
    }
    recorder.VideoPath = options.Video.Path;
    const std::string note = recorder.Video->Note();
    if (!note.empty()) std::fprintf(stderr, "brisken-capture: note: %s\n", note.c_str());
    recorder.Bar.Start(options.KeyAt);
  }
  for (const int s : {SIGINT, SIGTERM, SIGHUP}) std::signal(s, OnInterrupt);

  static HeadlessBackend backend;
  backend.SetStartAttribute(options.Attribute);
  backend.ScheduleKey(options.KeyAt);
  if (options.BreakAt >= 0) backend.ScheduleBreak(options.BreakAt);

  static FirstFrameWatch watch(recorder);
  if (recorder.Active()) Tracer = &watch;
  // Every frame, recorded or not, is a point where an interrupt stops the run.
  backend.OnFrame([](int) {
    if (recorder.Active())
      recorder.Take();
    else if (Interrupted)
      recorder.Abandon(128 + Interrupted, "");
    if (recorder.Video) {
      std::string error;
      if (!recorder.Video->AddFrame(error)) recorder.Abandon(2, error);
      recorder.Bar.Frame(++recorder.VideoFrames);
    }
  });
  backend.OnExit([](std::uint8_t code) {
    if (Interrupted) recorder.Abandon(128 + Interrupted, "");
    if (recorder.Video) {
      std::string error;
      if (!recorder.Video->Finish(error)) recorder.Abandon(2, error);
      recorder.Video.reset();
      recorder.Bar.Clear();
    }
    if (recorder.RawFd >= 0 && ::close(recorder.RawFd) != 0) {
      recorder.RawFd = -1;
      recorder.Abandon(2, recorder.RawPath + ": " + std::strerror(errno));
    }
    recorder.RawFd = -1;
    recorder.PngDir.clear();
    if (recorder.Text != nullptr) {
      const bool written = WriteTextScreen(recorder.Text, code);
      const int saved = errno;
      if (std::fclose(recorder.Text) != 0 || !written) {
        recorder.Text = nullptr;
        std::fprintf(stderr, "brisken-capture: %s: %s\n", recorder.TextPath.c_str(),
                     std::strerror(written ? errno : saved));
        std::fflush(stderr);
        std::_Exit(2);
      }
      recorder.Text = nullptr;
    }
  });

  InstallBackend(backend);
  RunIntro();
}
