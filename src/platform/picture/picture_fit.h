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

// How the picture fills an output: Sharp at 4:3, as large as fits (a blended
// pixel at each boundary between source pixels); WholePixels in whole output
// pixels, every source pixel the same whole number across and down.
enum class Scaling { Sharp, WholePixels };

// What the scaled picture looks like: Exact, the picture itself; Crt, as a
// 31 kHz VGA monitor shows it (sharp_scaler.h).
enum class Look { Exact, Crt };

// The whole-pixel layout in an output of w x h square pixels: source pixels
// sx output pixels wide and sy high, centred. Of the pairs that fit, the
// largest picture whose shape is within 15 % of 4:3 (a source pixel 5 wide
// to 6 high), by area; where none is (a small output), the shape nearest
// 4:3, the largest of equals. An output smaller than 320 x 200 has no such
// layout: an empty rectangle.
constexpr ScaleRect FitWholePixels(int w, int h) {
  ScaleRect r{};
  const int maxX = w > 0 ? w / 320 : 0, maxY = h > 0 ? h / 200 : 0;
  if (maxX == 0 || maxY == 0) return r;
  // The shape against 4:3 as a ratio p / q >= 1 of 320 sx x 3 to 200 sy x 4
  // (or its inverse), compared without division: within 15 % when
  // 100 p <= 115 q.
  long bestArea = -1, bestP = 0, bestQ = 1;
  bool bestWithin = false;
  for (int sy = 1; sy <= maxY; ++sy) {
    for (int sx = 1; sx <= maxX; ++sx) {
      long p = 960L * sx, q = 800L * sy;
      if (p < q) {
        const long t = p;
        p = q;
        q = t;
      }
      const bool within = 100 * p <= 115 * q;
      const long area = 320L * sx * 200L * sy;
      bool better;
      if (within != bestWithin) {
        better = within;
      } else if (within) {
        better = area > bestArea;
      } else {
        // Nearer 4:3: p / q smaller; equal: larger.
        better = p * bestQ < bestP * q || (p * bestQ == bestP * q && area > bestArea);
      }
      if (bestArea < 0 || better) {
        bestArea = area;
        bestP = p;
        bestQ = q;
        bestWithin = within;
        r.Width = 320 * sx;
        r.Height = 200 * sy;
      }
    }
  }
  r.X = (w - r.Width) / 2;
  r.Y = (h - r.Height) / 2;
  return r;
}

// The picture's place in an output under a scaling: WholePixels where the
// output holds 320 x 200 whole, Sharp otherwise.
constexpr ScaleRect FitPicture(int w, int h, Scaling scaling) {
  if (scaling == Scaling::WholePixels) {
    const ScaleRect r = FitWholePixels(w, h);
    if (r.Width > 0) return r;
  }
  return FitFourByThree(w, h);
}
