#include "platform/terminal/tmux_passthrough.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/terminal/terminal_caps.h"

namespace {

TEST(TmuxPassthrough, ThePaneAsTmuxDescribesIt) {
  const struct {
    const char* Line;
    bool Parsed, Allowed = false;
    int Top = 0, Left = 0;
    const char* Outer = "";
  } cases[] = {
      {"1 0 0 on bottom kitty(0.26.5)\n", true, true, 0, 0, "kitty(0.26.5)"},
      // Below a status line at the top; a pane to the right.
      {"0 5 40 on top XTerm(379)\n", true, false, 6, 40, "XTerm(379)"},
      {"on 3 2 3 top \n", true, true, 6, 2, ""},  // three status lines; no name known
      {"off 0 0 off top foot(1.13.1)", true, false, 0, 0, "foot(1.13.1)"},
      {"1 0 0 2 bottom kitty", true, true, 0, 0, "kitty"},
      // What is not such a line.
      {"", false},
      {"\n", false},
      {"1 x 0 on bottom kitty", false},
      {"1 0 0 maybe bottom kitty", false},
      {"1 0 0 on middle kitty", false},
      {"1 1234567 0 on bottom kitty", false},
      {"1 0", false},
      {"unknown command: display-message", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Line);
    TmuxPane pane;
    pane.Top = -7;
    ASSERT_EQ(ParseTmuxPane(c.Line, pane), c.Parsed);
    if (!c.Parsed) {
      EXPECT_EQ(pane.Top, -7) << "left as it was";
      continue;
    }
    EXPECT_EQ(pane.Allowed, c.Allowed);
    EXPECT_EQ(pane.Top, c.Top);
    EXPECT_EQ(pane.Left, c.Left);
    EXPECT_STREQ(pane.Outer, c.Outer);
  }
}

// The bytes tmux writes to the terminal outside for each pass-through string
// in out, in order, and what it takes for its own screen.
struct Unwrapped {
  std::string Outside, Tmux;
  std::vector<std::size_t> Pieces;  // each pass-through string's length
};

Unwrapped Unwrap(std::string_view out) {
  constexpr std::string_view Start = "\033Ptmux;";
  Unwrapped u;
  std::size_t i = 0;
  while (i < out.size()) {
    if (out.substr(i, Start.size()) != Start) {
      u.Tmux += out[i++];
      continue;
    }
    const std::size_t begun = i;
    for (i += Start.size();;) {
      EXPECT_LT(i + 1, out.size()) << "a pass-through string that does not end";
      if (i + 1 >= out.size()) return u;
      if (out[i] == '\033' && out[i + 1] == '\\') break;
      if (out[i] == '\033') {
        EXPECT_EQ(out[i + 1], '\033') << "an ESC not doubled at " << i;
        ++i;
      }
      u.Outside += out[i++];
    }
    i += 2;
    u.Pieces.push_back(i - begun);
  }
  return u;
}

TEST(TmuxPassthrough, PicturesAndTheirMovesGoOutsideTheRestToTmux) {
  TmuxPane pane;
  pane.Top = 2;
  pane.Left = 10;
  const std::string frame =
      "\033[?2026h\033[0;40m\033[2J\033[3;5H\033_Ga=T,i=1000,q=2;AAAA\033\\\033[H\033P9;1;0q#0~-\033\\"
      "\033[?2026l\033[5n";
  std::string out = "kept";
  WrapFor(Multiplexer::Tmux, frame, pane, out);
  EXPECT_EQ(out,
            "kept"
            "\033Ptmux;\033\033[?2026h\033\\"
            "\033[0;40m\033[2J"
            "\033Ptmux;\033\033[5;15H\033\033_Ga=T,i=1000,q=2;AAAA\033\033\\\033\033[3;11H\033\033P9;1;0q#0~-\033\033\\"
            "\033\033[?2026l\033\\"
            "\033[5n");
}

TEST(TmuxPassthrough, ALargePictureGoesInPiecesThatJoinUpOutside) {
  // A sixel image of 600 KB (ESCs only at its ends), between two moves.
  std::string picture = "\033P9;1;0q";
  for (int i = 0; picture.size() < 600'000; ++i) picture += static_cast<char>('?' + i % 64);
  picture += "\033\\";
  const std::string frame = "\033[2J\033[1;1H" + picture + "\033[7;3H" + picture;
  TmuxPane pane;
  pane.Left = 4;
  std::string out;
  WrapFor(Multiplexer::Tmux, frame, pane, out);
  const Unwrapped u = Unwrap(out);
  EXPECT_EQ(u.Tmux, "\033[2J");
  EXPECT_EQ(u.Outside, "\033[1;5H" + picture + "\033[7;7H" + picture);
  ASSERT_GE(u.Pieces.size(), 5u);
  for (const std::size_t n : u.Pieces) EXPECT_LE(n, 300u * 1024) << "tmux holds a string of up to a MiB";
}

TEST(TmuxPassthrough, QueriesGoOutsideWhole) {
  std::string out;
  PassThrough(Multiplexer::Tmux, "\033_Gi=31,a=q;AAAA\033\\\033[?2;1;0S\033[c", out);
  EXPECT_EQ(out, "\033Ptmux;\033\033_Gi=31,a=q;AAAA\033\033\\\033\033[?2;1;0S\033\033[c\033\\");
}

// What GNU screen makes of its window's output: the contents of each
// ESC P ... ESC \ string for the terminal outside (an ESC inside kept with
// what follows it, as long as that is no backslash), the rest for screen.
Unwrapped UnwrapScreen(const std::string& out) {
  Unwrapped u;
  for (std::size_t i = 0; i < out.size();) {
    if (out.compare(i, 2, "\033P") != 0) {
      u.Tmux += out[i++];
      continue;
    }
    std::size_t j = i + 2, n = 0;
    while (j < out.size() && !(out[j] == '\033' && j + 1 < out.size() && out[j + 1] == '\\')) u.Outside += out[j++], ++n;
    u.Pieces.push_back(n);
    i = j + 2;
  }
  return u;
}

TEST(ScreenPassthrough, PicturesGoOutsideInPiecesScreenKeeps) {
  std::string picture = "\033P9;1;0q";
  for (int i = 0; picture.size() < 5'000; ++i) picture += static_cast<char>('?' + i % 64);
  picture += "\033\\";
  const std::string frame = "\033[?2026h\033[0;40m\033[2J\033[3;5H\033_Ga=T,i=1000,q=2;AAAA\033\\\033[H" + picture +
                            "\033[?2026l\033[5n";
  std::string out;
  WrapFor(Multiplexer::Screen, frame, TmuxPane{}, out);
  const Unwrapped u = UnwrapScreen(out);
  EXPECT_EQ(u.Tmux, "\033[0;40m\033[2J\033[5n");
  EXPECT_EQ(u.Outside, "\033[?2026h\033[3;5H\033_Ga=T,i=1000,q=2;AAAA\033\\\033[1;1H" + picture + "\033[?2026l");
  ASSERT_GE(u.Pieces.size(), 10u);
  for (const std::size_t n : u.Pieces) EXPECT_LE(n, 768u) << "GNU screen keeps a string of up to 768 bytes";
  std::string queries;
  PassThrough(Multiplexer::Screen, "\033_Gi=31,a=q;AAAA\033\\\033[c", queries);
  EXPECT_EQ(UnwrapScreen(queries).Outside, "\033_Gi=31,a=q;AAAA\033\\\033[c");
  EXPECT_EQ(UnwrapScreen(queries).Tmux, "");
}

TEST(TmuxPassthrough, TheTerminalOutsideDecidesHowSixelIsDrawn) {
  // tmux answered for itself; the terminal outside, xterm, said it draws
  // sixel through the pass-through.
  TerminalFacts f;
  f.Term = "tmux-256color";
  f.InTmux = true;
  f.Utf8 = true;
  f.PassingThrough = Multiplexer::Tmux;
  std::strcpy(f.Pane.Outer, "XTerm(379)");
  std::strcpy(f.Replies.Version, "tmux 3.3a");
  f.Replies.Kind = 84;
  f.Replies.Sixel = true;
  const TerminalChoice sixel = ChooseTerminalOutput(f, TerminalOutput::Auto, TerminalColours::Auto);
  EXPECT_EQ(sixel.Output, TerminalOutput::Sixel);
  EXPECT_EQ(sixel.SixelColours, SixelPercent::Scaled16);
  EXPECT_TRUE(sixel.SixelOverlay);
  // Not through tmux: tmux's own name, which says nothing of sixel.
  f.PassingThrough = std::nullopt;
  EXPECT_EQ(ChooseTerminalOutput(f, TerminalOutput::Auto, TerminalColours::Auto).SixelColours,
            SixelPercent::Unknown);
}

// A real tmux server of the test's own, asked as the intro asks it, many
// times: each answer whole (the answer's end comes a moment before tmux's
// own, which must not be taken for no answer).
TEST(TmuxPassthrough, TmuxIsAskedAboutThePane) {
  char dir[] = "/tmp/brisken-tmux-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string socket = std::string(dir) + "/s";
  const std::string tmux = "tmux -S " + socket + " -f /dev/null";
  ASSERT_EQ(std::system((tmux + " new-session -d -x 90 -y 30 'sleep 60' && " + tmux +
                         " set -g allow-passthrough on && " + tmux + " set -g status-position top")
                            .c_str()),
            0);
  const char* oldTmux = std::getenv("TMUX");
  const std::string saved = oldTmux != nullptr ? oldTmux : "";
  setenv("TMUX", (socket + ",1,0").c_str(), 1);
  setenv("TMUX_PANE", "%0", 1);
  int answered = 0;
  for (int i = 0; i < 50; ++i) {
    TmuxPane pane;
    if (!AskTmux(pane)) continue;
    ++answered;
    EXPECT_TRUE(pane.Allowed);
    EXPECT_EQ(pane.Top, 1) << "below the status line";
    EXPECT_EQ(pane.Left, 0);
  }
  EXPECT_EQ(answered, 50);
  // Gone: no answer, and no wait for one.
  std::system((tmux + " kill-server").c_str());
  TmuxPane pane;
  EXPECT_FALSE(AskTmux(pane));
  if (oldTmux != nullptr) setenv("TMUX", saved.c_str(), 1);
  else unsetenv("TMUX");
  unsetenv("TMUX_PANE");
  std::system(("rm -rf " + std::string(dir)).c_str());
}

TEST(TmuxPassthrough, OptionValues) {
  Passthrough p = Passthrough::None;
  EXPECT_TRUE(ParsePassthrough("auto", p) && p == Passthrough::Auto);
  EXPECT_TRUE(ParsePassthrough("tmux", p) && p == Passthrough::Tmux);
  EXPECT_TRUE(ParsePassthrough("none", p) && p == Passthrough::None);
  EXPECT_TRUE(ParsePassthrough("screen", p) && p == Passthrough::Screen);
  EXPECT_FALSE(ParsePassthrough("", p));
  EXPECT_FALSE(ParsePassthrough("Screen", p));
  EXPECT_EQ(PassthroughNames(", "), "auto, none, tmux, screen");
}

}  // namespace
