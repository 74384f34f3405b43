// What terminfo says of the terminal's colours, through ncurses' own
// reader (kept apart: term.h defines a macro for every capability name).
#pragma once

// Called once at start-up: direct is terminfo's RGB or Tc flag, colours its
// colors number (0 where the entry has none, -1 where terminfo has no
// entry for term). False if none.
bool ReadTerminfo(const char* term, int fd, bool& direct, int& colours);
