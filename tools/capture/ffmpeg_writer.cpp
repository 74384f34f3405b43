/*
 * Drives FFmpeg from captured frames to a finished media file. Start opens the encoder, the file
 * and the muxer; then PrepareFrame fills a picture and EncodeFrame sends it on, either through one
 * reused frame or through a pipeline of worker threads. Both ways end in Send, which moves the
 * finished packets to the muxer. Finish drains what is still held and closes the file, while
 * Release stops the threads and frees everything, removing an unfinished file that this run
 * created.
 */
#include "capture/ffmpeg_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include "capture/interrupt.h"
#include "vga/refresh.h"

namespace {

// One frame of mode 13h: 800 x 449 dots at 25.175 MHz, 1,796 / 125,875 s.
constexpr AVRational FrameTime{static_cast<int>(FrameTimeNumerator), static_cast<int>(FrameTimeDenominator)};
// The inverse of the frame time: 125,875 / 1,796, about 70.09 frames a second.
constexpr AVRational FrameRate{FrameTime.den, FrameTime.num};

}  // namespace

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// The order matters: the encoder is opened before its parameters are copied to the stream, and the
// header is written after both the stream and the file exist. A failure returns with the members
// as they are; Release frees them.
bool FfmpegWriter::Start(const VideoOptions& options, const char* muxer, const AVCodec* encoder,
                         const char* encoderName, std::string& error) {
  av_log_set_level(AV_LOG_ERROR);
  path_ = options.Path;
  writePath_ = options.WritePath.empty() ? options.Path : options.WritePath;
  if (encoder == nullptr) {
    error = std::string("the ") + encoderName + " encoder is missing from this FFmpeg";
    return false;
  }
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

  // FFmpeg takes the entries it knows out of a dictionary and leaves the rest, so both are freed
  // on each way out, used or not.
  AVDictionary* codecOptions = nullptr;
  AVDictionary* muxerOptions = nullptr;
  codec_->time_base = FrameTime;
  codec_->framerate = FrameRate;
  Configure(options, &codecOptions, &muxerOptions);
  // Some containers keep the codec's headers once, outside the packets; the encoder must know this
  // before it is opened.
  if (format_->oformat->flags & AVFMT_GLOBALHEADER) codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  // No values of the moment or of chance (the muxer's date and random
  // identifiers, the library's version string): the same run gives the
  // same bytes.
  codec_->flags |= AV_CODEC_FLAG_BITEXACT;
  format_->flags |= AVFMT_FLAG_BITEXACT;
  int r = avcodec_open2(codec_, encoder, &codecOptions);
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
  // A wish, not a promise: avformat_write_header may choose another time base, which is why Send
  // rescales each packet.
  stream_->time_base = codec_->time_base;
  stream_->avg_frame_rate = FrameRate;
  stream_->r_frame_rate = stream_->avg_frame_rate;
  stream_->sample_aspect_ratio = codec_->sample_aspect_ratio;

  struct stat before {};
  // Asked before the open, which creates the file.
  const bool existed = ::stat(writePath_.c_str(), &before) == 0;
  // An interrupt breaks a wait in the file's opening or a write (a FIFO
  // nobody reads): FFmpeg asks this before it tries again.
  const AVIOInterruptCB interrupt{[](void*) { return InterruptSignal() != 0 ? 1 : 0; }, nullptr};
  format_->interrupt_callback = interrupt;
  r = avio_open2(&format_->pb, writePath_.c_str(), AVIO_FLAG_WRITE, &format_->interrupt_callback, nullptr);
  if (r < 0) {
    av_dict_free(&muxerOptions);
    error = path_ + ": " + AvError(r);
    return false;
  }
  // Set after the open succeeded, so a failed open never leads Discard to remove anything.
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
  if (!Ready(error)) return false;
  // With no threads the pipeline stays stopped, and frame_ is filled and sent on the calling
  // thread.
  if (const int threads = PrepareThreads(); threads > 0) {
    auto fill = [this](int worker, const Frame& frame, AVFrame* out) { Fill(worker, frame, out); };
    if (!pipeline_.Start(threads, codec_->pix_fmt, codec_->width, codec_->height, fill, error)) return false;
  }
  return true;
}

// Hands one picture to the encoder, or null to tell it that no more will come, then writes out the
// packets that are ready.
bool FfmpegWriter::Send(AVFrame* frame, std::string& error) {
  int r = avcodec_send_frame(codec_, frame);
  if (r < 0) {
    error = "encoding failed: " + AvError(r);
    return false;
  }
  // One picture can give no packet or several, so the loop runs until the encoder wants more input
  // (EAGAIN) or is drained (EOF).
  while ((r = avcodec_receive_packet(codec_, packet_)) == 0) {
    // Set before the rescaling, which converts the duration along with the timestamps.
    packet_->duration = duration_;
    av_packet_rescale_ts(packet_, codec_->time_base, stream_->time_base);
    packet_->stream_index = stream_->index;
    r = av_interleaved_write_frame(format_, packet_);
    // Output is buffered, so a failed write may show in the context's error and not in this call's
    // result.
    if (r < 0 || format_->pb->error < 0) {
      error = path_ + ": " + AvError(r < 0 ? r : format_->pb->error);
      return false;
    }
  }
  if (r != AVERROR(EAGAIN) && r != AVERROR_EOF) {
    error = "encoding failed: " + AvError(r);
    return false;
  }
  return true;
}

void FfmpegWriter::PrepareFrame(const Frame& frame) {
  if (pipeline_.Running()) {
    pipeline_.Push(frame);  // EncodeFrame has left room
    return;
  }
  // The encoder may still hold the last frame; a fresh buffer then.
  writable_ = av_frame_make_writable(frame_) == 0;
  if (writable_) Fill(0, frame, frame_);
}

bool FfmpegWriter::SendOldest(std::string& error) {
  AVFrame* picture = pipeline_.Oldest();
  if (picture == nullptr) {
    error = "out of memory";
    return false;
  }
  // Numbered as it is sent; taking the oldest first keeps the timestamps in the order of capture.
  picture->pts = Stamp(frames_++);
  picture->pkt_duration = duration_;
  const bool sent = Send(picture, error);
  // The place is given back whether or not the sending worked.
  pipeline_.Release();
  return sent;
}

bool FfmpegWriter::EncodeFrame(std::string& error) {
  if (pipeline_.Running()) {
    // What is ready goes to the encoder; the run waits only when every
    // place for a frame is taken.
    while (pipeline_.Pending() > 0 && (pipeline_.Pending() == pipeline_.Capacity() || pipeline_.OldestReady()))
      if (!SendOldest(error)) return false;
    return true;
  }
  if (!writable_) {
    error = "out of memory";
    return false;
  }
  frame_->pts = Stamp(frames_++);
  frame_->pkt_duration = duration_;
  return Send(frame_, error);
}

// Pictures waiting in the pipeline go first, then the null frame brings out what the encoder held
// back, and the trailer follows the last packet.
bool FfmpegWriter::Finish(std::string& error) {
  while (pipeline_.Running() && pipeline_.Pending() > 0)
    if (!SendOldest(error)) return false;
  if (!Send(nullptr, error)) return false;
  int r = av_write_trailer(format_);
  if (r < 0 || format_->pb->error < 0) {
    error = path_ + ": " + AvError(r < 0 ? r : format_->pb->error);
    return false;
  }
  // Closing writes out what is still buffered, so it can fail too; created_ is then still set, and
  // Discard removes the file.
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
  // Whatever is not a regular file, such as a FIFO or a link, stays.
  if (created_ && ::lstat(writePath_.c_str(), &now) == 0 && S_ISREG(now.st_mode)) ::unlink(writePath_.c_str());
  created_ = false;
}

// The threads stop first, since they call Fill on this object. Discard needs the file context
// inside format_, so it comes before that is freed; stream_ belongs to format_ and goes with it.
void FfmpegWriter::Release() {
  pipeline_.Stop();
  Discard();
  av_frame_free(&frame_);
  av_packet_free(&packet_);
  avcodec_free_context(&codec_);
  if (format_ != nullptr) avformat_free_context(format_);
  format_ = nullptr;
}
