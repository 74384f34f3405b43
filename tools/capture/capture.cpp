#include "capture/capture.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <getopt.h>
#include <sys/uio.h>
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

#include "capture/output_file.h"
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
    "                       [--video FILE [--video-size WxH] [--scale K] [--aspect]\n"
    "                                     [--gif-speed every|real]]\n"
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
    "                (H.264), .webm (VP9), .gif, .apng (256 colours), .webp\n"
    "                (lossless, at the intro's true speed); the last three loop\n"
    "  --video-size WxH  .mp4 and .webm: the frame size (default 1440x1080)\n"
    "  --scale K     .gif, .apng, .webp: pixels K times as large (default 2)\n"
    "  --aspect      .gif, .apng, .webp: rows repeated so the picture is 4:3\n"
    "  --gif-speed S .gif: every (the default: every frame, 2 cs each, 50 Hz) or\n"
    "                real (50 frames a second, as long as the intro)\n"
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

// A mistake in the command line: exit 2. A failure while running (an
// output that cannot be written, a full disk): exit 1.
int Fail(const std::string& message) {
  std::fprintf(stderr, "brisken-capture: %s\n", message.c_str());
  return 2;
}
int FailRun(const std::string& message) {
  std::fprintf(stderr, "brisken-capture: %s\n", message.c_str());
  return 1;
}

constexpr std::size_t RecordBytes = PlaneBytes + 768;

// SIGINT, SIGTERM and SIGHUP stop the run between records.
volatile std::sig_atomic_t Interrupted = 0;
void OnInterrupt(int signal) { Interrupted = signal; }

// Writes both parts whole, in one writev where the file takes it all.
bool WriteAllV(int fd, iovec (&parts)[2]) {
  std::size_t left = parts[0].iov_len + parts[1].iov_len;
  int first = 0;
  while (left > 0) {
    const ssize_t n = ::writev(fd, parts + first, 2 - first);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    left -= static_cast<std::size_t>(n);
    std::size_t done = static_cast<std::size_t>(n);
    while (first < 2 && done >= parts[first].iov_len) done -= parts[first++].iov_len;
    if (first < 2) {
      parts[first].iov_base = static_cast<std::uint8_t*>(parts[first].iov_base) + done;
      parts[first].iov_len -= done;
    }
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

struct Recorder {
  int RawFd = -1;
  std::string RawPath, PngDir, TextPath;
  OutputFile RawFile, TextFile, VideoFile;
  bool PngDirCreated = false;
  long Records = 0;
  std::unique_ptr<VideoWriter> Video;
  std::string VideoPath;
  long VideoFrames = 0;
  Progress Bar;

  bool Active() const { return RawFd >= 0 || !PngDir.empty(); }

  // What became of an output written through a temporary that is now gone.
  static std::string Kept(const OutputFile& file) {
    return file.Existed() ? "left as it was, the run did not finish" : "not written, the run did not finish";
  }

  // Gives every output up, says what became of each, and ends the process:
  // with code (1 for a failure), or by the signal that interrupted it.
  // One line for each output; the cause, where it names one of them, on
  // that output's line (a full disk with one output: one line).
  [[noreturn]] void Abandon(int code, const std::string& why) {
    Bar.Clear();
    struct Said {
      std::string Path, Status;
    } said[4];
    int count = 0;
    if (Video) {
      Video->Discard();
      VideoFile.Discard();
      said[count++] = {VideoPath, VideoFile.Direct() ? "incomplete, the run did not finish" : Kept(VideoFile)};
    }
    if (RawFd >= 0) {
      if (RawFile.Direct()) {
        // Written as it went (a device, a FIFO): a record cut short is
        // dropped where that can be, so it holds whole records only.
        [[maybe_unused]] const int kept =
            ::ftruncate(RawFd, static_cast<off_t>(Records * static_cast<long>(RecordBytes)));
        ::close(RawFd);
        said[count++] = {RawPath, "incomplete after " + std::to_string(Records) + " records"};
      } else {
        ::close(RawFd);
        RawFile.Discard();
        said[count++] = {RawPath, Kept(RawFile)};
      }
    }
    if (!PngDir.empty()) {
      for (long n = 0; n <= Records; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame-%04ld.png", n);
        ::unlink((PngDir + name).c_str());
      }
      if (PngDirCreated) ::rmdir(PngDir.c_str());
      said[count++] = {PngDir, PngDirCreated ? "not made, the run did not finish"
                                             : "the frames written removed, the run did not finish"};
    }
    if (!TextPath.empty()) {
      TextFile.Discard();
      said[count++] = {TextPath, Kept(TextFile)};
    }
    int cause = -1;  // the output the cause names
    for (int k = 0; k < count && !why.empty(); ++k)
      if (why.starts_with(said[k].Path + ":") || why.starts_with(said[k].Path + "/")) cause = k;
    if (!why.empty())
      std::fprintf(stderr, "brisken-capture: %s%s%s\n", why.c_str(), cause >= 0 ? "; " : "",
                   cause >= 0 ? said[cause].Status.c_str() : "");
    for (int k = 0; k < count; ++k)
      if (k != cause) std::fprintf(stderr, "brisken-capture: %s: %s\n", said[k].Path.c_str(), said[k].Status.c_str());
    std::fflush(stderr);
    if (code > 128 && code - 128 == Interrupted) {
      // Interrupted: dies by the same signal, so a shell loop stops too.
      std::signal(Interrupted, SIG_DFL);
      std::raise(Interrupted);
    }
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
      // One record, one write.
      iovec parts[2] = {{ScreenPlane, sizeof ScreenPlane}, {dac, sizeof dac}};
      if (!WriteAllV(RawFd, parts)) Abandon(1, RawPath + ": " + std::strerror(errno));
    }
    if (!PngDir.empty()) {
      char name[32];
      std::snprintf(name, sizeof name, "/frame-%04ld.png", Records);
      std::string error;
      if (!WritePicturePng(PngDir + name, error)) {
        ::unlink((PngDir + name).c_str());  // never a file that looks whole
        Abandon(1, error);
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
  // Not there yet: the paths they would be, links followed (a link that
  // points to nothing yet names the file it would make).
  namespace fs = std::filesystem;
  auto resolve = [](const std::string& path) {
    std::error_code ec;
    fs::path p = fs::absolute(path, ec);
    for (int hops = 0; hops < 40 && fs::is_symlink(fs::symlink_status(p, ec)); ++hops) {
      const fs::path to = fs::read_symlink(p, ec);
      if (ec) break;
      p = to.is_absolute() ? to : p.parent_path() / to;
    }
    return fs::weakly_canonical(p, ec);
  };
  return resolve(a) == resolve(b);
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
  bool sized = false, scaled = false, gifSpeed = false;
  enum { OptFrames = 256, OptKeyAt, OptBreakAt, OptAttr, OptRaw, OptPng, OptText, OptVideo, OptVideoSize,
         OptScale, OptAspect, OptSeconds, OptVersion, OptGifSpeed };
  static const option Long[] = {
      {"help", no_argument, nullptr, 'h'},          {"version", no_argument, nullptr, OptVersion},
      {"frames", required_argument, nullptr, OptFrames}, {"key-at", required_argument, nullptr, OptKeyAt},
      {"break-at", required_argument, nullptr, OptBreakAt}, {"attr", required_argument, nullptr, OptAttr},
      {"raw", required_argument, nullptr, OptRaw},  {"png", required_argument, nullptr, OptPng},
      {"text", required_argument, nullptr, OptText}, {"video", required_argument, nullptr, OptVideo},
      {"video-size", required_argument, nullptr, OptVideoSize}, {"scale", required_argument, nullptr, OptScale},
      {"aspect", no_argument, nullptr, OptAspect}, {"seconds", required_argument, nullptr, OptSeconds},
      {"gif-speed", required_argument, nullptr, OptGifSpeed}, {nullptr, 0, nullptr, 0}};
  opterr = 0;  // the messages are ours
  optind = 1;
  for (int c; (c = getopt_long(argc, argv, ":h", Long, nullptr)) != -1;) {
    const std::string option = optind > 0 && optind <= argc ? std::string(argv[optind - 1]) : std::string();
    if (c == 'h' || c == OptVersion) {
      std::fputs(c == 'h' ? Usage
                          : "brisken-capture " BRISKEN_VERSION "\n"
                            "Copyright (c) 2026 The brisken-intro authors. MIT License: see LICENSE.\n",
                 stdout);
      if (std::fflush(stdout) != 0 || std::ferror(stdout))
        return FailRun(std::string("standard output: ") + std::strerror(errno));
      return 0;
    }
    if (c == ':') return Fail(option + " needs a value");
    if (c == '?') return Fail("unknown option '" + option + "' (see --help)");
    if (c == OptAspect) {
      options.Video.Aspect = true;
      continue;
    }
    const std::string_view value = optarg;
    std::string name = "--";
    for (const struct option& o : Long)
      if (o.name != nullptr && o.val == c) {
        name += o.name;
        break;
      }
    const std::string bad = "bad value '" + std::string(value) + "' for " + name;
    switch (c) {
      case OptFrames:
        if (!ParseCount(value, 1, options.KeyAt)) return Fail(bad + " (a frame count, 1 or more)");
        break;
      case OptSeconds:
        if (!ParseSeconds(value, options.KeyAt)) return Fail(bad + " (seconds, more than 0)");
        break;
      case OptScale:
        if (!ParseCount(value, 1, options.Video.Scale) || options.Video.Scale > 16) return Fail(bad + " (1 to 16)");
        scaled = true;
        break;
      case OptGifSpeed:
        if (value != "every" && value != "real") return Fail(bad + " (every or real)");
        options.Video.RealSpeed = value == "real";
        gifSpeed = true;
        break;
      case OptVideoSize:
        if (!ParseSize(value, options.Video.Width, options.Video.Height))
          return Fail(bad + " (WxH, even numbers from 320x240 to 7680x4320)");
        sized = true;
        break;
      case OptKeyAt:
        if (!ParseCount(value, 0, options.KeyAt)) return Fail(bad + " (a frame number, 0 or more)");
        break;
      case OptBreakAt:
        if (!ParseCount(value, 0, options.BreakAt)) return Fail(bad + " (a frame number, 0 or more)");
        break;
      case OptAttr:
        if (value.size() != 2 || HexDigit(value[0]) < 0 || HexDigit(value[1]) < 0)
          return Fail(bad + " (two hex digits)");
        options.Attribute = static_cast<std::uint8_t>(HexDigit(value[0]) * 16 + HexDigit(value[1]));
        break;
      default:
        if (value.empty() || value.starts_with("--")) return Fail(name + " needs a value");
        if (c == OptRaw) options.Raw = value;
        if (c == OptPng) options.Png = value;
        if (c == OptText) options.Text = value;
        if (c == OptVideo) {
          options.Video.Path = value;
          if (!KnownVideoExtension(options.Video.Path))
            return Fail(bad + " (a file ending in .mkv, .mp4, .webm, .gif, .apng or .webp)");
        }
        break;
    }
  }
  if (optind < argc) {
    // A bare name: most likely an output given without its option.
    const std::string word = argv[optind];
    const std::string hint = KnownVideoExtension(word) ? "--video " + word
                             : word.ends_with(".txt") ? "--text " + word
                                                      : "--raw " + word;
    return Fail("'" + word + "': did you mean " + hint + "?");
  }
  // Options that say nothing for the output chosen.
  std::string ext = std::filesystem::path(options.Video.Path).extension().string();
  for (char& ch : ext) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
  const bool scalable = ext == ".gif" || ext == ".apng" || ext == ".webp",
             sizable = ext == ".mp4" || ext == ".webm";
  if (scaled && !scalable) return Fail("--scale applies to --video .gif, .apng and .webp only");
  if (options.Video.Aspect && !scalable) return Fail("--aspect applies to --video .gif, .apng and .webp only");
  if (sized && !sizable) return Fail("--video-size applies to --video .mp4 and .webm only");
  if (gifSpeed && ext != ".gif") return Fail("--gif-speed applies to --video .gif only");

  static Recorder recorder;
  // Every pair of outputs must name different files: the file itself where
  // it exists, the resolved path where not; a file among the PNG folder's
  // frames is the same as them.
  const std::pair<const char*, const std::string*> files[] = {
      {"--raw", &options.Raw}, {"--text", &options.Text}, {"--video", &options.Video.Path}};
  for (std::size_t a = 0; a < 3; ++a) {
    if (files[a].second->empty()) continue;
    for (std::size_t b = a + 1; b < 3; ++b)
      if (!files[b].second->empty() && SamePath(*files[a].second, *files[b].second))
        return Fail(std::string(files[a].first) + " and " + files[b].first + " name the same file '" +
                    *files[b].second + "'");
    if (!options.Png.empty()) {
      const std::filesystem::path f(*files[a].second);
      const std::string base = f.filename().string();
      if (SamePath(*files[a].second, options.Png) ||
          (SamePath(f.has_parent_path() ? f.parent_path().string() : ".", options.Png) &&
           base.starts_with("frame-") && base.ends_with(".png")))
        return Fail(std::string(files[a].first) + " '" + *files[a].second + "' is among --png's frames");
    }
  }
  // From here on an interrupt is taken at the next frame, which puts every
  // output back as it was: before any temporary is made, not after (an
  // interrupt between would leave one behind).
  for (const int s : {SIGINT, SIGTERM, SIGHUP}) std::signal(s, OnInterrupt);
  // Every output is made ready before the first frame, so that one that
  // cannot be written is found now, with nothing else touched.
  std::string why;
  if (!options.Raw.empty() && !recorder.RawFile.Prepare(options.Raw, why)) return FailRun(why);
  if (!options.Text.empty() && !recorder.TextFile.Prepare(options.Text, why)) return FailRun(why);
  if (!options.Video.Path.empty() && !recorder.VideoFile.Prepare(options.Video.Path, why)) return FailRun(why);
  auto failBefore = [&](const std::string& reason) {
    recorder.RawFile.Discard();
    recorder.TextFile.Discard();
    recorder.VideoFile.Discard();
    if (recorder.PngDirCreated) ::rmdir(options.Png.c_str());
    return FailRun(reason);
  };
  if (!options.Png.empty()) {
    if (::mkdir(options.Png.c_str(), 0777) == 0)
      recorder.PngDirCreated = true;
    else if (errno != EEXIST)
      return failBefore(options.Png + ": " + std::strerror(errno));
    struct stat st {};
    if (::stat(options.Png.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return failBefore(options.Png + ": not a directory");
    if (HoldsFrames(options.Png)) return failBefore(options.Png + ": already holds frame-*.png files of another run");
    // Writable? A file made and removed again says.
    std::string probe = options.Png + "/.brisken-capture-XXXXXX";
    const int fd = ::mkstemp(probe.data());
    if (fd < 0) return failBefore(options.Png + ": " + std::strerror(errno));
    ::close(fd);
    ::unlink(probe.c_str());
    recorder.PngDir = options.Png;
  }
  if (!options.Raw.empty()) {
    const OutputFile& f = recorder.RawFile;
    recorder.RawFd = ::open(f.WritePath().c_str(), O_WRONLY | O_CLOEXEC | (f.Direct() ? 0 : O_TRUNC));
    if (recorder.RawFd < 0) return failBefore(options.Raw + ": " + std::strerror(errno));
    recorder.RawPath = options.Raw;
  }
  if (!options.Text.empty()) recorder.TextPath = options.Text;
  if (!options.Video.Path.empty()) {
    options.Video.WritePath = recorder.VideoFile.WritePath();
    recorder.Video = VideoWriter::Open(options.Video, why);
    if (!recorder.Video) {
      if (recorder.RawFd >= 0) ::close(recorder.RawFd);
      recorder.RawFd = -1;
      return failBefore(why);
    }
    recorder.VideoPath = options.Video.Path;
    const std::string note = recorder.Video->Note();
    if (!note.empty()) std::fprintf(stderr, "brisken-capture: note: %s\n", note.c_str());
    recorder.Bar.Start(options.KeyAt);
  }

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
      if (!recorder.Video->AddFrame(error)) recorder.Abandon(1, error);
      recorder.Bar.Frame(++recorder.VideoFrames);
    }
  });
  backend.OnExit([](std::uint8_t code) {
    if (Interrupted) recorder.Abandon(128 + Interrupted, "");
    std::string error;
    if (recorder.Video && !recorder.Video->Finish(error)) recorder.Abandon(1, error);
    if (recorder.RawFd >= 0 && ::close(recorder.RawFd) != 0) {
      recorder.RawFd = -1;
      recorder.RawFile.Discard();
      recorder.Abandon(1, recorder.RawPath + ": " + std::strerror(errno));
    }
    recorder.RawFd = -1;
    if (!recorder.TextPath.empty()) {
      // The text screen, written only now that the run is whole.
      std::FILE* text = std::fopen(recorder.TextFile.WritePath().c_str(), "w");
      const bool written = text != nullptr && WriteTextScreen(text, code);
      const int saved = errno;
      if (text == nullptr || std::fclose(text) != 0 || !written)
        recorder.Abandon(1, recorder.TextPath + ": " + std::strerror(text != nullptr && written ? errno : saved));
    }
    // All whole: each takes its place. (A rename that fails leaves that
    // output as it was; those already in place stay.)
    for (OutputFile* f : {&recorder.RawFile, &recorder.TextFile, &recorder.VideoFile})
      if (!f->Commit(error)) {
        std::fprintf(stderr, "brisken-capture: %s\n", error.c_str());
        recorder.Video.reset();
        std::_Exit(1);
      }
    if (recorder.Video) {
      recorder.Video.reset();
      recorder.Bar.Clear();
    }
    recorder.PngDir.clear();
    recorder.TextPath.clear();
  });

  InstallBackend(backend);
  RunIntro();
}
