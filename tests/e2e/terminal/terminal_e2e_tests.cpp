// brisken-intro's terminal view end to end, in tmux (a real terminal
// emulator) with no display: the picture's cells, keys, the credits, and the
// terminal's settings after every way out.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "built_program.h"

namespace {

std::string Shell(const std::string& command) {
  std::array<char, 4096> buf{};
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return out;
  while (std::size_t n = std::fread(buf.data(), 1, buf.size(), pipe.get())) out.append(buf.data(), n);
  return out;
}

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

bool Poll(const std::function<bool()>& done, double seconds = 8) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return done();
}

struct Cell {
  std::string Text;
  int Fg = -1, Bg = -1;  // 0xRRGGBB, -1 for the default
};

// A tmux server of its own, one window of a fixed size, an interactive shell in it.
class Tmux {
 public:
  Tmux(int columns, int rows, const std::string& environment) {
    // A folder of its own for each server, the socket in it: nothing shared
    // with other tests or left behind.
    char dir[] = "/tmp/brisken-tmux-XXXXXX";
    if (::mkdtemp(dir) == nullptr) throw std::runtime_error("mkdtemp");
    dir_ = dir;
    socket_ = dir_ + "/tmux.sock";
    const std::string shell = "env -u DISPLAY -u WAYLAND_DISPLAY LANG=C.UTF-8 TERM=tmux-256color " +
                              environment + " PS1='$ ' bash --norc --noprofile -i";
    Shell(Cmd() + "-f /dev/null new-session -d -x " + std::to_string(columns) + " -y " +
        std::to_string(rows) + " " + Quote(shell));
  }
  ~Tmux() {
    Shell(Cmd() + "kill-server 2>/dev/null");
    Shell("rm -rf " + dir_);
  }
  std::string Cmd() const { return "tmux -u -S " + socket_ + " "; }
  const std::string& Dir() const { return dir_; }

  void Type(const std::string& line) { Shell(Cmd() + "send-keys -l " + Quote(line)); }
  void Keys(const std::string& keys) { Shell(Cmd() + "send-keys " + keys); }
  // The intro's process: the pane's shell started it.
  std::string IntroPid() {
    const std::string shell = Shell(Cmd() + "display -p '#{pane_pid}'");
    return Shell("pgrep -s $(ps -o sid= -p " + shell.substr(0, shell.find('\n')) +
                 ") -x brisken-intro | head -n 1");
  }
  std::string Plain() { return Shell(Cmd() + "capture-pane -p"); }
  std::string Escaped() { return Shell(Cmd() + "capture-pane -p -e"); }
  std::vector<std::string> Rows() {
    std::vector<std::string> rows;
    std::istringstream in(Plain());
    for (std::string line; std::getline(in, line);) rows.push_back(line);
    return rows;
  }
  // The pane as cells with their colours (24-bit SGR only).
  std::vector<std::vector<Cell>> Cells() {
    std::vector<std::vector<Cell>> grid;
    std::istringstream in(Escaped());
    int fg = -1, bg = -1;
    for (std::string line; std::getline(in, line);) {
      std::vector<Cell> row;
      for (std::size_t i = 0; i < line.size();) {
        if (line[i] == '\033' && i + 1 < line.size() && line[i + 1] == '[') {
          const std::size_t end = line.find('m', i);
          std::vector<int> p;
          std::istringstream ps(line.substr(i + 2, end - i - 2));
          for (std::string n; std::getline(ps, n, ';');) p.push_back(n.empty() ? 0 : std::stoi(n));
          for (std::size_t k = 0; k < p.size(); ++k) {
            if ((p[k] == 38 || p[k] == 48) && k + 4 < p.size() + 0 && p[k + 1] == 2) {
              (p[k] == 38 ? fg : bg) = p[k + 2] << 16 | p[k + 3] << 8 | p[k + 4];
              k += 4;
            } else if (p[k] == 0) {
              fg = bg = -1;
            } else if (p[k] == 39) {
              fg = -1;
            } else if (p[k] == 49) {
              bg = -1;
            }
          }
          i = end + 1;
          continue;
        }
        const unsigned char c = static_cast<unsigned char>(line[i]);
        const std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        row.push_back({line.substr(i, len), fg, bg});
        i += len;
      }
      grid.push_back(row);
    }
    return grid;
  }

 private:
  std::string socket_, dir_;
};

const std::string Intro = BuiltProgram("brisken-intro");
constexpr int FrameColour = 0xC68AFF, PrimaryColour = 0x8E55DF, MirrorColour = 0xEB5592;

bool HasColour(const std::vector<std::vector<Cell>>& g, int colour, int c0, int c1, int r0, int r1) {
  for (int r = r0; r <= r1 && r < static_cast<int>(g.size()); ++r)
    for (int c = c0; c <= c1 && c < static_cast<int>(g[r].size()); ++c) {
      const Cell& cell = g[r][c];
      // The background shows but under a full block; the foreground in
      // any glyph but a blank.
      if ((cell.Bg == colour && cell.Text != "\u2588") || (cell.Fg == colour && cell.Text != " ")) return true;
    }
  return false;
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs the intro from the pane's shell with the settings saved around it,
// all one job, so that Ctrl-Z stops the whole of it.
void StartIntro(Tmux& t) {
  t.Type("(stty -g > " + t.Dir() + "/before; " + Intro + "; echo rc=$? > " + t.Dir() +
         "/rc; stty -g > " + t.Dir() + "/after)");
  t.Keys("Enter");
}

bool PictureShown(Tmux& t) { return t.Escaped().find("\033[38;2;") != std::string::npos ||
                                    t.Escaped().find("\033[48;2;") != std::string::npos ||
                                    t.Escaped().find(";5;") != std::string::npos; }

std::string ExitLine(Tmux& t) {
  Poll([&] { return !Slurp(t.Dir() + "/after").empty(); });
  return Slurp(t.Dir() + "/rc");
}

void ExpectSettingsRestored(Tmux& t) {
  const std::string before = Slurp(t.Dir() + "/before");
  EXPECT_FALSE(before.empty());
  EXPECT_EQ(before, Slurp(t.Dir() + "/after"));
}

TEST(TerminalView, ShowsTheBannersAndTheFigureWhereTheyBelong) {
  Tmux t(160, 50, "COLORTERM=truecolor");
  StartIntro(t);
  // 160 x 50 cells are 160 x 100 pixels: the picture is 133 x 100 from column
  // 13. The left banner (source columns 0 to 11, rows 30 to 147) lands on
  // cells 13 to 17, rows 7 to 37; the right one (308 to 319, rows 40 to 140)
  // on cells 141 to 145, rows 10 to 35; the figure between them.
  std::vector<std::vector<Cell>> g;
  const bool seen = Poll([&] {
    g = t.Cells();
    return HasColour(g, FrameColour, 13, 18, 7, 37) && HasColour(g, FrameColour, 140, 146, 10, 35) &&
           HasColour(g, PrimaryColour, 20, 139, 0, 49) && HasColour(g, MirrorColour, 20, 139, 0, 49);
  });
  EXPECT_TRUE(seen) << t.Escaped();
  EXPECT_FALSE(HasColour(g, FrameColour, 0, 11, 0, 49));    // the bar left of the picture
  EXPECT_FALSE(HasColour(g, FrameColour, 19, 139, 0, 49));  // nothing of the banners in between
  t.Keys("a");
  EXPECT_EQ(ExitLine(t), "rc=0\n");
  const auto rows = t.Rows();
  ASSERT_GE(rows.size(), 4u);
  EXPECT_EQ(rows[0], "Call Brisken-Tarvon Now!");
  EXPECT_EQ(rows[1], "Coded by Mirvex/ZWQ");
  EXPECT_EQ(rows[2], "VGA Routines by Quarn/ZWQ");
  ExpectSettingsRestored(t);
}

TEST(TerminalView, Uses256ColoursWithoutTrueColourAndWorksAt40By12) {
  Tmux t(40, 12, "");
  StartIntro(t);
  EXPECT_TRUE(Poll([&] { return t.Escaped().find("38;5;") != std::string::npos; })) << t.Escaped();
  t.Keys("Escape");
  EXPECT_EQ(ExitLine(t), "rc=0\n");
  EXPECT_EQ(t.Rows()[0], "Call Brisken-Tarvon Now!");
  ExpectSettingsRestored(t);
}

TEST(TerminalView, AResizeLaysThePictureOutAgain) {
  Tmux t(160, 50, "COLORTERM=truecolor");
  StartIntro(t);
  ASSERT_TRUE(Poll([&] { return HasColour(t.Cells(), FrameColour, 13, 18, 7, 37); }));
  // 60 x 40 cells: the picture is 60 x 45 pixels from pixel row 17, so the
  // left banner lands on columns 0 to 2 and the right one on 57 to 59.
  Shell(t.Cmd() + "resize-window -x 60 -y 40");
  std::vector<std::vector<Cell>> g;
  EXPECT_TRUE(Poll([&] {
    g = t.Cells();
    return g.size() == 40 && HasColour(g, FrameColour, 0, 1, 12, 28) &&
           HasColour(g, FrameColour, 57, 59, 12, 28) && !HasColour(g, FrameColour, 3, 56, 0, 39);
  })) << t.Escaped();
  t.Keys("a");
  EXPECT_EQ(ExitLine(t), "rc=0\n");
  ExpectSettingsRestored(t);
}

TEST(TerminalView, TwoKeysEndTheRunAndLeaveTheSecondForTheShell) {
  Tmux t(100, 30, "");
  t.Type(Intro + "; read -t 2 -n 1 k; echo \"left:$k\"");
  t.Keys("Enter");
  ASSERT_TRUE(Poll([&] { return PictureShown(t); }));
  t.Type("ab");
  EXPECT_TRUE(Poll([&] { return t.Plain().find("left:b") != std::string::npos; })) << t.Plain();
}

TEST(TerminalView, InterruptKeyIsTheBreak) {
  Tmux t(100, 30, "");
  StartIntro(t);
  ASSERT_TRUE(Poll([&] { return PictureShown(t); }));
  t.Keys("C-c");
  EXPECT_EQ(ExitLine(t), "rc=255\n");
  const auto rows = t.Rows();
  EXPECT_EQ(rows[0], "Call Brisken-Tarvon Now!");
  EXPECT_EQ(rows[1], "^C");
  ExpectSettingsRestored(t);
}

TEST(TerminalView, SignalsThatEndTheRunRestoreTheTerminal) {
  struct Case {
    const char* Signal;
    const char* Status;
  };
  // SIGTERM and SIGHUP end it with 128 + the signal; a crash signal restores
  // the terminal and then kills as it would have (the shell reports 128 + n).
  for (const Case c : {Case{"TERM", "rc=143\n"}, Case{"HUP", "rc=129\n"}, Case{"SEGV", "rc=139\n"},
                       Case{"QUIT", "rc=131\n"}}) {
    SCOPED_TRACE(c.Signal);
    Tmux t(100, 30, "");
    StartIntro(t);
    ASSERT_TRUE(Poll([&] { return PictureShown(t); }));
    const std::string pid = t.IntroPid();
    ASSERT_FALSE(pid.empty());
    Shell(std::string("kill -") + c.Signal + " " + pid);
    EXPECT_EQ(ExitLine(t), c.Status);
    ExpectSettingsRestored(t);
    // Back on the normal screen with the cursor shown: the shell's prompt is there.
    EXPECT_TRUE(Poll([&] { return t.Plain().find("$ ") != std::string::npos; })) << t.Plain();
  }
}

TEST(TerminalView, CtrlZRestoresAndFgTakesTheTerminalAgain) {
  Tmux t(100, 30, "");
  StartIntro(t);
  ASSERT_TRUE(Poll([&] { return PictureShown(t); }));
  const std::string pid = t.IntroPid();
  ASSERT_FALSE(pid.empty());
  t.Keys("C-z");
  // Stopped: the process state says so (the shell's notice may be drawn
  // before the intro has left the alternate screen).
  ASSERT_TRUE(Poll([&] {
    const std::string stat = Slurp("/proc/" + std::to_string(std::stoi(pid)) + "/stat");
    const std::size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'T';
  })) << t.Plain();
  // The job is more than the intro (a subshell runs it, as a script or make
  // would), so the shell sees it stop only when the intro has stopped it:
  // with the picture down and the answers owed taken. Its notice is on the
  // normal screen, and a line typed reaches the shell alone, echoed once.
  ASSERT_TRUE(Poll([&] { return t.Plain().find("Stopped") != std::string::npos; })) << t.Plain();
  const std::string line = "stty -g > " + t.Dir() + "/stopped; fg";
  t.Type(line);
  ASSERT_TRUE(Poll([&] { return t.Plain().find("$ " + line + "\n") != std::string::npos; })) << t.Plain();
  const std::string screen = t.Plain();
  EXPECT_EQ(screen.find(line), screen.rfind(line)) << screen;
  // While stopped, the shell has the terminal as it was.
  t.Keys("Enter");
  ASSERT_TRUE(Poll([&] { return PictureShown(t); })) << t.Plain();
  EXPECT_EQ(Slurp(t.Dir() + "/stopped"), Slurp(t.Dir() + "/before"));
  t.Keys("x");
  EXPECT_EQ(ExitLine(t), "rc=0\n");
  ExpectSettingsRestored(t);
}

}  // namespace
