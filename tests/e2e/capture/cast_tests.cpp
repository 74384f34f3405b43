// The terminal recording (--video NAME.cast) as asciinema and a terminal
// read it: asciinema cat takes the file, its output replayed in libvterm
// and in tmux at the recording's size shows the cells the terminal view's
// own painter, handed the same frames, leaves at the last frame, every event is at its frame's true
// time, and the end is the credits, as the terminal view leaves them.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <clocale>
#include <cstdio>
#include <cuchar>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "built_program.h"
#include "platform/picture/frame.h"
#include "platform/terminal/painters.h"
#include "platform/terminal/tty_session.h"
#include "vterm_reference.h"

namespace fs = std::filesystem;

namespace {

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int Shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A character as UTF-8, by the C library (in its UTF-8 locale).
std::string Utf8(char32_t c) {
  static const bool utf8 = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
  EXPECT_TRUE(utf8);
  char out[MB_LEN_MAX];
  std::mbstate_t state{};
  const std::size_t n = std::c32rtomb(out, c, &state);
  return n == static_cast<std::size_t>(-1) ? std::string("?") : std::string(out, n);
}

class Recording : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("cast-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // asciinema's own reading of the file: every event's text, in order.
  std::string AsciinemaCat(const fs::path& cast) {
    const fs::path out = dir_ / "cat.out";
    // (asciinema cat reads the terminal it is on: script gives it one.)
    EXPECT_EQ(Shell("script -qec 'asciinema cat " + cast.string() + " > " + out.string() + "' /dev/null >/dev/null"), 0);
    return Slurp(out);
  }
  fs::path dir_;
};

// Frame k's time in microseconds, rounded: k x 1,796 / 125,875 s.
long long Micros(long long k) { return (k * 1796 * 1000000 + 125875 / 2) / 125875; }

TEST_F(Recording, ReplaysToThePaintersCellsAtTheTrueTimes) {
  constexpr int Frames = 150;
  struct Case {
    int Columns, Rows;
    const char* Format;
    TerminalOutput Output;
    const char* Colours;
    TerminalColours Colour;
  } cases[] = {{80, 24, nullptr, TerminalOutput::Quadrants, nullptr, TerminalColours::Direct},
               {160, 50, "sextants", TerminalOutput::Sextants, "256", TerminalColours::Palette256},
               {120, 40, "halves", TerminalOutput::Halves, "16", TerminalColours::Console16}};
  const fs::path raw = dir_ / "records.raw";
  ASSERT_EQ(Shell(BuiltProgram("brisken-capture") + " --frames " + std::to_string(Frames) + " --raw " + raw.string()), 0);
  const std::string records = Slurp(raw);
  for (const Case& c : cases) {
    const std::string size = std::to_string(c.Columns) + "x" + std::to_string(c.Rows);
    SCOPED_TRACE(size);
    const fs::path cast = dir_ / "intro.cast";
    std::string args = " --frames " + std::to_string(Frames) + " --video " + cast.string();
    if (c.Columns != 80) args += " --size " + size;
    if (c.Format != nullptr) args += std::string(" --format ") + c.Format + " --colors " + c.Colours;
    ASSERT_EQ(Shell(BuiltProgram("brisken-capture") + args), 0);
    const std::vector<std::string> lines = Lines(Slurp(cast));
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "{\"version\": 2, \"width\": " + std::to_string(c.Columns) + ", \"height\": " +
                            std::to_string(c.Rows) +
                            ", \"title\": \"Brisken-Tarvon\", \"env\": {\"TERM\": \"xterm-256color\"}}");
    // Each event at a frame's time to the microsecond, in order, the last
    // (the credits) one frame after the last frame; nothing asked of the
    // terminal (no query, no answer).
    long long last = -1;
    for (std::size_t i = 1; i < lines.size(); ++i) {
      long long seconds = 0, micros = 0;
      ASSERT_EQ(std::sscanf(lines[i].c_str(), "[%lld.%6lld, \"o\", \"", &seconds, &micros), 2) << lines[i].substr(0, 40);
      const long long t = seconds * 1000000 + micros;
      const long long k = (t * 125875 + 1796 * 1000000 / 2) / (1796LL * 1000000);
      EXPECT_EQ(t, Micros(k)) << "event " << i;
      EXPECT_GT(k, last) << "event " << i;
      last = k;
      EXPECT_EQ(lines[i].find("[5n"), std::string::npos) << "a status query in event " << i;
      EXPECT_EQ(lines[i].find("[c"), std::string::npos) << "a device query in event " << i;
    }
    EXPECT_EQ(last, Frames + 1);
    EXPECT_NE(lines.back().find("Call Brisken-Tarvon Now!\\u000d\\u000aCoded by Mirvex/ZWQ\\u000d\\u000aVGA Routines by "
                                "Quarn/ZWQ"),
              std::string::npos)
        << lines.back();

    // The terminal view's painter in process, handed the same frames, on
    // libvterm.
    std::unique_ptr<Painter> painter = PainterFor(c.Output).Make(c.Output);
    CellGeometry geometry;
    geometry.Columns = c.Columns;
    geometry.Rows = c.Rows;
    TerminalChoice choice;
    choice.Output = c.Output;
    choice.Colour = c.Colour;
    ASSERT_TRUE(painter->Configure(geometry, choice));
    std::string drawn = TtySession::EnterBytes;
    for (int n = 1; n <= Frames; ++n) {
      const std::size_t at = static_cast<std::size_t>(n) * (65536 + 768);
      std::memcpy(ScreenPlane, records.data() + at, 65536);
      std::memcpy(Dac.Entries, records.data() + at + 65536, 768);
      Frame frame;
      TakeFrame(frame);
      painter->Render(frame, drawn);
    }
    VtermReference want(c.Columns, c.Rows), got(c.Columns, c.Rows);
    want.Feed(drawn);
    // The recording up to the last frame, as asciinema plays it.
    const fs::path frames = dir_ / "frames.cast";
    {
      std::ofstream out(frames);
      for (std::size_t i = 0; i + 1 < lines.size(); ++i) out << lines[i] << "\n";
    }
    const std::string played = AsciinemaCat(frames);
    got.Feed(played);
    int differ = 0;
    for (int row = 0; row < c.Rows; ++row)
      for (int column = 0; column < c.Columns; ++column) {
        const VtermReference::Cell a = want.At(column, row), b = got.At(column, row);
        differ += a.Glyph != b.Glyph || !vterm_color_is_equal(&a.Fg, &b.Fg) || !vterm_color_is_equal(&a.Bg, &b.Bg);
      }
    EXPECT_EQ(differ, 0) << "cells that differ from what the painter draws";
    // And in tmux, a terminal of that size: the same characters.
    const fs::path bytes = dir_ / "played.bin", screen = dir_ / "screen.txt", sock = dir_ / "tmux";
    std::ofstream(bytes, std::ios::binary) << played;
    ASSERT_EQ(Shell("tmux -S " + sock.string() + " -f /dev/null new-session -d -x " + std::to_string(c.Columns) +
                  " -y " + std::to_string(c.Rows) + " 'stty -onlcr; cat " + bytes.string() + "; sleep 60'"),
              0);
    std::string shown;
    for (int tries = 0; tries < 50; ++tries) {
      Shell("sleep 0.1; tmux -S " + sock.string() + " capture-pane -p -N > " + screen.string());
      shown = Slurp(screen);
      if (shown.find(Utf8(want.At(c.Columns / 2, c.Rows / 2).Glyph)) != std::string::npos && tries > 5) break;
    }
    Shell("tmux -S " + sock.string() + " kill-server");
    const std::vector<std::string> rows = Lines(shown);
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(c.Rows)) << shown;
    for (int row = 0; row < c.Rows; ++row) {
      std::string expected;
      for (int column = 0; column < c.Columns; ++column) expected += Utf8(want.At(column, row).Glyph);
      EXPECT_EQ(rows[static_cast<std::size_t>(row)], expected) << "row " << row;
    }
  }
}

TEST_F(Recording, AKeyOrABreakEndsItAsTheTerminalViewDoes) {
  // A break leaves "^C" after the first credit line; --key-at 0 draws one
  // frame, then the credits.
  for (const auto& [args, end] :
       {std::pair<std::string, std::string>{"--break-at 40", "Call Brisken-Tarvon Now!\\u000d\\u000a^C"},
        std::pair<std::string, std::string>{"--key-at 0", "Call Brisken-Tarvon Now!\\u000d\\u000aCoded by"}}) {
    SCOPED_TRACE(args);
    const fs::path cast = dir_ / "end.cast";
    Shell(BuiltProgram("brisken-capture") + " " + args + " --video " + cast.string());
    const std::vector<std::string> lines = Lines(Slurp(cast));
    ASSERT_GE(lines.size(), 3u);
    EXPECT_NE(lines.back().find(end), std::string::npos) << lines.back();
    EXPECT_NE(lines.back().find("\\u001b[?1049l"), std::string::npos) << "not back on the normal screen";
    const std::string played = AsciinemaCat(cast);
    VtermReference screen(80, 24);
    screen.Feed(played);
    EXPECT_EQ(screen.At(0, 0).Glyph, U'C');
  }
  // Options that are the recording's only, elsewhere refused; graphics
  // cannot be recorded as text.
  EXPECT_EQ(Shell(BuiltProgram("brisken-capture") + " --size 40x20 --video " + (dir_ / "a.gif").string() + " 2>/dev/null"), 2);
  EXPECT_EQ(Shell(BuiltProgram("brisken-capture") + " --format kitty --video " + (dir_ / "a.cast").string() + " 2>/dev/null"), 2);
  EXPECT_FALSE(fs::exists(dir_ / "a.cast"));
}

}  // namespace
