// One connection to a Wayland compositor and its globals, through one
// registry: the compositor, shared memory, the seat and the outputs, with
// each output's mode and scale as the compositor last said. Made by the
// window of our own (Connect), which the shared-memory presenter then
// draws through; or beside SDL's connection (Share), for the presenter on
// SDL's Wayland window, on a queue of its own so SDL's is not touched.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/window/wayland_handles.h"

class WaylandConnection {
 public:
  // What the window hears of the globals.
  class Listener {
   public:
    virtual ~Listener() = default;
    virtual void OutputsChanged() {}
    virtual void SeatCapabilities(std::uint32_t) {}
  };
  struct Output {
    OutputHandle Handle;
    int Width = 0, Height = 0, Scale = 1;
    bool Entered = false;  // the window's surface is on it
  };

  // Connects to the compositor WAYLAND_DISPLAY names and binds its
  // globals, the outputs' modes and scales read; false and the reason.
  bool Connect(Listener* listener, std::string& error);
  // Binds shared memory on a connection SDL owns; false if it has none.
  bool Share(wl_display* display);

  wl_display* Display() const { return display_; }
  wl_compositor* Compositor() const { return compositor_.get(); }
  wl_shm* Shm() const { return shm_.get(); }
  wl_seat* Seat() const { return seat_.get(); }
  std::vector<Output>& Outputs() { return outputs_; }
  const std::vector<Output>& Outputs() const { return outputs_; }
  // The connection has failed (the compositor went away).
  bool Lost() const { return display_ != nullptr && wl_display_get_error(display_) != 0; }
  int Fd() const { return display_ != nullptr ? wl_display_get_fd(display_) : -1; }
  void Flush() const {
    if (display_ != nullptr) wl_display_flush(display_);
  }

  // Called by Wayland (the listeners).
  void Announce(wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version);
  void OutputMode(wl_output* output, std::int32_t width, std::int32_t height);
  void OutputScale(wl_output* output, std::int32_t scale);
  void Capabilities(std::uint32_t capabilities);

 private:
  Listener* listener_ = nullptr;
  bool shmOnly_ = false;
  DisplayHandle owned_;  // made by Connect; SDL's is not ours to close
  wl_display* display_ = nullptr;
  QueueHandle queue_;       // Share's
  WrapperHandle wrapper_;   // the display as seen from that queue
  RegistryHandle registry_;
  CompositorHandle compositor_;
  ShmHandle shm_;
  SeatHandle seat_;
  std::vector<Output> outputs_;
};
