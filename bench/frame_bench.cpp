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

#include "platform/picture/colour.h"
#include "platform/picture/sharp_scaler.h"

namespace {

// What the window does with each frame without a GPU: the plane through
// the DAC, sharp-scaled into a 960 x 720 surface.
void BM_PresentToSurface960x720(benchmark::State& state) {
  BuildMotionTables();
  for (int i = 0; i < 157; ++i) AnimateFrame();
  static std::uint32_t surface[960 * 720];
  SharpScaler scaler;
  scaler.Configure(960, 720);
  for (auto _ : state) {
    std::uint32_t palette[256];
    DacToRgb(palette);
    scaler.Draw(ScreenPlane, palette, surface, 960);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PresentToSurface960x720);

}  // namespace

#include <string>

#include "platform/terminal/terminal_picture.h"

namespace {

// The terminal view's work for one frame in a 160 x 50 terminal, once it is
// drawn: the cells that changed, as escape sequences. Reports the bytes.
void BM_TerminalFrame160x50(benchmark::State& state) {
  BuildMotionTables();
  SetDacColor(10, 58, 21, 36);
  SetDacColor(20, 35, 21, 55);
  TerminalPicture picture;
  picture.Configure(160, 50, state.range(0) ? TerminalPicture::Colours::TrueColour
                                            : TerminalPicture::Colours::Palette256);
  std::string out;
  out.reserve(1 << 20);
  AnimateFrame();
  picture.Render(out);  // the first frame draws every cell
  std::size_t bytes = 0, frames = 0;
  for (auto _ : state) {
    AnimateFrame();
    out.clear();
    picture.Render(out);
    bytes += out.size();
    ++frames;
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes_per_frame"] = static_cast<double>(bytes) / static_cast<double>(frames);
}
BENCHMARK(BM_TerminalFrame160x50)->Arg(1)->Arg(0)->ArgName("truecolour");

}  // namespace
