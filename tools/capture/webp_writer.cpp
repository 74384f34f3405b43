// The animated WebP export: lossless, the DAC's colours enlarged by
// repeating pixels, looping for ever, each frame at its own time in whole
// milliseconds (round(k x 1000 / 70.086)): the intro's true speed, never
// drifting. With the CRT look, each frame is the look the window draws at
// the export's size, always 4:3 (as the monitor showed it), every pixel
// kept.
#include <memory>
#include <vector>

#include "capture/ffmpeg_writer.h"
#include "capture/formats.h"
#include "platform/picture/sharp_scaler.h"
#include "vga/adapter.h"
#include "vga/refresh.h"

namespace {

class WebpWriter final : public FfmpegWriter {
  void Configure(const VideoOptions& options, AVDictionary** codecOptions, AVDictionary** muxerOptions) override {
    scale_ = options.Scale;
    crt_ = options.PictureLook == Look::Crt;
    codec_->width = ScreenWidth * scale_;
    codec_->height = (options.Aspect || crt_ ? 240 : ScreenHeight) * scale_;
    codec_->pix_fmt = AV_PIX_FMT_BGRA;
    codec_->sample_aspect_ratio = {1, 1};
    codec_->time_base = {1, 1000};  // WebP's delays are milliseconds
    av_dict_set(codecOptions, "lossless", "1", 0);
    av_dict_set(muxerOptions, "loop", "0", 0);  // for ever
  }

  bool Ready(std::string&) override {
    if (crt_) {
      look_.SetLook(Look::Crt);
      look_.Configure(codec_->width, codec_->height);
      return true;
    }
    // Nearest-neighbour only: each output row repeats one source row. With
    // the aspect, 200 rows become 240 K unevenly (five source rows to six).
    sourceRow_.resize(static_cast<std::size_t>(codec_->height));
    for (int y = 0; y < codec_->height; ++y) sourceRow_[static_cast<std::size_t>(y)] = y * ScreenHeight / codec_->height;
    return true;
  }

  void Fill(int, const Frame& frame, AVFrame* out) override {
    if (crt_) {
      // 0xRRGGBB in each 32-bit pixel is B, G, R, then 0 in memory: made opaque.
      look_.Draw(frame.Plane, frame.Rgb, reinterpret_cast<std::uint32_t*>(out->data[0]), out->linesize[0] / 4);
      for (int y = 0; y < codec_->height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(out->data[0] + y * out->linesize[0]);
        for (int x = 0; x < codec_->width; ++x) row[x] |= 0xFF000000u;
      }
      return;
    }
    for (int y = 0; y < codec_->height; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(out->data[0] + y * out->linesize[0]);
      const std::uint8_t* src = frame.Plane + sourceRow_[static_cast<std::size_t>(y)] * ScreenWidth;
      for (int x = 0; x < codec_->width; ++x) row[x] = 0xFF000000u | frame.Rgb[src[x / scale_]];
    }
  }

  // Frame n starts at round(n x 1,000 x 1,796 / 125,875) ms, so the clip
  // never drifts from the intro (14 or 15 ms a frame).
  std::int64_t Stamp(std::int64_t n) const override {
    return (2 * n * 1000 * FrameTimeNumerator + FrameTimeDenominator) / (2 * FrameTimeDenominator);
  }

  int scale_ = 1;
  bool crt_ = false;
  SharpScaler look_;            // the CRT look's
  std::vector<int> sourceRow_;  // per output row
};

}  // namespace

std::unique_ptr<VideoWriter> OpenWebpWriter(const VideoOptions& options, std::string& error) {
  auto writer = std::make_unique<WebpWriter>();
  if (!writer->Start(options, "webp", avcodec_find_encoder_by_name("libwebp_anim"), "libwebp_anim", error))
    return nullptr;
  return writer;
}
