// brisken-capture's media export, decoded back with the FFmpeg libraries and
// held against the capture's own records: every frame, the rate, the size,
// the loop, and what is left after an error; animated WebP with libwebp's
// own decoder (FFmpeg's has no animation).
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}
#include <webp/demux.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "built_program.h"
#include "platform/picture/colour.h"
#include "platform/picture/sharp_scaler.h"
#include "shell_job.h"

namespace fs = std::filesystem;

namespace {

constexpr double Hz = 25'175'000.0 / (800.0 * 449.0);  // mode 13h: 70.086 Hz
constexpr std::size_t RecordBytes = 65536 + 768;

struct Ran {
  int Status;
  std::string Stderr;
};

// A shell command's exit status and standard error.
Ran Shell(const std::string& script) {
  const fs::path err = fs::temp_directory_path() / ("video-err-" + std::to_string(::getpid()));
  const std::string command = "exec 2>" + err.string() + "; " + script;
  const int status = std::system(command.c_str());
  std::ifstream in(err);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  fs::remove(err);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

Ran Capture(const std::string& args) { return Shell(BuiltProgram("brisken-capture") + " " + args); }

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A picture as 0xRRGGBB, row-major.
struct Picture {
  int Width = 0, Height = 0;
  std::vector<std::uint32_t> Pixels;
  std::uint32_t At(int x, int y) const { return Pixels[static_cast<std::size_t>(y * Width + x)]; }
};

// The capture's records 1 to frames through the DAC, round(v * 255 / 63).
std::vector<Picture> Records(const fs::path& dir, int frames) {
  const fs::path raw = dir / "records.bin";
  EXPECT_EQ(Capture("--frames " + std::to_string(frames) + " --raw " + raw.string()).Status, 0);
  const std::string data = Slurp(raw);
  std::vector<Picture> out;
  for (int n = 1; n <= frames; ++n) {
    const auto* r = reinterpret_cast<const std::uint8_t*>(data.data()) + static_cast<std::size_t>(n) * RecordBytes;
    Picture p{320, 200, std::vector<std::uint32_t>(64000)};
    for (int i = 0; i < 64000; ++i) {
      const std::uint8_t* c = r + 65536 + 3 * r[i];
      auto e = [](int v) { return static_cast<std::uint32_t>(std::lround(v * 255.0 / 63.0)); };
      p.Pixels[static_cast<std::size_t>(i)] = e(c[0]) << 16 | e(c[1]) << 8 | e(c[2]);
    }
    out.push_back(std::move(p));
  }
  return out;
}

struct Decoded {
  std::vector<Picture> Frames;
  AVRational TimeBase{0, 1}, FrameRate{0, 1}, Aspect{0, 1};
  double Duration = 0;  // seconds
  std::vector<std::int64_t> PacketDurations, PacketTimes;  // in the stream's time base
  std::string Codec;
};

Decoded Decode(const fs::path& path) {
  Decoded d;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) {
    ADD_FAILURE() << "cannot open " << path;
    return d;
  }
  avformat_find_stream_info(format, nullptr);
  const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  EXPECT_GE(index, 0);
  AVStream* stream = format->streams[index];
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(ctx, stream->codecpar);
  EXPECT_EQ(avcodec_open2(ctx, codec, nullptr), 0);
  d.TimeBase = stream->time_base;
  d.FrameRate = stream->avg_frame_rate;
  d.Aspect = av_guess_sample_aspect_ratio(format, stream, nullptr);
  d.Codec = codec->name;
  if (format->duration > 0) d.Duration = static_cast<double>(format->duration) / AV_TIME_BASE;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  SwsContext* sws = nullptr;
  auto take = [&]() {
    while (avcodec_receive_frame(ctx, frame) == 0) {
      Picture p{frame->width, frame->height, std::vector<std::uint32_t>(static_cast<std::size_t>(frame->width * frame->height))};
      sws = sws_getCachedContext(sws, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                 frame->width, frame->height, AV_PIX_FMT_0RGB32,
                                 SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
      // As a player would: the colours the stream says it has.
      const int space = frame->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT;
      sws_setColorspaceDetails(sws, sws_getCoefficients(space), frame->color_range == AVCOL_RANGE_JPEG,
                               sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
      std::uint8_t* dst[4] = {reinterpret_cast<std::uint8_t*>(p.Pixels.data()), nullptr, nullptr, nullptr};
      int pitch[4] = {frame->width * 4, 0, 0, 0};
      sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, pitch);
      for (auto& v : p.Pixels) v &= 0xFFFFFF;
      d.Frames.push_back(std::move(p));
    }
  };
  while (av_read_frame(format, packet) >= 0) {
    if (packet->stream_index == index) {
      d.PacketDurations.push_back(packet->duration);
      d.PacketTimes.push_back(packet->pts);
      avcodec_send_packet(ctx, packet);
      take();
    }
    av_packet_unref(packet);
  }
  avcodec_send_packet(ctx, nullptr);
  take();
  sws_freeContext(sws);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&ctx);
  avformat_close_input(&format);
  return d;
}

// An animated WebP as libwebp's demuxer shows it: the canvas, the loop
// count, and each frame composed whole (0xAARRGGBB) with the time it ends,
// in milliseconds.
struct WebpAnimation {
  int Width = 0, Height = 0;
  unsigned Loops = 0, FrameCount = 0;
  struct Shown {
    int EndMs;
    std::vector<std::uint32_t> Pixels;
  };
  std::vector<Shown> Frames;
};

WebpAnimation DecodeWebp(const fs::path& path) {
  WebpAnimation a;
  const std::string bytes = Slurp(path);
  WebPData data{reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) return a;
  options.color_mode = MODE_RGBA;
  WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
  if (decoder == nullptr) {
    ADD_FAILURE() << "cannot decode " << path;
    return a;
  }
  WebPAnimInfo info;
  if (WebPAnimDecoderGetInfo(decoder, &info)) {
    a.Width = static_cast<int>(info.canvas_width), a.Height = static_cast<int>(info.canvas_height);
    a.Loops = info.loop_count, a.FrameCount = info.frame_count;
  }
  std::uint8_t* rgba = nullptr;
  for (int end = 0; WebPAnimDecoderHasMoreFrames(decoder) && WebPAnimDecoderGetNext(decoder, &rgba, &end);) {
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(a.Width) * static_cast<std::size_t>(a.Height));
    for (std::size_t i = 0; i < pixels.size(); ++i)
      pixels[i] = static_cast<std::uint32_t>(rgba[4 * i + 3]) << 24 | static_cast<std::uint32_t>(rgba[4 * i]) << 16 |
                  static_cast<std::uint32_t>(rgba[4 * i + 1]) << 8 | rgba[4 * i + 2];
    a.Frames.push_back({end, std::move(pixels)});
  }
  WebPAnimDecoderDelete(decoder);
  return a;
}

int Distance(std::uint32_t a, std::uint32_t b) {
  int sum = 0;
  for (int shift : {16, 8, 0}) {
    const int d = static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF);
    sum += d * d;
  }
  return static_cast<int>(std::sqrt(sum));
}

class Export : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("video-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(Export, MatroskaIsLosslessAtThePlaneSizeShownAtFourByThree) {
  constexpr int Frames = 40;
  const Ran r = Capture("--frames " + std::to_string(Frames) + " --video " + (dir_ / "a.mkv").string());
  ASSERT_EQ(r.Status, 0) << r.Stderr;
  const Decoded d = Decode(dir_ / "a.mkv");
  EXPECT_EQ(d.Codec, "ffv1");
  const auto want = Records(dir_, Frames);
  ASSERT_EQ(d.Frames.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    ASSERT_EQ(d.Frames[i].Width, 320);
    ASSERT_EQ(d.Frames[i].Height, 200);
    ASSERT_TRUE(d.Frames[i].Pixels == want[i].Pixels) << "frame " << i + 1;
  }
  EXPECT_EQ(d.Aspect.num * 6, d.Aspect.den * 5) << d.Aspect.num << "/" << d.Aspect.den;
  EXPECT_NEAR(av_q2d(d.FrameRate), Hz, 1e-6 * Hz);
  EXPECT_NEAR(d.Duration, Frames / Hz, 1 / Hz);
  // Matroska keeps milliseconds: frame n at the nearest millisecond to n / 70.086 s.
  ASSERT_EQ(d.TimeBase.num * 1000, d.TimeBase.den);
  ASSERT_EQ(d.PacketTimes.size(), static_cast<std::size_t>(Frames));
  for (int n = 0; n < Frames; ++n) EXPECT_EQ(d.PacketTimes[static_cast<std::size_t>(n)], std::lround(n * 1000 / Hz)) << n;
}

TEST_F(Export, GifAndApngHoldEveryFrameInTheDacsColoursAndLoop) {
  // 160 frames: 156 to 158 are the same picture, and stay three frames.
  constexpr int Frames = 160;
  const auto want = Records(dir_, Frames);
  struct Case {
    const char* Name;
    const char* Args;
    int Width, Height;
  };
  for (const Case c : {Case{"a.gif", "", 640, 400}, Case{"a.apng", "", 640, 400},
                       Case{"b.gif", "--aspect", 640, 480}, Case{"c.apng", "--scale 1", 320, 200}}) {
    SCOPED_TRACE(c.Name);
    const fs::path file = dir_ / c.Name;
    const Ran r = Capture("--frames " + std::to_string(Frames) + " " + c.Args + " --video " + file.string());
    ASSERT_EQ(r.Status, 0) << r.Stderr;
    const Decoded d = Decode(file);
    ASSERT_EQ(d.Frames.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
      const Picture& got = d.Frames[i];
      ASSERT_EQ(got.Width, c.Width);
      ASSERT_EQ(got.Height, c.Height);
      // Nearest neighbour: output (x, y) is source (x * 320 / w, y * 200 / h).
      for (int y = 0; y < got.Height; ++y)
        for (int x = 0; x < got.Width; ++x)
          ASSERT_EQ(got.At(x, y), want[i].At(x * 320 / c.Width, y * 200 / c.Height))
              << "frame " << i + 1 << " at " << x << "," << y;
    }
    const std::string bytes = Slurp(file);
    if (std::string(c.Name).ends_with(".gif")) {
      // Loops for ever (NETSCAPE2.0, count 0); every frame 2 hundredths.
      const std::size_t loop = bytes.find("NETSCAPE2.0");
      ASSERT_NE(loop, std::string::npos);
      EXPECT_EQ(bytes.substr(loop + 11, 5), std::string("\x03\x01\x00\x00\x00", 5));
      int delays = 0;
      for (std::size_t at = 0; (at = bytes.find("\x21\xF9\x04", at)) != std::string::npos; at += 3) {
        EXPECT_EQ(static_cast<unsigned char>(bytes[at + 4]) | static_cast<unsigned char>(bytes[at + 5]) << 8, 2);
        ++delays;
      }
      EXPECT_EQ(delays, Frames);
      EXPECT_NE(r.Stderr.find("50 Hz"), std::string::npos) << r.Stderr;
    } else {
      // acTL: plays 0 (for ever); each fcTL's delay the nearest 16-bit
      // fraction to 1,796 / 125,875 s: 533 / 37,356.
      const std::size_t actl = bytes.find("acTL");
      ASSERT_NE(actl, std::string::npos);
      EXPECT_EQ(bytes.substr(actl + 8, 4), std::string(4, '\0'));
      int controls = 0;
      for (std::size_t at = 0; (at = bytes.find("fcTL", at)) != std::string::npos; at += 4) {
        auto u16 = [&](std::size_t o) {
          return static_cast<unsigned char>(bytes[o]) << 8 | static_cast<unsigned char>(bytes[o + 1]);
        };
        EXPECT_EQ(u16(at + 24), 533);
        EXPECT_EQ(u16(at + 26), 37356);
        ++controls;
      }
      EXPECT_EQ(controls, Frames);
    }
  }
}

// The default cycle's GIF, against what gifsicle's strongest optimisation
// makes of the same file: within 5 % of it. The APNG at most 600,000 bytes.
TEST_F(Export, TheDefaultCycleIsSmallAsGifAndApng) {
  const fs::path apng = dir_ / "ours.apng";
  ASSERT_EQ(Capture("--video " + apng.string()).Status, 0);
  EXPECT_LE(fs::file_size(apng), 600000u);
  if (Shell("command -v gifsicle >/dev/null").Status != 0) GTEST_SKIP() << "no gifsicle";
  const fs::path ours = dir_ / "ours.gif", optimised = dir_ / "optimised.gif";
  ASSERT_EQ(Capture("--video " + ours.string()).Status, 0);
  const Ran r = Shell("gifsicle -O3 " + ours.string() + " -o " + optimised.string());
  ASSERT_EQ(r.Status, 0) << r.Stderr;
  const auto size = fs::file_size(ours), best = fs::file_size(optimised);
  EXPECT_LE(size * 100, best * 105) << size << " bytes against gifsicle's " << best;
}

// Into a FIFO, where nothing can be patched afterwards: the APNG is held
// until the end, when its frame count is known, and reads whole.
TEST_F(Export, ApngThroughAFifoIsWhole) {
  const fs::path fifo = dir_ / "pipe.apng", file = dir_ / "read.apng";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const Ran r = Shell("cat " + fifo.string() + " > " + file.string() + " & " + BuiltProgram("brisken-capture") +
                      " --frames 30 --video " + fifo.string() + "; s=$?; wait; exit $s");
  ASSERT_EQ(r.Status, 0) << r.Stderr;
  const auto want = Records(dir_, 30);
  const Decoded d = Decode(file);
  ASSERT_EQ(d.Frames.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i)
    ASSERT_EQ(d.Frames[i].At(300, 100), want[i].At(150, 50)) << "frame " << i + 1;
}

TEST_F(Export, StandardOutputTakesEveryFormatThatCanStream) {
  // "-" is standard output: a pipe gets what a file would hold, the same
  // pictures (Matroska and WebM on a pipe have no index to go back and
  // write, so their bytes differ; the frames do not).
  const std::string capture = BuiltProgram("brisken-capture") + " --frames 30 ";
  const std::string status = (dir_ / "status").string();
  // The command's output through a pipe into a file; the command's status.
  auto piped = [&](const std::string& args, const fs::path& into) {
    return Shell("(" + capture + args + "; echo $? >" + status + ") | cat > " + into.string() + "; exit $(cat " +
                 status + ")");
  };
  for (const char* extension : {"mkv", "webm", "gif", "apng", "webp"}) {
    SCOPED_TRACE(extension);
    const fs::path file = dir_ / (std::string("file.") + extension), pipe = dir_ / (std::string("piped.") + extension);
    const std::string format = std::string(extension) == "mkv" ? "" : std::string(" --video-format ") + extension;
    ASSERT_EQ(Shell(capture + "--video " + file.string()).Status, 0);
    const Ran r = piped("--video -" + format, pipe);
    ASSERT_EQ(r.Status, 0) << r.Stderr;
    if (std::string(extension) == "webp") {  // assembled whole, then written: the same bytes
      EXPECT_TRUE(Slurp(pipe) == Slurp(file));
      continue;
    }
    const Decoded a = Decode(file), b = Decode(pipe);
    ASSERT_EQ(b.Frames.size(), 30u);
    ASSERT_EQ(a.Frames.size(), b.Frames.size());
    for (std::size_t i = 0; i < a.Frames.size(); ++i) ASSERT_TRUE(a.Frames[i].Pixels == b.Frames[i].Pixels) << i;
  }
  // The records and the text screen, byte for byte.
  for (const char* option : {"--raw", "--text"}) {
    SCOPED_TRACE(option);
    const fs::path file = dir_ / "out", pipe = dir_ / "piped";
    ASSERT_EQ(Shell(capture + option + " " + file.string()).Status, 0);
    ASSERT_EQ(piped(std::string(option) + " -", pipe).Status, 0);
    EXPECT_GT(fs::file_size(pipe), 0u);
    EXPECT_TRUE(Slurp(pipe) == Slurp(file));
  }
  // What cannot be, said before anything is written: exit 2 for a mistake
  // on the command line, 1 for a FIFO found at the run (never opened: with
  // no reader, an open would wait for ever).
  const fs::path fifo = dir_ / "pipe.mp4", sink = dir_ / "sink";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string Args;
    int Status;
    std::string Message;
  } cases[] = {
      {"--video - --video-format mp4", 2, "--video -: .mp4 cannot be written to standard output: its index"},
      {"--video-format gif --video " + (dir_ / "a.gif").string(), 2, "--video-format applies to --video -"},
      {"--video - --video-format avi", 2, "bad value 'avi' for --video-format"},
      {"--raw - --video -", 2, "--raw and --video both go to standard output"},
      {"--video - --video-format=gif --video-format=webp", 2, "--video-format given twice"},
      {"--video " + fifo.string(), 1, "pipe.mp4: .mp4 cannot be written to a pipe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Args);
    const Ran r = piped(c.Args, sink);
    EXPECT_EQ(r.Status, c.Status) << r.Stderr;
    EXPECT_NE(r.Stderr.find(c.Message), std::string::npos) << r.Stderr;
    EXPECT_EQ(fs::file_size(sink), 0u);
  }
  EXPECT_FALSE(fs::exists(dir_ / "a.gif"));
  // Pictures are not for a terminal's screen (script gives it one).
  for (const char* args : {"--raw -", "--video -"}) {
    const Ran r = Shell("script -qec '" + capture + args + "' /dev/null >&2");
    EXPECT_EQ(r.Status, 2) << args;
    EXPECT_NE(r.Stderr.find(std::string(args) + ": standard output is a terminal"), std::string::npos) << r.Stderr;
  }
}

TEST_F(Export, TheCrtLookIsTheWindowsCrtPictureInMp4AndWebm) {
  // --look crt: each frame of the video is, but for the encoder's loss,
  // the CRT look the window draws of the same frame; far nearer to it than
  // to the exact picture, and its 400 scanlines there after decoding.
  constexpr int Frames = 60;
  const fs::path raw = dir_ / "records.raw";
  ASSERT_EQ(Capture("--frames " + std::to_string(Frames) + " --raw " + raw.string()).Status, 0);
  const std::string records = Slurp(raw);
  const std::size_t at = static_cast<std::size_t>(Frames) * RecordBytes;
  const auto* plane = reinterpret_cast<const std::uint8_t*>(records.data()) + at;
  std::uint32_t palette[256];
  for (int i = 0; i < 256; ++i)
    palette[i] = ExpandDac6To8(plane[65536 + 3 * i]) << 16 | ExpandDac6To8(plane[65536 + 3 * i + 1]) << 8 |
                 ExpandDac6To8(plane[65536 + 3 * i + 2]);
  const int w = 1440, h = 1080;
  auto drawn = [&](Look look) {
    SharpScaler scaler;
    scaler.SetLook(look);
    scaler.Configure(w, h);
    std::vector<std::uint32_t> out(static_cast<std::size_t>(w * h));
    scaler.Draw(plane, palette, out.data(), w);
    return out;
  };
  const std::vector<std::uint32_t> crt = drawn(Look::Crt), exact = drawn(Look::Exact);
  for (const char* extension : {"mp4", "webm"}) {
    SCOPED_TRACE(extension);
    const fs::path file = dir_ / (std::string("crt.") + extension);
    const Ran r = Capture("--frames " + std::to_string(Frames) + " --look crt --video " + file.string());
    ASSERT_EQ(r.Status, 0) << r.Stderr;
    const Decoded d = Decode(file);
    ASSERT_EQ(d.Frames.size(), static_cast<std::size_t>(Frames));
    const Picture& last = d.Frames.back();
    ASSERT_EQ(last.Width, w);
    ASSERT_EQ(last.Height, h);
    // In brightness (the encoder keeps it per pixel, the colour per four),
    // over the picture that is not black.
    auto luma = [](std::uint32_t c) {
      return static_cast<double>(2 * (c >> 16 & 0xFF) + 5 * (c >> 8 & 0xFF) + (c & 0xFF)) / 8;
    };
    double toCrt = 0, toExact = 0;
    long lit = 0;
    for (std::size_t i = 0; i < last.Pixels.size(); ++i) {
      if (exact[i] == 0) continue;
      toCrt += std::abs(luma(last.Pixels[i]) - luma(crt[i]));
      toExact += std::abs(luma(last.Pixels[i]) - luma(exact[i]));
      ++lit;
    }
    toCrt /= static_cast<double>(lit);
    toExact /= static_cast<double>(lit);
    EXPECT_LT(toCrt, 0.6 * toExact) << "from the CRT look " << toCrt << ", from the exact picture " << toExact;
    // Down source column 8, rows 40 to 160 (the left banner): the rows
    // darker than the one above and no brighter than the one below, the
    // scanlines' gaps, are where the CRT look has them.
    auto gaps = [&](auto&& pixel) {
      std::vector<int> column;
      for (int y = 40 * h / 200; y < 160 * h / 200; ++y) {
        int sum = 0;
        for (int x = 8 * w / 320; x < 8 * w / 320 + 3; ++x) sum += static_cast<int>(luma(pixel(x, y)));
        column.push_back(sum);
      }
      std::vector<int> found;
      for (std::size_t i = 1; i + 1 < column.size(); ++i)
        if (column[i] < column[i - 1] && column[i] <= column[i + 1]) found.push_back(static_cast<int>(i));
      return found;
    };
    const std::vector<int> want = gaps([&](int x, int y) { return crt[static_cast<std::size_t>(y * w + x)]; });
    const std::vector<int> got = gaps([&](int x, int y) { return last.At(x, y); });
    EXPECT_GT(want.size(), 200u);
    int same = 0;
    for (const int g : got) same += std::find(want.begin(), want.end(), g) != want.end();
    EXPECT_GE(same, static_cast<int>(want.size()) * 9 / 10) << same << " of " << want.size() << " gaps where they are";
  }
  // Not for the formats that are exact by nature.
  EXPECT_EQ(Capture("--look crt --video " + (dir_ / "a.mkv").string()).Status, 2);
}

TEST_F(Export, TheCrtLookInApngAndWebpIsTheWindowsCrtPictureToThePixel) {
  // Lossless, each frame is the CRT look the window draws of the same
  // record at the export's size, always 4:3: 1,280 x 960 unless --scale
  // says. APNG writes only what the look redrew, the spread's edges too.
  constexpr int Frames = 40;
  const fs::path raw = dir_ / "records.raw";
  ASSERT_EQ(Capture("--frames " + std::to_string(Frames) + " --raw " + raw.string()).Status, 0);
  const std::string records = Slurp(raw);
  auto expected = [&](int record, int w, int h) {
    const auto* plane = reinterpret_cast<const std::uint8_t*>(records.data()) + static_cast<std::size_t>(record) * RecordBytes;
    std::uint32_t palette[256];
    for (int i = 0; i < 256; ++i)
      palette[i] = ExpandDac6To8(plane[65536 + 3 * i]) << 16 | ExpandDac6To8(plane[65536 + 3 * i + 1]) << 8 |
                   ExpandDac6To8(plane[65536 + 3 * i + 2]);
    SharpScaler scaler;
    scaler.SetLook(Look::Crt);
    scaler.Configure(w, h);
    std::vector<std::uint32_t> out(static_cast<std::size_t>(w * h));
    scaler.Draw(plane, palette, out.data(), w);
    return out;
  };
  for (const auto& [name, args, width, height] :
       {std::tuple{"crt.apng", "", 1280, 960}, std::tuple{"crt.webp", "--scale 2", 640, 480}}) {
    SCOPED_TRACE(name);
    const fs::path file = dir_ / name;
    const Ran r = Capture("--frames " + std::to_string(Frames) + " --look crt " + args + " --video " + file.string());
    ASSERT_EQ(r.Status, 0) << r.Stderr;
    // The frames as shown, each with the intro frame it starts at.
    std::vector<std::pair<int, std::vector<std::uint32_t>>> shown;
    if (std::string(name).ends_with(".apng")) {
      const Decoded d = Decode(file);
      ASSERT_EQ(d.Frames.size(), static_cast<std::size_t>(Frames));
      for (int k = 0; k < Frames; ++k) {
        ASSERT_EQ(d.Frames[static_cast<std::size_t>(k)].Width, width);
        ASSERT_EQ(d.Frames[static_cast<std::size_t>(k)].Height, height);
        shown.emplace_back(k, d.Frames[static_cast<std::size_t>(k)].Pixels);
      }
    } else {
      WebpAnimation a = DecodeWebp(file);
      ASSERT_EQ(a.Width, width);
      ASSERT_EQ(a.Height, height);
      int start = 0;
      for (WebpAnimation::Shown& f : a.Frames) {
        for (std::uint32_t& p : f.Pixels) p &= 0xFFFFFF;
        // The intro frame showing at this frame's start (merged frames are alike).
        int k = 0;
        while (k + 1 < Frames && std::lround((k + 1) * 1000.0 * 1796 / 125875) <= start) ++k;
        shown.emplace_back(k, std::move(f.Pixels));
        start = f.EndMs;
      }
      ASSERT_GT(shown.size(), static_cast<std::size_t>(Frames) * 9 / 10);
    }
    for (const auto& [k, pixels] : shown) {
      const std::vector<std::uint32_t> want = expected(k + 1, width, height);
      std::size_t wrong = 0, first = 0;
      for (std::size_t i = 0; i < want.size(); ++i)
        if (pixels[i] != want[i] && wrong++ == 0) first = i;
      ASSERT_EQ(wrong, 0u) << "frame " << k << ": " << wrong << " pixels differ, the first at "
                           << first % static_cast<std::size_t>(width) << "," << first / static_cast<std::size_t>(width);
    }
  }
  // GIF's 256 colours a frame cannot hold the look's (300 to 1,200).
  const Ran gif = Capture("--look crt --video " + (dir_ / "a.gif").string());
  EXPECT_EQ(gif.Status, 2);
  EXPECT_NE(gif.Stderr.find("--look applies to --video .mp4, .webm, .apng and .webp only"), std::string::npos)
      << gif.Stderr;
}

TEST_F(Export, WebpIsLosslessAtTheIntrosTrueSpeedAndLoops) {
  // Frame k starts at round(k x 1,000 / 70.086) ms; each frame is the
  // record's picture through the DAC, nearest-neighbour enlarged.
  constexpr int Frames = 160;
  const auto want = Records(dir_, Frames);
  for (const auto& [name, args, width, height] :
       {std::tuple{"a.webp", "", 640, 400}, std::tuple{"b.webp", "--aspect --scale 1", 320, 240}}) {
    SCOPED_TRACE(name);
    const fs::path file = dir_ / name;
    const Ran r = Capture("--frames " + std::to_string(Frames) + " " + args + " --video " + file.string());
    ASSERT_EQ(r.Status, 0) << r.Stderr;
    const WebpAnimation a = DecodeWebp(file);
    EXPECT_EQ(a.Loops, 0u);  // for ever
    ASSERT_EQ(a.Width, width);
    ASSERT_EQ(a.Height, height);
    // (Frames with the same picture as the one before are merged into one
    // that lasts as long as they do: 156 to 158 here.)
    EXPECT_LE(static_cast<int>(a.FrameCount), Frames);
    auto startOf = [](int n) { return static_cast<int>(std::lround(n * 1000.0 * 1796 / 125875)); };
    int k = 0, previousEnd = 0;
    for (const WebpAnimation::Shown& f : a.Frames) {
      const int end = f.EndMs;
      ASSERT_LT(k, Frames);
      EXPECT_EQ(previousEnd, startOf(k)) << "frame " << k << " starts late or early";
      // Every intro frame that starts while this one shows has its picture.
      const int first = k;
      for (; k < Frames && startOf(k) < end; ++k)
        for (int y = 0; y < height; ++y)
          for (int x = 0; x < width; ++x) {
            const std::uint32_t p = f.Pixels[static_cast<std::size_t>(y * width + x)];
            ASSERT_EQ(p >> 24, 255u);
            ASSERT_EQ(p & 0xFFFFFF, want[static_cast<std::size_t>(k)].At(x * 320 / width, y * 200 / height))
                << "frame " << k + 1 << " at " << x << "," << y;
          }
      ASSERT_GT(k, first) << "a frame that shows no frame of the intro";
      if (k < Frames) {
        EXPECT_EQ(end, startOf(k)) << "frame " << k;
      } else {
        EXPECT_GE(end - startOf(k - 1), 14) << "the last frame";
        EXPECT_LE(end - startOf(k - 1), 15) << "the last frame";
      }
      previousEnd = end;
    }
    EXPECT_EQ(k, Frames);
  }
}

TEST_F(Export, RealSpeedGifShowsAt50HzTheFrameTheIntroShowsThen) {
  // 2 cs a frame; GIF frame k is the intro's frame floor(k x 70.086 / 50),
  // so 160 intro frames (2.28 s) become 115 GIF frames (2.30 s).
  constexpr int Frames = 160;
  const auto want = Records(dir_, Frames);
  const fs::path file = dir_ / "real.gif";
  const Ran r = Capture("--frames " + std::to_string(Frames) + " --gif-speed real --video " + file.string());
  ASSERT_EQ(r.Status, 0) << r.Stderr;
  const Decoded d = Decode(file);
  std::size_t expected = 0;
  while (static_cast<std::int64_t>(expected) * 125875 / (50 * 1796) < Frames) ++expected;
  ASSERT_EQ(expected, 115u);
  ASSERT_EQ(d.Frames.size(), expected);
  for (std::size_t k = 0; k < d.Frames.size(); ++k) {
    const auto& shown = want[static_cast<std::size_t>(static_cast<std::int64_t>(k) * 125875 / (50 * 1796))];
    for (int y = 0; y < 400; y += 3)
      for (int x = 0; x < 640; x += 3)
        ASSERT_EQ(d.Frames[k].At(x, y), shown.At(x / 2, y / 2)) << "GIF frame " << k << " at " << x << "," << y;
  }
  const std::string bytes = Slurp(file);
  for (std::size_t at = 0; (at = bytes.find("\x21\xF9\x04", at)) != std::string::npos; at += 3)
    EXPECT_EQ(static_cast<unsigned char>(bytes[at + 4]) | static_cast<unsigned char>(bytes[at + 5]) << 8, 2);
  // The option is the GIF's alone.
  EXPECT_EQ(Capture("--frames 5 --gif-speed real --video " + (dir_ / "x.apng").string()).Status, 2);
  EXPECT_EQ(Capture("--frames 5 --gif-speed fast --video " + (dir_ / "x.gif").string()).Status, 2);
}

TEST_F(Export, Mp4AndWebmAreTheAskedSizeAtTheExactRateWithSharpDots) {
  constexpr int Frames = 70;
  const auto want = Records(dir_, Frames);
  for (const char* name : {"a.mp4", "a.webm"}) {
    SCOPED_TRACE(name);
    const fs::path file = dir_ / name;
    const Ran r = Capture("--frames " + std::to_string(Frames) + " --video " + file.string());
    ASSERT_EQ(r.Status, 0) << r.Stderr;
    const Decoded d = Decode(file);
    ASSERT_EQ(d.Frames.size(), static_cast<std::size_t>(Frames));
    EXPECT_EQ(d.Frames[0].Width, 1440);  // the default size
    EXPECT_EQ(d.Frames[0].Height, 1080);
    EXPECT_NEAR(d.Duration, Frames / Hz, 1 / Hz);
    if (std::string(name).ends_with(".mp4")) {
      // Exact: a time scale of 125,875, 1,796 ticks a frame.
      EXPECT_EQ(d.TimeBase.num, 1);
      EXPECT_EQ(d.TimeBase.den, 125875);
      for (const std::int64_t t : d.PacketDurations) ASSERT_EQ(t, 1796);
      const std::string bytes = Slurp(file);
      EXPECT_LT(bytes.find("moov"), bytes.find("mdat")) << "no faststart";
    } else {
      EXPECT_NEAR(av_q2d(d.FrameRate), Hz, 1e-6 * Hz);
    }
    // A dot alone on black stays a dot: at its centre its colour, two source
    // pixels away black. 1440 / 320 = 4.5 output pixels a source pixel, 5.4
    // down; 4:2:0 halves the colour's resolution, hence some tolerance.
    int checked = 0;
    for (int f : {10, 40, 69}) {
      const Picture& src = want[static_cast<std::size_t>(f)];
      const Picture& got = d.Frames[static_cast<std::size_t>(f)];
      for (int y = 5; y < 195; ++y)
        for (int x = 40; x < 280; ++x) {
          const std::uint32_t c = src.At(x, y);
          if (c == 0) continue;
          bool alone = true;
          for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx)
              if ((dx || dy) && src.At(x + dx, y + dy) != 0) alone = false;
          if (!alone) continue;
          const int cx = static_cast<int>((x + 0.5) * 4.5), cy = static_cast<int>((y + 0.5) * 5.4);
          EXPECT_LT(Distance(got.At(cx, cy), c), 48) << f << " " << x << "," << y;
          EXPECT_LT(Distance(got.At(cx + 9, cy), 0), 24) << f << " " << x << "," << y;
          ++checked;
        }
    }
    EXPECT_GT(checked, 0);
  }
}

TEST_F(Export, OneCycleJoinsEndToStart) {
  // Frame 628 is phase 1 again: through the DAC it is frame 1's picture
  // (the bytes differ, erased pixels being 0 and the background 7, both black).
  const auto frames = Records(dir_, 628);
  EXPECT_TRUE(frames[627].Pixels == frames[0].Pixels);
}

TEST_F(Export, EveryFormatGivesTheSameBytesOnAnyNumberOfCores) {
  // Two runs on all cores, one on one core, one on two: byte for byte the
  // same file (no dates, no random identifiers, no output that depends on
  // how many threads ran).
  // The cores this test may run on (a container may not have core 0).
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  std::vector<int> mine;
  for (int c = 0; c < CPU_SETSIZE && mine.size() < 2; ++c)
    if (CPU_ISSET(c, &allowed)) mine.push_back(c);
  const std::string one = "taskset -c " + std::to_string(mine[0]) + " ";
  const std::string two = mine.size() == 2 ? "taskset -c " + std::to_string(mine[0]) + "," + std::to_string(mine[1]) + " " : one;
  for (const char* extension : {"mkv", "mp4", "webm", "gif", "apng", "webp"}) {
    SCOPED_TRACE(extension);
    std::vector<std::string> files;
    for (const std::string& pin : {std::string(), std::string(), one, two}) {
      const fs::path file = dir_ / ("run" + std::to_string(files.size()) + "." + extension);
      const Ran r = Shell(pin + BuiltProgram("brisken-capture") + " --frames 50 --video " + file.string());
      ASSERT_EQ(r.Status, 0) << r.Stderr;
      files.push_back(Slurp(file));
      ASSERT_FALSE(files.back().empty());
    }
    for (std::size_t i = 1; i < files.size(); ++i) EXPECT_TRUE(files[i] == files[0]) << "run " << i << " differs";
  }
}

TEST_F(Export, ErrorsSayWhatAndLeaveNoPartialFile) {
  const std::string d = dir_.string();
  fs::create_symlink("/dev/full", dir_ / "full.mkv");
  fs::create_symlink("/dev/full", dir_ / "full.gif");
  fs::create_symlink("/dev/full", dir_ / "full.apng");
  struct Case {
    std::string Args;
    int Status;
    std::string Message;
  };
  const Case cases[] = {
      {"--video " + d + "/a.avi", 2, "a.avi"},
      {"--video " + d + "/none/a.mkv", 1, "none/a.mkv"},
      {"--video " + d + "/full.mkv", 1, "full.mkv"},
      {"--video " + d + "/full.gif", 1, "full.gif: No space left on device"},
      {"--video " + d + "/none/a.gif", 1, "none/a.gif"},
      {"--video " + d + "/full.apng", 1, "full.apng: No space left on device"},
      {"--video-size 641x480 --video " + d + "/a.mp4", 2, "641x480"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Args);
    const Ran r = Capture(c.Args);
    EXPECT_EQ(r.Status, c.Status);
    EXPECT_NE(r.Stderr.find(c.Message), std::string::npos) << r.Stderr;
  }
  EXPECT_TRUE(fs::is_symlink(dir_ / "full.mkv"));  // a device is never removed
  EXPECT_TRUE(fs::exists("/dev/full"));
  for (const char* left : {"a.avi", "a.mkv", "a.mp4"}) EXPECT_FALSE(fs::exists(dir_ / left)) << left;
  // A disk that fills during the export: a 256 KB tmpfs in a mount
  // namespace of the test's own, where a file that was there before stays.
  const fs::path small = dir_ / "small";
  fs::create_directory(small);
  const std::string script = "unshare -m sh -c 'mount -t tmpfs -o size=256k tmpfs " + small.string() +
                             " || exit 99; cd " + small.string() + " && echo old >old.mkv && " +
                             BuiltProgram("brisken-capture") + " --video a.mkv; s=$?; " +
                             BuiltProgram("brisken-capture") + " --video old.mkv; ls -a >&2; echo content=$(cat old.mkv) >&2; exit $s'";
  const Ran full = Shell(script);
  ASSERT_NE(full.Status, 99) << "cannot mount a small tmpfs: " << full.Stderr;
  EXPECT_EQ(full.Status, 1) << full.Stderr;
  // One line for each, naming the cause.
  EXPECT_NE(full.Stderr.find("brisken-capture: a.mkv: No space left on device; not written, the run did not finish\n"),
            std::string::npos) << full.Stderr;
  EXPECT_NE(full.Stderr.find("brisken-capture: old.mkv: No space left on device; left as it was"), std::string::npos)
      << full.Stderr;
  // ls: the file that was there before stays, even though its export failed too.
  EXPECT_NE(full.Stderr.find("\nold.mkv\n"), std::string::npos) << full.Stderr;
  EXPECT_NE(full.Stderr.find("content=old\n"), std::string::npos) << "its content kept: " << full.Stderr;
  EXPECT_EQ(full.Stderr.find("\n.a.mkv"), std::string::npos) << "a temporary left: " << full.Stderr;
  EXPECT_EQ(full.Stderr.find("\na.mkv\n"), std::string::npos) << full.Stderr;
  // Interrupted: stopped, the partial file removed, 130.
  const fs::path file = dir_ / "long.webm";
  const Ran r = Capture("--frames 100000 --video " + file.string() + " & p=$!; " + UntilItTakesInterrupts +
                        "; sleep 1; kill -INT $p; wait $p");
  EXPECT_EQ(r.Status, 130) << r.Stderr;
  EXPECT_FALSE(fs::exists(file));
  EXPECT_NE(r.Stderr.find("long.webm"), std::string::npos) << r.Stderr;
}

}  // namespace

namespace {

TEST_F(Export, ProgressShowsOnATerminalOnlyAndIsGoneAtTheEnd) {
  const fs::path file = dir_ / "p.mp4", out = dir_ / "terminal.txt";
  // script(1) gives the tool a pseudo-terminal and copies what it shows.
  const Ran onTerminal = Shell("script -qec '" + BuiltProgram("brisken-capture") + " --frames 300 --video " +
                               file.string() + "' /dev/null >" + out.string());
  ASSERT_EQ(onTerminal.Status, 0) << onTerminal.Stderr;
  const std::string shown = Slurp(out);
  const std::size_t bar = shown.find("/300 frames, ");
  ASSERT_NE(bar, std::string::npos) << shown;
  EXPECT_NE(shown.find(" a second, ", bar), std::string::npos) << shown;
  EXPECT_NE(shown.find(" s left", bar), std::string::npos) << shown;
  EXPECT_EQ(shown.find('\n'), std::string::npos) << "one line, rewritten in place: " << shown;
  const std::string end = "\r\033[K";
  EXPECT_EQ(shown.substr(shown.size() - end.size()), end) << "removed at the end";

  const Ran piped = Capture("--frames 300 --video " + file.string());
  EXPECT_EQ(piped.Status, 0);
  EXPECT_EQ(piped.Stderr, "");

  // In a terminal narrower than the line: cut to fit, so it never wraps.
  const Ran narrow = Shell("script -qec 'stty cols 30; " + BuiltProgram("brisken-capture") + " --frames 300 --video " +
                           file.string() + "' /dev/null >" + out.string());
  ASSERT_EQ(narrow.Status, 0) << narrow.Stderr;
  const std::string cut = Slurp(out);
  ASSERT_NE(cut.find("\r["), std::string::npos) << cut;
  for (std::size_t at = cut.find('\r'); at != std::string::npos; at = cut.find('\r', at + 1)) {
    const std::size_t stop = cut.find('\033', at);
    EXPECT_LE((stop == std::string::npos ? cut.size() : stop) - at - 1, 29u) << cut.substr(at, 80);
  }
}

}  // namespace
