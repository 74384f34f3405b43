// Where the 4:3 picture goes in an output of any size.
#pragma once

struct ScaleRect {
  int X, Y, Width, Height;
};

// As large as fits at 4:3 in an output of w x h (square) pixels, centred.
constexpr ScaleRect FitFourByThree(int w, int h) {
  ScaleRect r{};
  if (static_cast<long>(w) * 3 > static_cast<long>(h) * 4) {
    r.Height = h;
    r.Width = h * 4 / 3;
  } else {
    r.Width = w;
    r.Height = w * 3 / 4;
  }
  r.X = (w - r.Width) / 2;
  r.Y = (h - r.Height) / 2;
  return r;
}
