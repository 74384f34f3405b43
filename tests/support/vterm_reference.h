// libvterm, a terminal emulator library, as the reference terminal: fed the
// same bytes as the fake terminal, it says what each cell shows (its
// character, its colours), and the fake terminal's every cell is held to it.
#pragma once

#include <vterm.h>

#include <memory>
#include <string>

class VtermReference {
 public:
  VtermReference(int columns, int rows) : vt_(vterm_new(rows, columns)) {
    vterm_set_utf8(vt_.get(), 1);
    // Its answers (status reports, device attributes) go nowhere.
    vterm_output_set_callback(vt_.get(), [](const char*, size_t, void*) {}, nullptr);
    screen_ = vterm_obtain_screen(vt_.get());
    vterm_screen_reset(screen_, 1);
    Feed("\033[?7l");  // no wrap, as the terminal view sets it
  }

  void Feed(const std::string& s) { vterm_input_write(vt_.get(), s.data(), s.size()); }

  struct Cell {
    char32_t Glyph;  // 0 where nothing was written
    VTermColor Fg, Bg;
  };
  Cell At(int column, int row) const {
    VTermScreenCell c{};
    vterm_screen_get_cell(screen_, VTermPos{row, column}, &c);
    return {static_cast<char32_t>(c.chars[0]), c.fg, c.bg};
  }

  // Whether a colour as the fake terminal keeps it (RGB; an index with the
  // flag of its kind, the 256 or the console's 16; -1, the default) is the
  // one libvterm has (both kinds of index are indices there).
  static bool Same(long fake, const VTermColor& real, long indexFlags) {
    if (fake < 0) return VTERM_COLOR_IS_DEFAULT_FG(&real) || VTERM_COLOR_IS_DEFAULT_BG(&real);
    if (VTERM_COLOR_IS_DEFAULT_FG(&real) || VTERM_COLOR_IS_DEFAULT_BG(&real)) return false;
    if ((fake & indexFlags) != 0) return VTERM_COLOR_IS_INDEXED(&real) && real.indexed.idx == (fake & 0xFF);
    return VTERM_COLOR_IS_RGB(&real) &&
           (static_cast<long>(real.rgb.red) << 16 | static_cast<long>(real.rgb.green) << 8 | real.rgb.blue) == fake;
  }

 private:
  struct Free {
    void operator()(VTerm* vt) const { vterm_free(vt); }
  };
  std::unique_ptr<VTerm, Free> vt_;
  VTermScreen* screen_ = nullptr;
};
