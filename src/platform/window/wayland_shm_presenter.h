// The picture on Wayland without a GPU, straight into the window's surface
// through shared memory (wl_shm): three buffers of the output's real pixels,
// each redrawn only where it differs from the frame, only what differs from
// the frame last committed sent as damage, and a frame drawn only when the compositor
// has asked for one (the surface's frame callback): nothing while the window
// is hidden. The window (its toplevel and decorations) is SDL's or our own
// (wayland_window.h); the surface's content is ours.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/picture/sharp_scaler.h"
#include "platform/window/presenter.h"
#include "platform/window/wayland_connection.h"
#include "platform/window/wayland_handles.h"

class WaylandShmPresenter final : public Presenter {
 public:
  ~WaylandShmPresenter() override { Close(); }
  // On our own window's surface, through its connection; or on SDL's
  // Wayland window, beside SDL's connection. False and no error when the
  // window is not on Wayland or the compositor offers no shared memory (the
  // window then uses a renderer).
  bool Open(const DrawTarget& target, std::string& error) override;
  void Present(const Frame& frame) override;
  void Resized() override;
  void Close() override;

  // Called by Wayland (the listeners): the compositor gives a buffer back,
  // asks for the next frame.
  void Released(wl_buffer* buffer);
  void FrameDone(wl_callback* callback);

 private:
  // One shared-memory mapping, with the buffers made in it still alive.
  struct Mapping {
    void* Memory = nullptr;
    std::size_t Bytes = 0;
    int Buffers = 0;
  };
  struct Buffer {
    wl_buffer* Handle = nullptr;
    std::uint32_t* Pixels = nullptr;
    bool Busy = false;  // with the compositor
    Mapping* Map = nullptr;
    SharpScaler Scaler;  // what this buffer holds
  };
  // A buffer of an older size that the compositor still holds: freed once
  // it gives it back.
  struct Retired {
    wl_buffer* Handle;
    Mapping* Map;
  };
  bool MakeBuffers(int width, int height);
  void RetireBuffers();
  void Unmap(Mapping* map);

  const WindowView* view_ = nullptr;  // its size
  std::unique_ptr<WaylandConnection> shared_;  // beside SDL's, for SDL's window
  wl_display* display_ = nullptr;
  wl_surface* surface_ = nullptr;
  // Our own queue, and the surface and shared memory as seen from it: the
  // frame callbacks and the buffers made through them are ours from the
  // start, before any event can arrive.
  QueueHandle queue_;
  WrapperHandle surfaceWrapper_, shmWrapper_;
  wl_callback* frameCallback_ = nullptr;  // the compositor has not yet asked for the next frame
  static constexpr int Buffers = 3;
  Buffer buffers_[Buffers];
  std::vector<Retired> retired_;
  ChangeTracker committed_;  // against the frame last committed: the damage
  std::vector<std::unique_ptr<Mapping>> mappings_;
  int width_ = 0, height_ = 0, scale_ = 1;
  int failedWidth_ = 0, failedHeight_ = 0;  // the size buffers could not be made for
  bool broken_ = false;  // the connection failed: nothing more is sent
};
