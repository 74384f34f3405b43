// Where the 4:3 picture goes in an output of any size.
#pragma once

struct ScaleRect {
  int X, Y, Width, Height;
};

// As large as fits at 4:3 in an output of w x h pixels, centred, where each
// output pixel is pixelWidth wide to pixelHeight high (any unit; 1 : 1 for
// square pixels).
constexpr ScaleRect FitFourByThree(int w, int h, long pixelWidth = 1, long pixelHeight = 1) {
  ScaleRect r{};
  if (w <= 0 || h <= 0 || pixelWidth <= 0 || pixelHeight <= 0) return r;
  // Width in units w * pw against height h * ph: 4 : 3.
  if (w * pixelWidth * 3 > h * pixelHeight * 4) {
    r.Height = h;
    r.Width = static_cast<int>(h * pixelHeight * 4 / (3 * pixelWidth));
  } else {
    r.Width = w;
    r.Height = static_cast<int>(w * pixelWidth * 3 / (4 * pixelHeight));
  }
  r.X = (w - r.Width) / 2;
  r.Y = (h - r.Height) / 2;
  return r;
}
