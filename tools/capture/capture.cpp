#include "capture/capture.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "capture/png_writer.h"
#include "intro/driver.h"
#include "platform/headless/headless.h"
#include "vga/adapter.h"
#include "vga/trace.h"

namespace {

constexpr const char* Usage =
    "usage: brisken-capture [--frames N] [--key-at N] [--break-at N] [--attr HH]\n"
    "                       [--raw FILE] [--png DIR] [--text FILE]\n"
    "  --frames N    the ending keystroke arrives after frame N (default 627)\n"
    "  --key-at N    the same point; 0 means during set-up (one frame is drawn)\n"
    "  --break-at N  a break request arrives after frame N (0: during set-up)\n"
    "  --attr HH     text attribute under the cursor at start-up (default 07)\n"
    "  --raw FILE    every record: 65,536 plane bytes, then 768 DAC bytes\n"
    "  --png DIR     every record as DIR/frame-NNNN.png\n"
    "  --text FILE   the text screen, the cursor and the exit code at the end\n"
    "Record 0 is the screen just before the first frame, then one per frame.\n";

struct Options {
  int KeyAt = 627;
  int BreakAt = -1;
  std::uint8_t Attribute = 0x07;
  std::string Raw, Png, Text;
};

bool ParseCount(std::string_view text, int minimum, int& out) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < minimum) return false;
  out = value;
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

// The state of one record: plane, then DAC entries 0 to 255 as red, green, blue.
void WriteRawRecord(std::FILE* raw) {
  std::fwrite(ScreenPlane, 1, sizeof ScreenPlane, raw);
  std::uint8_t dac[768];
  for (int i = 0; i < 256; ++i) {
    dac[3 * i] = Dac.Entries[i].Red;
    dac[3 * i + 1] = Dac.Entries[i].Green;
    dac[3 * i + 2] = Dac.Entries[i].Blue;
  }
  std::fwrite(dac, 1, sizeof dac, raw);
}

struct Recorder {
  std::FILE* Raw = nullptr;
  std::string PngDir;
  int Records = 0;
  bool Failed = false;
  std::string Error;

  bool Active() const { return Raw != nullptr || !PngDir.empty(); }

  void Take() {
    if (Failed) return;
    if (Raw != nullptr) WriteRawRecord(Raw);
    if (!PngDir.empty()) {
      char name[32];
      std::snprintf(name, sizeof name, "/frame-%04d.png", Records);
      if (!WritePicturePng(PngDir + name, Error)) Failed = true;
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

bool WriteTextScreen(const std::string& path, std::uint8_t code, std::string& error) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  for (const auto& row : TextScreen.Cells) {
    int length = TextColumns;
    while (length > 0 && row[length - 1].Character == ' ') --length;
    for (int c = 0; c < length; ++c) std::fputc(row[c].Character, f);
    std::fputc('\n', f);
  }
  std::fprintf(f, "cursor %d %d\nexit %d\n", TextScreen.CursorRow, TextScreen.CursorColumn, code);
  if (std::fclose(f) != 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace

int CaptureMain(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    if (option == "--help" || option == "-h") {
      std::fputs(Usage, stdout);
      return 0;
    }
    const bool takesValue = option == "--frames" || option == "--key-at" ||
                            option == "--break-at" || option == "--attr" || option == "--raw" ||
                            option == "--png" || option == "--text";
    if (!takesValue) return Fail("unknown option '" + std::string(option) + "' (see --help)");
    if (i + 1 >= argc || std::string_view(argv[i + 1]).starts_with("--"))
      return Fail(std::string(option) + " needs a value");
    const std::string_view value = argv[++i];
    const std::string bad = "bad value '" + std::string(value) + "' for " + std::string(option);
    if (option == "--frames") {
      if (!ParseCount(value, 1, options.KeyAt)) return Fail(bad + " (a frame count, 1 or more)");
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
    } else {
      options.Text = value;
    }
  }

  static Recorder recorder;
  if (!options.Png.empty()) {
    if (::mkdir(options.Png.c_str(), 0777) != 0 && errno != EEXIST)
      return Fail(options.Png + ": " + std::strerror(errno));
    struct stat st {};
    if (::stat(options.Png.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      return Fail(options.Png + ": not a directory");
    recorder.PngDir = options.Png;
  }
  if (!options.Raw.empty()) {
    recorder.Raw = std::fopen(options.Raw.c_str(), "wb");
    if (recorder.Raw == nullptr) return Fail(options.Raw + ": " + std::strerror(errno));
  }

  static HeadlessBackend backend;
  backend.SetStartAttribute(options.Attribute);
  backend.ScheduleKey(options.KeyAt);
  if (options.BreakAt >= 0) backend.ScheduleBreak(options.BreakAt);

  static FirstFrameWatch watch(recorder);
  if (recorder.Active()) {
    Tracer = &watch;
    backend.OnFrame([](int) { recorder.Take(); });
  }
  const std::string textPath = options.Text;
  backend.OnExit([textPath](std::uint8_t code) {
    std::string error;
    bool ok = !recorder.Failed;
    if (!ok) error = recorder.Error;
    if (recorder.Raw != nullptr && std::fclose(recorder.Raw) != 0 && ok) {
      ok = false;
      error = std::string("raw output: ") + std::strerror(errno);
    }
    if (ok && !textPath.empty()) ok = WriteTextScreen(textPath, code, error);
    if (!ok) {
      std::fprintf(stderr, "brisken-capture: %s\n", error.c_str());
      std::fflush(stderr);
      std::_Exit(2);
    }
  });

  InstallBackend(backend);
  RunIntro();
}
