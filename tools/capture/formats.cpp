/*
 * Finds the export format for a path or the options by scanning one constant table, whose last
 * column opens the writer. FormatFor reduces its choice to something FormatOf can look up by
 * extension. The two list builders walk the same rows, so table order is the order in their text.
 */
#include "capture/formats.h"

namespace {

constexpr unsigned Enlarged = ScaleOption | AspectOption;

constexpr FormatRow Rows[] = {
    {"mkv", "lossless FFV1", 0, false, nullptr, OpenMkvWriter},
    {"mp4", "H.264", VideoSizeOption | LookOption, false,
     "its index, which players need first, is written at the start once the end is known", OpenMp4Writer},
    {"webm", "VP9", VideoSizeOption | LookOption, false, nullptr, OpenWebmWriter},
    {"gif", "the DAC's colours", Enlarged | GifSpeedOption, true, nullptr, OpenGifWriter},
    {"apng", "the DAC's colours", Enlarged | LookOption, true, nullptr, OpenApngWriter},
    {"webp", "lossless, at the intro's true speed", Enlarged | LookOption, true, nullptr, OpenWebpWriter},
    {"cast", "the terminal view's output, asciicast v2", CastOption, false, nullptr, OpenCastWriter},
};

}  // namespace

std::span<const FormatRow> FormatRows() { return Rows; }

const FormatRow* FormatOf(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  // A slash after the last dot puts that dot in a folder's name: "out.d/clip" has no extension.
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return nullptr;
  std::string ext = path.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  for (const FormatRow& row : Rows)
    if (ext == row.Extension) return &row;
  return nullptr;
}

const FormatRow* FormatFor(const VideoOptions& options) {
  if (options.Path != "-") return FormatOf(options.Path);
  // The added dot makes a bare name pass FormatOf's search: "gif" becomes ".gif".
  return FormatOf(std::string(".") + (options.Format.empty() ? StreamDefault : options.Format));
}

std::string ExtensionNames(const char* separator, bool streams) {
  std::string names;
  for (const FormatRow& row : Rows) {
    if (streams && row.NoStream != nullptr) continue;
    if (!names.empty()) names += separator;
    names += row.Extension;
  }
  return names;
}

std::string Extensions(unsigned option, const char* last) {
  std::string list;
  int count = 0, taken = 0;
  // Counted beforehand so the next loop can recognise the final row; any one shared bit is enough.
  for (const FormatRow& row : Rows) count += option == 0 || (row.Options & option) != 0;
  for (const FormatRow& row : Rows) {
    if (option != 0 && (row.Options & option) == 0) continue;
    // For ScaleOption count is 3: ".gif", then ", .apng", then last and ".webp". A single match
    // gets no joint.
    list += (taken == 0 ? "" : taken + 1 == count ? last : ", ") + std::string(".") + row.Extension;
    ++taken;
  }
  return list;
}
