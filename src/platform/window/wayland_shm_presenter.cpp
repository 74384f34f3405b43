#include "platform/window/wayland_shm_presenter.h"

#include <SDL_syswm.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "vga/adapter.h"

namespace {

void OnGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
  static_cast<WaylandShmPresenter*>(data)->Announce(registry, name, interface);
}
void OnGlobalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener RegistryListener = {OnGlobal, OnGlobalRemove};

void OnRelease(void* data, wl_buffer* buffer) { static_cast<WaylandShmPresenter*>(data)->Released(buffer); }
const wl_buffer_listener BufferListener = {OnRelease};

void OnFrameDone(void* data, wl_callback* callback, std::uint32_t) {
  static_cast<WaylandShmPresenter*>(data)->FrameDone(callback);
}
const wl_callback_listener FrameListener = {OnFrameDone};

// SDL's window: its size in points and in pixels give the scale.
void SdlWindowSize(void* window, int& width, int& height, int& scale) {
  int points = 0, pointsHigh = 0;
  SDL_GetWindowSize(static_cast<SDL_Window*>(window), &points, &pointsHigh);
  SDL_GetWindowSizeInPixels(static_cast<SDL_Window*>(window), &width, &height);
  scale = std::max(1, width / std::max(1, points));
}

}  // namespace

bool WaylandShmPresenter::Open(SDL_Window* window, std::string&) {
  SDL_SysWMinfo wm;
  SDL_VERSION(&wm.version);
  if (!SDL_GetWindowWMInfo(window, &wm) || wm.subsystem != SDL_SYSWM_WAYLAND) return false;
  return Attach(wm.info.wl.display, wm.info.wl.surface, SdlWindowSize, window);
}

bool WaylandShmPresenter::Attach(wl_display* display, wl_surface* surface, SizeOf sizeOf, void* window) {
  window_ = window;
  sizeOf_ = sizeOf;
  display_ = display;
  surface_ = surface;
  // Our own queue: the window's owner dispatches the default one, these
  // events are ours. The wrappers make the objects created through them (the registry, the
  // frame callbacks) ours from the start, before any event can arrive.
  queue_ = wl_display_create_queue(display_);
  if (queue_ == nullptr) return false;
  displayWrapper_ = static_cast<wl_display*>(wl_proxy_create_wrapper(display_));
  surfaceWrapper_ = static_cast<wl_surface*>(wl_proxy_create_wrapper(surface_));
  if (displayWrapper_ == nullptr || surfaceWrapper_ == nullptr) {
    Close();
    return false;
  }
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(displayWrapper_), queue_);
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(surfaceWrapper_), queue_);
  registry_ = wl_display_get_registry(displayWrapper_);
  if (registry_ == nullptr || wl_registry_add_listener(registry_, &RegistryListener, this) != 0 ||
      wl_display_roundtrip_queue(display_, queue_) < 0 || shm_ == nullptr) {
    Close();
    return false;
  }
  return true;
}

void WaylandShmPresenter::Announce(wl_registry* registry, std::uint32_t name, const char* interface) {
  if (shm_ == nullptr && std::strcmp(interface, wl_shm_interface.name) == 0)
    shm_ = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
}

void WaylandShmPresenter::Released(wl_buffer* buffer) {
  for (Buffer& b : buffers_)
    if (b.Handle == buffer) {
      b.Busy = false;
      return;
    }
  for (auto r = retired_.begin(); r != retired_.end(); ++r)
    if (r->Handle == buffer) {
      wl_buffer_destroy(r->Handle);
      Mapping* map = r->Map;
      retired_.erase(r);
      if (--map->Buffers == 0) Unmap(map);
      return;
    }
}

void WaylandShmPresenter::FrameDone(wl_callback* callback) {
  if (callback == frameCallback_) frameCallback_ = nullptr;
  wl_callback_destroy(callback);
}

void WaylandShmPresenter::Unmap(Mapping* map) {
  munmap(map->Memory, map->Bytes);
  mappings_.erase(std::find_if(mappings_.begin(), mappings_.end(),
                               [map](const std::unique_ptr<Mapping>& m) { return m.get() == map; }));
}

// The buffers of the current size go: those the compositor has given back
// at once, the others when it does.
void WaylandShmPresenter::RetireBuffers() {
  for (Buffer& b : buffers_) {
    if (b.Handle == nullptr) continue;
    Mapping* map = b.Map;
    if (b.Busy) {
      retired_.push_back({b.Handle, map});
    } else {
      wl_buffer_destroy(b.Handle);
      if (--map->Buffers == 0) Unmap(map);
    }
    b.Handle = nullptr;
    b.Pixels = nullptr;
    b.Map = nullptr;
    b.Busy = false;
  }
  width_ = height_ = 0;
}

bool WaylandShmPresenter::MakeBuffers(int width, int height) {
  RetireBuffers();
  // The pool's size and every offset in it are 32-bit signed.
  const std::size_t stride = static_cast<std::size_t>(width) * 4;
  const std::size_t one = stride * static_cast<std::size_t>(height);
  const std::size_t all = one * Buffers;
  if (width <= 0 || height <= 0 || all > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    return false;
  const int fd = memfd_create("brisken-intro", MFD_CLOEXEC);
  if (fd < 0) return false;
  if (ftruncate(fd, static_cast<off_t>(all)) != 0) {
    close(fd);
    return false;
  }
  void* memory = mmap(nullptr, all, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (memory == MAP_FAILED) {
    close(fd);
    return false;
  }
  wl_shm_pool* pool = wl_shm_create_pool(shm_, fd, static_cast<std::int32_t>(all));
  close(fd);  // the pool keeps its own reference
  if (pool == nullptr) {
    munmap(memory, all);
    return false;
  }
  auto map = std::make_unique<Mapping>();
  map->Memory = memory;
  map->Bytes = all;
  int made = 0;
  for (; made < Buffers; ++made) {
    Buffer& b = buffers_[made];
    b.Handle = wl_shm_pool_create_buffer(pool, static_cast<std::int32_t>(one) * made, width, height,
                                         static_cast<std::int32_t>(stride), WL_SHM_FORMAT_XRGB8888);
    if (b.Handle == nullptr) break;
    wl_buffer_add_listener(b.Handle, &BufferListener, this);
    b.Pixels = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(memory) + one * static_cast<std::size_t>(made));
    b.Busy = false;
    b.Map = map.get();
    b.Scaler.SetScaling(scaling_);
    b.Scaler.Configure(width, height);
    b.Scaler.Invalidate(ChangeTracker::Reason::NewSurface);
  }
  wl_shm_pool_destroy(pool);  // the buffers keep the memory
  if (made < Buffers) {
    for (int i = 0; i < made; ++i) {
      wl_buffer_destroy(buffers_[i].Handle);
      buffers_[i].Handle = nullptr;
      buffers_[i].Pixels = nullptr;
      buffers_[i].Map = nullptr;
    }
    munmap(memory, all);
    return false;
  }
  map->Buffers = Buffers;
  mappings_.push_back(std::move(map));
  committed_.Invalidate(ChangeTracker::Reason::NewSize);
  width_ = width;
  height_ = height;
  return true;
}

void WaylandShmPresenter::Resized() {
  for (Buffer& b : buffers_) b.Scaler.Invalidate(ChangeTracker::Reason::WindowEvent);
  committed_.Invalidate(ChangeTracker::Reason::WindowEvent);
}

void WaylandShmPresenter::Present(const std::uint32_t (&palette)[256]) {
  if (shm_ == nullptr || broken_) return;
  // Buffers given back, frames asked for.
  if (wl_display_dispatch_queue_pending(display_, queue_) < 0) {
    broken_ = true;  // the connection is gone: SDL's own events say so
    return;
  }
  // Each buffer catches up from what it holds, so a frame not drawn loses
  // nothing: its changes go out with the next.
  if (frameCallback_ != nullptr) return;
  int width = 0, height = 0, scale = 1;
  sizeOf_(window_, width, height, scale);
  if (width <= 0 || height <= 0) return;
  if (width != width_ || height != height_) {
    if (width == failedWidth_ && height == failedHeight_) return;
    if (!MakeBuffers(width, height)) {
      std::fprintf(stderr, "brisken-intro: cannot make the window's %d x %d buffers in shared memory\n",
                   width, height);
      failedWidth_ = width;
      failedHeight_ = height;
      return;
    }
    failedWidth_ = failedHeight_ = 0;
  }
  // The first free buffer: a compositor that gives buffers back at once
  // never needs the third, whose memory is then never touched.
  Buffer* target = nullptr;
  for (Buffer& b : buffers_)
    if (!b.Busy) {
      target = &b;
      break;
    }
  if (target == nullptr) return;  // all with the compositor: drawn at the next frame
  // The buffer catches up with the frame from what it held; the damage is
  // what differs from the frame last committed, which may be another
  // buffer's (a dot shown by the one between and in neither of this one's).
  target->Scaler.DrawChanged(ScreenPlane, palette, target->Pixels, width);
  const ChangeTracker::Changes shown = committed_.Update(ScreenPlane, palette);
  if (!shown.Whole && shown.Count == 0) return;  // the compositor keeps showing the same
  const SharpScaler::Changes changes = target->Scaler.OutputOf(shown);
  if (scale != scale_) {
    wl_surface_set_buffer_scale(surface_, scale);
    scale_ = scale;
  }
  wl_surface_attach(surface_, target->Handle, 0, 0);
  const bool bufferDamage = wl_proxy_get_version(reinterpret_cast<wl_proxy*>(surface_)) >= 4;
  for (int i = 0; i < changes.Count; ++i) {
    const ScaleRect& r = changes.Rects[i];
    if (bufferDamage) {
      wl_surface_damage_buffer(surface_, r.X, r.Y, r.Width, r.Height);
    } else {  // in the surface's points, rounded outwards
      wl_surface_damage(surface_, r.X / scale, r.Y / scale, (r.X + r.Width + scale - 1) / scale - r.X / scale,
                        (r.Y + r.Height + scale - 1) / scale - r.Y / scale);
    }
  }
  frameCallback_ = wl_surface_frame(surfaceWrapper_);
  if (frameCallback_ != nullptr) wl_callback_add_listener(frameCallback_, &FrameListener, this);
  wl_surface_commit(surface_);
  target->Busy = true;
  wl_display_flush(display_);
}

void WaylandShmPresenter::Close() {
  if (frameCallback_ != nullptr) wl_callback_destroy(frameCallback_);
  frameCallback_ = nullptr;
  for (Buffer& b : buffers_) {
    if (b.Handle != nullptr) wl_buffer_destroy(b.Handle);
    b.Handle = nullptr;
    b.Pixels = nullptr;
    b.Map = nullptr;
  }
  for (const Retired& r : retired_) wl_buffer_destroy(r.Handle);
  retired_.clear();
  for (const auto& m : mappings_) munmap(m->Memory, m->Bytes);
  mappings_.clear();
  width_ = height_ = 0;
  if (shm_ != nullptr) wl_shm_destroy(shm_);
  if (registry_ != nullptr) wl_registry_destroy(registry_);
  if (surfaceWrapper_ != nullptr) wl_proxy_wrapper_destroy(surfaceWrapper_);
  if (displayWrapper_ != nullptr) wl_proxy_wrapper_destroy(displayWrapper_);
  if (queue_ != nullptr) wl_event_queue_destroy(queue_);
  shm_ = nullptr;
  registry_ = nullptr;
  surfaceWrapper_ = nullptr;
  displayWrapper_ = nullptr;
  queue_ = nullptr;
  window_ = nullptr;
}

std::unique_ptr<Presenter> MakeWaylandShmPresenter() { return std::make_unique<WaylandShmPresenter>(); }
