// The frame step against the bare stores it has to make, and the start-up tables.
#include <benchmark/benchmark.h>

#include <cstring>

#include "intro/animation.h"
#include "intro/motion_tables.h"
#include "vga/vga.h"

namespace {


void BM_AnimateFrame(benchmark::State& state) {
  BuildMotionTables();
  for (auto _ : state) {
    AnimateFrame();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AnimateFrame);

// The floor: the same 1,044 byte stores of one frame (frame 158: each dot
// erased where frame 157 drew it, then drawn anew), offsets precomputed.
void BM_FrameStoresOnly(benchmark::State& state) {
  BuildMotionTables();
  for (int i = 0; i < 157; ++i) AnimateFrame();  // a frame with the figure spread out
  const auto erase1X = PrevX1, erase1Y = PrevY1, erase2X = PrevX2, erase2Y = PrevY2;
  AnimateFrame();
  std::uint16_t offsets[4 * DotCount];
  std::uint8_t colours[4 * DotCount];
  for (std::size_t i = 1, k = 0; i <= DotCount; ++i) {
    offsets[k] = PlaneOffset(erase1X[i], erase1Y[i]), colours[k++] = EraseColour;
    offsets[k] = PlaneOffset(PrevX1[i], PrevY1[i]), colours[k++] = PrimaryColour;
    offsets[k] = PlaneOffset(erase2X[i], erase2Y[i]), colours[k++] = EraseColour;
    offsets[k] = PlaneOffset(PrevX2[i], PrevY2[i]), colours[k++] = MirrorColour;
  }
  for (auto _ : state) {
    for (std::size_t k = 0; k < 4 * DotCount; ++k) ScreenPlane[offsets[k]] = colours[k];
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FrameStoresOnly);

void BM_BuildMotionTables(benchmark::State& state) {
  for (auto _ : state) {
    BuildMotionTables();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BuildMotionTables);

}  // namespace

#include "intro/side_banners.h"
#include "platform/picture/colour.h"
#include "platform/picture/sharp_scaler.h"
#include "platform/terminal/kitty_picture.h"
#include "platform/terminal/sixel_picture.h"
#include "platform/picture/frame.h"
#include "platform/terminal/cell_painter.h"

namespace {

// The adapter's plane and DAC as a painter is handed them.
const Frame& Now() {
  static Frame frame;
  TakeFrame(frame);
  return frame;
}

// The screen as the intro shows it: the banners on black, the figure's
// colours, the tables built, the figure spread out (frame 157).
void IntroScreen() {
  std::memset(ScreenPlane, 7, VisibleBytes);
  SetDacColor(10, 58, 21, 36);
  SetDacColor(20, 35, 21, 55);
  SetDacColor(BannerFill, 17, 8, 28);
  SetDacColor(BannerFrame, 49, 34, 63);
  SetDacColor(BannerLettering, 43, 21, 36);
  DrawSideBanners();
  BuildMotionTables();
  for (int i = 0; i < 157; ++i) AnimateFrame();
}

// What the window does with each frame without a GPU: the plane through
// the DAC, sharp-scaled into a surface of the given size, drawn whole
// (changed_only 0) or only where the frame changed it (1), the frame step
// included in both; in the exact look (crt 0) or the CRT look (1), whose
// cost beside the exact one's is the ratio of the two.
void BM_PresentToSurface(benchmark::State& state) {
  IntroScreen();
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  const bool changedOnly = state.range(2) != 0;
  std::vector<std::uint32_t> surface(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  SharpScaler scaler;
  scaler.SetLook(state.range(3) != 0 ? Look::Crt : Look::Exact);
  scaler.Configure(w, h);
  std::uint32_t palette[256];
  DacToRgb(palette);
  scaler.DrawChanged(ScreenPlane, palette, surface.data(), w);
  std::int64_t rects = 0;
  for (auto _ : state) {
    AnimateFrame();
    DacToRgb(palette);
    if (changedOnly) {
      rects += scaler.DrawChanged(ScreenPlane, palette, surface.data(), w).Count;
    } else {
      scaler.Draw(ScreenPlane, palette, surface.data(), w);
    }
    benchmark::ClobberMemory();
  }
  if (changedOnly) state.counters["rects_per_frame"] = static_cast<double>(rects) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PresentToSurface)
    ->ArgNames({"w", "h", "changed_only", "crt"})
    ->ArgsProduct({{960}, {720}, {0, 1}, {0, 1}})
    ->ArgsProduct({{1920}, {1080}, {0, 1}, {0, 1}})
    ->ArgsProduct({{3840}, {2160}, {0, 1}, {0, 1}});

// The terminal view's work for one frame, once it is drawn: the cells that
// changed, as escape sequences, the frame step included. Reports the bytes.
void BM_TerminalFrame(benchmark::State& state) {
  IntroScreen();
  CellPainter picture;
  picture.Configure({static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                     state.range(2) ? TerminalColours::Direct : TerminalColours::Palette256,
                     TerminalOutput::Halves, 1, 2});
  std::string out;
  out.reserve(1 << 20);
  picture.Render(Now(), out);  // the first frame draws every cell
  std::size_t bytes = 0, frames = 0;
  for (auto _ : state) {
    AnimateFrame();
    out.clear();
    picture.Render(Now(), out);
    bytes += out.size();
    ++frames;
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes_per_frame"] = static_cast<double>(bytes) / static_cast<double>(frames);
}
BENCHMARK(BM_TerminalFrame)
    ->ArgNames({"cols", "rows", "truecolour"})
    ->Args({80, 24, 1})->Args({160, 50, 1})->Args({160, 50, 0})->Args({400, 120, 1});

// Each of the terminal view's outputs, one frame once drawn, at three
// terminal sizes with cells of 8 x 16 pixels: bytes a frame and the time.
// Outputs: 0 kitty graphics, 1 sixel, 2 sextants, 3 quadrants, 4 halves,
// 5 octants, 6 sixel drawn over the last (xterm, foot).
void BM_TerminalOutput(benchmark::State& state) {
  IntroScreen();
  const int columns = static_cast<int>(state.range(0)), rows = static_cast<int>(state.range(1));
  const int output = static_cast<int>(state.range(2));
  KittyPicture kitty;
  SixelPicture sixel;
  CellPainter cells;
  constexpr TerminalOutput Glyphs[] = {TerminalOutput::Sextants, TerminalOutput::Quadrants,
                                               TerminalOutput::Halves, TerminalOutput::Octants};
  if (output == 0) kitty.Configure(columns, rows, 8, 16);
  if (output == 1 || output == 6) {
    sixel.SetOverlay(output == 6);
    sixel.Configure(columns, rows, 8, 16);
  }
  if (output >= 2 && output <= 5) {
    CellLayout layout{columns, rows, TerminalColours::Direct, Glyphs[output - 2], 8, 16};
    layout.GlyphsFromFont = true;
    cells.Configure(layout);
  }
  auto render = [&](std::string& out) {
    if (output == 0) kitty.Render(Now(), out);
    else if (output == 1 || output == 6) sixel.Render(Now(), out);
    else cells.Render(Now(), out);
  };
  std::string out;
  out.reserve(1 << 22);
  render(out);  // the first frame draws everything
  std::size_t bytes = 0, frames = 0, images = 0;
  for (auto _ : state) {
    AnimateFrame();
    out.clear();
    render(out);
    bytes += out.size();
    ++frames;
    // Images sent: kitty's tiles, sixel's images.
    for (std::size_t at = 0; (at = out.find(output == 0 ? "\033_Ga=T" : "\033P", at)) != std::string::npos; ++at) ++images;
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes_per_frame"] = static_cast<double>(bytes) / static_cast<double>(frames);
  state.counters["images_per_frame"] = static_cast<double>(images) / static_cast<double>(frames);
}
BENCHMARK(BM_TerminalOutput)
    ->ArgNames({"cols", "rows", "output"})
    ->ArgsProduct({{80}, {24}, {0, 1, 2, 3, 4, 5, 6}})
    ->ArgsProduct({{160}, {50}, {0, 1, 2, 3, 4, 5, 6}})
    ->ArgsProduct({{400}, {120}, {0, 1, 2, 3, 4, 5, 6}});

}  // namespace
