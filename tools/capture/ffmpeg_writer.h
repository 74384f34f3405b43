// What the formats written through the FFmpeg libraries share: the encoder
// and the muxer opened, each frame encoded and written at its time, the
// file finished or removed again. Each format (mkv_writer.cpp,
// sharp_video_writer.cpp, webp_writer.cpp) says how the encoder is set and
// how a frame fills the encoder's picture.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cstdint>
#include <string>

#include "capture/prepare_pipeline.h"
#include "capture/video_writer.h"

class FfmpegWriter : public VideoWriter {
 public:
  ~FfmpegWriter() override { Release(); }

  // Opens the encoder, named for the messages, and the muxer on the file;
  // false and a one-line reason.
  bool Start(const VideoOptions& options, const char* muxer, const AVCodec* encoder, const char* encoderName,
             std::string& error);
  void PrepareFrame(const Frame& frame) final;
  bool EncodeFrame(std::string& error) final;
  bool Finish(std::string& error) final;
  void Discard() final;
  std::string Note() const override { return ""; }

 protected:
  // Called by Start before the encoder opens, its time base one frame of
  // mode 13h: the size, the pixel format and the encoder's and muxer's
  // options.
  virtual void Configure(const VideoOptions& options, AVDictionary** codecOptions, AVDictionary** muxerOptions) = 0;
  // Called once the encoder's picture exists: whatever else filling it
  // needs. False and a reason.
  virtual bool Ready(std::string&) { return true; }
  // The frame into out, an encoder picture: frame_, or with PrepareThreads
  // one of the pipeline's, filled by thread number worker (0 on the
  // caller's thread).
  virtual void Fill(int worker, const Frame& frame, AVFrame* out) = 0;
  // For formats whose frames are slow to prepare (scaled large): how many
  // threads prepare them, pipelined with the encoder; 0 (the default): on
  // the caller's thread.
  virtual int PrepareThreads() const { return 0; }
  // Called first by the destructor of a writer with PrepareThreads, before
  // what Fill uses is gone.
  void StopPreparing() { pipeline_.Stop(); }
  // Frame n's time stamp in the encoder's time base.
  virtual std::int64_t Stamp(std::int64_t n) const { return n * duration_; }

  AVCodecContext* codec_ = nullptr;
  AVFrame* frame_ = nullptr;  // what the encoder takes
  std::int64_t duration_ = 1;  // of a frame, in the encoder's time base

 private:
  bool Send(AVFrame* frame, std::string& error);
  // Encodes the oldest frame the pipeline holds, waiting for it.
  bool SendOldest(std::string& error);
  void Release();

  std::string path_, writePath_;
  bool created_ = false;
  AVFormatContext* format_ = nullptr;
  AVStream* stream_ = nullptr;
  AVPacket* packet_ = nullptr;
  std::int64_t frames_ = 0;
  bool writable_ = false;  // the frame buffer PrepareFrame filled
  PreparePipeline pipeline_;  // with PrepareThreads
};

// The reason av_strerror gives for an FFmpeg error code.
std::string AvError(int code);
