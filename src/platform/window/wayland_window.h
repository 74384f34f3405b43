// A window of our own on Wayland, for when there is no GPU: the toplevel
// and its decorations through libdecor, keys through xkbcommon, the
// picture through shared memory (wayland_shm_presenter.h). SDL's Wayland
// window would load EGL and a software OpenGL (Mesa, LLVM) that this path
// never draws with: tens of megabytes and a slower start for nothing.
//
// What happens to the window comes out as SDL events on SDL's queue (the
// events subsystem only, no video), so the backend handles it as it
// handles an SDL window's: a key press as SDL_KEYDOWN, the close button as
// SDL_QUIT, a new size or state as SDL_WINDOWEVENT.
#pragma once

#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

struct libdecor;
struct libdecor_configuration;
struct libdecor_frame;
struct wl_compositor;
struct wl_display;
struct wl_keyboard;
struct wl_output;
struct wl_registry;
struct wl_seat;
struct wl_surface;
struct xkb_context;
struct xkb_keymap;
struct xkb_state;

class WaylandWindow {
 public:
  ~WaylandWindow() { Close(); }
  // Connects to the compositor the environment names and maps the window,
  // its size as the SDL window's would be; false and the reason if not.
  bool Open(const char* title, bool fullscreen, std::string& error);
  // Reads and handles what the compositor sent, without waiting.
  void Dispatch();
  void SetTitle(const char* title);
  void ToggleFullscreen();
  // The size in the output's real pixels, and their number a point; zero
  // before the compositor has said where and how the window is.
  void Size(int& width, int& height, int& scale) const;
  bool Lost() const;
  int Fd() const;
  wl_display* Display() const { return display_; }
  wl_surface* Surface() const { return surface_; }
  void Close();

  // Called by Wayland and libdecor (the listeners).
  void Announce(wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version);
  void OutputMode(wl_output* output, std::int32_t width, std::int32_t height);
  void OutputScale(wl_output* output, std::int32_t scale);
  void SurfaceEntered(wl_output* output, bool entered);
  void Configure(libdecor_frame* frame, libdecor_configuration* configuration);
  void CloseRequested();
  void Commit();
  void SeatCapabilities(std::uint32_t capabilities);
  void Keymap(std::uint32_t format, int fd, std::uint32_t size);
  void Key(std::uint32_t key, std::uint32_t state);
  void Modifiers(std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked, std::uint32_t group);
  void Failed(const char* message);

 private:
  struct Output {
    wl_output* Handle;
    int Width = 0, Height = 0, Scale = 1;
    bool Entered = false;
  };
  int CurrentScale() const;
  void Push(std::uint32_t type, std::uint8_t windowEvent = 0);

  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  wl_compositor* compositor_ = nullptr;
  wl_seat* seat_ = nullptr;
  wl_keyboard* keyboard_ = nullptr;
  wl_surface* surface_ = nullptr;
  libdecor* decor_ = nullptr;
  libdecor_frame* frame_ = nullptr;
  xkb_context* xkb_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
  xkb_state* keys_ = nullptr;
  std::vector<Output> outputs_;
  bool eventsStarted_ = false;
  bool configured_ = false;
  bool fullscreen_ = false;
  bool lost_ = false;
  std::string failure_;  // what libdecor said went wrong
  std::string title_;
  bool titled_ = false;  // the title bar has the title
  std::thread fonts_;
  std::atomic<bool> fontsReady_{false};
  int width_ = 0, height_ = 0;                  // in points, as last configured
  int windowedWidth_ = 0, windowedHeight_ = 0;  // the size out of full screen
  int scale_ = 1;
};
