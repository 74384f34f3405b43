// Finds which frame of a run a screenshot of the window shows, by drawing
// every frame whole with the window's own scaler: the frame whose full draw
// equals the screenshot's picture, pixel for pixel.
//   match-frame RECORDS.raw SHOT.rgb SHOT_WIDTH X Y WIDTH HEIGHT [--pointer]
// RECORDS.raw is brisken-capture --raw output; SHOT.rgb the screen as RGB
// triples; (X, Y, WIDTH, HEIGHT) the window's inside. With --pointer, the
// grey pixels of a compositor's pointer drawn over the picture are not
// compared (the intro's colours hold no grey but black), as long as they
// fit in one 32 x 32 box. Prints "frame N" and
// exits 0 on a match; otherwise the nearest frame and how many pixels
// differ, and exits 1. With MATCH_FRAME_EXPECTED set, a failed match
// writes the nearest frame's whole draw there, as RGB triples. With
// MATCH_FRAME_SCALING=integer, frames are drawn as --scaling=integer draws
// them; with MATCH_FRAME_LOOK=crt, in the CRT look.
//   match-frame RECORDS.raw SHOT.rgb SHOT_WIDTH X Y WIDTH HEIGHT --centres N [--mixed]
// compares only the centre of each source pixel in the 4:3 picture that
// fills WIDTH x HEIGHT, each component within N of the DAC's colour (for
// outputs whose colours are near, not exact: sixel's percentages).
//   match-frame RECORDS.raw SHOT.rgb SHOT_WIDTH X Y WIDTH HEIGHT --mixed
// each pixel exactly frame n's or frame n + 1's whole draw, for one n (a
// shot caught while one frame was half sent).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/picture/sharp_scaler.h"

namespace {

constexpr std::size_t RecordBytes = 65536 + 768;

std::vector<std::uint8_t> Slurp(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A record drawn whole: the plane through its DAC, round(v * 255 / 63).
void DrawRecord(const std::uint8_t* record, SharpScaler& scaler, std::vector<std::uint32_t>& out, int width) {
  std::uint32_t palette[256];
  for (int i = 0; i < 256; ++i) {
    auto e = [](int v) { return static_cast<std::uint32_t>((v * 255 * 2 + 63) / 126); };
    const std::uint8_t* c = record + 65536 + 3 * i;
    palette[i] = e(c[0]) << 16 | e(c[1]) << 8 | e(c[2]);
  }
  scaler.Draw(record, palette, out.data(), width);
}

}  // namespace

// The frame whose source pixels' centres the shot shows, each component
// within tolerance; -1 if none.
// With mixed, each centre may be frame n's or frame n + 1's instead.
int MatchCentres(const std::vector<std::uint8_t>& records, const std::vector<std::uint8_t>& shot, int shotWidth,
                 int x0, int y0, int w, int h, int tolerance, bool mixed = false) {
  const std::size_t frames = records.size() / RecordBytes;
  std::size_t best = 0, bestDiffer = static_cast<std::size_t>(-1);
  auto near = [&](const std::uint8_t* record, int sx, int sy, const std::uint8_t* p) {
    const std::uint8_t* c = record + 65536 + 3 * record[sy * 320 + sx];
    for (int k = 0; k < 3; ++k)
      if (std::abs(p[k] - (c[k] * 255 * 2 + 63) / 126) > tolerance) return false;
    return true;
  };
  for (std::size_t n = 1; n + (mixed ? 1 : 0) < frames; ++n) {
    const std::uint8_t* record = records.data() + n * RecordBytes;
    std::size_t differ = 0;
    for (int sy = 0; sy < 200 && differ < bestDiffer; ++sy)
      for (int sx = 0; sx < 320; ++sx) {
        const int x = x0 + (2 * sx + 1) * w / 640, y = y0 + (2 * sy + 1) * h / 400;
        const std::uint8_t* p = shot.data() + static_cast<std::size_t>((y * shotWidth + x) * 3);
        if (!near(record, sx, sy, p) && !(mixed && near(record + RecordBytes, sx, sy, p))) ++differ;
      }
    if (differ < bestDiffer) best = n, bestDiffer = differ;
    if (differ == 0) break;
  }
  if (bestDiffer == 0) {
    std::printf("frame %zu\n", best);
    return 0;
  }
  std::printf("no frame matches; nearest %zu, %zu source pixels off\n", best, bestDiffer);
  return 1;
}

// The shot caught while the output of one frame was half sent: every
// pixel is exactly frame n's or frame n + 1's whole draw, for one n.
int MatchMixed(const std::vector<std::uint8_t>& records, const std::vector<std::uint8_t>& shot, int shotWidth,
               int x0, int y0, int w, int h) {
  const std::size_t frames = records.size() / RecordBytes;
  SharpScaler scaler;
  scaler.Configure(w, h);
  std::vector<std::uint32_t> a(static_cast<std::size_t>(w * h)), b(a.size());
  DrawRecord(records.data() + RecordBytes, scaler, a, w);
  std::size_t best = 0, bestDiffer = static_cast<std::size_t>(-1);
  for (std::size_t n = 1; n + 1 < frames; ++n) {
    DrawRecord(records.data() + (n + 1) * RecordBytes, scaler, b, w);
    std::size_t differ = 0;
    for (int y = 0; y < h && differ < bestDiffer; ++y)
      for (int x = 0; x < w; ++x) {
        const std::uint8_t* p = shot.data() + static_cast<std::size_t>(((y0 + y) * shotWidth + x0 + x) * 3);
        const std::uint32_t v = static_cast<std::uint32_t>(p[0]) << 16 | p[1] << 8 | p[2];
        const std::size_t i = static_cast<std::size_t>(y * w + x);
        differ += v != a[i] && v != b[i];
      }
    if (differ < bestDiffer) best = n, bestDiffer = differ;
    if (differ == 0) break;
    a.swap(b);
  }
  if (bestDiffer == 0) {
    std::printf("frames %zu and %zu\n", best, best + 1);
    return 0;
  }
  std::printf("no two frames match; nearest %zu, %zu pixels differ\n", best, bestDiffer);
  return 1;
}

int main(int argc, char** argv) {
  if (argc == 9 && std::string(argv[8]) == "--mixed") {
    const std::vector<std::uint8_t> records = Slurp(argv[1]), shot = Slurp(argv[2]);
    const int shotWidth = std::atoi(argv[3]), x0 = std::atoi(argv[4]), y0 = std::atoi(argv[5]);
    const int w = std::atoi(argv[6]), h = std::atoi(argv[7]);
    if (records.size() < 3 * RecordBytes || w <= 0 || h <= 0 || x0 < 0 || y0 < 0 ||
        shot.size() < static_cast<std::size_t>((y0 + h) * shotWidth * 3)) {
      std::fprintf(stderr, "match-frame: bad input\n");
      return 2;
    }
    return MatchMixed(records, shot, shotWidth, x0, y0, w, h);
  }
  if ((argc == 10 || argc == 11) && std::string(argv[8]) == "--centres") {
    const std::vector<std::uint8_t> records = Slurp(argv[1]), shot = Slurp(argv[2]);
    const int shotWidth = std::atoi(argv[3]), x0 = std::atoi(argv[4]), y0 = std::atoi(argv[5]);
    const int w = std::atoi(argv[6]), h = std::atoi(argv[7]);
    if (records.size() < 2 * RecordBytes || w <= 0 || h <= 0 || x0 < 0 || y0 < 0 ||
        shot.size() < static_cast<std::size_t>((y0 + h) * shotWidth * 3)) {
      std::fprintf(stderr, "match-frame: bad input\n");
      return 2;
    }
    return MatchCentres(records, shot, shotWidth, x0, y0, w, h, std::atoi(argv[9]),
                        argc == 11 && std::string(argv[10]) == "--mixed");
  }
  const bool pointer = argc == 9 && std::string(argv[8]) == "--pointer";
  if (argc != 8 && !pointer) {
    std::fprintf(stderr, "usage: match-frame RECORDS.raw SHOT.rgb SHOT_WIDTH X Y WIDTH HEIGHT [--pointer]\n");
    return 2;
  }
  const std::vector<std::uint8_t> records = Slurp(argv[1]), shot = Slurp(argv[2]);
  const int shotWidth = std::atoi(argv[3]), x0 = std::atoi(argv[4]), y0 = std::atoi(argv[5]);
  const int w = std::atoi(argv[6]), h = std::atoi(argv[7]);
  const std::size_t frames = records.size() / RecordBytes;
  if (frames < 2 || w <= 0 || h <= 0 || shot.size() < static_cast<std::size_t>((y0 + h) * shotWidth * 3)) {
    std::fprintf(stderr, "match-frame: bad input\n");
    return 2;
  }
  // The pointer's pixels: grey, not black, all within one small box.
  std::vector<bool> skip(static_cast<std::size_t>(w * h), false);
  int left = w, right = -1, top = h, bottom = -1;
  for (int y = 0; pointer && y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::uint8_t* p = shot.data() + static_cast<std::size_t>(((y0 + y) * shotWidth + x0 + x) * 3);
      if (p[0] == p[1] && p[1] == p[2] && p[0] != 0) {
        skip[static_cast<std::size_t>(y * w + x)] = true;
        left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
      }
    }
  if (right - left >= 32 || bottom - top >= 32) {
    std::printf("grey pixels over more than a pointer: %d to %d, %d to %d\n", left, right, top, bottom);
    return 1;
  }
  SharpScaler scaler;
  if (const char* s = std::getenv("MATCH_FRAME_SCALING"); s != nullptr && std::string(s) == "integer")
    scaler.SetScaling(Scaling::WholePixels);
  if (const char* s = std::getenv("MATCH_FRAME_LOOK"); s != nullptr && std::string(s) == "crt")
    scaler.SetLook(Look::Crt);
  scaler.Configure(w, h);
  std::vector<std::uint32_t> out(static_cast<std::size_t>(w * h));
  std::size_t best = 0, bestDiffer = static_cast<std::size_t>(-1);
  for (std::size_t n = 1; n < frames; ++n) {
    DrawRecord(records.data() + n * RecordBytes, scaler, out, w);
    std::size_t differ = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        if (skip[static_cast<std::size_t>(y * w + x)]) continue;
        const std::uint8_t* p = shot.data() + static_cast<std::size_t>(((y0 + y) * shotWidth + x0 + x) * 3);
        const std::uint32_t v = static_cast<std::uint32_t>(p[0]) << 16 | p[1] << 8 | p[2];
        differ += v != out[static_cast<std::size_t>(y * w + x)];
      }
    if (differ < bestDiffer) best = n, bestDiffer = differ;
    if (differ == 0) break;
  }
  if (bestDiffer == 0) {
    std::printf("frame %zu\n", best);
    return 0;
  }
  std::printf("no frame matches; nearest %zu, %zu pixels differ", best, bestDiffer);
  // Where, for the nearest: the first few.
  DrawRecord(records.data() + best * RecordBytes, scaler, out, w);
  int shown = 0;
  for (int y = 0; y < h && shown < 8; ++y)
    for (int x = 0; x < w && shown < 8; ++x) {
      if (skip[static_cast<std::size_t>(y * w + x)]) continue;
      const std::uint8_t* p = shot.data() + static_cast<std::size_t>(((y0 + y) * shotWidth + x0 + x) * 3);
      const std::uint32_t v = static_cast<std::uint32_t>(p[0]) << 16 | p[1] << 8 | p[2];
      const std::uint32_t want = out[static_cast<std::size_t>(y * w + x)];
      if (v != want) std::printf("%s (%d, %d) %06x, not %06x", shown++ ? "," : ":", x, y, v, want);
    }
  std::printf("\n");
  if (const char* expected = std::getenv("MATCH_FRAME_EXPECTED")) {
    std::ofstream file(expected, std::ios::binary);
    for (const std::uint32_t v : out) {
      const char rgb[3] = {static_cast<char>(v >> 16 & 0xFF), static_cast<char>(v >> 8 & 0xFF), static_cast<char>(v & 0xFF)};
      file.write(rgb, 3);
    }
  }
  return 1;
}
