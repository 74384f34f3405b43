// The mode 13h view: the visible plane through the DAC in an SDL2 window,
// at 4:3 with black bars, sharp at any size, in the output's real pixels
// (HiDPI). With a GPU the scaling is done there (nearest to a whole
// multiple, then linear); without one the picture is scaled on the CPU,
// straight into the window's surface on X11, into an output-sized texture
// on Wayland.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/pacer.h"
#include "platform/picture/sharp_scaler.h"
#include "platform/window/wayland_shm.h"

// The first window size: the largest whole multiple of 320 x 240 that fits
// the usable desktop with room for the window's decorations.
void InitialWindowSize(int usableWidth, int usableHeight, int& width, int& height);

class SdlView {
 public:
  // Opens a window on a real display; false and the reason otherwise.
  bool Open(std::string& error);
  bool IsOpen() const { return window_ != nullptr; }
  // Draws the current plane through the current DAC and shows it.
  void Present();
  void ToggleFullscreen();
  // Called on every window event (a resize, a move, an expose): the window's
  // real size is looked up for a while, as it may change after the event.
  // The next frame is drawn and sent whole.
  void WindowChanged() {
    checkSizeFrames_ = 70;
    scaler_.Invalidate();
    shm_.Invalidate();
  }
  // Called by the backend once the window is open: on X11 the handler runs
  // if the connection to the display is lost (the server killed, the window
  // destroyed by another client) and must end the process; Xlib would
  // otherwise print its own lines and exit with 1.
  void OnConnectionLost(void (*handler)());
  // The display connection's descriptor, readable when events come; -1 if
  // there is none to wait on.
  int EventFd();
  void Close();

  // Refreshes that each frame stays on screen when vsync paces; 0 when the
  // frame clock does.
  int RefreshesPerFrame() const { return vsync_.RefreshesPerFrame(); }
  // Called by the backend after each vsync-paced frame, with the time: a
  // vsync found not to block is turned off, and the frame clock paces.
  void VsyncPresented(std::int64_t nowNs);

 private:
  bool OpenOn(const char* driverName, const char* display, std::string& error);
  bool CreateRenderer(std::string& error);
  bool RealSize(int& width, int& height);
  void EnsureScaledTexture(int width, int height);
  void PresentOnGpu(const std::uint32_t (&palette)[256]);
  void PresentOnSurface(const std::uint32_t (&palette)[256]);
  void PresentThroughTexture(const std::uint32_t (&palette)[256]);

  // Where the picture is scaled: on the GPU; on the CPU into the window's
  // surface (X11); on the CPU into the Wayland surface's shared memory, or
  // failing that into a texture of the output's pixels.
  enum class Path { Gpu, Surface, Shm, Texture };
  Path path_ = Path::Surface;

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* source_ = nullptr;  // 320 x 200, streamed every frame
  SDL_Texture* scaled_ = nullptr;  // the whole-number pre-scale
  SDL_Texture* frame_ = nullptr;   // the CPU-scaled picture, output-sized
  int frameWidth_ = 0, frameHeight_ = 0;
  std::vector<std::uint32_t> framePixels_;  // what frame_ holds
  SDL_Rect updateRects_[SharpScaler::MaxRects] = {};
  std::vector<std::uint8_t> gpuDrawn_;  // what source_ holds, and through which palette
  std::uint32_t gpuPalette_[256] = {};
  int scaledWidth_ = 0, scaledHeight_ = 0;
  SharpScaler scaler_;  // without a GPU renderer
  WaylandShmPresenter shm_;
  VsyncPacing vsync_;
  bool iconSet_ = false;
  std::uint32_t icon_[64 * 64] = {};
  int checkSizeFrames_ = 0;  // frames left in which to ask X11 for the real size
  int realWidth_ = 0, realHeight_ = 0;
  bool x11_ = false;  // else Wayland
  static constexpr int Unknown = -2;
  int eventFd_ = Unknown;
};
