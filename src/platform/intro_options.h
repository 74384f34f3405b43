// brisken-intro's options.
#pragma once

#include <string>

#include "platform/option_table.h"
#include "platform/terminal/painters.h"
#include "platform/terminal/terminal_caps.h"

namespace intro_options {

// OptHelp is the letter getopt_long also returns for -h; the rest start at 256, above any
// character, so they cannot collide with a short option or with getopt's ':' and '?'.
enum IntroOption {
  OptHelp = 'h', OptTerminal = 256, OptFormat, OptColours, OptVersion, OptFullscreen, OptScaling, OptPacing, OptLook,
  OptPassthrough
};

// The two spellings of colours share one id, so Take treats them alike. Rows read by Either need
// exactly two words with one space between, in the order of the values passed to it: in "sharp
// integer" the first gives Sharp, the second WholePixels.
inline constexpr OptionRow IntroOptions[] = {
    {"help", OptHelp, OptionValue::None, "what it takes and does"},
    {"version", OptVersion, OptionValue::None, "the version and the licence"},
    {"terminal", OptTerminal, OptionValue::None, "the terminal view even where there is a display"},
    {"fullscreen", OptFullscreen, OptionValue::None, "the window starts full screen"},
    {"scaling", OptScaling, OptionValue::Words, "the window's picture",
     [] { return std::string("sharp integer"); }},
    {"look", OptLook, OptionValue::Words, "the window's picture: exact, or as a CRT monitor shows it",
     [] { return std::string("exact crt"); }},
    {"pacing", OptPacing, OptionValue::Words, "with vsync: every frame whole, or the real speed",
     [] { return std::string("every real"); }},
    {"format", OptFormat, OptionValue::Words, "the terminal view's drawing", [] { return PainterNames(" "); }},
    {"colors", OptColours, OptionValue::Words, "colours in the terminal", [] { return ColourNames(" "); }},
    {"colours", OptColours, OptionValue::Words, "colours in the terminal", [] { return ColourNames(" "); }},
    {"passthrough", OptPassthrough, OptionValue::Words, "inside tmux or GNU screen: the pictures through to the terminal outside",
     [] { return PassthroughNames(" "); }},
};
// Built from the rows above, so a new row reaches getopt_long by itself, but without a case in
// Take it is reported as unknown.
inline constexpr GetoptTable IntroGetopt(IntroOptions);

}  // namespace intro_options
