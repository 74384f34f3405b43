// The last resort on Wayland without a GPU or shared memory: SDL's window
// surface there is counted in points, so on a scaled output it would be
// enlarged, blurred. The picture is scaled sharp on the CPU into a texture
// of the output's real pixels, which the renderer (OpenGL on the CPU, if
// that is all there is) only copies. No vsync: the frame clock paces.
#include <vector>

#include "platform/picture/sharp_scaler.h"
#include "platform/window/presenter.h"
#include "vga/adapter.h"

namespace {

class TexturePresenter final : public Presenter {
 public:
  ~TexturePresenter() override { Close(); }

  bool Open(const DrawTarget& target, std::string& error) override {
    SDL_Window* window = target.Sdl;
    if (window == nullptr) return false;
    renderer_ = SDL_CreateRenderer(window, -1, 0);
    if (renderer_ == nullptr) {
      const char* text = SDL_GetError();
      error = text != nullptr && *text != '\0' ? text : "no renderer, no reason given";
      return false;
    }
    return true;
  }

  void Present(const Frame& frame) override {
    const std::uint32_t(&palette)[256] = frame.Rgb;
    int w = 0, h = 0;
    if (SDL_GetRendererOutputSize(renderer_, &w, &h) != 0 || w <= 0 || h <= 0) return;
    if (frame_ == nullptr || w != frameWidth_ || h != frameHeight_) {
      if (frame_ != nullptr) SDL_DestroyTexture(frame_);
      frame_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
      if (frame_ == nullptr) return;
      SDL_SetTextureScaleMode(frame_, SDL_ScaleModeNearest);
      frameWidth_ = w;
      frameHeight_ = h;
      scaler_.Invalidate(ChangeTracker::Reason::NewSurface);
    }
    // The picture is kept in memory of our own, so only what changed is
    // drawn and sent to the texture.
    if (pixels_.size() != static_cast<std::size_t>(w) * static_cast<std::size_t>(h))
      pixels_.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
    scaler_.SetScaling(scaling_);
    scaler_.SetLook(look_);
    scaler_.Configure(w, h);
    const SharpScaler::Changes changes = scaler_.DrawChanged(frame.Plane, palette, pixels_.data(), w);
    if (changes.Count == 0) return;  // the compositor keeps showing the last frame
    for (int i = 0; i < changes.Count; ++i) {
      const ScaleRect& r = changes.Rects[i];
      const SDL_Rect rect{r.X, r.Y, r.Width, r.Height};
      SDL_UpdateTexture(frame_, &rect, pixels_.data() + static_cast<std::ptrdiff_t>(r.Y) * w + r.X, w * 4);
    }
    SDL_RenderCopy(renderer_, frame_, nullptr, nullptr);
    SDL_RenderPresent(renderer_);
  }

  void Resized() override { scaler_.Invalidate(ChangeTracker::Reason::WindowEvent); }

  void Close() override {
    if (frame_ != nullptr) SDL_DestroyTexture(frame_);
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    frame_ = nullptr;
    renderer_ = nullptr;
  }

 private:
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* frame_ = nullptr;  // the CPU-scaled picture, output-sized
  int frameWidth_ = 0, frameHeight_ = 0;
  std::vector<std::uint32_t> pixels_;  // what frame_ holds
  SharpScaler scaler_;
};

}  // namespace

std::unique_ptr<Presenter> MakeTexturePresenter() { return std::make_unique<TexturePresenter>(); }
