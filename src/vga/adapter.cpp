#include "vga/adapter.h"

#include <cstring>

void DacSetWriteIndex(std::uint8_t index) {
  Dac.WriteIndex = index;
  Dac.Position = 0;
}

void DacWriteData(std::uint8_t value) {
  // The DAC is 6 bits wide per component: the top two bits of the byte are lost.
  const auto component = static_cast<std::uint8_t>(value & 0x3F);
  DacColour& entry = Dac.Entries[Dac.WriteIndex];
  switch (Dac.Position) {
    case 0: entry.Red = component; break;
    case 1: entry.Green = component; break;
    default: entry.Blue = component; break;
  }
  if (++Dac.Position == 3) {
    Dac.Position = 0;
    Dac.WriteIndex = static_cast<std::uint8_t>(Dac.WriteIndex + 1);  // 255 wraps to 0
  }
}

void DacLoadDefault() {
  // Any palette will do here, since the intro replaces all 256 entries before
  // it draws. A grey ramp keeps it simple and recognisable in a capture.
  for (int i = 0; i < 256; ++i) {
    const auto v = static_cast<std::uint8_t>(i >> 2);
    Dac.Entries[i] = {v, v, v};
  }
  Dac.WriteIndex = 0;
  Dac.Position = 0;
}

void AdapterSetMode(std::uint8_t mode) {
  VideoMode = mode;
  Dac.WriteIndex = 0;
  Dac.Position = 0;
  if (mode == Mode13h) {
    std::memset(ScreenPlane, 0, sizeof ScreenPlane);
    DacLoadDefault();
  } else {
    for (auto& row : TextScreen.Cells)
      for (auto& cell : row) cell = {' ', 0x07};
  }
  TextScreen.CursorRow = 0;
  TextScreen.CursorColumn = 0;
}

void AdapterScrollUp(int lines, std::uint8_t attribute, int top, int left, int bottom,
                     int right) {
  const int height = bottom - top + 1;
  if (lines <= 0 || lines > height) lines = height;  // 0 blanks the whole window

  if (VideoMode == Mode13h) {
    // 25 rows of 40 cells, 8 x 8 pixels each; the blank is the attribute's colour.
    constexpr int CellColumns = ScreenWidth / 8, CellRows = ScreenHeight / 8;
    if (right >= CellColumns) right = CellColumns - 1;
    if (bottom >= CellRows) bottom = CellRows - 1;
    const int x0 = left * 8, x1 = (right + 1) * 8;
    for (int row = top; row <= bottom; ++row) {
      const int source = row + lines;
      for (int py = 0; py < 8; ++py) {
        std::uint8_t* dst = ScreenPlane + (row * 8 + py) * ScreenWidth;
        if (source <= bottom)
          std::memmove(dst + x0, ScreenPlane + (source * 8 + py) * ScreenWidth + x0,
                       static_cast<std::size_t>(x1 - x0));
        else
          std::memset(dst + x0, attribute, static_cast<std::size_t>(x1 - x0));
      }
    }
    return;
  }

  for (int row = top; row <= bottom; ++row) {
    const int source = row + lines;
    for (int col = left; col <= right; ++col)
      TextScreen.Cells[row][col] =
          source <= bottom ? TextScreen.Cells[source][col] : TextCell{' ', attribute};
  }
}
