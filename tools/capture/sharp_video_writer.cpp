// The exports to post and to put in pages: H.264 in MP4 and VP9 in WebM,
// scaled sharp to 4:3 at any size (each pixel a whole multiple, then a
// smooth scale of the rest), in BT.709 limited-range YUV 4:2:0.
extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

#include "capture/ffmpeg_writer.h"
#include "capture/formats.h"
#include "platform/picture/sharp_scaler.h"
#include "vga/refresh.h"

namespace {

class SharpVideoWriter final : public FfmpegWriter {
 public:
  explicit SharpVideoWriter(bool mp4) : mp4_(mp4) {}
  ~SharpVideoWriter() override {
    StopPreparing();
    for (Worker& w : workers_) {
      sws_freeContext(w.Sws);
      av_frame_free(&w.Rgb);
    }
  }

 private:
  void Configure(const VideoOptions& options, AVDictionary** codecOptions, AVDictionary** muxerOptions) override {
    codec_->width = options.Width;
    codec_->height = options.Height;
    look_ = options.PictureLook;
    codec_->pix_fmt = AV_PIX_FMT_YUV420P;
    codec_->sample_aspect_ratio = {1, 1};
    codec_->colorspace = AVCOL_SPC_BT709;
    codec_->color_primaries = AVCOL_PRI_BT709;
    codec_->color_trc = AVCOL_TRC_BT709;
    codec_->color_range = AVCOL_RANGE_MPEG;
    // A fixed number of threads, not the machine's: the encoders' output
    // depends on it, and the same run should give the same file anywhere.
    codec_->thread_count = 4;
    if (mp4_) {
      av_dict_set(codecOptions, "crf", "14", 0);
      av_dict_set(codecOptions, "preset", "medium", 0);
      av_dict_set(muxerOptions, "movflags", "+faststart", 0);
      av_dict_set(muxerOptions, "video_track_timescale", std::to_string(FrameTimeDenominator).c_str(),
                  0);  // exact: 1,796 a frame
    } else {
      av_dict_set(codecOptions, "crf", "16", 0);
      av_dict_set(codecOptions, "b", "0", 0);
      av_dict_set(codecOptions, "deadline", "good", 0);
      av_dict_set(codecOptions, "cpu-used", "4", 0);
      av_dict_set(codecOptions, "row-mt", "1", 0);
      av_dict_set(codecOptions, "tile-columns", "2", 0);
    }
  }

  // Scaling 1440 x 1080 and converting it take as long as encoding it:
  // on threads of their own, a few, whatever the machine (the bytes do not
  // depend on it).
  int PrepareThreads() const override {
    return std::clamp(static_cast<int>(std::thread::hardware_concurrency()) / 2, 1, 3);
  }

  bool Ready(std::string& error) override {
    workers_.resize(static_cast<std::size_t>(std::max(1, PrepareThreads())));
    for (Worker& w : workers_) {
      w.Rgb = av_frame_alloc();
      if (w.Rgb == nullptr) {
        error = "out of memory";
        return false;
      }
      w.Rgb->format = AV_PIX_FMT_0RGB32;
      w.Rgb->width = codec_->width;
      w.Rgb->height = codec_->height;
      if (av_frame_get_buffer(w.Rgb, 0) < 0) {
        error = "out of memory";
        return false;
      }
      w.Scaler.SetLook(look_);
      w.Scaler.Configure(codec_->width, codec_->height);
      w.Sws = sws_getContext(codec_->width, codec_->height, AV_PIX_FMT_0RGB32, codec_->width, codec_->height,
                             AV_PIX_FMT_YUV420P, SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP, nullptr,
                             nullptr, nullptr);
      if (w.Sws == nullptr) {
        error = "cannot convert colours";
        return false;
      }
      // Full-range RGB in, BT.709 limited-range YUV out.
      sws_setColorspaceDetails(w.Sws, sws_getCoefficients(SWS_CS_ITU709), 1, sws_getCoefficients(SWS_CS_ITU709), 0,
                               0, 1 << 16, 1 << 16);
    }
    return true;
  }

  void Fill(int worker, const Frame& frame, AVFrame* out) override {
    Worker& w = workers_[static_cast<std::size_t>(worker)];
    w.Scaler.Draw(frame.Plane, frame.Rgb, reinterpret_cast<std::uint32_t*>(w.Rgb->data[0]), w.Rgb->linesize[0] / 4);
    sws_scale(w.Sws, w.Rgb->data, w.Rgb->linesize, 0, codec_->height, out->data, out->linesize);
  }

  // What one thread preparing frames has of its own.
  struct Worker {
    AVFrame* Rgb = nullptr;  // the sharp-scaled picture, before conversion
    SwsContext* Sws = nullptr;
    SharpScaler Scaler;
  };
  bool mp4_;
  Look look_ = Look::Exact;
  std::vector<Worker> workers_;
};

std::unique_ptr<VideoWriter> OpenSharp(const VideoOptions& options, bool mp4, std::string& error) {
  auto writer = std::make_unique<SharpVideoWriter>(mp4);
  const char* name = mp4 ? "libx264" : "libvpx-vp9";
  if (!writer->Start(options, mp4 ? "mp4" : "webm", avcodec_find_encoder_by_name(name), name, error)) return nullptr;
  return writer;
}

}  // namespace

std::unique_ptr<VideoWriter> OpenMp4Writer(const VideoOptions& options, std::string& error) {
  return OpenSharp(options, true, error);
}

std::unique_ptr<VideoWriter> OpenWebmWriter(const VideoOptions& options, std::string& error) {
  return OpenSharp(options, false, error);
}
