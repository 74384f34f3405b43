#include "platform/host/text_terminal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/host/tty_write.h"

bool TextTerminal::Open() {
  fd_ = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  owned_ = fd_ >= 0;
  // No descriptor left to open it with (ulimit -n set low): a standard
  // descriptor that is a terminal open for writing is that terminal.
  if (fd_ < 0 && errno == EMFILE) {
    for (const int standard : {STDOUT_FILENO, STDERR_FILENO, STDIN_FILENO}) {
      const int mode = fcntl(standard, F_GETFL);
      if (mode >= 0 && (mode & O_ACCMODE) != O_RDONLY && isatty(standard)) {
        fd_ = standard;
        break;
      }
    }
  }
  return fd_ >= 0;
}

void TextTerminal::Close() {
  if (fd_ >= 0 && owned_) ::close(fd_);
  fd_ = -1;
}

std::string TextTerminal::AttributeSgr(std::uint8_t attribute) {
  if (attribute == 0x07) return "\033[0m";
  // The PC's colour order (blue before red) against the terminal's.
  static constexpr int Ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  const int fg = attribute & 0x0F, bg = (attribute >> 4) & 0x07;
  return "\033[0;" + std::to_string((fg >= 8 ? 90 : 30) + Ansi[fg & 7]) + ";" +
         std::to_string(40 + Ansi[bg]) + "m";
}

void TextTerminal::Clear() {
  for (auto& row : shown_)
    for (auto& cell : row) cell = {' ', 0x07};
  row_ = column_ = 0;
  if (fd_ >= 0) WriteToTerminal(fd_, ClearBytes, sizeof ClearBytes - 1);
}

void TextTerminal::MoveTo(int row, int column, std::string& out) {
  if (row == row_ && column == column_) return;
  if (row == row_ + 1 && column == 0)
    out += "\r\n";
  else
    out += "\033[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
  row_ = row;
  column_ = column;
}

void TextTerminal::Sync() {
  if (fd_ < 0) return;
  const std::string out = Changes();
  WriteToTerminal(fd_, out.data(), out.size());
}

std::string TextTerminal::Changes() {
  std::string out;
  std::uint8_t attribute = 0x07;
  for (int r = 0; r < TextRows; ++r) {
    for (int c = 0; c < TextColumns; ++c) {
      const TextCell cell = TextScreen.Cells[r][c];
      TextCell& shown = shown_[r][c];
      if (cell.Character == shown.Character && cell.Attribute == shown.Attribute) continue;
      // A short run of unchanged cells is cheaper written out than jumped
      // over, and keeps the text readable in a transcript.
      if (r == row_ && column_ < c && c - column_ <= 8) {
        bool same = true;
        for (int g = column_; g < c; ++g) same = same && shown_[r][g].Attribute == attribute;
        for (int g = column_; same && g < c; ++g) out += static_cast<char>(shown_[r][g].Character);
        if (same) column_ = c;
      }
      MoveTo(r, c, out);
      if (cell.Attribute != attribute) out += AttributeSgr(attribute = cell.Attribute);
      const unsigned char ch = cell.Character;
      out += ch >= 0x20 && ch < 0x7F ? static_cast<char>(ch) : '?';
      shown = cell;
      // The last column leaves the terminal's cursor in its pending-wrap state.
      if (++column_ == TextColumns) row_ = -1;
    }
  }
  if (attribute != 0x07) out += "\033[0m";
  MoveTo(TextScreen.CursorRow, TextScreen.CursorColumn, out);
  return out;
}
