#include "platform/window/wayland_shm_presenter.h"

#include <SDL_syswm.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "platform/window/window_view.h"
#include "vga/adapter.h"

namespace {

void OnRelease(void* data, wl_buffer* buffer) { static_cast<WaylandShmPresenter*>(data)->Released(buffer); }
const wl_buffer_listener BufferListener = {OnRelease};

void OnFrameDone(void* data, wl_callback* callback, std::uint32_t) {
  static_cast<WaylandShmPresenter*>(data)->FrameDone(callback);
}
const wl_callback_listener FrameListener = {OnFrameDone};

}  // namespace

bool WaylandShmPresenter::Open(const DrawTarget& target, std::string&) {
  view_ = target.View;
  WaylandConnection* connection = target.Wayland;
  surface_ = target.Surface;
  if (connection == nullptr) {
    // SDL's window: on Wayland only.
    SDL_SysWMinfo wm;
    SDL_VERSION(&wm.version);
    if (target.Sdl == nullptr || !SDL_GetWindowWMInfo(target.Sdl, &wm) || wm.subsystem != SDL_SYSWM_WAYLAND)
      return false;
    shared_ = std::make_unique<WaylandConnection>();
    if (!shared_->Share(wm.info.wl.display)) {
      Close();
      return false;
    }
    connection = shared_.get();
    surface_ = wm.info.wl.surface;
  }
  display_ = connection->Display();
  if (connection->Shm() == nullptr || surface_ == nullptr) {
    Close();
    return false;
  }
  // Our own queue: the window's owner dispatches the default one, these
  // events are ours.
  queue_.reset(wl_display_create_queue(display_));
  surfaceWrapper_.reset(wl_proxy_create_wrapper(surface_));
  shmWrapper_.reset(wl_proxy_create_wrapper(connection->Shm()));
  if (!queue_ || !surfaceWrapper_ || !shmWrapper_) {
    Close();
    return false;
  }
  wl_proxy_set_queue(static_cast<wl_proxy*>(surfaceWrapper_.get()), queue_.get());
  wl_proxy_set_queue(static_cast<wl_proxy*>(shmWrapper_.get()), queue_.get());
  return true;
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

// The buffers of a new size, all or none: until all are made, those of the
// size before stay, and are what is drawn.
bool WaylandShmPresenter::MakeBuffers(int width, int height) {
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
  wl_shm_pool* pool = wl_shm_create_pool(static_cast<wl_shm*>(shmWrapper_.get()), fd, static_cast<std::int32_t>(all));
  close(fd);  // the pool keeps its own reference
  if (pool == nullptr) {
    munmap(memory, all);
    return false;
  }
  wl_buffer* handles[Buffers] = {};
  int made = 0;
  for (; made < Buffers; ++made) {
    handles[made] = wl_shm_pool_create_buffer(pool, static_cast<std::int32_t>(one) * made, width, height,
                                              static_cast<std::int32_t>(stride), WL_SHM_FORMAT_XRGB8888);
    if (handles[made] == nullptr) break;
  }
  wl_shm_pool_destroy(pool);  // the buffers keep the memory
  if (made < Buffers) {
    for (int i = 0; i < made; ++i) wl_buffer_destroy(handles[i]);
    munmap(memory, all);
    return false;
  }
  RetireBuffers();
  auto map = std::make_unique<Mapping>();
  map->Memory = memory;
  map->Bytes = all;
  map->Buffers = Buffers;
  for (int i = 0; i < Buffers; ++i) {
    Buffer& b = buffers_[i];
    b.Handle = handles[i];
    wl_buffer_add_listener(b.Handle, &BufferListener, this);
    b.Pixels = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(memory) + one * static_cast<std::size_t>(i));
    b.Busy = false;
    b.Map = map.get();
    b.Scaler.SetScaling(scaling_);
    b.Scaler.SetLook(look_);
    b.Scaler.Configure(width, height);
    b.Scaler.Invalidate(ChangeTracker::Reason::NewSurface);
  }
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

void WaylandShmPresenter::Present(const Frame& frame) {
  if (!queue_ || broken_) return;
  const std::uint32_t(&palette)[256] = frame.Rgb;
  // Buffers given back, frames asked for.
  if (wl_display_dispatch_queue_pending(display_, queue_.get()) < 0) {
    broken_ = true;  // the connection is gone: SDL's own events say so
    return;
  }
  // Each buffer catches up from what it holds, so a frame not drawn loses
  // nothing: its changes go out with the next.
  if (frameCallback_ != nullptr) return;
  int width = 0, height = 0, scale = 1;
  view_->Size(width, height, scale);
  if (width <= 0 || height <= 0) return;
  if (width != width_ || height != height_) {
    // A size whose buffers could not be made is not tried again (nor said
    // again) until another comes; meanwhile the picture goes on at the size
    // before, which a compositor shows as it can, and which completes the
    // change of state it asked for (full screen).
    if (width != failedWidth_ || height != failedHeight_) {
      if (MakeBuffers(width, height)) {
        failedWidth_ = failedHeight_ = 0;
      } else {
        std::fprintf(stderr, "brisken-intro: cannot make the window's %d x %d buffers in shared memory\n",
                     width, height);
        failedWidth_ = width;
        failedHeight_ = height;
      }
    }
    if (width_ == 0) return;  // none of any size
    width = width_;
    height = height_;
    scale = scale_;  // the scale they were made for (a buffer's size must divide by it)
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
  target->Scaler.DrawChanged(frame.Plane, palette, target->Pixels, width);
  const ChangeTracker::Changes shown = committed_.Update(frame.Plane, palette);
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
  frameCallback_ = wl_surface_frame(static_cast<wl_surface*>(surfaceWrapper_.get()));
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
  shmWrapper_.reset();
  surfaceWrapper_.reset();
  queue_.reset();
  shared_.reset();
  view_ = nullptr;
}

std::unique_ptr<Presenter> MakeWaylandShmPresenter() { return std::make_unique<WaylandShmPresenter>(); }
