/*
 * Runs a desktop window on Wayland by turning callbacks from Wayland and libdecor into its own
 * state and into events on SDL's queue, which the program polls. Open makes the connection, the
 * surface and the decorations in that order, waits for the first configure and then picks what
 * draws. From then on Dispatch has to be called regularly, since it lets the callbacks run. Size
 * works out pixels from the configured points and the current scale, so a change in either is
 * queued as a size change. Once lost_ is set, Dispatch does nothing more.
 */
#include "platform/window/wayland_window.h"

#include <SDL.h>
#include <fontconfig/fontconfig.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/window/key_map.h"

namespace {

WaylandWindow* Self(void* data) { return static_cast<WaylandWindow*>(data); }

void OnEnter(void* data, wl_surface*, wl_output* output) { Self(data)->SurfaceEntered(output, true); }
void OnLeave(void* data, wl_surface*, wl_output* output) { Self(data)->SurfaceEntered(output, false); }
const wl_surface_listener SurfaceListener = {OnEnter, OnLeave};

void OnKeymap(void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd, std::uint32_t size) {
  Self(data)->Keymap(format, fd, size);
}
// Empty but needed: libwayland ends the process when an event arrives whose listener slot is null.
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

constexpr std::unique_ptr<Presenter> (*Presenters[])() = {MakeWaylandShmPresenter};

}  // namespace

std::unique_ptr<WindowView> OpenWaylandWindow(const WindowOptions& options, std::string& error) {
  auto window = std::make_unique<WaylandWindow>(options);
  if (!window->Open("Brisken-Tarvon", error)) return nullptr;
  return window;
}

WaylandWindow::SdlEvents::~SdlEvents() {
  if (Started) SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

// The presenter draws on surface_ through connection_, so it is closed here, before the members
// are destroyed.
WaylandWindow::~WaylandWindow() {
  if (presenter_) presenter_->Close();
  presenter_.reset();
  if (Current == this) Current = nullptr;
}

bool WaylandWindow::Open(const char* title, std::string& error) {
  // The title bar's text needs the fonts: reading their configuration
  // takes longer than all the rest of the start. It is read beside the
  // window's making and its first frames, and the title given once done.
  title_ = title;
  fontsReady_ = false;
  // An early return from Open still waits for FcInit to finish, because the jthread joins when the
  // window is destroyed.
  fonts_ = std::jthread([this] {
    FcInit();
    fontsReady_ = true;
  });
  if (!connection_.Connect(this, error)) return false;
  // Events go through SDL's queue, as an SDL window's do.
  if (SDL_InitSubSystem(SDL_INIT_EVENTS) != 0) {
    error = std::string("cannot start SDL's events: ") + SDL_GetError();
    return false;
  }
  // Until this is set Push drops its events, and the destructor leaves SDL's subsystem count
  // alone.
  events_.Started = true;
  surface_.reset(wl_compositor_create_surface(connection_.Compositor()));
  if (!surface_) {
    error = "cannot make a surface";
    return false;
  }
  wl_surface_add_listener(surface_.get(), &SurfaceListener, this);
  // Set before libdecor is created, so that an error it reports has a window to go to.
  Current = this;
  decor_.reset(libdecor_new(connection_.Display(), &DecorListener));
  if (decor_) frame_.reset(libdecor_decorate(decor_.get(), surface_.get(), &FrameListener, this));
  if (!frame_) {
    error = "cannot make a window (libdecor)";
    return false;
  }
  // The first size as SDL's window would have it: the largest whole
  // multiple of 320 x 240 that fits the output, in its real pixels.
  const auto& outputs = connection_.Outputs();
  const WaylandConnection::Output* first = outputs.empty() ? nullptr : &outputs.front();
  // At least 1, because the size is divided by it below.
  scale_ = first != nullptr ? std::max(1, first->Scale) : 1;
  const int outputWidth = first != nullptr && first->Width > 0 ? first->Width : 1280 * scale_;
  const int outputHeight = first != nullptr && first->Height > 0 ? first->Height : 800 * scale_;
  int w = 0, h = 0;
  InitialWindowSize(outputWidth, outputHeight, w, h);
  // From real pixels to points: 1280 x 960 at scale 2 becomes 640 x 480. The windowed size starts
  // out the same, for a first configure that brings no size.
  windowedWidth_ = width_ = w / scale_;
  windowedHeight_ = height_ = h / scale_;
  libdecor_frame_set_app_id(frame_.get(), "brisken-intro");
  libdecor_frame_map(frame_.get());
  // Until the compositor has said how the window is, nothing may be drawn.
  // (Full screen is asked for only then: libdecor makes the toplevel once
  // it has met the compositor, and cannot ask anything of it before.)
  for (int tries = 0; !configured_ && !lost_ && tries < 100; ++tries)
    if (libdecor_dispatch(decor_.get(), 50) < 0) lost_ = true;
  if (configured_ && options_.Fullscreen) ToggleFullscreen();
  // The wait above gives up after 100 dispatches of at most 50 ms, about five seconds if nothing
  // arrives. What libdecor said is preferred as the reason, since Failed sets lost_ too.
  if (!configured_) {
    error = !failure_.empty() ? failure_
            : lost_          ? "the compositor closed the connection"
                             : "the compositor never showed the window";
    return false;
  }
  DrawTarget target;
  target.View = this;
  target.Wayland = &connection_;
  target.Surface = surface_.get();
  std::string reason;
  return PickPresenter(target, Presenters, reason);
}

// An output's scale may have changed, and with it the pixel size, though the size in points has
// not. Before there is a surface there is nothing to resize.
void WaylandWindow::OutputsChanged() {
  if (surface_) Push(SDL_WINDOWEVENT, SDL_WINDOWEVENT_SIZE_CHANGED);
}

void WaylandWindow::SurfaceEntered(wl_output* output, bool entered) {
  for (WaylandConnection::Output& o : connection_.Outputs())
    if (o.Handle.get() == output) o.Entered = entered;
  Push(SDL_WINDOWEVENT, SDL_WINDOWEVENT_SIZE_CHANGED);
}

// The buffer's scale: the finest output the window is on, else the one it
// opened for.
int WaylandWindow::CurrentScale() const {
  // Zero stands for no output entered. On two outputs of scale 1 and 2 the result is 2, so the
  // picture stays sharp on the finer one.
  int scale = 0;
  for (const WaylandConnection::Output& o : connection_.Outputs())
    if (o.Entered) scale = std::max(scale, o.Scale);
  return scale > 0 ? scale : scale_;
}

void WaylandWindow::Configure(libdecor_frame* frame, libdecor_configuration* configuration) {
  // If the configuration carries no state, fullscreen_ keeps its last value.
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
  // Only a floating size is remembered. A window of 640 x 480 that is maximized and then floats
  // again without a size from the compositor goes back to 640 x 480.
  if (!fullscreen_ && libdecor_frame_is_floating(frame)) {
    windowedWidth_ = width;
    windowedHeight_ = height;
  }
  libdecor_state* s = libdecor_state_new(width, height);
  // Passing the configuration along acknowledges it to the compositor, together with the size
  // chosen here.
  libdecor_frame_commit(frame, s, configuration);
  libdecor_state_free(s);
  // Ends the wait in Open, and lets Size report something other than zero.
  configured_ = true;
  Push(SDL_WINDOWEVENT, SDL_WINDOWEVENT_SIZE_CHANGED);
}

void WaylandWindow::CloseRequested() { Push(SDL_QUIT); }

void WaylandWindow::Commit() {
  if (surface_) wl_surface_commit(surface_.get());
}

void WaylandWindow::SeatCapabilities(std::uint32_t capabilities) {
  const bool has = (capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
  // Capabilities can be announced more than once; a keyboard already held is kept, not taken
  // twice.
  if (has && !keyboard_) {
    keyboard_.reset(wl_seat_get_keyboard(connection_.Seat()));
    if (keyboard_) wl_keyboard_add_listener(keyboard_.get(), &KeyboardListener, this);
  } else if (!has) {
    keyboard_.reset();
  }
}

// Owns fd and closes it on both paths. A keymap that cannot be read or compiled leaves the
// previous one in use.
void WaylandWindow::Keymap(std::uint32_t format, int fd, std::uint32_t size) {
  // The compositor's description of its keys, shared read-only.
  constexpr std::uint32_t Largest = 16u << 20;
  if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 || size == 0 || size > Largest) {
    close(fd);
    return;
  }
  void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  // The mapping stays valid without the descriptor.
  close(fd);
  if (text == MAP_FAILED) return;
  if (!xkb_) xkb_.reset(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
  XkbKeymapHandle keymap(!xkb_ ? nullptr
                               : xkb_keymap_new_from_buffer(xkb_.get(), static_cast<const char*>(text),
                                                            strnlen(static_cast<const char*>(text), size),
                                                            XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS));
  // The compiled keymap does not refer to this text, so it can go before the result is tested.
  munmap(text, size);
  if (!keymap) return;
  XkbStateHandle state(xkb_state_new(keymap.get()));
  if (!state) return;
  keys_ = std::move(state);
  keymap_ = std::move(keymap);
}

void WaylandWindow::Modifiers(std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked,
                              std::uint32_t group) {
  // The group goes in as the locked layout; Key reads the layout in effect back from this state.
  if (keys_) xkb_state_update_mask(keys_.get(), depressed, latched, locked, 0, 0, group);
}

void WaylandWindow::Key(std::uint32_t key, std::uint32_t state) {
  if (state != WL_KEYBOARD_KEY_STATE_PRESSED || !keys_) return;
  // The key's own keysym, unshifted, as SDL names keys; xkb counts key
  // codes from 8.
  const xkb_keycode_t code = key + 8;
  const xkb_keysym_t* syms = nullptr;
  // Level 0 ignores Shift: Shift+1 on a US layout still gives 1, and the Shift is told in mod.
  const int count =
      xkb_keymap_key_get_syms_by_level(keymap_.get(), code, xkb_state_key_get_layout(keys_.get(), code), 0, &syms);
  const auto active = [this](const char* name) {
    // The answer is negative for a modifier the keymap does not have, so only above zero counts as
    // active.
    return xkb_state_mod_name_is_active(keys_.get(), name, XKB_STATE_MODS_EFFECTIVE) > 0;
  };
  std::uint16_t mod = KMOD_NONE;
  // The left-hand bit stands for either side, as xkb tells which modifier is active and not which
  // key holds it.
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
  // A key with no keysym, or one with no SDL name, is named by its position instead.
  if (event.key.keysym.sym == SDLK_UNKNOWN) event.key.keysym.sym = SDL_SCANCODE_TO_KEYCODE(event.key.keysym.scancode);
  event.key.keysym.mod = mod;
  SDL_PushEvent(&event);
}

void WaylandWindow::Failed(const char* message) {
  failure_ = message != nullptr ? message : "libdecor failed";
  // Only the first failure queues a quit; a later one just replaces the message.
  if (!lost_) {
    lost_ = true;
    Push(SDL_QUIT);
  }
}

void WaylandWindow::Push(std::uint32_t type, std::uint8_t windowEvent) {
  if (!events_.Started) return;
  SDL_Event event{};
  event.type = type;
  if (type == SDL_WINDOWEVENT) {
    event.window.timestamp = SDL_GetTicks();
    event.window.event = windowEvent;
  }
  SDL_PushEvent(&event);
}

void WaylandWindow::Present(const Frame& frame) {
  if (presenter_) presenter_->Present(frame);
}

void WaylandWindow::Dispatch() {
  if (!decor_ || lost_) return;
  // The title waits for the font thread, so the window can show and draw without it.
  if (!titled_ && fontsReady_) {
    titled_ = true;
    libdecor_frame_set_title(frame_.get(), title_.c_str());
  }
  if (libdecor_dispatch(decor_.get(), 0) < 0 || connection_.Lost()) {
    // Set before the quit is queued, so that DisplayLost tells it from a user's close. Later calls
    // return at the top, and the quit is not repeated.
    lost_ = true;
    Push(SDL_QUIT);  // as SDL's window says a compositor that went away
  }
}

void WaylandWindow::SetTitle(const char* title) {
  title_ = title;
  // Before the fonts are ready the title is only stored, and Dispatch then sets the latest one.
  if (frame_ && titled_) libdecor_frame_set_title(frame_.get(), title);
  connection_.Flush();
}

void WaylandWindow::ToggleFullscreen() {
  if (!frame_) return;
  WindowChanged();
  // Only asks: fullscreen_ changes when the compositor answers through Configure, so a second call
  // before that repeats the same request.
  if (fullscreen_)
    libdecor_frame_unset_fullscreen(frame_.get());
  else
    libdecor_frame_set_fullscreen(frame_.get(), nullptr);
  connection_.Flush();
}

void WaylandWindow::Size(int& width, int& height, int& scale) const {
  scale = CurrentScale();
  // Zero until the first configure; after it, 640 x 480 points at scale 2 give 1280 x 960.
  width = configured_ ? width_ * scale : 0;
  height = configured_ ? height_ * scale : 0;
}

bool WaylandWindow::DisplayLost() { return lost_ || connection_.Lost(); }
