// The GIF export, through giflib: the colour table only as large as the
// colours the picture has (6 of them: 3-bit codes), the first frame whole
// and each after it only the rectangle that changed, its unchanged pixels
// transparent over the frame before where that packs smaller. Every pixel
// shown is the DAC's colour of its index, nearest-neighbour enlarged,
// looping for ever. The LZW is our own, so that both ways of a frame can
// be packed and weighed before one is written; giflib writes the file.
#include "capture/formats.h"

#include <gif_lib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "capture/enlarged_writer.h"
#include "vga/adapter.h"
#include "vga/refresh.h"

namespace {

constexpr int Delay = 2;  // hundredths of a second a frame

// GIF's LZW: the pixels as codes of variable width, the table started
// again when full, packed into the image's data sub-blocks.
class Lzw {
 public:
  // Pixels of values below 1 << minimum (2 to 8).
  void Encode(const GifPixelType* pixels, std::size_t count, int minimum, std::vector<GifByteType>& out) {
    out.clear();
    out_ = &out;
    block_ = 0, held_ = 0, bits_ = 0;
    minimum_ = minimum;
    clear_ = 1 << minimum;
    next_.assign(static_cast<std::size_t>(MaxCodes) << minimum, 0);
    Reset();
    Put(clear_);
    if (count > 0) {
      int current = pixels[0];
      for (std::size_t i = 1; i < count; ++i) {
        const int value = pixels[i];
        const int code = Follow(current, value);
        if (code != 0) {
          current = code;
          continue;
        }
        Put(current);
        Add(current, value);
        current = value;
      }
      Put(current);
    }
    Put(clear_ + 1);  // the end
    if (bits_ > 0) Byte(static_cast<GifByteType>(held_));
  }

 private:
  static constexpr int MaxCodes = 4096;

  void Reset() {
    std::fill(next_.begin(), next_.end(), std::uint16_t{0});
    nextCode_ = clear_ + 2;
    width_ = minimum_ + 1;
  }
  // The string of code followed by value gets the next code; the table
  // full, it starts again instead.
  void Add(int code, int value) {
    if (nextCode_ == MaxCodes - 1) {
      Put(clear_);
      Reset();
      return;
    }
    next_[(static_cast<std::size_t>(code) << minimum_) + static_cast<std::size_t>(value)] = static_cast<std::uint16_t>(nextCode_);
    // The decoder, a code behind, reads wider codes from the one after
    // this entry's.
    if (nextCode_ == (1 << width_) && width_ < 12) ++width_;
    ++nextCode_;
  }
  int Follow(int code, int value) const { return next_[(static_cast<std::size_t>(code) << minimum_) + static_cast<std::size_t>(value)]; }
  void Put(int code) {
    held_ |= static_cast<std::uint32_t>(code) << bits_;
    bits_ += width_;
    while (bits_ >= 8) {
      Byte(static_cast<GifByteType>(held_));
      held_ >>= 8;
      bits_ -= 8;
    }
  }
  void Byte(GifByteType b) {
    if (block_ == 0) {
      out_->push_back(0);  // the sub-block's length, counted as it fills
      block_ = out_->size();
    }
    out_->push_back(b);
    if (++(*out_)[block_ - 1] == 255) block_ = 0;
  }

  std::vector<std::uint16_t> next_;  // per code and value: the string one longer's code, 0 none
  std::vector<GifByteType>* out_ = nullptr;
  std::size_t block_ = 0;  // one past the open sub-block's length byte, 0 none open
  std::uint32_t held_ = 0;
  int bits_ = 0, minimum_ = 2, clear_ = 4, nextCode_ = 6, width_ = 3;
};

class GifWriter final : public EnlargedWriter {
 public:
  ~GifWriter() override {
    if (gif_ != nullptr) EGifCloseFile(gif_, nullptr);
  }

  bool Start(const VideoOptions& options, std::string& error);
  void PrepareFrame(const Frame& frame) override { Capture(frame); }
  bool EncodeFrame(std::string& error) override;
  bool Finish(std::string& error) override;
  std::string Note() const override {
    return realSpeed_ ? "GIF stores whole hundredths of a second: at 50 frames a second, 2 of every 7 "
                        "of the intro's frames are left out, so that it lasts as long as the intro"
                      : "GIF stores whole hundredths of a second, and browsers slow anything under "
                        "2 to 10: each frame is shown for 2, so it plays at 50 Hz, not 70.086 Hz "
                        "(--gif-speed real keeps the intro's pace)";
  }

 private:
  static int Write(GifFileType* gif, const GifByteType* bytes, int length);
  std::string Failed(const char* what) const;
  // The table entry of each DAC index the rectangle uses, from table
  // (extended with the colours it lacks where extend); false if a colour
  // is missing and may not be added, or there is no room.
  bool Entries(const ScaleRect& source, std::vector<std::uint32_t>& table, bool extend, std::uint8_t (&entry)[256]) const;
  static ColorMapObject* MapOf(const std::vector<std::uint32_t>& table, int size);
  // The screen descriptor with the global table, and the loop.
  bool WriteHeader(std::string& error);
  // The rectangle's image: its descriptor (with the local table, if any)
  // and its pixels through the table's entries.
  bool WriteImage(const ScaleRect& source, const std::uint8_t (&entry)[256], const std::vector<std::uint32_t>* local,
                  int tableSize, int transparent, std::string& error);
  static int TableSize(std::size_t colours);

  int writeError_ = 0;  // errno of a failed write
  GifFileType* gif_ = nullptr;
  std::vector<std::uint32_t> global_;   // the global colour table's colours
  int globalSize_ = 0;                  // its size, a power of two
  std::vector<GifPixelType> plain_, clear_;  // the rectangle's pixels, as they are and unchanged ones transparent
  std::vector<GifByteType> code_, other_;   // their data sub-blocks
  Lzw lzw_;
  std::int64_t frames_ = 0, written_ = 0;
  bool realSpeed_ = false;
};

int GifWriter::TableSize(std::size_t colours) {
  int size = 2;
  while (static_cast<std::size_t>(size) < colours && size < 256) size *= 2;
  return size;
}

ColorMapObject* GifWriter::MapOf(const std::vector<std::uint32_t>& table, int size) {
  GifColorType colours[256] = {};
  for (std::size_t i = 0; i < table.size(); ++i)
    colours[i] = {static_cast<GifByteType>(table[i] >> 16), static_cast<GifByteType>(table[i] >> 8),
                  static_cast<GifByteType>(table[i])};
  return GifMakeMapObject(size, colours);
}

int GifWriter::Write(GifFileType* gif, const GifByteType* bytes, int length) {
  auto* self = static_cast<GifWriter*>(gif->UserData);
  self->writeError_ = self->WriteAll(bytes, static_cast<std::size_t>(length));
  return self->writeError_ == 0 ? length : 0;
}

std::string GifWriter::Failed(const char* what) const {
  if (writeError_ != 0) return path_ + ": " + std::strerror(writeError_);
  const char* why = gif_ != nullptr ? GifErrorString(gif_->Error) : nullptr;
  return std::string(what) + ": " + (why != nullptr ? why : "failed");
}

bool GifWriter::Start(const VideoOptions& options, std::string& error) {
  realSpeed_ = options.RealSpeed;
  if (!Open(options, error)) return false;
  plain_.resize(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_));
  clear_.resize(plain_.size());
  int code = 0;
  gif_ = EGifOpen(this, Write, &code);
  if (gif_ == nullptr) {
    const char* why = GifErrorString(code);
    error = std::string("cannot start the GIF encoder: ") + (why != nullptr ? why : "out of memory");
    return false;
  }
  EGifSetGifVersion(gif_, true);  // GIF89a: delays, transparency, looping
  return true;
}

bool GifWriter::Entries(const ScaleRect& source, std::vector<std::uint32_t>& table, bool extend,
                        std::uint8_t (&entry)[256]) const {
  bool used[256] = {};
  for (int y = source.Y; y < source.Y + source.Height; ++y)
    for (int x = source.X; x < source.X + source.Width; ++x) used[plane_[y * ScreenWidth + x]] = true;
  const std::uint32_t(&palette)[256] = palette_;
  for (int i = 0; i < 256; ++i) {
    if (!used[i]) continue;
    std::size_t k = 0;
    while (k < table.size() && table[k] != palette[i]) ++k;
    if (k == table.size()) {
      if (!extend || table.size() == 256) return false;
      table.push_back(palette[i]);
    }
    entry[i] = static_cast<std::uint8_t>(k);
  }
  return true;
}

bool GifWriter::WriteHeader(std::string& error) {
  // Room for the transparent entry of the frames after.
  globalSize_ = TableSize(global_.size() + 1);
  ColorMapObject* map = MapOf(global_, globalSize_);
  const int r = map == nullptr ? GIF_ERROR : EGifPutScreenDesc(gif_, width_, height_, 8, 0, map);
  GifFreeMapObject(map);
  if (r == GIF_ERROR) {
    error = Failed("GIF header");
    return false;
  }
  // Looping for ever: the application extension browsers read.
  static const GifByteType Loop[3] = {1, 0, 0};
  if (EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
      EGifPutExtensionBlock(gif_, 11, "NETSCAPE2.0") == GIF_ERROR || EGifPutExtensionBlock(gif_, 3, Loop) == GIF_ERROR ||
      EGifPutExtensionTrailer(gif_) == GIF_ERROR) {
    error = Failed("GIF header");
    return false;
  }
  return true;
}

bool GifWriter::WriteImage(const ScaleRect& source, const std::uint8_t (&entry)[256],
                           const std::vector<std::uint32_t>* local, int tableSize, int transparent,
                           std::string& error) {
  // The rectangle in output pixels: the columns its source columns fill,
  // the rows whose source row is in it.
  const int x0 = source.X * scale_, w = source.Width * scale_;
  int y0 = 0, y1 = 0;
  OutputRows(source, y0, y1);
  ColorMapObject* map = local != nullptr ? MapOf(*local, tableSize) : nullptr;
  const int r = EGifPutImageDesc(gif_, x0, y0, w, y1 - y0, false, map);
  GifFreeMapObject(map);
  if (r == GIF_ERROR) {
    error = Failed("GIF frame");
    return false;
  }
  // The pixels, row after row, as they are and with the unchanged ones
  // transparent: whichever packs smaller. (Transparency makes runs of what
  // stayed, but breaks runs of a colour through what changed.)
  GifPixelType* plain = plain_.data();
  GifPixelType* clear = clear_.data();
  for (int y = y0; y < y1; ++y) {
    const int sy = sourceRow_[static_cast<std::size_t>(y)];
    const std::uint8_t* plane = plane_ + sy * ScreenWidth;
    for (int sx = source.X; sx < source.X + source.Width; ++sx) {
      const GifPixelType p = entry[plane[sx]];
      const GifPixelType q = transparent != NO_TRANSPARENT_COLOR && Unchanged(sx, sy) ? static_cast<GifPixelType>(transparent) : p;
      for (int k = 0; k < scale_; ++k) *plain++ = p, *clear++ = q;
    }
  }
  int minimum = 2;
  while ((1 << minimum) < tableSize) ++minimum;
  const auto count = static_cast<std::size_t>(plain - plain_.data());
  lzw_.Encode(plain_.data(), count, minimum, code_);
  if (transparent != NO_TRANSPARENT_COLOR) {
    lzw_.Encode(clear_.data(), count, minimum, other_);
    if (other_.size() < code_.size()) code_.swap(other_);
  }
  for (std::size_t at = 0; at < code_.size(); at += code_[at] + 1u) {
    if ((at == 0 ? EGifPutCode(gif_, minimum, &code_[at]) : EGifPutCodeNext(gif_, &code_[at])) == GIF_ERROR) {
      error = Failed("GIF frame");
      return false;
    }
  }
  if (EGifPutCodeNext(gif_, nullptr) == GIF_ERROR) {
    error = Failed("GIF frame");
    return false;
  }
  return true;
}

bool GifWriter::EncodeFrame(std::string& error) {
  const std::int64_t n = frames_++;
  // At the intro's pace, GIF frame k, at k x 2 cs, shows the frame the
  // intro shows then: floor(k x 70.086 / 50). The others are left out.
  if (realSpeed_ && written_ * FrameTimeDenominator / (50 * FrameTimeNumerator) != n) return true;
  const bool first = written_ == 0;

  // What changed since the last frame written, in source pixels.
  const ScaleRect source = Changed(first);

  // The colour table: the first frame's colours make the global one; a
  // frame with a colour it lacks brings a table of its own.
  std::uint8_t entry[256] = {};
  std::vector<std::uint32_t> local;
  const std::vector<std::uint32_t>* table = &global_;
  int tableSize = globalSize_;
  if (first) {
    Entries(source, global_, true, entry);
    if (!WriteHeader(error)) return false;
    tableSize = globalSize_;
  } else if (!Entries(source, global_, false, entry)) {
    Entries(source, local, true, entry);
    table = &local;
    tableSize = TableSize(local.size() + 1);
  }
  // The unchanged pixels of the rectangle are transparent, over the frame
  // before (where the table has room for the entry).
  const int transparent = !first && static_cast<int>(table->size()) < tableSize ? static_cast<int>(table->size())
                                                                                 : NO_TRANSPARENT_COLOR;
  GraphicsControlBlock control{};
  control.DisposalMode = DISPOSE_DO_NOT;
  control.DelayTime = Delay;
  control.TransparentColor = transparent;
  GifByteType extension[4];
  const std::size_t length = EGifGCBToExtension(&control, extension);
  if (EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) == GIF_ERROR) {
    error = Failed("GIF frame");
    return false;
  }

  if (!WriteImage(source, entry, table == &local ? &local : nullptr, tableSize, transparent, error)) return false;
  Written();
  ++written_;
  return true;
}

bool GifWriter::Finish(std::string& error) {
  int code = 0;
  const int r = EGifCloseFile(gif_, &code);
  gif_ = nullptr;
  if (r == GIF_ERROR || writeError_ != 0) {
    if (writeError_ != 0) {
      error = path_ + ": " + std::strerror(writeError_);
    } else {
      const char* why = GifErrorString(code);
      error = std::string("GIF end: ") + (why != nullptr ? why : "failed");
    }
    return false;
  }
  return Close(error);
}

}  // namespace

std::unique_ptr<VideoWriter> OpenGifWriter(const VideoOptions& options, std::string& error) {
  auto writer = std::make_unique<GifWriter>();
  if (!writer->Start(options, error)) return nullptr;
  return writer;
}
