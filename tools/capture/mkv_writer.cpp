// The archive export: Matroska, FFV1, lossless, 320 x 200 with a 5:6 pixel
// aspect (shown at 4:3), every frame the plane through the DAC bit for bit.
#include <memory>

#include "capture/ffmpeg_writer.h"
#include "capture/formats.h"
#include "vga/adapter.h"

namespace {

class MkvWriter final : public FfmpegWriter {
  void Configure(const VideoOptions&, AVDictionary** codecOptions, AVDictionary**) override {
    codec_->width = ScreenWidth;
    codec_->height = ScreenHeight;
    codec_->pix_fmt = AV_PIX_FMT_0RGB32;
    codec_->sample_aspect_ratio = {5, 6};  // 320 x 200 shown at 4:3
    av_dict_set(codecOptions, "level", "3", 0);
    // Slices coded apart, as many threads as the machine has: the slices,
    // not the threads, decide the bytes, so the file is the same anywhere.
    // 16 of them: a fifth faster than 4 where there are the cores, and the
    // file 1 % smaller.
    av_dict_set(codecOptions, "slices", "16", 0);
    codec_->thread_count = 0;
    codec_->thread_type = FF_THREAD_SLICE;
  }

  void Fill(int, const Frame& frame, AVFrame* out) override {
    for (int y = 0; y < ScreenHeight; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(out->data[0] + y * out->linesize[0]);
      const std::uint8_t* src = frame.Plane + y * ScreenWidth;
      for (int x = 0; x < ScreenWidth; ++x) row[x] = frame.Rgb[src[x]];
    }
  }
};

}  // namespace

std::unique_ptr<VideoWriter> OpenMkvWriter(const VideoOptions& options, std::string& error) {
  auto writer = std::make_unique<MkvWriter>();
  if (!writer->Start(options, "matroska", avcodec_find_encoder(AV_CODEC_ID_FFV1), "FFV1", error)) return nullptr;
  return writer;
}
