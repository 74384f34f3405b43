#include "capture/capture.h"

#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "capture/capture_options.h"
#include "capture/formats.h"
#include "capture/interrupt.h"
#include "capture/outputs.h"
#include "intro/driver.h"
#include "platform/headless/headless.h"
#include "platform/option_hints.h"
#include "platform/picture/frame.h"
#include "vga/refresh.h"
#include "vga/trace.h"

namespace {

using namespace capture_options;

struct Options {
  int KeyAt = 627;
  int BreakAt = -1;
  std::uint8_t Attribute = 0x07;
  std::string Raw, Png, Text;
  VideoOptions Video;
  // Given on the command line, for the checks of what applies to what.
  unsigned Given = 0;  // FormatOption bits
};

// One option's lines of the help: the option, then its text from column
// 16, wrapped to 78 columns.
std::string Entry(const std::string& option, const std::string& text) {
  std::string out = option + std::string(option.size() < 16 ? 16 - option.size() : 2, ' ');
  std::size_t column = out.size(), at = 0;
  bool first = true;
  while (at < text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    const std::size_t length = end - at;
    if (!first && column + 1 + length > 78) {
      out += "\n" + std::string(16, ' ');
      column = 16;
    } else if (!first) {
      out += ' ';
      ++column;
    }
    out.append(text, at, length);
    column += length;
    first = false;
    at = end + 1;
  }
  return out + "\n";
}

// Why the formats that cannot go to standard output cannot.
std::string NoStreamFormats() {
  std::string list;
  for (const FormatRow& row : FormatRows())
    if (row.NoStream != nullptr) list += (list.empty() ? "" : "; ") + std::string(row.Extension) + " cannot: " + row.NoStream;
  return list;
}

std::string Usage() {
  std::string formats;
  for (const FormatRow& row : FormatRows())
    formats += (formats.empty() ? "" : ", ") + std::string(".") + row.Extension + " (" + row.Holds + ")";
  std::vector<std::string> looping;
  for (const FormatRow& row : FormatRows())
    if (row.Loops) looping.push_back(std::string(".") + row.Extension);
  std::string loops;
  for (std::size_t i = 0; i < looping.size(); ++i)
    loops += (i == 0 ? "" : i + 1 == looping.size() ? " and " : ", ") + looping[i];
  return "usage: brisken-capture [--frames N] [--key-at N] [--break-at N] [--attr HH]\n"
         "                       [--raw FILE] [--png DIR] [--text FILE]\n"
         "                       [--video FILE [--video-size WxH] [--look L] [--scale K]\n"
         "                         [--aspect] [--gif-speed every|real] [--video-format F]\n"
         "                         [--size CxR] [--format F] [--colors C]]\n"
         "                       [--seconds S]\n"
         "       brisken-capture --help | --version\n"
         "  --frames N    the ending keystroke arrives after frame N (default 627)\n"
         "  --key-at N    the same point; 0 means during set-up (one frame is drawn)\n"
         "  --break-at N  a break request arrives after frame N (0: during set-up)\n"
         "  --attr HH     text attribute under the cursor at start-up (default 07)\n"
         "  --raw FILE    every record: 65,536 plane bytes, then 768 DAC bytes\n"
         "                (FILE - is standard output, for --raw, --text and --video)\n"
         "  --png DIR     every record as DIR/frame-NNNN.png\n"
         "  --text FILE   the text screen, the cursor and the exit code at the end\n" +
         Entry("  --video FILE", "the run as media, by extension: " + formats + "; " + loops + " loop") +
         Entry("  --video-format F", "the format of --video - (default " + std::string(StreamDefault) + "): " +
                                         ExtensionNames(", ", true) + "; " + NoStreamFormats()) +
         Entry("  --video-size WxH", Extensions(VideoSizeOption) + ": the frame size (default 1440x1080)") +
         Entry("  --look L", Extensions(LookOption) + ": exact (the default) or crt, as a CRT monitor shows it") +
         Entry("  --scale K", Extensions(ScaleOption) + ": pixels K times as large (default 2; 4 with --look crt)") +
         Entry("  --aspect", Extensions(AspectOption) + ": rows repeated so the picture is 4:3") +
         Entry("  --size CxR", Extensions(CastOption) + ": the terminal it is for (default 80x24)") +
         Entry("  --format F", Extensions(CastOption) + ": the terminal view's cells (default quadrants): " +
                                   CellFormats()) +
         Entry("  --colors C, --colours C", Extensions(CastOption) + ": its colours (default 24bit): " + ColourNames(", ")) +
         Entry("  --gif-speed S", Extensions(GifSpeedOption) +
                                      ": every (the default: every frame, 2 cs each, 50 Hz) or real (50 frames a "
                                      "second, as long as the intro)") +
         "  --seconds S   the ending keystroke after S seconds' worth of frames\n"
         "Record 0 is the screen just before the first frame, then one per frame.\n";
}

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
  if (ec != std::errc() || end != text.data() + text.size() || !(seconds > 0) || seconds > 1e6) return false;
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

// Prints text on standard output: 0, or 1 if it could not be written.
int Print(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout))
    return FailRun(std::string("standard output: ") + std::strerror(errno));
  return 0;
}

const option* const LongOptions = CaptureGetopt.Entries;

// One option's value into the options; the exit code of a mistake, or -1.
int TakeValue(int c, std::string_view value, Options& o) {
  std::string name = "--";
  for (const OptionRow& row : CaptureOptions)
    if (row.Id == c) {
      name += row.Name;
      break;
    }
  const std::string bad = "bad value '" + std::string(value) + "' for " + name;
  switch (c) {
    case OptFrames:
      if (!ParseCount(value, 1, o.KeyAt)) return Fail(bad + " (a frame count, 1 or more)");
      break;
    case OptSeconds:
      if (!ParseSeconds(value, o.KeyAt)) return Fail(bad + " (seconds, more than 0)");
      break;
    case OptScale:
      if (!ParseCount(value, 1, o.Video.Scale) || o.Video.Scale > 16) return Fail(bad + " (1 to 16)");
      o.Given |= ScaleOption;
      break;
    case OptGifSpeed:
      if (value != "every" && value != "real") return Fail(bad + " (every or real)");
      o.Video.RealSpeed = value == "real";
      o.Given |= GifSpeedOption;
      break;
    case OptVideoSize:
      if (!ParseSize(value, o.Video.Width, o.Video.Height))
        return Fail(bad + " (WxH, even numbers from 320x240 to 7680x4320)");
      o.Given |= VideoSizeOption;
      break;
    case OptVideoFormat:
      if (FormatOf("." + std::string(value)) == nullptr || value.find('.') != std::string_view::npos)
        return Fail(bad + " (" + Extensions(0, " or ") + " without the dot)");
      if (!o.Video.Format.empty()) return Fail(name + " given twice");
      o.Video.Format = value;
      break;
    case OptSize: {
      const std::size_t x = value.find('x');
      int columns = 0, rows = 0;
      if (x == std::string_view::npos || !ParseCount(value.substr(0, x), 2, columns) ||
          !ParseCount(value.substr(x + 1), 2, rows) || columns > 1000 || rows > 1000)
        return Fail(bad + " (COLUMNSxROWS, 2x2 to 1000x1000)");
      o.Video.CastColumns = columns;
      o.Video.CastRows = rows;
      o.Given |= CastOption;
      break;
    }
    case OptFormat: {
      const std::string text(value);
      TerminalOutput output{};
      if (!ParseTerminalOutput(text.c_str(), output) || output == TerminalOutput::Auto ||
          PainterFor(output).NeedsPixels)
        return Fail(bad + " (cells: " + CellFormats() + ")");
      o.Video.CastOutput = output;
      o.Given |= CastOption;
      break;
    }
    case OptColours: {
      const std::string text(value);
      TerminalColours colours{};
      if (!ParseTerminalColours(text.c_str(), colours)) return Fail(bad + " (" + ColourNames(", ") + ")");
      o.Video.CastColours = colours == TerminalColours::Auto ? TerminalColours::Direct : colours;
      o.Given |= CastOption;
      break;
    }
    case OptLook:
      if (value != "exact" && value != "crt") return Fail(bad + " (exact or crt)");
      o.Video.PictureLook = value == "crt" ? Look::Crt : Look::Exact;
      o.Given |= LookOption;
      break;
    case OptKeyAt:
      if (!ParseCount(value, 0, o.KeyAt)) return Fail(bad + " (a frame number, 0 or more)");
      break;
    case OptBreakAt:
      if (!ParseCount(value, 0, o.BreakAt)) return Fail(bad + " (a frame number, 0 or more)");
      break;
    case OptAttr:
      if (value.size() != 2 || HexDigit(value[0]) < 0 || HexDigit(value[1]) < 0) return Fail(bad + " (two hex digits)");
      o.Attribute = static_cast<std::uint8_t>(HexDigit(value[0]) * 16 + HexDigit(value[1]));
      break;
    default:
      if (value.empty() || value.starts_with("--")) return Fail(name + " needs a value");
      {
        // One file of each kind: a second would silently win over the first.
        std::string& path = c == OptRaw ? o.Raw : c == OptPng ? o.Png : c == OptText ? o.Text : o.Video.Path;
        if (!path.empty()) return Fail(name + " given twice ('" + path + "' and '" + std::string(value) + "')");
        path = value;
      }
      if (c == OptVideo && o.Video.Path != "-" && FormatOf(o.Video.Path) == nullptr)
        return Fail(bad + " (a file ending in " + Extensions(0, " or ") + ", or - for standard output)");
      break;
  }
  return -1;
}

// The command line into the options; the exit code to end with (a
// mistake, --help, --version), or -1 to run.
int ParseOptions(int argc, char** argv, Options& o) {
  opterr = 0;  // the messages are ours
  optind = 1;
  for (int c; (c = getopt_long(argc, argv, ":h", LongOptions, nullptr)) != -1;) {
    const std::string option = optind > 0 && optind <= argc ? std::string(argv[optind - 1]) : std::string();
    if (c == OptHelp) return Print(Usage());
    if (c == OptVersion)
      return Print("brisken-capture " BRISKEN_VERSION "\n"
                   "Copyright (c) 2026 The brisken-intro authors. MIT License: its text is in\n"
    "/usr/share/doc/brisken-intro/copyright where installed, LICENSE in the source.\n");
    if (c == ':') return Fail(option + " needs a value");
    if (c == '?' && GivenAValueItTakesNot(option, LongOptions))
      return Fail("'" + option.substr(0, option.find('=')) + "' takes no value (see --help)");
    if (c == '?') {
      const char* meant = NearestOption(option, LongOptions);
      return Fail("unknown option '" + option + "' (" +
                  (meant != nullptr ? "did you mean --" + std::string(meant) + "?" : std::string("see --help")) + ")");
    }
    if (c == OptAspect) {
      o.Video.Aspect = true;
      o.Given |= AspectOption;
      continue;
    }
    if (const int code = TakeValue(c, optarg, o); code >= 0) return code;
  }
  if (optind < argc) {
    // A bare name: most likely an output given without its option.
    const std::string word = argv[optind];
    const std::string hint = FormatOf(word) != nullptr ? "--video " + word
                             : word.ends_with(".txt")  ? "--text " + word
                                                       : "--raw " + word;
    return Fail("'" + word + "': did you mean " + hint + "?");
  }
  return -1;
}

// Whether two output paths name the same file, existing or not.
bool SamePath(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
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

// Options that say nothing for the output chosen, and outputs that are
// the same file: the exit code of the mistake, or -1.
int CheckOutputs(const Options& o) {
  if (!o.Video.Format.empty() && o.Video.Path != "-")
    return Fail("--video-format applies to --video - (standard output) only: a file's extension says its format");
  const FormatRow* format = FormatFor(o.Video);
  if (o.Video.Path == "-" && format->NoStream != nullptr)
    return Fail(std::string("--video -: .") + format->Extension + " cannot be written to standard output: " +
                format->NoStream);
  // Pictures and video are not for the terminal's screen.
  for (const auto& [option, path] : {std::pair{"--raw", &o.Raw}, std::pair{"--video", &o.Video.Path}})
    if (*path == "-" && ::isatty(STDOUT_FILENO) == 1)
      return Fail(std::string(option) + " -: standard output is a terminal (send it to a file or a pipe)");
  const unsigned applies = format != nullptr ? format->Options : 0;
  static constexpr struct {
    unsigned Bit;
    const char* Name;
  } Applying[] = {{ScaleOption, "--scale"}, {AspectOption, "--aspect"}, {VideoSizeOption, "--video-size"},
                  {GifSpeedOption, "--gif-speed"}, {CastOption, "--size, --format or --colors"},
                  {LookOption, "--look"}};
  for (const auto& a : Applying)
    if ((o.Given & a.Bit) != 0 && (applies & a.Bit) == 0)
      return Fail(std::string(a.Name) + " applies to --video " + Extensions(a.Bit) + " only");

  // Every pair of outputs must name different files: the file itself where
  // it exists, the resolved path where not; a file among the PNG folder's
  // frames is the same as them.
  const std::pair<const char*, const std::string*> files[] = {
      {"--raw", &o.Raw}, {"--text", &o.Text}, {"--video", &o.Video.Path}};
  for (std::size_t a = 0; a < 3; ++a) {
    if (files[a].second->empty()) continue;
    for (std::size_t b = a + 1; b < 3; ++b)
      if (*files[a].second == "-" && *files[b].second == "-")
        return Fail(std::string(files[a].first) + " and " + files[b].first + " both go to standard output ('-')");
      else if (!files[b].second->empty() && SamePath(*files[a].second, *files[b].second))
        return Fail(std::string(files[a].first) + " and " + files[b].first + " name the same file '" +
                    *files[b].second + "'");
    if (!o.Png.empty()) {
      const std::filesystem::path f(*files[a].second);
      const std::string base = f.filename().string();
      if (SamePath(*files[a].second, o.Png) ||
          (SamePath(f.has_parent_path() ? f.parent_path().string() : ".", o.Png) && base.starts_with("frame-") &&
           base.ends_with(".png")))
        return Fail(std::string(files[a].first) + " '" + *files[a].second + "' is among --png's frames");
    }
  }
  return -1;
}

// The run's outputs, treated alike: each record to each, and on success,
// failure or interrupt each the same way. The first failure ends the run.
class Recorder {
 public:
  void Add(std::unique_ptr<Output> output) { outputs_.push_back(std::move(output)); }

  // Every output made ready before the first frame; at the first that
  // cannot be, those made ready are given up again. False and the reason.
  bool Prepare(std::string& why) {
    for (std::size_t i = 0; i < outputs_.size(); ++i)
      if (!outputs_[i]->Prepare(why)) {
        for (std::size_t k = 0; k < i; ++k) outputs_[k]->Abandon(0);
        outputs_.clear();
        return false;
      }
    return true;
  }

  // The run starts now (for the speed a run without outputs reports).
  void Start() { started_ = std::chrono::steady_clock::now(); }

  // The next record to every output; an interrupt ends the run here.
  void Take() {
    if (InterruptSignal()) Abandon(1, "");
    if (outputs_.empty()) {  // measuring the intro alone: nothing more a frame
      ++records_;
      return;
    }
    TakeFrame(frame_);
    std::string why;
    for (const auto& output : outputs_)
      if (!output->Record(records_, frame_, why)) Abandon(1, why);
    ++records_;
  }

  // The run ended with code: every output finished, then each takes its
  // place. (A rename that fails leaves that output as it was; those
  // already in place stay.)
  void Finish(std::uint8_t code) {
    if (InterruptSignal()) Abandon(1, "");
    if (outputs_.empty()) {
      // Nothing to write: what the run measured, the intro's speed alone.
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
      std::fprintf(stderr, "brisken-capture: no output named; %ld frames in %.3f s, %.0f frames a second\n",
                   records_ - 1, seconds, seconds > 0 ? static_cast<double>(records_ - 1) / seconds : 0.0);
    }
    std::string why;
    for (const auto& output : outputs_)
      if (!output->Finish(code, why)) Abandon(1, why);
    for (const auto& output : outputs_)
      if (!output->Commit(why)) {
        std::fprintf(stderr, "brisken-capture: %s\n", why.c_str());
        std::_Exit(1);
      }
    outputs_.clear();
  }

  // Gives every output up, says what became of each, and ends the process:
  // with code (1 for a failure), or by the signal that interrupted it.
  // One line for each output; the cause, where it names one of them, on
  // that output's line (a full disk with one output: one line).
  // An interrupt, whatever failed with it (a blocked write it broke), is
  // the cause.
  [[noreturn]] void Abandon(int code, std::string why) {
    const int interrupted = InterruptSignal();
    if (interrupted != 0) code = 128 + interrupted, why.clear();
    struct Said {
      std::string Path, Status;
    };
    std::vector<Said> said;
    for (const auto& output : outputs_)
      if (std::string status = output->Abandon(records_); !status.empty()) said.push_back({output->Path(), status});
    int cause = -1;  // the output the cause names
    for (std::size_t k = 0; k < said.size() && !why.empty(); ++k)
      if (why.starts_with(said[k].Path + ":") || why.starts_with(said[k].Path + "/")) cause = static_cast<int>(k);
    if (!why.empty())
      std::fprintf(stderr, "brisken-capture: %s%s%s\n", why.c_str(), cause >= 0 ? "; " : "",
                   cause >= 0 ? said[static_cast<std::size_t>(cause)].Status.c_str() : "");
    for (int k = 0; k < static_cast<int>(said.size()); ++k)
      if (k != cause)
        std::fprintf(stderr, "brisken-capture: %s: %s\n", said[static_cast<std::size_t>(k)].Path.c_str(),
                     said[static_cast<std::size_t>(k)].Status.c_str());
    std::fflush(stderr);
    if (interrupted != 0) {
      // Interrupted: dies by the same signal, so a shell loop stops too.
      std::signal(interrupted, SIG_DFL);
      std::raise(interrupted);
    }
    std::_Exit(code);
  }

 private:
  std::vector<std::unique_ptr<Output>> outputs_;
  long records_ = 0;
  Frame frame_;
  std::chrono::steady_clock::time_point started_;
};

Recorder TheRecorder;

// Catches the moment just before the first frame step, for record 0.
class FirstFrameWatch final : public TraceSink {
 public:
  void Record(const TraceEvent& event) override {
    if (event.Kind == TraceKind::AnimateFrame) {
      Tracer = nullptr;  // nothing more to watch
      TheRecorder.Take();
    }
  }
};

// Runs the intro on the headless platform, recording every frame.
[[noreturn]] void Run(const Options& o) {
  static HeadlessBackend backend;
  backend.SetStartAttribute(o.Attribute);
  backend.ScheduleKey(o.KeyAt);
  if (o.BreakAt >= 0) backend.ScheduleBreak(o.BreakAt);
  static FirstFrameWatch watch;
  Tracer = &watch;
  // Every frame, recorded or not, is a point where an interrupt stops the run.
  backend.OnFrame([](int) { TheRecorder.Take(); });
  backend.OnExit([](std::uint8_t code) { TheRecorder.Finish(code); });
  InstallBackend(backend);
  TheRecorder.Start();
  RunIntro();
}

}  // namespace

int CaptureMain(int argc, char** argv) {
  Options options;
  if (const int code = ParseOptions(argc, argv, options); code >= 0) return code;
  if (const int code = CheckOutputs(options); code >= 0) return code;
  // The CRT look's scanlines need room: an enlarged export with it is four
  // times as large unless told (1,280 x 960).
  if (options.Video.PictureLook == Look::Crt && (options.Given & ScaleOption) == 0) options.Video.Scale = 4;
  // From here on an interrupt is taken at the next frame, which puts every
  // output back as it was: before any temporary is made, not after (an
  // interrupt between would leave one behind).
  CatchInterrupts();
  if (!options.Raw.empty()) TheRecorder.Add(MakeRawOutput(options.Raw));
  if (!options.Png.empty()) TheRecorder.Add(MakePngOutput(options.Png));
  if (!options.Text.empty()) TheRecorder.Add(MakeTextOutput(options.Text));
  if (!options.Video.Path.empty()) TheRecorder.Add(MakeVideoOutput(options.Video, options.KeyAt));
  // Every output is made ready before the first frame, so that one that
  // cannot be written is found now, with nothing else touched.
  if (std::string why; !TheRecorder.Prepare(why)) {
    if (InterruptSignal() != 0) TheRecorder.Abandon(1, why);  // broke an open that waited: dies by it
    return FailRun(why);
  }
  Run(options);
}
