// brisken-intro: the intro in a window where there is a display, in the
// terminal where there is none (or when asked); the credits on the terminal
// either way.
#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "intro/driver.h"
#include "platform/host/host_exit.h"
#include "platform/host/standard_fds.h"
#include "platform/intro_options.h"
#include "platform/option_hints.h"
#include "platform/terminal/painters.h"
#include "platform/terminal/terminal_backend.h"
#include "platform/terminal/terminal_caps.h"
#include "platform/window/window_backend.h"

namespace {

using namespace intro_options;

// The --format line is made from the table of painters, the --passthrough
// values from theirs.
constexpr const char* Help =
    "usage: brisken-intro [--help|--version] [--fullscreen] [--scaling=S] [--look=L]\n"
    "         [--pacing=P] [--terminal] [--format=F] [--colors=C] [--passthrough=P]\n"
    "The Brisken-Tarvon intro in a window, else in the terminal; then the credits.\n"
    "  --fullscreen  the window starts full screen\n"
    "  --scaling=S   sharp (the default: any size, 4:3) or integer (whole pixels)\n"
    "  --look=L      exact (the default) or crt: scanlines, a grille, a glow\n"
    "  --pacing=P    with vsync: every (the default: each frame whole) or real\n"
    "  --terminal    the terminal view even where there is a display\n"
    "%s"
    "  --colors=C, --colours=C  colours in the terminal: auto, 24bit, 256, 16, none\n"
    "  --passthrough=P  pictures through tmux or GNU screen: %s\n"
    "Controls (window: W, terminal: T):\n"
    "  any key, closing the window   ends the animation (exit code 0)\n"
    "  Alt+Enter        full screen on and off (W)\n"
    "  Pause            holds it until the next key, which goes on (W)\n"
    "  Print Screen     saves the picture as shown in the pictures folder (W)\n"
    "  Ctrl+Break (Ctrl+Pause), Ctrl+ScrollLock (W), kill -INT  the break:\n"
    "                   \"^C\" after the first credit line, exit code 255\n"
    "  Ctrl+C           a key (W); the break (T)\n"
    "  Ctrl+Z           stops it; fg takes it up (T)\n"
    "  Shift, Ctrl, Alt, the logo and lock keys alone are not keys.\n"
    "Exit codes: 0 a key; 255 a break; 1 no display and no terminal; 2 a bad option;\n"
    "3 the display went away; 129 the terminal hung up; 128 + n signal n (restored).\n";

constexpr const char* Version =
    "brisken-intro " BRISKEN_VERSION "\n"
    "Copyright (c) 2026 The brisken-intro authors. MIT License: its text is in\n"
    "/usr/share/doc/brisken-intro/copyright where installed, LICENSE in the source.\n";

// --format's lines of the help: the table's rows, the first with what it means.
std::string FormatHelp() {
  std::string names;
  for (const PainterRow& row : PainterRows())
    if (row.Output != TerminalOutput::Auto) names += (names.empty() ? "" : ", ") + std::string(row.Name);
  return std::string("  --format=F    the terminal view's drawing: ") + PainterRows()[0].Name +
         " (what the terminal says),\n                " + names + "\n";
}

// Writes text to standard output; a failed write (a full device) is an error.
int Print(const char* text) {
  std::fputs(text, stdout);
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
  std::fprintf(stderr, "brisken-intro: standard output: %s\n", std::strerror(errno));
  return 2;
}

// What the command line asked for.
struct Choices {
  bool TerminalOnly = false;
  TerminalOutput Output = TerminalOutput::Auto;
  TerminalColours Colours = TerminalColours::Auto;
  Passthrough PassThrough = Passthrough::Auto;
  WindowOptions Window;
};

const option* const LongOptions = IntroGetopt.Entries;

// An option of two words (its row's): the first gives first, the second
// second; -1, or 2 and the mistake said.
template <typename T>
int Either(int id, const char* value, T& out, T first, T second) {
  for (const OptionRow& row : IntroOptions) {
    if (row.Id != id) continue;
    const std::string words = row.Words();
    const std::size_t space = words.find(' ');
    const std::string a = words.substr(0, space), b = words.substr(space + 1);
    if (a == value || b == value) {
      out = a == value ? first : second;
      return -1;
    }
    std::fprintf(stderr, "brisken-intro: --%s: '%s' is neither %s nor %s\n", row.Name, value, a.c_str(), b.c_str());
    return 2;
  }
  return 2;
}

// One option into the choices; the exit code to end with, or -1.
int Take(int c, char** argv, Choices& choices) {
  switch (c) {
    case OptHelp: {
      const std::string format = FormatHelp();
      std::string help = Help;
      help.replace(help.find("%s"), 2, format);
      help.replace(help.find("%s"), 2, PassthroughNames(", "));
      return Print(help.c_str());
    }
    case OptVersion: return Print(Version);
    case OptTerminal: choices.TerminalOnly = true; return -1;
    case OptFullscreen: choices.Window.Fullscreen = true; return -1;
    case OptScaling:
      return Either(OptScaling, optarg, choices.Window.Scale, Scaling::Sharp, Scaling::WholePixels);
    case OptLook: return Either(OptLook, optarg, choices.Window.PictureLook, Look::Exact, Look::Crt);
    case OptPacing: return Either(OptPacing, optarg, choices.Window.Pace, Pacing::EveryFrame, Pacing::RealSpeed);
    case OptFormat:
      if (ParseTerminalOutput(optarg, choices.Output)) return -1;
      std::fprintf(stderr, "brisken-intro: --format: '%s' is none of %s\n", optarg, PainterNames(", ").c_str());
      return 2;
    case OptColours:
      if (ParseTerminalColours(optarg, choices.Colours)) return -1;
      std::fprintf(stderr, "brisken-intro: --colors: '%s' is none of %s\n", optarg, ColourNames(", ").c_str());
      return 2;
    case OptPassthrough:
      if (ParsePassthrough(optarg, choices.PassThrough)) return -1;
      std::fprintf(stderr, "brisken-intro: --passthrough: '%s' is none of %s\n", optarg,
                   PassthroughNames(", ").c_str());
      return 2;
    case ':':
      std::fprintf(stderr, "brisken-intro: '%s' needs a value (see --help)\n", argv[optind - 1]);
      return 2;
    default: {
      const char* typed = argv[optind - 1];
      if (GivenAValueItTakesNot(typed, LongOptions)) {
        std::fprintf(stderr, "brisken-intro: '%.*s' takes no value (see --help)\n",
                     static_cast<int>(std::strcspn(typed, "=")), typed);
      } else if (const char* meant = NearestOption(typed, LongOptions)) {
        std::fprintf(stderr, "brisken-intro: unknown option '%s' (did you mean --%s?)\n", typed, meant);
      } else {
        std::fprintf(stderr, "brisken-intro: unknown option '%s' (see --help)\n", typed);
      }
      return 2;
    }
  }
}

// The command line into the choices; the exit code to end with (a
// mistake, --help, --version), or -1 to run.
int ParseOptions(int argc, char** argv, Choices& choices) {
  opterr = 0;  // the messages are ours
  for (int c; (c = getopt_long(argc, argv, ":h", LongOptions, nullptr)) != -1;)
    if (const int code = Take(c, argv, choices); code >= 0) return code;
  if (optind < argc) {
    std::fprintf(stderr, "brisken-intro: '%s': no arguments are taken (see --help)\n", argv[optind]);
    return 2;
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  FillStandardDescriptors();
  Choices choices;
  if (const int code = ParseOptions(argc, argv, choices); code >= 0) return code;
  const bool terminalOnly = choices.TerminalOnly;

  static WindowBackend window;
  static TerminalBackend terminal;
  std::string noDisplay = "the terminal view was asked for", noTerminal;
  if (!terminalOnly && window.Open(noDisplay, choices.Window)) {
    InstallBackend(window);
  } else if ((terminal.Ask(choices.Output, choices.Colours, choices.PassThrough), terminal.Open(noTerminal))) {
    // A display was named but could not be used: say why, once the
    // terminal is restored, or the user is left to guess.
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (!terminalOnly &&
        ((x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0')))
      SetExitNote("no window (" + noDisplay + "), so the intro ran in the terminal");
    InstallBackend(terminal);
  } else {
    std::fprintf(stderr, "brisken-intro: %s, and %s\n", noDisplay.c_str(), noTerminal.c_str());
    return 1;
  }
  RunIntro();
}
