// The text screen shown on the controlling terminal (/dev/tty), never on
// standard output or standard error. Where no terminal can be opened the
// text screen lives in memory only.
#pragma once

#include <string>

#include "vga/adapter.h"

class TextTerminal {
 public:
  // Opens the controlling terminal for writing; false if there is none.
  bool Open();
  // The mode 3 switch: clears the terminal in its default colours, cursor home.
  void Clear();
  // Shows what changed in the text memory since the last sync, then puts the
  // terminal's cursor where the BIOS cursor is, in the default colours.
  void Sync();
  // The bytes of Clear and of Sync, for a terminal that is not this one (a
  // recording); the same state is kept.
  static constexpr const char ClearBytes[] = "\033[0m\033[H\033[2J";
  std::string Changes();
  void Close();

  // The SGR sequence for a text attribute: 07h is the terminal's own
  // default colours, any other the 16 text colours on 8 backgrounds.
  static std::string AttributeSgr(std::uint8_t attribute);

 private:
  void MoveTo(int row, int column, std::string& out);

  int fd_ = -1;
  bool owned_ = false;  // opened here, not a standard descriptor
  TextCell shown_[TextRows][TextColumns] = {};
  int row_ = 0, column_ = 0;  // where the terminal's cursor is
};
