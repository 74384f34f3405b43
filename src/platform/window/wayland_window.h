// A window of our own on Wayland, for when there is no GPU: the toplevel
// and its decorations through libdecor, keys through xkbcommon, the
// picture through shared memory (wayland_shm_presenter.h) on the window's
// own connection (wayland_connection.h). SDL's Wayland window would load
// EGL and a software OpenGL (Mesa, LLVM) that this path never draws with:
// tens of megabytes and a slower start for nothing.
//
// Its events are put on SDL's queue (the events subsystem only, no video)
// as SDL's window's would be.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "platform/window/wayland_connection.h"
#include "platform/window/wayland_handles.h"
#include "platform/window/window_view.h"

class WaylandWindow final : public WindowView, private WaylandConnection::Listener {
 public:
  explicit WaylandWindow(const WindowOptions& options) : WindowView(options) {}
  ~WaylandWindow() override;
  // Connects to the compositor the environment names and maps the window,
  // its size as the SDL window's would be; false and the reason if not.
  bool Open(const char* title, std::string& error);

  void Present(const Frame& frame) override;
  void ToggleFullscreen() override;
  void SetTitle(const char* title) override;
  void Size(int& width, int& height, int& scale) const override;
  // Reads and handles what the compositor sent, without waiting.
  void Dispatch() override;
  bool DisplayLost() override;
  int EventFd() override { return connection_.Fd(); }

  // Called by Wayland and libdecor (the listeners).
  void SurfaceEntered(wl_output* output, bool entered);
  void Configure(libdecor_frame* frame, libdecor_configuration* configuration);
  void CloseRequested();
  void Commit();
  void Keymap(std::uint32_t format, int fd, std::uint32_t size);
  void Key(std::uint32_t key, std::uint32_t state);
  void Modifiers(std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked, std::uint32_t group);
  void Failed(const char* message);

 private:
  void OutputsChanged() override;
  void SeatCapabilities(std::uint32_t capabilities) override;
  int CurrentScale() const;
  void Push(std::uint32_t type, std::uint8_t windowEvent = 0);

  // SDL's events, started while the window is open.
  struct SdlEvents {
    bool Started = false;
    ~SdlEvents();
  };

  // Destroyed in the reverse order, after the presenter (the destructor's
  // own): the fonts' reader joined, the frame and its decorations, the
  // surface, the keys, and the connection last but for SDL's events.
  SdlEvents events_;
  WaylandConnection connection_;
  XkbContextHandle xkb_;
  XkbKeymapHandle keymap_;
  XkbStateHandle keys_;
  KeyboardHandle keyboard_;
  SurfaceHandle surface_;
  DecorHandle decor_;
  FrameHandle frame_;

  std::atomic<bool> fontsReady_{false};
  bool configured_ = false;
  bool fullscreen_ = false;
  bool lost_ = false;
  std::string failure_;  // what libdecor said went wrong
  std::string title_;
  bool titled_ = false;  // the title bar has the title
  int width_ = 0, height_ = 0;                  // in points, as last configured
  int windowedWidth_ = 0, windowedHeight_ = 0;  // the size out of full screen
  int scale_ = 1;
  std::jthread fonts_;  // last: joined before anything it may touch goes
};
