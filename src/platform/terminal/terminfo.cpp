#include "platform/terminal/terminfo.h"

#include <curses.h>
#include <term.h>

bool ReadTerminfo(const char* term, int fd, bool& direct, int& colours) {
  int status = 0;
  TERMINAL* before = cur_term;
  if (setupterm(term, fd, &status) != OK) return false;  // status: no entry, or no database
  direct = tigetflag(const_cast<char*>("RGB")) > 0 || tigetflag(const_cast<char*>("Tc")) > 0;
  const int n = tigetnum(const_cast<char*>("colors"));
  colours = n >= 0 ? n : 0;  // an entry without colors has none (vt100)
  TERMINAL* ours = set_curterm(before);
  del_curterm(ours);
  return true;
}
