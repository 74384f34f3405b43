#include "platform/window/wayland_window.h"

#include <fontconfig/fontconfig.h>
#include <libdecor.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/window/key_map.h"
#include "platform/window/sdl_view.h"

namespace {

WaylandWindow* Self(void* data) { return static_cast<WaylandWindow*>(data); }

void OnGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
  Self(data)->Announce(registry, name, interface, version);
}
void OnGlobalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener RegistryListener = {OnGlobal, OnGlobalRemove};

void OnGeometry(void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                const char*, const char*, std::int32_t) {}
void OnMode(void* data, wl_output* output, std::uint32_t flags, std::int32_t width, std::int32_t height,
            std::int32_t) {
  if (flags & WL_OUTPUT_MODE_CURRENT) Self(data)->OutputMode(output, width, height);
}
void OnOutputDone(void*, wl_output*) {}
void OnOutputScale(void* data, wl_output* output, std::int32_t scale) { Self(data)->OutputScale(output, scale); }
void OnOutputText(void*, wl_output*, const char*) {}
const wl_output_listener OutputListener = {OnGeometry, OnMode, OnOutputDone, OnOutputScale, OnOutputText, OnOutputText};

void OnEnter(void* data, wl_surface*, wl_output* output) { Self(data)->SurfaceEntered(output, true); }
void OnLeave(void* data, wl_surface*, wl_output* output) { Self(data)->SurfaceEntered(output, false); }
const wl_surface_listener SurfaceListener = {OnEnter, OnLeave};

void OnCapabilities(void* data, wl_seat*, std::uint32_t capabilities) { Self(data)->SeatCapabilities(capabilities); }
void OnSeatName(void*, wl_seat*, const char*) {}
const wl_seat_listener SeatListener = {OnCapabilities, OnSeatName};

void OnKeymap(void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd, std::uint32_t size) {
  Self(data)->Keymap(format, fd, size);
}
void OnKeyboardEnter(void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {}
void OnKeyboardLeave(void*, wl_keyboard*, std::uint32_t, wl_surface*) {}
void OnKey(void* data, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t key, std::uint32_t state) {
  Self(data)->Key(key, state);
}
void OnModifiers(void* data, wl_keyboard*, std::uint32_t, std::uint32_t depressed, std::uint32_t latched,
                 std::uint32_t locked, std::uint32_t group) {
  Self(data)->Modifiers(depressed, latched, locked, group);
}
void OnRepeatInfo(void*, wl_keyboard*, std::int32_t, std::int32_t) {}
const wl_keyboard_listener KeyboardListener = {OnKeymap, OnKeyboardEnter, OnKeyboardLeave,
                                               OnKey,    OnModifiers,     OnRepeatInfo};

// libdecor's errors carry no data of ours: they go to the one window there is.
WaylandWindow* Current = nullptr;
void OnDecorError(libdecor*, libdecor_error, const char* message) {
  if (Current != nullptr) Current->Failed(message);
}
libdecor_interface DecorListener = [] {
  libdecor_interface listener{};
  listener.error = OnDecorError;
  return listener;
}();

void OnConfigure(libdecor_frame* frame, libdecor_configuration* configuration, void* data) {
  Self(data)->Configure(frame, configuration);
}
void OnClose(libdecor_frame*, void* data) { Self(data)->CloseRequested(); }
void OnCommit(libdecor_frame*, void* data) { Self(data)->Commit(); }
void OnDismissPopup(libdecor_frame*, const char*, void*) {}
libdecor_frame_interface FrameListener = [] {
  libdecor_frame_interface listener{};
  listener.configure = OnConfigure;
  listener.close = OnClose;
  listener.commit = OnCommit;
  listener.dismiss_popup = OnDismissPopup;
  return listener;
}();

}  // namespace

bool WaylandWindow::Open(const char* title, bool fullscreen, std::string& error) {
  // The title bar's text needs the fonts: reading their configuration
  // takes longer than all the rest of the start. It is read beside the
  // window's making and its first frames, and the title given once done.
  title_ = title;
  fontsReady_ = false;
  fonts_ = std::thread([this] {
    FcInit();
    fontsReady_ = true;
  });
  const char* name = std::getenv("WAYLAND_DISPLAY");
  CaptureWaylandLog(true);
  display_ = wl_display_connect(nullptr);
  CaptureWaylandLog(false);
  if (display_ == nullptr) {
    error = DisplayReason("wayland", name != nullptr ? name : "");
    return false;
  }
  registry_ = wl_display_get_registry(display_);
  if (registry_ == nullptr || wl_registry_add_listener(registry_, &RegistryListener, this) != 0 ||
      wl_display_roundtrip(display_) < 0 || compositor_ == nullptr) {
    error = "the compositor offers no surfaces";
    Close();
    return false;
  }
  wl_display_roundtrip(display_);  // the outputs' modes and scales
  // Events go through SDL's queue, as an SDL window's do.
  if (SDL_InitSubSystem(SDL_INIT_EVENTS) != 0) {
    error = std::string("cannot start SDL's events: ") + SDL_GetError();
    Close();
    return false;
  }
  eventsStarted_ = true;
  surface_ = wl_compositor_create_surface(compositor_);
  if (surface_ == nullptr) {
    error = "cannot make a surface";
    Close();
    return false;
  }
  wl_surface_add_listener(surface_, &SurfaceListener, this);
  Current = this;
  decor_ = libdecor_new(display_, &DecorListener);
  if (decor_ != nullptr) frame_ = libdecor_decorate(decor_, surface_, &FrameListener, this);
  if (frame_ == nullptr) {
    error = "cannot make a window (libdecor)";
    Close();
    return false;
  }
  // The first size as SDL's window would have it: the largest whole
  // multiple of 320 x 240 that fits the output, in its real pixels.
  const Output* first = outputs_.empty() ? nullptr : &outputs_.front();
  scale_ = first != nullptr ? std::max(1, first->Scale) : 1;
  const int outputWidth = first != nullptr && first->Width > 0 ? first->Width : 1280 * scale_;
  const int outputHeight = first != nullptr && first->Height > 0 ? first->Height : 800 * scale_;
  int w = 0, h = 0;
  InitialWindowSize(outputWidth, outputHeight, w, h);
  windowedWidth_ = width_ = w / scale_;
  windowedHeight_ = height_ = h / scale_;
  libdecor_frame_set_app_id(frame_, "brisken-intro");
  libdecor_frame_map(frame_);
  // Until the compositor has said how the window is, nothing may be drawn.
  // (Full screen is asked for only then: libdecor makes the toplevel once
  // it has met the compositor, and cannot ask anything of it before.)
  for (int tries = 0; !configured_ && !lost_ && tries < 100; ++tries)
    if (libdecor_dispatch(decor_, 50) < 0) lost_ = true;
  if (configured_ && fullscreen) ToggleFullscreen();
  if (!configured_) {
    error = !failure_.empty() ? failure_
            : lost_          ? "the compositor closed the connection"
                             : "the compositor never showed the window";
    Close();
    return false;
  }
  return true;
}

void WaylandWindow::Announce(wl_registry* registry, std::uint32_t name, const char* interface,
                             std::uint32_t version) {
  if (compositor_ == nullptr && std::strcmp(interface, wl_compositor_interface.name) == 0) {
    compositor_ = static_cast<wl_compositor*>(
        wl_registry_bind(registry, name, &wl_compositor_interface, std::min<std::uint32_t>(version, 4)));
  } else if (std::strcmp(interface, wl_output_interface.name) == 0 && version >= 2) {
    auto* output = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 2));
    if (output == nullptr) return;
    wl_output_add_listener(output, &OutputListener, this);
    outputs_.push_back({output});
  } else if (seat_ == nullptr && std::strcmp(interface, wl_seat_interface.name) == 0) {
    seat_ = static_cast<wl_seat*>(
        wl_registry_bind(registry, name, &wl_seat_interface, std::min<std::uint32_t>(version, 5)));
    if (seat_ != nullptr) wl_seat_add_listener(seat_, &SeatListener, this);
  }
}

void WaylandWindow::OutputMode(wl_output* output, std::int32_t width, std::int32_t height) {
  for (Output& o : outputs_)
    if (o.Handle == output) {
      o.Width = width;
      o.Height = height;
    }
}

void WaylandWindow::OutputScale(wl_output* output, std::int32_t scale) {
  for (Output& o : outputs_)
    if (o.Handle == output) o.Scale = std::clamp(scale, 1, 16);
  if (surface_ != nullptr) Push(SDL_WINDOWEVENT, SDL_WINDOWEVENT_SIZE_CHANGED);
}

void WaylandWindow::SurfaceEntered(wl_output* output, bool entered) {
  for (Output& o : outputs_)
    if (o.Handle == output) o.Entered = entered;
  Push(SDL_WINDOWEVENT, SDL_WINDOWEVENT_SIZE_CHANGED);
}

// The buffer's scale: the finest output the window is on, else the one it
// opened for.
int WaylandWindow::CurrentScale() const {
  int scale = 0;
  for (const Output& o : outputs_)
    if (o.Entered) scale = std::max(scale, o.Scale);
  return scale > 0 ? scale : scale_;
}

void WaylandWindow::Configure(libdecor_frame* frame, libdecor_configuration* configuration) {
  libdecor_window_state state = LIBDECOR_WINDOW_STATE_NONE;
  if (libdecor_configuration_get_window_state(configuration, &state))
    fullscreen_ = (state & LIBDECOR_WINDOW_STATE_FULLSCREEN) != 0;
  int width = 0, height = 0;
  // No size from the compositor: the window's own (out of full screen, the
  // size it had before).
  if (!libdecor_configuration_get_content_size(configuration, frame, &width, &height) || width <= 0 ||
      height <= 0) {
    width = fullscreen_ ? width_ : windowedWidth_;
    height = fullscreen_ ? height_ : windowedHeight_;
  }
  width_ = width;
  height_ = height;
  if (!fullscreen_ && libdecor_frame_is_floating(frame)) {
    windowedWidth_ = width;
    windowedHeight_ = height;
  }
  libdecor_state* s = libdecor_state_new(width, height);
  libdecor_frame_commit(frame, s, configuration);
  libdecor_state_free(s);
  configured_ = true;
  Push(SDL_WINDOWEVENT, SDL_WINDOWEVENT_SIZE_CHANGED);
}

void WaylandWindow::CloseRequested() { Push(SDL_QUIT); }

void WaylandWindow::Commit() {
  if (surface_ != nullptr) wl_surface_commit(surface_);
}

void WaylandWindow::SeatCapabilities(std::uint32_t capabilities) {
  const bool has = (capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
  if (has && keyboard_ == nullptr) {
    keyboard_ = wl_seat_get_keyboard(seat_);
    if (keyboard_ != nullptr) wl_keyboard_add_listener(keyboard_, &KeyboardListener, this);
  } else if (!has && keyboard_ != nullptr) {
    wl_keyboard_destroy(keyboard_);
    keyboard_ = nullptr;
  }
}

void WaylandWindow::Keymap(std::uint32_t format, int fd, std::uint32_t size) {
  // The compositor's description of its keys, shared read-only.
  constexpr std::uint32_t Largest = 16u << 20;
  if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 || size == 0 || size > Largest) {
    close(fd);
    return;
  }
  void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  close(fd);
  if (text == MAP_FAILED) return;
  if (xkb_ == nullptr) xkb_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  xkb_keymap* keymap =
      xkb_ == nullptr ? nullptr
                      : xkb_keymap_new_from_buffer(xkb_, static_cast<const char*>(text),
                                                   strnlen(static_cast<const char*>(text), size),
                                                   XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
  munmap(text, size);
  if (keymap == nullptr) return;
  xkb_state* state = xkb_state_new(keymap);
  if (state == nullptr) {
    xkb_keymap_unref(keymap);
    return;
  }
  if (keys_ != nullptr) xkb_state_unref(keys_);
  if (keymap_ != nullptr) xkb_keymap_unref(keymap_);
  keymap_ = keymap;
  keys_ = state;
}

void WaylandWindow::Modifiers(std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked,
                              std::uint32_t group) {
  if (keys_ != nullptr) xkb_state_update_mask(keys_, depressed, latched, locked, 0, 0, group);
}

void WaylandWindow::Key(std::uint32_t key, std::uint32_t state) {
  if (state != WL_KEYBOARD_KEY_STATE_PRESSED || keys_ == nullptr) return;
  // The key's own keysym, unshifted, as SDL names keys; xkb counts key
  // codes from 8.
  const xkb_keycode_t code = key + 8;
  const xkb_keysym_t* syms = nullptr;
  const int count =
      xkb_keymap_key_get_syms_by_level(keymap_, code, xkb_state_key_get_layout(keys_, code), 0, &syms);
  const auto active = [this](const char* name) {
    return xkb_state_mod_name_is_active(keys_, name, XKB_STATE_MODS_EFFECTIVE) > 0;
  };
  std::uint16_t mod = KMOD_NONE;
  if (active(XKB_MOD_NAME_SHIFT)) mod |= KMOD_LSHIFT;
  if (active(XKB_MOD_NAME_CTRL)) mod |= KMOD_LCTRL;
  if (active(XKB_MOD_NAME_ALT)) mod |= KMOD_LALT;
  if (active(XKB_MOD_NAME_LOGO)) mod |= KMOD_LGUI;
  SDL_Event event{};
  event.type = SDL_KEYDOWN;
  event.key.timestamp = SDL_GetTicks();
  event.key.state = SDL_PRESSED;
  event.key.repeat = 0;  // the compositor sends each press once; repeating is the client's, and none is made
  event.key.keysym.scancode = ScancodeFromLinuxKey(key);
  event.key.keysym.sym = count > 0 ? KeyFromKeysym(syms[0]) : SDLK_UNKNOWN;
  if (event.key.keysym.sym == SDLK_UNKNOWN) event.key.keysym.sym = SDL_SCANCODE_TO_KEYCODE(event.key.keysym.scancode);
  event.key.keysym.mod = mod;
  SDL_PushEvent(&event);
}

void WaylandWindow::Failed(const char* message) {
  failure_ = message != nullptr ? message : "libdecor failed";
  if (!lost_) {
    lost_ = true;
    Push(SDL_QUIT);
  }
}

void WaylandWindow::Push(std::uint32_t type, std::uint8_t windowEvent) {
  if (!eventsStarted_) return;
  SDL_Event event{};
  event.type = type;
  if (type == SDL_WINDOWEVENT) {
    event.window.timestamp = SDL_GetTicks();
    event.window.event = windowEvent;
  }
  SDL_PushEvent(&event);
}

void WaylandWindow::Dispatch() {
  if (decor_ == nullptr || lost_) return;
  if (!titled_ && fontsReady_) {
    titled_ = true;
    libdecor_frame_set_title(frame_, title_.c_str());
  }
  if (libdecor_dispatch(decor_, 0) < 0 || wl_display_get_error(display_) != 0) {
    lost_ = true;
    Push(SDL_QUIT);  // as SDL's window says a compositor that went away
  }
}

void WaylandWindow::SetTitle(const char* title) {
  title_ = title;
  if (frame_ != nullptr && titled_) libdecor_frame_set_title(frame_, title);
  if (display_ != nullptr) wl_display_flush(display_);
}

void WaylandWindow::ToggleFullscreen() {
  if (frame_ == nullptr) return;
  if (fullscreen_)
    libdecor_frame_unset_fullscreen(frame_);
  else
    libdecor_frame_set_fullscreen(frame_, nullptr);
  wl_display_flush(display_);
}

void WaylandWindow::Size(int& width, int& height, int& scale) const {
  scale = CurrentScale();
  width = configured_ ? width_ * scale : 0;
  height = configured_ ? height_ * scale : 0;
}

bool WaylandWindow::Lost() const { return lost_ || (display_ != nullptr && wl_display_get_error(display_) != 0); }

int WaylandWindow::Fd() const { return display_ != nullptr ? wl_display_get_fd(display_) : -1; }

void WaylandWindow::Close() {
  if (fonts_.joinable()) fonts_.join();
  titled_ = false;
  if (frame_ != nullptr) libdecor_frame_unref(frame_);
  frame_ = nullptr;
  if (decor_ != nullptr) libdecor_unref(decor_);
  decor_ = nullptr;
  if (surface_ != nullptr) wl_surface_destroy(surface_);
  surface_ = nullptr;
  if (keyboard_ != nullptr) wl_keyboard_destroy(keyboard_);
  keyboard_ = nullptr;
  if (keys_ != nullptr) xkb_state_unref(keys_);
  keys_ = nullptr;
  if (keymap_ != nullptr) xkb_keymap_unref(keymap_);
  keymap_ = nullptr;
  if (xkb_ != nullptr) xkb_context_unref(xkb_);
  xkb_ = nullptr;
  if (seat_ != nullptr) wl_seat_destroy(seat_);
  seat_ = nullptr;
  for (const Output& o : outputs_) wl_output_destroy(o.Handle);
  outputs_.clear();
  if (compositor_ != nullptr) wl_compositor_destroy(compositor_);
  compositor_ = nullptr;
  if (registry_ != nullptr) wl_registry_destroy(registry_);
  registry_ = nullptr;
  if (display_ != nullptr) {
    wl_display_flush(display_);
    wl_display_disconnect(display_);
  }
  display_ = nullptr;
  if (Current == this) Current = nullptr;
  if (eventsStarted_) SDL_QuitSubSystem(SDL_INIT_EVENTS);
  eventsStarted_ = false;
  configured_ = false;
}
