// brisken-capture's media export: frames a second for each format at its
// default size, the whole path (picture conversion, encoder, container) and
// the encoder alone (with the container's writes) beside it, and the bytes
// of the file for the intro's first two seconds.
#include <benchmark/benchmark.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "capture/formats.h"
#include "platform/picture/frame.h"
#include "intro/driver.h"
#include "platform/headless/headless.h"
#include "vga/adapter.h"

namespace {

constexpr int Frames = 140;  // two seconds of the intro, from its first frame

struct Record {
  std::uint8_t Plane[PlaneBytes];
  DacState Palette;
};

// The intro's first frames, as it draws them: run in a child process (the
// intro ends its process) into memory shared with this one.
const Record* IntroFrames() {
  static Record* records = [] {
    void* shared = ::mmap(nullptr, sizeof(Record) * Frames, PROT_READ | PROT_WRITE,
                          MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) std::abort();
    auto* out = static_cast<Record*>(shared);
    const pid_t child = ::fork();
    if (child == 0) {
      static HeadlessBackend backend;
      backend.ScheduleKey(Frames);
      backend.OnFrame([out](int frame) {
        std::memcpy(out[frame - 1].Plane, ScreenPlane, PlaneBytes);
        out[frame - 1].Palette = Dac;
      });
      backend.OnExit([](std::uint8_t) { std::_Exit(0); });
      InstallBackend(backend);
      RunIntro();
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || status != 0) std::abort();
    return out;
  }();
  return records;
}

void Load(const Record& r) {
  std::memcpy(ScreenPlane, r.Plane, PlaneBytes);
  Dac = r.Palette;
}

std::string PathFor(const char* extension) {
  return std::string("/dev/shm/brisken-bench-") + std::to_string(::getpid()) + extension;
}

std::unique_ptr<VideoWriter> OpenFor(benchmark::State& state, const char* extension) {
  VideoOptions options;
  options.Path = PathFor(extension);
  std::string error;
  auto writer = FormatOf(options.Path)->Open(options, error);
  if (!writer) state.SkipWithError(error.c_str());
  return writer;
}

// Finishes the file and gives its size in bytes; the file goes.
void Close(benchmark::State& state, std::unique_ptr<VideoWriter>& writer, const char* extension) {
  std::string error;
  if (!writer->Finish(error)) state.SkipWithError(error.c_str());
  writer->Discard();
  struct stat st {};
  if (::stat(PathFor(extension).c_str(), &st) == 0) state.counters["bytes"] = static_cast<double>(st.st_size);
  ::unlink(PathFor(extension).c_str());
}

// What brisken-capture does with each frame.
void BM_Export(benchmark::State& state, const char* extension) {
  const Record* records = IntroFrames();
  static Frame frame;
  for (auto _ : state) {
    auto writer = OpenFor(state, extension);
    if (!writer) return;
    std::string error;
    for (int i = 0; i < Frames; ++i) {
      Load(records[i]);
      TakeFrame(frame);
      if (!writer->AddFrame(frame, error)) return state.SkipWithError(error.c_str());
    }
    Close(state, writer, extension);
  }
  state.SetItemsProcessed(state.iterations() * Frames);
}

// The same frames with the conversion to the encoder's picture left out of
// the time.
void BM_Encoder(benchmark::State& state, const char* extension) {
  const Record* records = IntroFrames();
  static Frame frame;
  for (auto _ : state) {
    state.PauseTiming();
    auto writer = OpenFor(state, extension);
    if (!writer) return;
    state.ResumeTiming();
    std::string error;
    for (int i = 0; i < Frames; ++i) {
      state.PauseTiming();
      Load(records[i]);
      TakeFrame(frame);
      writer->PrepareFrame(frame);
      state.ResumeTiming();
      if (!writer->EncodeFrame(error)) return state.SkipWithError(error.c_str());
    }
    Close(state, writer, extension);
  }
  state.SetItemsProcessed(state.iterations() * Frames);
}

#define EXPORT_FORMAT(name, extension)                                              \
  BENCHMARK_CAPTURE(BM_Export, name, extension)->Unit(benchmark::kMillisecond)->UseRealTime(); \
  BENCHMARK_CAPTURE(BM_Encoder, name, extension)->Unit(benchmark::kMillisecond)->UseRealTime()

EXPORT_FORMAT(mkv, ".mkv");
EXPORT_FORMAT(mp4, ".mp4");
EXPORT_FORMAT(webm, ".webm");
EXPORT_FORMAT(gif, ".gif");
EXPORT_FORMAT(apng, ".apng");
EXPORT_FORMAT(webp, ".webp");

}  // namespace
