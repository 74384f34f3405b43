// The APNG export: libpng writes the file's header, palette and first
// frame; each frame after it is only the rectangle that changed, deflated
// with zlib and written as libpng's chunks. The palette holds the DAC's
// distinct colours (6), each once, so that one colour is one byte value
// however the plane spells it. Every pixel shown is the DAC's colour of
// its index, nearest-neighbour enlarged, looping for ever, each frame
// 533 / 37,356 s (the nearest fraction of 16-bit terms to a frame of mode
// 13h). With the CRT look, each frame is the look the window draws at the
// export's size, always 4:3, in RGB: every pixel kept, each frame after
// the first the rectangle the look redrew.
#include "capture/formats.h"

#include <png.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <vector>

#include "capture/enlarged_writer.h"
#include "platform/picture/sharp_scaler.h"
#include "vga/adapter.h"

namespace {

// Each frame's delay: the nearest fraction of 16-bit terms to 1,796 /
// 125,875 s.
constexpr int DelayNumerator = 533, DelayDenominator = 37356;

// libpng's complaints go nowhere: the caller says, in one line, what failed.
void OnPngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void OnPngWarning(png_structp, png_const_charp) {}

void Put32(std::uint8_t* at, std::uint32_t v) {
  at[0] = static_cast<std::uint8_t>(v >> 24), at[1] = static_cast<std::uint8_t>(v >> 16);
  at[2] = static_cast<std::uint8_t>(v >> 8), at[3] = static_cast<std::uint8_t>(v);
}
void Put16(std::uint8_t* at, int v) { at[0] = static_cast<std::uint8_t>(v >> 8), at[1] = static_cast<std::uint8_t>(v); }

class ApngWriter final : public EnlargedWriter {
 public:
  ~ApngWriter() override {
    if (zipReady_) deflateEnd(&zip_);
    png_destroy_write_struct(&png_, &info_);
  }

  bool Start(const VideoOptions& options, std::string& error);
  void PrepareFrame(const Frame& frame) override;
  // Each index's entry in the palette, for the frame now.
  void MapEntries();
  bool EncodeFrame(std::string& error) override;
  bool Finish(std::string& error) override;
  std::string Note() const override { return ""; }

 private:
  static void Write(png_structp png, png_bytep bytes, png_size_t length);
  static void Flush(png_structp) {}
  std::string Failed() const {
    return path_ + ": " + (writeError_ != 0 ? std::strerror(writeError_) : "cannot write the APNG");
  }
  // Rows y0 to y1 - 1, columns of source pixels source.X on, as PNG rows
  // (a filter byte, then a byte a pixel) into out.
  void PackRows(const ScaleRect& source, int y0, int y1, std::vector<std::uint8_t>& out) const;
  void Deflate(const std::vector<std::uint8_t>& rows, std::vector<std::uint8_t>& out);
  bool Chunk(const char* type, const std::uint8_t* data, std::size_t length);
  bool FrameControl(int x, int y, int w, int h);
  bool WriteHeader(std::string& error);

  bool seekable_ = true;
  int writeError_ = 0;
  std::vector<std::uint8_t> held_;  // the whole file, where it cannot be patched in place
  long offset_ = 0;                 // bytes written so far
  long frameCountAt_ = -1;          // where acTL's frame count is
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
  z_stream zip_{};
  bool zipReady_ = false;
  std::vector<std::uint32_t> table_;  // the palette
  std::uint8_t entry_[256] = {};      // per DAC index this frame: its palette entry
  std::vector<std::uint8_t> rows_, packed_;
  std::uint32_t sequence_ = 0;  // of the fcTL and fdAT chunks
  std::uint32_t frames_ = 0;
  bool missingColour_ = false;
  // The CRT look: the picture as drawn (0xRRGGBB), and the rectangle of it
  // drawn anew for the frame now.
  bool crt_ = false;
  SharpScaler look_;
  std::vector<std::uint32_t> crtPicture_;
  ScaleRect crtChanged_{};
};

void ApngWriter::Write(png_structp png, png_bytep bytes, png_size_t length) {
  auto* self = static_cast<ApngWriter*>(png_get_io_ptr(png));
  if (!self->seekable_) {
    self->held_.insert(self->held_.end(), bytes, bytes + length);
  } else if ((self->writeError_ = self->WriteAll(bytes, length)) != 0) {
    png_error(png, "write");
  }
  self->offset_ += static_cast<long>(length);
}

bool ApngWriter::Chunk(const char* type, const std::uint8_t* data, std::size_t length) {
  if (setjmp(png_jmpbuf(png_))) return false;
  png_write_chunk(png_, reinterpret_cast<png_const_bytep>(type), data, length);
  return true;
}

bool ApngWriter::FrameControl(int x, int y, int w, int h) {
  std::uint8_t c[26];
  Put32(c, sequence_++);
  Put32(c + 4, static_cast<std::uint32_t>(w)), Put32(c + 8, static_cast<std::uint32_t>(h));
  Put32(c + 12, static_cast<std::uint32_t>(x)), Put32(c + 16, static_cast<std::uint32_t>(y));
  Put16(c + 20, DelayNumerator), Put16(c + 22, DelayDenominator);
  c[24] = 0;  // dispose: none, the frame stays
  c[25] = 0;  // blend: its pixels replace the frame before's
  return Chunk("fcTL", c, sizeof c);
}

bool ApngWriter::Start(const VideoOptions& options, std::string& error) {
  crt_ = options.PictureLook == Look::Crt;
  VideoOptions geometry = options;
  geometry.Aspect = options.Aspect || crt_;
  if (!Open(geometry, error)) return false;
  if (crt_) {
    look_.SetLook(Look::Crt);
    look_.Configure(width_, height_);
    crtPicture_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), 0);
  }
  // A pipe or a device: the file is held until the end, when the frame
  // count is known.
  seekable_ = ::lseek(fd_, 0, SEEK_CUR) == 0;

  // The CRT look's colours vary pixel by pixel: zlib's usual level, which
  // packs them nearly as well at a fraction of the time.
  if (deflateInit2(&zip_, crt_ ? Z_DEFAULT_COMPRESSION : Z_BEST_COMPRESSION, Z_DEFLATED, 15, 9,
                   Z_DEFAULT_STRATEGY) != Z_OK) {
    error = "out of memory";
    return false;
  }
  zipReady_ = true;
  png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngError, OnPngWarning);
  info_ = png_ != nullptr ? png_create_info_struct(png_) : nullptr;
  if (info_ == nullptr) {
    error = "out of memory";
    return false;
  }
  return true;
}

bool ApngWriter::WriteHeader(std::string& error) {
  // The palette: the DAC's distinct colours at the first frame.
  if (!crt_)
    for (const std::uint32_t c : palette_)
      if (std::find(table_.begin(), table_.end(), c) == table_.end()) table_.push_back(c);
  if (setjmp(png_jmpbuf(png_))) {
    error = Failed();
    return false;
  }
  png_set_write_fn(png_, this, Write, Flush);
  // Indices, not colours: PNG's row filters only hinder them. (The fdAT
  // rows are packed here, unfiltered, for the CRT look's colours too.)
  png_set_filter(png_, 0, PNG_FILTER_NONE);
  png_set_compression_level(png_, Z_BEST_COMPRESSION);
  png_set_compression_mem_level(png_, 9);
  png_set_IHDR(png_, info_, static_cast<png_uint_32>(width_), static_cast<png_uint_32>(height_), 8,
               crt_ ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_color palette[256] = {};
  for (std::size_t i = 0; i < table_.size(); ++i)
    palette[i] = {static_cast<png_byte>(table_[i] >> 16), static_cast<png_byte>(table_[i] >> 8),
                  static_cast<png_byte>(table_[i])};
  if (!crt_) png_set_PLTE(png_, info_, palette, static_cast<int>(table_.size()));
  png_write_info(png_, info_);
  // The frame count is known at the end: written then.
  std::uint8_t control[8] = {};  // frames, plays (0: for ever)
  frameCountAt_ = offset_ + 8;
  if (!Chunk("acTL", control, sizeof control)) {
    error = Failed();
    return false;
  }
  return true;
}

void ApngWriter::PrepareFrame(const Frame& frame) {
  Capture(frame);
  if (!crt_) {
    MapEntries();
    return;
  }
  // What the look redrew, as one rectangle (an APNG frame is one).
  const SharpScaler::Changes changes = look_.DrawChanged(frame.Plane, frame.Rgb, crtPicture_.data(), width_);
  int left = width_, top = height_, right = 0, bottom = 0;
  for (int i = 0; i < changes.Count; ++i) {
    const ScaleRect& r = changes.Rects[i];
    if (r.Width <= 0 || r.Height <= 0) continue;
    left = std::min(left, r.X), top = std::min(top, r.Y);
    right = std::max(right, r.X + r.Width), bottom = std::max(bottom, r.Y + r.Height);
  }
  crtChanged_ = right > left ? ScaleRect{left, top, right - left, bottom - top} : ScaleRect{0, 0, 1, 1};
}

void ApngWriter::MapEntries() {
  if (table_.empty()) return;  // the palette is made of the first frame's colours
  for (int i = 0; i < 256; ++i) {
    const auto k = std::find(table_.begin(), table_.end(), palette_[i]) - table_.begin();
    if (k == static_cast<long>(table_.size())) missingColour_ = true;
    entry_[i] = static_cast<std::uint8_t>(k);
  }
}

void ApngWriter::PackRows(const ScaleRect& source, int y0, int y1, std::vector<std::uint8_t>& out) const {
  if (crt_) {  // source is in output pixels here
    const std::size_t row = 1 + 3 * static_cast<std::size_t>(source.Width);
    out.resize(row * static_cast<std::size_t>(y1 - y0));
    std::uint8_t* to = out.data();
    for (int y = y0; y < y1; ++y) {
      const std::uint32_t* from = &crtPicture_[static_cast<std::size_t>(y * width_ + source.X)];
      *to++ = 0;  // no filter
      for (int x = 0; x < source.Width; ++x) {
        *to++ = static_cast<std::uint8_t>(from[x] >> 16);
        *to++ = static_cast<std::uint8_t>(from[x] >> 8);
        *to++ = static_cast<std::uint8_t>(from[x]);
      }
    }
    return;
  }
  const std::size_t row = 1 + static_cast<std::size_t>(source.Width * scale_);
  out.resize(row * static_cast<std::size_t>(y1 - y0));
  std::uint8_t* to = out.data();
  for (int y = y0; y < y1; ++y) {
    const std::uint8_t* plane = plane_ + sourceRow_[static_cast<std::size_t>(y)] * ScreenWidth;
    *to++ = 0;  // no filter
    for (int sx = source.X; sx < source.X + source.Width; ++sx)
      for (int k = 0; k < scale_; ++k) *to++ = entry_[plane[sx]];
  }
}

void ApngWriter::Deflate(const std::vector<std::uint8_t>& rows, std::vector<std::uint8_t>& out) {
  deflateReset(&zip_);
  // The hardest level, but with chains of 1,024 where it has 4,096: 5 %
  // more bytes in half the time (a frame is runs of one colour, whose
  // long chains hold few matches worth the walk).
  if (!crt_) deflateTune(&zip_, 32, 258, 258, 1024);
  out.resize(4 + deflateBound(&zip_, static_cast<uLong>(rows.size())));
  zip_.next_in = const_cast<Bytef*>(rows.data());
  zip_.avail_in = static_cast<uInt>(rows.size());
  zip_.next_out = out.data() + 4;  // after fdAT's sequence number
  zip_.avail_out = static_cast<uInt>(out.size() - 4);
  deflate(&zip_, Z_FINISH);
  out.resize(out.size() - zip_.avail_out);
}

bool ApngWriter::EncodeFrame(std::string& error) {
  if (missingColour_) {
    error = path_ + ": the DAC took a colour the palette does not have; an APNG has one palette";
    return false;
  }
  const bool first = frames_ == 0;
  if (first) {
    if (!WriteHeader(error)) return false;
    MapEntries();  // the entries, now that there is a palette
  }
  // The rectangle to write: in source pixels, enlarged; with the CRT
  // look, what it redrew (all of it at the first frame).
  const ScaleRect source = crt_ ? crtChanged_ : Changed(first);
  int x0 = source.X, w = source.Width, y0 = source.Y, y1 = source.Y + source.Height;
  if (!crt_) {
    x0 *= scale_, w *= scale_;
    OutputRows(source, y0, y1);
  }

  if (!FrameControl(x0, y0, w, y1 - y0)) {
    error = Failed();
    return false;
  }
  if (first) {
    // The first frame is the default image: libpng's IDAT.
    PackRows(source, y0, y1, rows_);
    if (setjmp(png_jmpbuf(png_))) {
      error = Failed();
      return false;
    }
    const std::size_t row = rows_.size() / static_cast<std::size_t>(height_);
    for (int y = 0; y < height_; ++y) png_write_row(png_, rows_.data() + static_cast<std::size_t>(y) * row + 1);
  } else {
    PackRows(source, y0, y1, rows_);
    Deflate(rows_, packed_);
    Put32(packed_.data(), sequence_++);
    if (!Chunk("fdAT", packed_.data(), packed_.size())) {
      error = Failed();
      return false;
    }
  }
  Written();
  ++frames_;
  return true;
}

bool ApngWriter::Finish(std::string& error) {
  if (setjmp(png_jmpbuf(png_))) {
    error = Failed();
    return false;
  }
  png_write_end(png_, nullptr);
  // The frame count, and acTL's check sum again.
  std::uint8_t control[12] = {'a', 'c', 'T', 'L'};
  Put32(control + 4, frames_);
  Put32(control + 8, 0);
  std::uint8_t crc[4];
  Put32(crc, static_cast<std::uint32_t>(crc32(crc32(0, nullptr, 0), control, sizeof control)));
  if (!seekable_) {
    std::memcpy(&held_[static_cast<std::size_t>(frameCountAt_)], control + 4, 8);
    std::memcpy(&held_[static_cast<std::size_t>(frameCountAt_) + 8], crc, 4);
    if (const int cause = WriteAll(held_.data(), held_.size()); cause != 0) {
      error = path_ + ": " + std::strerror(cause);
      return false;
    }
  } else if (::pwrite(fd_, control + 4, 8, frameCountAt_) != 8 || ::pwrite(fd_, crc, 4, frameCountAt_ + 8) != 4) {
    error = path_ + ": " + std::strerror(errno);
    return false;
  }
  return Close(error);
}

}  // namespace

std::unique_ptr<VideoWriter> OpenApngWriter(const VideoOptions& options, std::string& error) {
  auto writer = std::make_unique<ApngWriter>();
  if (!writer->Start(options, error)) return nullptr;
  return writer;
}
