// The terminal recording: the terminal view's own output for a terminal of
// the asked size, cells and colours, as an asciicast v2 file (a JSON header,
// then a line [time, "o", text] for each frame that changed something),
// which asciinema plays in any terminal and its web player on a page.
// Frame k is at its true time, k x 1,796 / 125,875 s; the start-up
// queries and their answers are never part of it. At the end, the text
// screen as the terminal view leaves it: the credits.
#include <cinttypes>
#include <cstring>
#include <cstdio>
#include <memory>
#include <string>

#include "capture/enlarged_writer.h"
#include "capture/formats.h"
#include "platform/host/text_terminal.h"
#include "platform/terminal/painters.h"
#include "platform/terminal/tty_session.h"
#include "vga/adapter.h"

namespace {

class CastWriter final : public FileWriter {
 public:
  bool Start(const VideoOptions& options, std::string& error) {
    if (!OpenFile(options, error)) return false;
    CellGeometry geometry;
    geometry.Columns = options.CastColumns;
    geometry.Rows = options.CastRows;
    TerminalChoice choice;
    choice.Output = options.CastOutput;
    choice.Colour = options.CastColours;
    painter_ = PainterFor(choice.Output).Make(choice.Output);
    if (!painter_ || !painter_->Configure(geometry, choice)) {
      error = path_ + ": the terminal view cannot draw there";
      return false;
    }
    line_.reserve(1 << 16);
    frame_.reserve(1 << 16);
    line_ = "{\"version\": 2, \"width\": " + std::to_string(options.CastColumns) +
            ", \"height\": " + std::to_string(options.CastRows) +
            ", \"title\": \"Brisken-Tarvon\", \"env\": {\"TERM\": \"xterm-256color\"}}\n";
    Event(0, TtySession::EnterBytes);
    return Flush(error);
  }

  void PrepareFrame(const Frame& frame) override {
    frame_.clear();
    painter_->Render(frame, frame_);
    ++frames_;
  }
  bool EncodeFrame(std::string& error) override {
    if (!frame_.empty()) Event(frames_, frame_);
    return Flush(error);
  }
  bool Finish(std::string& error) override {
    // As the terminal view ends: the terminal given back, then the text
    // screen, cleared and drawn from the text memory.
    std::string end = std::string(painter_->Goodbye()) + TtySession::LeaveBytes + TextTerminal::ClearBytes;
    TextTerminal text;  // on no terminal: its bytes only
    text.Clear();
    end += text.Changes();
    Event(frames_ + 1, end);
    return Flush(error) && Close(error);
  }
  std::string Note() const override { return {}; }

 private:
  // One line: the time of frame k to the microsecond, computed whole (no
  // drift), and the text as a JSON string.
  void Event(long k, const std::string& text) {
    const std::int64_t us = (static_cast<std::int64_t>(k) * 1796 * 1000000 + 125875 / 2) / 125875;
    char time[32];
    std::snprintf(time, sizeof time, "[%" PRId64 ".%06" PRId64 ", \"o\", \"", us / 1000000, us % 1000000);
    line_ += time;
    for (const char c : text) {
      const auto b = static_cast<unsigned char>(c);
      if (c == '"' || c == '\\') {
        line_ += '\\';
        line_ += c;
      } else if (b < 0x20 || b == 0x7F) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04x", b);
        line_ += escaped;
      } else {
        line_ += c;  // UTF-8 as it is
      }
    }
    line_ += "\"]\n";
  }
  bool Flush(std::string& error) {
    if (const int e = WriteAll(reinterpret_cast<const std::uint8_t*>(line_.data()), line_.size()); e != 0) {
      error = path_ + ": " + std::strerror(e);
      return false;
    }
    line_.clear();
    return true;
  }

  std::unique_ptr<Painter> painter_;
  std::string line_, frame_;
  long frames_ = 0;
};

}  // namespace

std::unique_ptr<VideoWriter> OpenCastWriter(const VideoOptions& options, std::string& error) {
  auto writer = std::make_unique<CastWriter>();
  if (!writer->Start(options, error)) return nullptr;
  return writer;
}
