// The picture on an X display of 8-bit colour (fewer than 15 bits), where SDL
// makes no window surface: scaled sharp on the CPU into memory of our own,
// each colour turned into one of the display's pixel values (XAllocColor:
// a colour cell of its own where the colour map has room, the nearest the
// display has otherwise), and the changed rectangles sent with XPutImage.
#include <X11/Xutil.h>

#include <cstdlib>
#include <vector>

#include "platform/picture/sharp_scaler.h"
#include "platform/window/presenter.h"
#include "platform/window/x11_window.h"
#include "vga/adapter.h"

namespace {

class XImagePresenter final : public Presenter {
 public:
  ~XImagePresenter() override { Close(); }

  bool Open(const DrawTarget& target, std::string& error) override {
    SDL_Window* window = target.Sdl;
    if (window == nullptr) return false;
    XWindowAttributes attributes{};
    if (!X11WindowAttributes(window, attributes, &display_, &window_)) return false;
    if (attributes.depth >= 15) return false;  // SDL draws in those
    sdlWindow_ = window;
    visual_ = attributes.visual;
    colormap_ = attributes.colormap;
    // SDL gives the window a colour map of its own, which shows only while
    // a window manager installs it: where the window has the screen's own
    // kind of pixel, it shares the screen's colour map instead, as programs
    // of few colours do, and shows right with or without one.
    const int screen = XScreenNumberOfScreen(attributes.screen);
    if (visual_ == DefaultVisual(display_, screen) && colormap_ != DefaultColormap(display_, screen)) {
      colormap_ = DefaultColormap(display_, screen);
      XSetWindowColormap(display_, window_, colormap_);
    }
    depth_ = attributes.depth;
    gc_ = XCreateGC(display_, window_, 0, nullptr);
    if (gc_ == nullptr) {
      error = "no graphics context on its " + std::to_string(depth_) + "-bit display";
      return false;
    }
    return true;
  }

  void Present(const Frame& frame) override {
    const std::uint32_t(&palette)[256] = frame.Rgb;
    int w = 0, h = 0;
    SDL_GetWindowSizeInPixels(sdlWindow_, &w, &h);
    if (w <= 0 || h <= 0) return;
    if (image_ == nullptr || w != image_->width || h != image_->height) {
      if (!MakeImage(w, h)) return;
      scaler_.Invalidate(ChangeTracker::Reason::NewSurface);
    }
    scaler_.SetScaling(scaling_);
    scaler_.SetLook(look_);
    scaler_.Configure(w, h);
    const SharpScaler::Changes changes = scaler_.DrawChanged(frame.Plane, palette, rgb_.data(), w);
    for (int i = 0; i < changes.Count; ++i) {
      const ScaleRect& r = changes.Rects[i];
      for (int y = r.Y; y < r.Y + r.Height; ++y) {
        const std::uint32_t* from = rgb_.data() + static_cast<std::ptrdiff_t>(y) * w;
        for (int x = r.X; x < r.X + r.Width; ++x) XPutPixel(image_, x, y, PixelFor(from[x] & 0xFFFFFF));
      }
      XPutImage(display_, window_, gc_, image_, r.X, r.Y, r.X, r.Y, static_cast<unsigned>(r.Width),
                static_cast<unsigned>(r.Height));
    }
    if (changes.Count > 0) XFlush(display_);
  }

  void Resized() override { scaler_.Invalidate(ChangeTracker::Reason::WindowEvent); }

  void Close() override {
    if (image_ != nullptr) {
      image_->data = nullptr;  // the memory is ours
      XDestroyImage(image_);
      image_ = nullptr;
    }
    if (gc_ != nullptr && display_ != nullptr) XFreeGC(display_, gc_);
    gc_ = nullptr;
    display_ = nullptr;
  }

 private:
  bool MakeImage(int w, int h) {
    if (image_ != nullptr) {
      image_->data = nullptr;
      XDestroyImage(image_);
      image_ = nullptr;
    }
    image_ = XCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, 0, nullptr,
                          static_cast<unsigned>(w), static_cast<unsigned>(h), 8, 0);
    if (image_ == nullptr) return false;
    bytes_.assign(static_cast<std::size_t>(image_->bytes_per_line) * static_cast<std::size_t>(h), 0);
    image_->data = bytes_.data();
    rgb_.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
    return true;
  }

  // The display's pixel value for a colour: asked of the X server once per
  // colour, then kept. The picture has a few dozen colours (the DAC's and
  // the sharp scaler's blends of neighbours); past what the colour map
  // holds, the nearest colour already given is used.
  unsigned long PixelFor(std::uint32_t rgb) {
    std::size_t slot = (rgb * 2654435761u) >> 20 & (Slots - 1);
    for (; cache_[slot].Used; slot = (slot + 1) & (Slots - 1)) {
      if (cache_[slot].Rgb == rgb) return cache_[slot].Pixel;
    }
    unsigned long pixel = 0;
    XColor colour{};
    colour.red = static_cast<unsigned short>((rgb >> 16 & 0xFF) * 0x101);
    colour.green = static_cast<unsigned short>((rgb >> 8 & 0xFF) * 0x101);
    colour.blue = static_cast<unsigned short>((rgb & 0xFF) * 0x101);
    if (given_ < MaxGiven && XAllocColor(display_, colormap_, &colour) != 0) {
      pixel = colour.pixel;
      givenRgb_[given_] = rgb;
      givenPixel_[given_++] = pixel;
    } else {
      pixel = Nearest(rgb);
    }
    if (stored_ < Slots / 2) {  // a colour past that is looked up anew each time
      cache_[slot] = {rgb, pixel, true};
      ++stored_;
    }
    return pixel;
  }

  unsigned long Nearest(std::uint32_t rgb) const {
    unsigned long best = BlackPixel(display_, DefaultScreen(display_));
    int bestDistance = 3 * 255 * 255 + 1;
    for (int i = 0; i < given_; ++i) {
      const int dr = static_cast<int>(rgb >> 16 & 0xFF) - static_cast<int>(givenRgb_[i] >> 16 & 0xFF);
      const int dg = static_cast<int>(rgb >> 8 & 0xFF) - static_cast<int>(givenRgb_[i] >> 8 & 0xFF);
      const int db = static_cast<int>(rgb & 0xFF) - static_cast<int>(givenRgb_[i] & 0xFF);
      const int d = dr * dr + dg * dg + db * db;
      if (d < bestDistance) {
        bestDistance = d;
        best = givenPixel_[i];
      }
    }
    return best;
  }

  static constexpr std::size_t Slots = 4096;
  static constexpr int MaxGiven = 256;
  struct Entry {
    std::uint32_t Rgb;
    unsigned long Pixel;
    bool Used;
  };

  SDL_Window* sdlWindow_ = nullptr;
  Display* display_ = nullptr;
  Window window_ = 0;
  Visual* visual_ = nullptr;
  Colormap colormap_ = 0;
  int depth_ = 0;
  GC gc_ = nullptr;
  XImage* image_ = nullptr;
  std::vector<char> bytes_;
  std::vector<std::uint32_t> rgb_;
  SharpScaler scaler_;
  Entry cache_[Slots] = {};
  std::size_t stored_ = 0;
  std::uint32_t givenRgb_[MaxGiven] = {};
  unsigned long givenPixel_[MaxGiven] = {};
  int given_ = 0;
};

}  // namespace

std::unique_ptr<Presenter> MakeXImagePresenter() { return std::make_unique<XImagePresenter>(); }
