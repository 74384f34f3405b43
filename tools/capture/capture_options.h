// brisken-capture's options.
#pragma once

#include <string>

#include "capture/formats.h"
#include "platform/option_table.h"
#include "platform/terminal/painters.h"
#include "platform/terminal/terminal_caps.h"

namespace capture_options {

// Describes the command line as one constexpr table and derives the getopt table from it at
// compile time. Each row ties a long name to an enum value, the kind of value it takes and a help
// text; rows that accept a fixed set of words also carry a function that lists them. Two spellings
// can share one value, as colors and colours do. Values apart from help start at 256, above any
// character, so they cannot clash with a one-letter option.
enum CaptureOption {
  OptHelp = 'h', OptFrames = 256, OptKeyAt, OptBreakAt, OptAttr, OptRaw, OptPng, OptText, OptVideo, OptVideoSize,
  OptScale, OptAspect, OptSeconds, OptVersion, OptGifSpeed, OptVideoFormat, OptSize, OptFormat, OptColours, OptLook
};

// The terminal view's ways of drawing that a recording can hold: cells.
inline std::string CellFormats() {
  std::string names;
  for (const PainterRow& row : PainterRows())
    if (row.Output != TerminalOutput::Auto && !row.NeedsPixels) {
      // The space goes before each name but the first, so the list neither starts nor ends with
      // one.
      if (!names.empty()) names += ' ';
      names += row.Name;
    }
  return names;
}

// The lambdas capture nothing and build their strings when called, which lets the table itself
// stay constexpr.
inline constexpr OptionRow CaptureOptions[] = {
    {"help", OptHelp, OptionValue::None, "what it takes and does"},
    {"version", OptVersion, OptionValue::None, "the version and the licence"},
    {"frames", OptFrames, OptionValue::Other, "the ending key after frame N"},
    {"key-at", OptKeyAt, OptionValue::Other, "the ending key after frame N"},
    {"break-at", OptBreakAt, OptionValue::Other, "a break after frame N"},
    {"attr", OptAttr, OptionValue::Other, "the text attribute at start-up"},
    {"raw", OptRaw, OptionValue::File, "every record, raw"},
    {"png", OptPng, OptionValue::Folder, "every record as a PNG file in the folder"},
    {"text", OptText, OptionValue::File, "the text screen at the end"},
    {"video", OptVideo, OptionValue::File, "the run as media, by extension", [] { return ExtensionNames(" "); }},
    {"video-format", OptVideoFormat, OptionValue::Words, "the format of --video -",
     [] { return ExtensionNames(" ", true); }},
    {"look", OptLook, OptionValue::Words, "the video's picture: exact, or as a CRT monitor shows it",
     [] { return std::string("exact crt"); }},
    {"video-size", OptVideoSize, OptionValue::Other, "the frame size, WxH"},
    {"scale", OptScale, OptionValue::Other, "pixels K times as large"},
    {"aspect", OptAspect, OptionValue::None, "rows repeated to 4:3"},
    {"size", OptSize, OptionValue::Other, "the recording's terminal, COLUMNSxROWS"},
    {"format", OptFormat, OptionValue::Words, "the recording's cells", CellFormats},
    {"colors", OptColours, OptionValue::Words, "the recording's colours", [] { return ColourNames(" "); }},
    {"colours", OptColours, OptionValue::Words, "the recording's colours", [] { return ColourNames(" "); }},
    {"seconds", OptSeconds, OptionValue::Other, "the ending key after S seconds"},
    {"gif-speed", OptGifSpeed, OptionValue::Words, "every frame, or the real speed",
     [] { return std::string("every real"); }},
};
// Built from the rows above, so an option is added there and in the enum, with no second list to
// keep in step.
inline constexpr GetoptTable CaptureGetopt(CaptureOptions);

}  // namespace capture_options
