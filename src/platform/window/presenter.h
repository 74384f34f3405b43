// One way of putting the picture into the window: the window picks one
// when it opens, and each frame hands it the frame. Each keeps
// what it last sent and sends only what changed (platform/picture's
// ChangeTracker). One file each:
//   gpu_presenter.cpp        the GPU scales (SDL renderer, vsync)
//   surface_presenter.cpp    the CPU scales into the X11 window's surface
//   wayland_shm_presenter.cpp  the CPU scales into the Wayland surface's shared memory
//   texture_presenter.cpp    the CPU scales into a texture the renderer copies
//   ximage_presenter.cpp     the CPU scales into an X image of 8-bit colour
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/host/pacer.h"
#include "platform/picture/frame.h"
#include "platform/picture/picture_fit.h"

class WaylandConnection;
class WindowView;
struct wl_surface;

// What a presenter draws into: SDL's window, or the surface of a Wayland
// window of our own on its connection. View is the window either way (its
// size).
struct DrawTarget {
  const WindowView* View = nullptr;
  SDL_Window* Sdl = nullptr;
  WaylandConnection* Wayland = nullptr;
  wl_surface* Surface = nullptr;
};

class Presenter {
 public:
  virtual ~Presenter() = default;
  // Called once the window exists. False and no error: this path does not
  // suit the window (the view tries the next); false and an error: the
  // window cannot be drawn in.
  virtual bool Open(const DrawTarget& target, std::string& error) = 0;
  // Called each frame: the frame into the window, only what changed since
  // the last frame shown.
  virtual void Present(const Frame& frame) = 0;
  // Called on every window event (a resize, a move, an expose): the next
  // frame is drawn and sent whole.
  virtual void Resized() = 0;
  // Called before the window goes; safe to call twice.
  virtual void Close() = 0;

  // Refreshes that each frame stays on screen when vsync paces; 0 when the
  // frame clock does.
  virtual int RefreshesPerFrame() const { return 0; }
  // Called after each vsync-paced frame with the time then.
  virtual void VsyncPresented(std::int64_t) {}

  // Called before Open: how the picture fills the window.
  void SetScaling(Scaling scaling) { scaling_ = scaling; }
  // Called before Open: how vsync paces, where it does.
  void SetPacing(Pacing pacing) { pacing_ = pacing; }
  // Called before Open: the exact picture or the CRT look.
  void SetLook(Look look) { look_ = look; }

 protected:
  Scaling scaling_ = Scaling::Sharp;
  Pacing pacing_ = Pacing::EveryFrame;
  Look look_ = Look::Exact;
};

// Whether the machine has a GPU (a DRM device) at all.
bool HasGpuDevice();

std::unique_ptr<Presenter> MakeGpuPresenter();
std::unique_ptr<Presenter> MakeSurfacePresenter();
std::unique_ptr<Presenter> MakeWaylandShmPresenter();
std::unique_ptr<Presenter> MakeTexturePresenter();
std::unique_ptr<Presenter> MakeXImagePresenter();
