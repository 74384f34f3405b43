// The picture on Wayland without a GPU, straight into the window's surface
// through shared memory (wl_shm): three buffers of the output's real pixels,
// each redrawn only where it differs from the frame, and only the changed
// rectangles committed as damage. SDL 2.26 keeps the window (its toplevel
// and decorations); the surface's content is ours.
#pragma once

#include <cstdint>

#include "platform/picture/sharp_scaler.h"

struct wl_buffer;
struct wl_display;
struct wl_event_queue;
struct wl_registry;
struct wl_shm;
struct wl_surface;

class WaylandShmPresenter {
 public:
  ~WaylandShmPresenter() { Close(); }
  // Called by the view once its window exists: false if the compositor
  // offers no shared memory (the view then uses a renderer).
  bool Open(wl_display* display, wl_surface* surface);
  bool IsOpen() const { return shm_ != nullptr; }
  // Called by the view for each frame: the plane through the palette at
  // width x height output pixels, scale of them to a window point.
  void Present(const std::uint32_t (&palette)[256], int width, int height, int scale);
  // Called when the window was exposed or changed: the next frame whole.
  void Invalidate();
  void Close();

  // Called by Wayland (the listeners): the compositor names wl_shm, or
  // gives a buffer back.
  void Announce(wl_registry* registry, std::uint32_t name, const char* interface);
  void Released(wl_buffer* buffer);

 private:
  struct Buffer {
    wl_buffer* Handle = nullptr;
    std::uint32_t* Pixels = nullptr;
    bool Busy = false;  // with the compositor
    SharpScaler Scaler;  // what this buffer holds
  };
  bool MakeBuffers(int width, int height);
  void FreeBuffers();

  wl_display* display_ = nullptr;
  wl_surface* surface_ = nullptr;
  wl_event_queue* queue_ = nullptr;
  wl_registry* registry_ = nullptr;
  wl_shm* shm_ = nullptr;
  static constexpr int Buffers = 3;
  Buffer buffers_[Buffers];
  void* memory_ = nullptr;
  std::size_t memoryBytes_ = 0;
  int width_ = 0, height_ = 0, scale_ = 1;
};
