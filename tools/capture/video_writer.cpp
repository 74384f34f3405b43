/*
 * Encodes the emulated screen as video through FFmpeg, with the container and codec chosen by the
 * path's extension. VideoWriter::Open sends GIF and APNG to writers of their own and sets up an
 * FfmpegWriter for the rest. For each frame PrepareFrame copies the screen and palette, which are
 * global state, into the encoder's picture, and EncodeFrame then stamps and sends it without
 * looking at the screen again. Finish drains the encoder and closes the file; Discard, which the
 * destructor also runs, removes a file that was begun and not completed.
 */
#include "capture/video_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "capture/apng_writer.h"
#include "capture/gif_writer.h"
#include "platform/picture/colour.h"
#include "platform/picture/sharp_scaler.h"
#include "vga/adapter.h"
#include "vga/refresh.h"

namespace {

// One frame of mode 13h: 800 x 449 dots at 25.175 MHz, 1,796 / 125,875 s.
constexpr AVRational FrameTime{static_cast<int>(FrameTimeNumerator), static_cast<int>(FrameTimeDenominator)};
// The frame time turned over: 125,875 / 1,796, about 70.09 frames a second.
constexpr AVRational FrameRate{FrameTime.den, FrameTime.num};

enum class Kind { Mkv, Mp4, WebM, Gif, Apng, WebP, Unknown };

// The last dot counts only if no slash follows it: out.d/run is Unknown, clips/run.MP4 is Mp4.
// Only A to Z are lowered, so the locale has no say.
Kind KindOf(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return Kind::Unknown;
  std::string ext = path.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (ext == "mkv") return Kind::Mkv;
  if (ext == "mp4") return Kind::Mp4;
  if (ext == "webm") return Kind::WebM;
  if (ext == "gif") return Kind::Gif;
  if (ext == "apng") return Kind::Apng;
  if (ext == "webp") return Kind::WebP;
  return Kind::Unknown;
}

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// Owns the FFmpeg objects for one file. They are made step by step in Start, and Release copes
// with those that were never made, so Start can return at any failure without cleaning up itself.
class FfmpegWriter final : public VideoWriter {
 public:
  ~FfmpegWriter() override { Release(); }

  bool Start(const VideoOptions& options, Kind kind, std::string& error);
  void PrepareFrame() override;
  bool EncodeFrame(std::string& error) override;
  bool Finish(std::string& error) override;
  void Discard() override;
  std::string Note() const override { return ""; }

 private:
  bool Send(AVFrame* frame, std::string& error);
  void FillFrame();
  void Release();

  Kind kind_ = Kind::Unknown;
  // path_ is the name used in messages, writePath_ the one opened and removed.
  std::string path_, writePath_;
  // True from the moment this writer brought the file into being until Finish completes it;
  // Discard unlinks only then.
  bool created_ = false;
  AVFormatContext* format_ = nullptr;
  AVCodecContext* codec_ = nullptr;
  AVStream* stream_ = nullptr;
  AVFrame* frame_ = nullptr;   // what the encoder takes
  AVFrame* rgb_ = nullptr;     // the sharp-scaled picture, before conversion
  AVPacket* packet_ = nullptr;
  SwsContext* sws_ = nullptr;
  SharpScaler scaler_;
  std::vector<int> sourceRow_;  // per output row of a paletted frame
  int scale_ = 1;
  std::int64_t frames_ = 0;
  std::int64_t duration_ = 1;  // of a frame, in the encoder's time base
  bool writable_ = false;      // the frame buffer PrepareFrame filled
};

// The order matters: the codec's fields and flags are set before it is opened, the stream copies
// its parameters from the opened codec, and the header is written once the stream is complete. The
// frame buffers come last, as they take their size and format from the codec.
bool FfmpegWriter::Start(const VideoOptions& options, Kind kind, std::string& error) {
  kind_ = kind;
  path_ = options.Path;
  // The extension was read from Path, so WritePath may end in anything.
  writePath_ = options.WritePath.empty() ? options.Path : options.WritePath;
  const char* muxer = nullptr;
  const AVCodec* encoder = nullptr;
  const char* encoderName = nullptr;
  switch (kind) {
    case Kind::Mkv: muxer = "matroska", encoder = avcodec_find_encoder(AV_CODEC_ID_FFV1), encoderName = "FFV1"; break;
    case Kind::Mp4: muxer = "mp4", encoder = avcodec_find_encoder_by_name("libx264"), encoderName = "libx264"; break;
    case Kind::WebM: muxer = "webm", encoder = avcodec_find_encoder_by_name("libvpx-vp9"), encoderName = "libvpx-vp9"; break;
    case Kind::WebP: muxer = "webp", encoder = avcodec_find_encoder_by_name("libwebp_anim"), encoderName = "libwebp_anim"; break;
    case Kind::Gif:  // written by the GIF and APNG writers
    case Kind::Apng:
    case Kind::Unknown: error = path_ + ": unknown format"; return false;
  }
  if (encoder == nullptr) {
    error = std::string("the ") + encoderName + " encoder is missing from this FFmpeg";
    return false;
  }
  // The muxer is given by name, so FFmpeg does not guess it from the file name.
  if (avformat_alloc_output_context2(&format_, nullptr, muxer, writePath_.c_str()) < 0 || format_ == nullptr) {
    error = std::string("the ") + muxer + " muxer is missing from this FFmpeg";
    return false;
  }
  codec_ = avcodec_alloc_context3(encoder);
  packet_ = av_packet_alloc();
  frame_ = av_frame_alloc();
  if (codec_ == nullptr || packet_ == nullptr || frame_ == nullptr) {
    error = "out of memory";
    return false;
  }

  AVDictionary* codecOptions = nullptr;
  AVDictionary* muxerOptions = nullptr;
  // One tick is one frame here, so frame n has the time n exactly; WebP replaces this below.
  codec_->time_base = FrameTime;
  codec_->framerate = FrameRate;
  switch (kind) {
    case Kind::Mkv:
      codec_->width = ScreenWidth;
      codec_->height = ScreenHeight;
      codec_->pix_fmt = AV_PIX_FMT_0RGB32;
      codec_->sample_aspect_ratio = {5, 6};  // 320 x 200 shown at 4:3
      // FFV1 needs version 3 of its format to code a picture in several slices.
      av_dict_set(&codecOptions, "level", "3", 0);
      // Slices coded apart, as many threads as the machine has: the slices,
      // not the threads, decide the bytes, so the file is the same anywhere.
      // 16 of them: a fifth faster than 4 where there are the cores, and
      // the file 1 % smaller.
      av_dict_set(&codecOptions, "slices", "16", 0);
      codec_->thread_count = 0;
      codec_->thread_type = FF_THREAD_SLICE;
      break;
    case Kind::Mp4:
    case Kind::WebM:
      codec_->width = options.Width;
      codec_->height = options.Height;
      codec_->pix_fmt = AV_PIX_FMT_YUV420P;
      codec_->sample_aspect_ratio = {1, 1};
      // These only label the stream. They have to agree with the conversion set up by
      // sws_setColorspaceDetails further down, or players show the wrong colours.
      codec_->colorspace = AVCOL_SPC_BT709;
      codec_->color_primaries = AVCOL_PRI_BT709;
      codec_->color_trc = AVCOL_TRC_BT709;
      codec_->color_range = AVCOL_RANGE_MPEG;
      // A fixed number of threads, not the machine's: the encoders' output
      // depends on it, and the same run should give the same file anywhere.
      codec_->thread_count = 4;
      if (kind == Kind::Mp4) {
        av_dict_set(&codecOptions, "crf", "14", 0);
        av_dict_set(&codecOptions, "preset", "medium", 0);
        // Moves the index to the front once the file is complete, so that a browser can start
        // playing before it has everything.
        av_dict_set(&muxerOptions, "movflags", "+faststart", 0);
        av_dict_set(&muxerOptions, "video_track_timescale", std::to_string(FrameTimeDenominator).c_str(), 0);  // exact: 1,796 a frame
      } else {
        av_dict_set(&codecOptions, "crf", "16", 0);
        // A zero bit rate makes libvpx take crf as a constant quality; any other rate would act as
        // a limit on it.
        av_dict_set(&codecOptions, "b", "0", 0);
        av_dict_set(&codecOptions, "deadline", "good", 0);
        av_dict_set(&codecOptions, "cpu-used", "4", 0);
        av_dict_set(&codecOptions, "row-mt", "1", 0);
        av_dict_set(&codecOptions, "tile-columns", "2", 0);
      }
      break;
    case Kind::WebP:
      scale_ = options.Scale;
      codec_->width = ScreenWidth * scale_;
      // Square pixels, so the 4:3 shape has to come from the size: at scale 3, 960 x 720 with the
      // aspect and 960 x 600 without.
      codec_->height = (options.Aspect ? 240 : ScreenHeight) * scale_;
      codec_->pix_fmt = AV_PIX_FMT_BGRA;
      codec_->sample_aspect_ratio = {1, 1};
      codec_->time_base = {1, 1000};  // WebP's delays are milliseconds
      av_dict_set(&codecOptions, "lossless", "1", 0);
      av_dict_set(&muxerOptions, "loop", "0", 0);  // for ever
      break;
    case Kind::Gif:
    case Kind::Apng:
    case Kind::Unknown: break;
  }
  // Such a container keeps the codec's headers once, at its start, not in the packets. The flag
  // must be set before avcodec_open2, which makes those headers.
  if (format_->oformat->flags & AVFMT_GLOBALHEADER) codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  // No values of the moment or of chance (the muxer's date and random
  // identifiers, the library's version string): the same run gives the
  // same bytes.
  codec_->flags |= AV_CODEC_FLAG_BITEXACT;
  format_->flags |= AVFMT_FLAG_BITEXACT;
  int r = avcodec_open2(codec_, encoder, &codecOptions);
  // avcodec_open2 takes out the options it used and leaves the others, so the dictionary is freed
  // on success and failure alike.
  av_dict_free(&codecOptions);
  if (r < 0) {
    av_dict_free(&muxerOptions);
    error = std::string("cannot start the ") + encoderName + " encoder: " + AvError(r);
    return false;
  }
  stream_ = avformat_new_stream(format_, nullptr);
  if (stream_ == nullptr || avcodec_parameters_from_context(stream_->codecpar, codec_) < 0) {
    av_dict_free(&muxerOptions);
    error = "out of memory";
    return false;
  }
  // A wish only: avformat_write_header may choose another time base, which is why Send rescales
  // every packet.
  stream_->time_base = codec_->time_base;
  stream_->avg_frame_rate = FrameRate;
  stream_->r_frame_rate = stream_->avg_frame_rate;
  stream_->sample_aspect_ratio = codec_->sample_aspect_ratio;

  struct stat before {};
  // Asked before avio_open, which creates the file. One that was there already is not marked as
  // created, so Discard leaves it in place.
  const bool existed = ::stat(writePath_.c_str(), &before) == 0;
  r = avio_open(&format_->pb, writePath_.c_str(), AVIO_FLAG_WRITE);
  if (r < 0) {
    av_dict_free(&muxerOptions);
    error = path_ + ": " + AvError(r);
    return false;
  }
  created_ = !existed;
  r = avformat_write_header(format_, &muxerOptions);
  av_dict_free(&muxerOptions);
  if (r < 0) {
    error = path_ + ": " + AvError(r);
    return false;
  }

  frame_->format = codec_->pix_fmt;
  frame_->width = codec_->width;
  frame_->height = codec_->height;
  if (av_frame_get_buffer(frame_, 0) < 0) {
    error = "out of memory";
    return false;
  }
  if (kind == Kind::Mp4 || kind == Kind::WebM) {
    rgb_ = av_frame_alloc();
    rgb_->format = AV_PIX_FMT_0RGB32;
    rgb_->width = codec_->width;
    rgb_->height = codec_->height;
    if (av_frame_get_buffer(rgb_, 0) < 0) {
      error = "out of memory";
      return false;
    }
    scaler_.Configure(codec_->width, codec_->height);
    // The same size in and out: scaler_ has already done the enlarging, and this step only turns
    // RGB into YUV 4:2:0.
    sws_ = sws_getContext(codec_->width, codec_->height, AV_PIX_FMT_0RGB32, codec_->width,
                          codec_->height, AV_PIX_FMT_YUV420P,
                          SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP, nullptr, nullptr, nullptr);
    if (sws_ == nullptr) {
      error = "cannot convert colours";
      return false;
    }
    // Full-range RGB in, BT.709 limited-range YUV out.
    sws_setColorspaceDetails(sws_, sws_getCoefficients(SWS_CS_ITU709), 1,
                             sws_getCoefficients(SWS_CS_ITU709), 0, 0, 1 << 16, 1 << 16);
  }
  if (kind == Kind::WebP) {
    // Nearest-neighbour only: each output row repeats one source row. With
    // the aspect, 200 rows become 240 K unevenly (five source rows to six).
    sourceRow_.resize(static_cast<std::size_t>(codec_->height));
    // At 240 rows, y = 0 and 1 both give source row 0, then 2, 3, 4 and 5 give 1, 2, 3 and 4, and
    // y = 6 starts the next group at row 5. The table is worked out once and used for every frame.
    for (int y = 0; y < codec_->height; ++y)
      sourceRow_[static_cast<std::size_t>(y)] = y * ScreenHeight / codec_->height;
  }
  return true;
}

// Reads the screen and the DAC as they are at the moment of the call, so it must run before the
// next frame changes them. The palette is built anew each time because the DAC may change from
// frame to frame.
void FfmpegWriter::FillFrame() {
  std::uint32_t palette[256];
  DacToRgb(palette);
  switch (kind_) {
    case Kind::Mkv:
      for (int y = 0; y < ScreenHeight; ++y) {
        // Rows are linesize bytes apart, which may be more than the width needs because FFmpeg
        // pads them.
        auto* row = reinterpret_cast<std::uint32_t*>(frame_->data[0] + y * frame_->linesize[0]);
        const std::uint8_t* src = ScreenPlane + y * ScreenWidth;
        for (int x = 0; x < ScreenWidth; ++x) row[x] = palette[src[x]];
      }
      break;
    case Kind::Mp4:
    case Kind::WebM:
      scaler_.Draw(ScreenPlane, palette, reinterpret_cast<std::uint32_t*>(rgb_->data[0]),
                   rgb_->linesize[0] / 4);
      sws_scale(sws_, rgb_->data, rgb_->linesize, 0, codec_->height, frame_->data, frame_->linesize);
      break;
    case Kind::WebP:
      for (int y = 0; y < codec_->height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(frame_->data[0] + y * frame_->linesize[0]);
        const std::uint8_t* src = ScreenPlane + sourceRow_[static_cast<std::size_t>(y)] * ScreenWidth;
        // The top byte is the alpha of BGRA in a little-endian word; setting it makes each pixel
        // opaque. x / scale_ repeats a source pixel: at scale 3, columns 0 to 2 show pixel 0.
        for (int x = 0; x < codec_->width; ++x) row[x] = 0xFF000000u | palette[src[x / scale_]];
      }
      break;
    case Kind::Gif:
    case Kind::Apng:
    case Kind::Unknown: break;
  }
}

// Hands one frame to the encoder and writes whatever packets come out, which may be none or
// several, as encoders hold frames back. A null frame marks the end and brings out the rest.
bool FfmpegWriter::Send(AVFrame* frame, std::string& error) {
  int r = avcodec_send_frame(codec_, frame);
  if (r < 0) {
    error = "encoding failed: " + AvError(r);
    return false;
  }
  while ((r = avcodec_receive_packet(codec_, packet_)) == 0) {
    packet_->duration = duration_;
    // From the encoder's ticks to the muxer's: in an MP4 running at 1/125,875 s, a duration of 1
    // becomes 1,796.
    av_packet_rescale_ts(packet_, codec_->time_base, stream_->time_base);
    packet_->stream_index = stream_->index;
    r = av_interleaved_write_frame(format_, packet_);
    // Writes are buffered, so a full disk may show up in pb->error while the call itself succeeds.
    // The packet's data has passed to the muxer, and packet_ is empty for the next round.
    if (r < 0 || format_->pb->error < 0) {
      error = path_ + ": " + AvError(r < 0 ? r : format_->pb->error);
      return false;
    }
  }
  // EAGAIN means that the encoder wants another frame, EOF that it is drained; both are the normal
  // end of the loop.
  if (r != AVERROR(EAGAIN) && r != AVERROR_EOF) {
    error = "encoding failed: " + AvError(r);
    return false;
  }
  return true;
}

void FfmpegWriter::PrepareFrame() {
  // The encoder may still hold the last frame; a fresh buffer then.
  writable_ = av_frame_make_writable(frame_) == 0;
  if (writable_) FillFrame();
}

bool FfmpegWriter::EncodeFrame(std::string& error) {
  if (!writable_) {
    error = "out of memory";
    return false;
  }
  const std::int64_t n = frames_++;
  // Worked from n each time, not by adding up rounded delays: frames 1, 2 and 3 fall at 14.27,
  // 28.54 and 42.80 ms and get 14, 29 and 43. Adding half the divisor first makes the integer
  // division round to the nearest.
  if (kind_ == Kind::WebP) {
    // Frame n starts at round(n x 1,000 x 1,796 / 125,875) ms, so the clip
    // never drifts from the intro (14 or 15 ms a frame).
    frame_->pts = (2 * n * 1000 * FrameTimeNumerator + FrameTimeDenominator) / (2 * FrameTimeDenominator);
  } else {
    frame_->pts = n * duration_;
  }
  frame_->pkt_duration = duration_;
  return Send(frame_, error);
}

// Drains the encoder before the trailer, which has to account for every packet. A failure at any
// step leaves created_ set, so Discard can still remove the file.
bool FfmpegWriter::Finish(std::string& error) {
  if (!Send(nullptr, error)) return false;
  int r = av_write_trailer(format_);
  if (r < 0 || format_->pb->error < 0) {
    error = path_ + ": " + AvError(r < 0 ? r : format_->pb->error);
    return false;
  }
  // Brings out the last buffered bytes, so it can fail as well. It also clears pb, which keeps a
  // later Discard from closing the file again.
  r = avio_closep(&format_->pb);
  if (r < 0) {
    error = path_ + ": " + AvError(r);
    return false;
  }
  created_ = false;  // whole: it stays
  return true;
}

void FfmpegWriter::Discard() {
  if (format_ != nullptr && format_->pb != nullptr) avio_closep(&format_->pb);
  struct stat now {};
  // lstat looks at the name itself, so a symbolic link or a device is not removed, only a regular
  // file. With created_ cleared below, a second call does nothing.
  if (created_ && ::lstat(writePath_.c_str(), &now) == 0 && S_ISREG(now.st_mode)) ::unlink(writePath_.c_str());
  created_ = false;
}

void FfmpegWriter::Release() {
  // First, because avformat_free_context does not close pb. After a complete Finish it finds
  // nothing to do.
  Discard();
  sws_freeContext(sws_);
  av_frame_free(&rgb_);
  av_frame_free(&frame_);
  av_packet_free(&packet_);
  avcodec_free_context(&codec_);
  if (format_ != nullptr) avformat_free_context(format_);
  format_ = nullptr;
}

}  // namespace

bool KnownVideoExtension(const std::string& path) { return KindOf(path) != Kind::Unknown; }

std::unique_ptr<VideoWriter> VideoWriter::Open(const VideoOptions& options, std::string& error) {
  if (KindOf(options.Path) == Kind::Gif) return OpenGifWriter(options, error);
  if (KindOf(options.Path) == Kind::Apng) return OpenApngWriter(options, error);
  // Affects the whole process: FFmpeg's own notes and warnings are kept off the terminal, its
  // errors are not.
  av_log_set_level(AV_LOG_ERROR);
  auto writer = std::make_unique<FfmpegWriter>();
  if (!writer->Start(options, KindOf(options.Path), error)) return nullptr;  // the destructor cleans up
  return writer;
}
