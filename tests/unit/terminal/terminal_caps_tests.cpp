// What the terminal view draws with, from what the environment, terminfo
// and the terminal's answers say, and what the user asked for.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/terminal/painters.h"
#include "platform/terminal/terminal_caps.h"

namespace {

using Colours = TerminalColours;

// Each row fills one TerminalFacts and reads back only the colour depth. The rows pin an order of
// trust: a terminal's own answer, or terminfo's direct colour, gives Direct; COLORTERM gives it
// only outside screen; then the number of colours in terminfo decides, and with no entry the name
// in TERM.
TEST(TerminalCaps, ColourDepthFromEverythingButScreensInheritedColorterm) {
  struct Case {
    const char* Name;
    const char* Term;
    const char* ColorTerm;
    // InScreen is what discounts COLORTERM: the same "truecolor" gives Direct in the first row and
    // Palette256 in the third. It also raises terminfo's 8 colours to 256, as the fourth row
    // shows, where a plain xterm with 8 gets Console16.
    bool InScreen, TerminfoDirect;
    // Minus one means that there is no terminfo entry, which is not the same as an entry with few
    // colours: "foo-256color" then gets its 256 from the name.
    int TerminfoColours;
    // This outranks both terminfo's 8 colours and the doubt about screen, since it is what the
    // terminal itself sent back.
    bool AnsweredDirect;
    Colours Expected;
  } cases[] = {
      {"COLORTERM", "xterm-256color", "truecolor", false, false, 256, false, Colours::Direct},
      {"COLORTERM=24bit", "xterm", "24bit", false, false, 8, false, Colours::Direct},
      {"screen inherits COLORTERM", "screen-256color", "truecolor", true, false, 256, false, Colours::Palette256},
      {"screen says 8 colours, passes 256", "screen", "truecolor", true, false, 8, false, Colours::Palette256},
      {"terminfo RGB or Tc", "tmux-256color", nullptr, false, true, 256, false, Colours::Direct},
      {"-direct", "xterm-direct", nullptr, false, false, 16777216, false, Colours::Direct},
      {"the terminal kept 1, 2, 3", "xterm", nullptr, false, false, 8, true, Colours::Direct},
      {"... inside screen too", "screen", nullptr, true, false, 8, true, Colours::Direct},
      {"256 in terminfo", "rxvt-unicode-256color", nullptr, false, false, 256, false, Colours::Palette256},
      {"8 in terminfo", "xterm", nullptr, false, false, 8, false, Colours::Console16},
      {"no terminfo, 256 in the name", "foo-256color", nullptr, false, false, -1, false, Colours::Palette256},
      {"the Linux console", "linux", nullptr, false, false, 8, false, Colours::Console16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TerminalFacts f;
    f.Term = c.Term;
    f.ColorTerm = c.ColorTerm;
    f.InScreen = c.InScreen;
    f.TerminfoDirect = c.TerminfoDirect;
    f.TerminfoColours = c.TerminfoColours;
    f.Replies.DirectColour = c.AnsweredDirect;
    f.Utf8 = true;
    // Auto for both requests leaves the choice to the facts alone.
    EXPECT_EQ(ChooseTerminalOutput(f, TerminalOutput::Auto, TerminalColours::Auto).Colour, c.Expected);
    // Asked for, a depth is taken as it is.
    EXPECT_EQ(ChooseTerminalOutput(f, TerminalOutput::Auto, TerminalColours::Palette256).Colour, Colours::Palette256);
  }
  // rxvt-unicode reads no SGR back and sets no COLORTERM: its secondary
  // device attributes name it, and from 9.30 (95) it draws 24-bit colour.
  const struct {
    // The rows stand on either side of both conditions: 94 is one version short, 84 has the
    // version but is another kind, and -1, -1 is a terminal that gave no answer.
    int Kind, Version;
    Colours Expected;
  } kinds[] = {{85, 95, Colours::Direct}, {85, 94, Colours::Palette256}, {84, 95, Colours::Palette256},
               {-1, -1, Colours::Palette256}};
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.Kind);
    TerminalFacts f;
    f.Term = "rxvt-unicode-256color";
    // On its own this gives Palette256, as the -1, -1 row shows, so Direct can come only from the
    // kind and version set below.
    f.TerminfoColours = 256;
    f.Utf8 = true;
    f.Replies.Kind = k.Kind;
    f.Replies.KindVersion = k.Version;
    EXPECT_EQ(ChooseTerminalOutput(f, TerminalOutput::Auto, TerminalColours::Auto).Colour, k.Expected);
  }
}

// The rows follow the order of choice: kitty graphics before sixel, and both before the character
// set is looked at, so sixel is chosen even without UTF-8. Only then do cells come in: spaces
// without UTF-8, halves on the Linux console, finer blocks for a terminal known by its version
// text, and quadrants for the rest.
TEST(TerminalCaps, OutputFromTheAnswersAndTheCharacterSet) {
  struct Case {
    const char* Name;
    const char* Term;
    bool Utf8, Kitty, Sixel;
    // The name must match whole, so "footnote(9.9)" is not foot. The parts of the version compare
    // as numbers: 1.5 is older than 1.13, though as text or as a decimal it would come after it.
    const char* Version;
    // The expected output also settles GlyphsFromFont below. In the second row the answer is kitty
    // graphics but the version is empty, so the glyphs still count as coming from a font; with
    // "kitty(0.26.5)" they do not.
    TerminalOutput Expected;
  } cases[] = {
      {"kitty graphics", "xterm-kitty", true, true, false, "kitty(0.26.5)", TerminalOutput::Kitty},
      {"kitty graphics and sixel", "xterm-256color", true, true, true, "", TerminalOutput::Kitty},
      {"sixel", "xterm", true, false, true, "XTerm(379)", TerminalOutput::Sixel},
      {"sixel without UTF-8", "xterm", false, false, true, "", TerminalOutput::Sixel},
      {"no UTF-8", "xterm", false, false, false, "", TerminalOutput::Spaces},
      {"the Linux console", "linux", true, false, false, "", TerminalOutput::Halves},
      {"a terminal that draws sextants", "xterm-256color", true, false, false, "WezTerm 20230712", TerminalOutput::Sextants},
      {"foot of 1.13", "foot", true, false, false, "foot(1.13.1)", TerminalOutput::Sextants},
      {"foot of 1.20, which draws octants", "foot", true, false, false, "foot(1.20.2)", TerminalOutput::Octants},
      {"foot of 1.5", "foot", true, false, false, "foot(1.5.0)", TerminalOutput::Quadrants},
      {"a name that only begins so", "xterm", true, false, false, "footnote(9.9)", TerminalOutput::Quadrants},
      {"anything else", "xterm-256color", true, false, false, "XTerm(379)", TerminalOutput::Quadrants},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TerminalFacts f;
    f.Term = c.Term;
    f.Utf8 = c.Utf8;
    f.Replies.Kitty = c.Kitty;
    f.Replies.Sixel = c.Sixel;
    // strncpy adds no terminator when the text fills the count, so the copy stops one byte short,
    // and that last byte has to be zero already.
    std::strncpy(f.Replies.Version, c.Version, sizeof f.Replies.Version - 1);
    EXPECT_EQ(ChooseTerminalOutput(f, TerminalOutput::Auto, TerminalColours::Auto).Output, c.Expected);
    // A drawing asked for wins over every fact in the table, pictures and a missing UTF-8
    // included.
    EXPECT_EQ(ChooseTerminalOutput(f, TerminalOutput::Halves, TerminalColours::Auto).Output, TerminalOutput::Halves);
    // Block characters come from a font but where the terminal is known
    // to draw them itself.
    EXPECT_EQ(ChooseTerminalOutput(f, TerminalOutput::Auto, TerminalColours::Auto).GlyphsFromFont,
              c.Expected != TerminalOutput::Sextants && c.Expected != TerminalOutput::Octants &&
                  std::strncmp(c.Version, "kitty", 5) != 0);
  }
}

// Without colour (NO_COLOR, or terminfo with no colours, as vt100): none
// at all, and cells even where the terminal shows pictures, unless the
// user asked for colours or a drawing.
TEST(TerminalCaps, NoColourWhereTerminfoHasNoneOrNoColorIsSet) {
  const struct {
    const char* Name;
    const char* Term;
    // Zero is an entry that has no colours and gives None; minus one is no entry at all and falls
    // back to Console16.
    int TerminfoColours;
    bool NoColour, Utf8, Kitty;
    // The two requests do different things. Asking for Direct lifts NO_COLOR, and with colour back
    // the kitty row draws pictures again; asking for Octants changes only the drawing, and the
    // colour stays None.
    TerminalOutput Asked;
    TerminalColours AskedColours, Colour;
    TerminalOutput Output;
  } cases[] = {
      {"vt100", "vt100", 0, false, true, false, TerminalOutput::Auto, TerminalColours::Auto, TerminalColours::None,
       TerminalOutput::Quadrants},
      {"NO_COLOR in kitty", "xterm-kitty", 256, true, true, true, TerminalOutput::Auto, TerminalColours::Auto,
       TerminalColours::None, TerminalOutput::Quadrants},
      {"NO_COLOR without UTF-8", "xterm", 8, true, false, false, TerminalOutput::Auto, TerminalColours::Auto,
       TerminalColours::None, TerminalOutput::Spaces},
      {"NO_COLOR on the console", "linux", 8, true, true, false, TerminalOutput::Auto, TerminalColours::Auto,
       TerminalColours::None, TerminalOutput::Halves},
      {"NO_COLOR, colours asked", "xterm-kitty", 256, true, true, true, TerminalOutput::Auto,
       TerminalColours::Direct, TerminalColours::Direct, TerminalOutput::Kitty},
      {"NO_COLOR, a drawing asked", "xterm-kitty", 256, true, true, true, TerminalOutput::Octants,
       TerminalColours::Auto, TerminalColours::None, TerminalOutput::Octants},
      {"no terminfo entry", "foo", -1, false, true, false, TerminalOutput::Auto, TerminalColours::Auto,
       TerminalColours::Console16, TerminalOutput::Quadrants},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TerminalFacts f;
    f.Term = c.Term;
    // A claim of 24-bit colour that None has to win against: vt100 with 0 colours stays colourless
    // in spite of it.
    f.ColorTerm = "truecolor";
    f.TerminfoColours = c.TerminfoColours;
    f.NoColour = c.NoColour;
    f.Utf8 = c.Utf8;
    f.Replies.Kitty = c.Kitty;
    // With no entry to contradict it, "truecolor" would settle the depth, and the row could not
    // show the fallback to 16 colours.
    if (c.TerminfoColours < 0) f.ColorTerm = nullptr;
    const TerminalChoice choice = ChooseTerminalOutput(f, c.Asked, c.AskedColours);
    EXPECT_EQ(choice.Colour, c.Colour);
    EXPECT_EQ(choice.Output, c.Output);
  }
  // Starts at a value other than the expected one, so a parse that returned true without storing
  // anything would fail the next check.
  TerminalColours parsed = TerminalColours::Auto;
  EXPECT_TRUE(ParseTerminalColours("none", parsed));
  EXPECT_EQ(parsed, TerminalColours::None);
}

// Sixel: how the terminal reads colours, whether it keeps what a
// transparent pixel covers (xterm and foot; mlterm, kind 24, does not), and
// whether it needs each frame whole (mlterm, which also draws 24-bit colour
// in cells though TERM=xterm says 8).
TEST(TerminalCaps, SixelColoursAndOverlayAsTheTerminalDoesThem) {
  const struct {
    const char* Version;
    // Either fact can name the terminal. With an empty version, 41 is enough for xterm and 24 for
    // mlterm; kind 1 is shared by foot and WezTerm, and there the version text decides.
    int Kind;
    // A terminal not recognised gets Unknown, and no overlay with it.
    SixelPercent Expected;
    bool Overlay;
    bool Whole = false;
  } cases[] = {{"XTerm(379)", 41, SixelPercent::Scaled16, true}, {"", 41, SixelPercent::Scaled16, true},
               {"foot(1.13.1)", 1, SixelPercent::Truncated, true}, {"", 24, SixelPercent::Truncated, false, true},
               {"WezTerm 20230712", 1, SixelPercent::Unknown, false}, {"", -1, SixelPercent::Unknown, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Version);
    TerminalFacts f;
    f.Term = "xterm";
    f.Utf8 = true;
    f.Replies.Sixel = true;
    f.Replies.Kind = c.Kind;
    std::strncpy(f.Replies.Version, c.Version, sizeof f.Replies.Version - 1);
    const TerminalChoice choice = ChooseTerminalOutput(f, TerminalOutput::Auto, TerminalColours::Auto);
    EXPECT_EQ(choice.SixelColours, c.Expected);
    EXPECT_EQ(choice.SixelOverlay, c.Overlay);
    EXPECT_EQ(choice.SixelWhole, c.Whole);
    // Comparing the two booleans checks both directions: the kind 24 row must get Direct and the
    // others must not, with no COLORTERM or terminfo colours set here.
    EXPECT_EQ(choice.Colour == TerminalColours::Direct, c.Whole) << "24-bit colour for mlterm only here";
  }
}

// The answer is the state in the terminal's mode report: 0 is a mode it does not know, 1 and 2 are
// set and reset, 3 is permanently set. 4 is known but permanently reset, so it can't be used and
// counts as no.
TEST(TerminalCaps, SynchronizedOutputWhereTheModeIsKnown) {
  // The list's type is deduced from the first element, which therefore names std::pair; the bare
  // braces after it give no type of their own.
  for (const auto& [answer, sync] : {std::pair{0, false}, {1, true}, {2, true}, {3, true}, {4, false}}) {
    TerminalFacts f;
    f.Term = "xterm";
    f.Replies.SyncOutput = answer;
    EXPECT_EQ(ChooseTerminalOutput(f, TerminalOutput::Auto, TerminalColours::Auto).SyncOutput, sync) << answer;
  }
}

TEST(TerminalCaps, OptionValues) {
  TerminalOutput o{};
  TerminalColours c{};
  // The value is compared only once the parse has succeeded.
  EXPECT_TRUE(ParseTerminalOutput("sixel", o) && o == TerminalOutput::Sixel);
  EXPECT_TRUE(ParseTerminalOutput("quadrants", o) && o == TerminalOutput::Quadrants);
  EXPECT_TRUE(ParseTerminalOutput("octants", o) && o == TerminalOutput::Octants);
  // Names are matched with their case, and an empty one is refused rather than read as Auto. What
  // a refused name leaves in the variable is not checked.
  EXPECT_FALSE(ParseTerminalOutput("Kitty", o));
  EXPECT_FALSE(ParseTerminalOutput("", o));
  EXPECT_TRUE(ParseTerminalColours("24bit", c) && c == TerminalColours::Direct);
  EXPECT_TRUE(ParseTerminalColours("16", c) && c == TerminalColours::Console16);
  // A depth of 8 can't be asked for, although terminfo's 8 colours lead to Console16; the option's
  // word for that is "16".
  EXPECT_FALSE(ParseTerminalColours("8", c));
}

}  // namespace
