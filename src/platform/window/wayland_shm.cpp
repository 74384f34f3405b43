/*
 * Draws the picture into shared-memory buffers and commits them to a surface the caller owns. Open
 * binds wl_shm on a private queue; Present then dispatches that queue, remakes the buffers if the
 * size changed, and redraws, attaches and commits a free one. Busy is set at the commit and
 * cleared by the release event, which a later Present dispatches. Each buffer has its own scaler
 * because the buffers can hold different older frames.
 */
#include "platform/window/wayland_shm.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstring>

#include "vga/adapter.h"

namespace {

void OnGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
  static_cast<WaylandShmPresenter*>(data)->Announce(registry, name, interface);
}
void OnGlobalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener RegistryListener = {OnGlobal, OnGlobalRemove};

void OnRelease(void* data, wl_buffer* buffer) { static_cast<WaylandShmPresenter*>(data)->Released(buffer); }
const wl_buffer_listener BufferListener = {OnRelease};

}  // namespace

bool WaylandShmPresenter::Open(wl_display* display, wl_surface* surface) {
  display_ = display;
  surface_ = surface;
  // Our own queue: SDL dispatches the default one, these events are ours.
  queue_ = wl_display_create_queue(display);
  if (queue_ == nullptr) return false;
  registry_ = wl_display_get_registry(display);
  if (registry_ == nullptr) {
    Close();
    return false;
  }
  // The wl_shm bound from this registry inherits the queue, and so do the pool and buffers made
  // from it.
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(registry_), queue_);
  wl_registry_add_listener(registry_, &RegistryListener, this);
  // Blocks until the announced globals have passed through Announce; shm_ then tells whether
  // shared memory was among them.
  wl_display_roundtrip_queue(display, queue_);
  if (shm_ == nullptr) {
    Close();
    return false;
  }
  return true;
}

void WaylandShmPresenter::Announce(wl_registry* registry, std::uint32_t name, const char* interface) {
  // No format listener is needed: XRGB8888 is one of the two formats wl_shm must support.
  if (shm_ == nullptr && std::strcmp(interface, wl_shm_interface.name) == 0)
    shm_ = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
}

void WaylandShmPresenter::Released(wl_buffer* buffer) {
  for (Buffer& b : buffers_)
    if (b.Handle == buffer) b.Busy = false;
}

// One mapping holds the buffers end to end. At 640 x 400 the stride is 2560 bytes and a buffer
// 1,024,000, so they start at 0, 1,024,000 and 2,048,000 in a pool of 3,072,000.
bool WaylandShmPresenter::MakeBuffers(int width, int height) {
  FreeBuffers();
  const std::size_t stride = static_cast<std::size_t>(width) * 4;
  const std::size_t one = stride * static_cast<std::size_t>(height);
  const int fd = memfd_create("brisken-intro", MFD_CLOEXEC);
  if (fd < 0) return false;
  const std::size_t all = one * Buffers;
  // A new memfd is empty; touching mapped pages beyond its end would raise SIGBUS.
  if (ftruncate(fd, static_cast<off_t>(all)) != 0) {
    close(fd);
    return false;
  }
  memory_ = mmap(nullptr, all, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (memory_ == MAP_FAILED) {
    // MAP_FAILED is not null, and FreeBuffers would try to unmap it.
    memory_ = nullptr;
    close(fd);
    return false;
  }
  memoryBytes_ = all;
  wl_shm_pool* pool = wl_shm_create_pool(shm_, fd, static_cast<std::int32_t>(all));
  // The mapping and the queued pool request each hold the file by now, so this descriptor can go.
  close(fd);
  for (int i = 0; i < Buffers; ++i) {
    Buffer& b = buffers_[i];
    b.Handle = wl_shm_pool_create_buffer(pool, static_cast<std::int32_t>(one) * i, width, height,
                                         static_cast<std::int32_t>(stride), WL_SHM_FORMAT_XRGB8888);
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(b.Handle), queue_);
    wl_buffer_add_listener(b.Handle, &BufferListener, this);
    b.Pixels = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(memory_) + one * static_cast<std::size_t>(i));
    b.Busy = false;
    b.Scaler.Configure(width, height);
    // The new memory is zeroed and matches no earlier frame, so the first draw must be whole.
    b.Scaler.Invalidate();
  }
  wl_shm_pool_destroy(pool);
  // Recorded last: after a failure the size stays 0 x 0, and the next Present tries again.
  width_ = width;
  height_ = height;
  return true;
}

void WaylandShmPresenter::FreeBuffers() {
  for (Buffer& b : buffers_) {
    if (b.Handle != nullptr) wl_buffer_destroy(b.Handle);
    b.Handle = nullptr;
    b.Pixels = nullptr;
  }
  if (memory_ != nullptr) munmap(memory_, memoryBytes_);
  memory_ = nullptr;
  width_ = height_ = 0;
}

void WaylandShmPresenter::Invalidate() {
  // All are marked, not just the next one used, since any of them may be shown later.
  for (Buffer& b : buffers_) b.Scaler.Invalidate();
}

void WaylandShmPresenter::Present(const std::uint32_t (&palette)[256], int width, int height, int scale) {
  if (shm_ == nullptr || width <= 0 || height <= 0) return;
  // This runs events already queued and does not read the socket; releases appear once something
  // else has read the connection.
  wl_display_dispatch_queue_pending(display_, queue_);  // buffers given back
  if (width != width_ || height != height_) {
    if (!MakeBuffers(width, height)) return;
  }
  Buffer* target = nullptr;
  // The last free buffer wins: with 0 and 2 free, 2 is taken.
  for (Buffer& b : buffers_)
    if (!b.Busy) target = &b;
  if (target == nullptr) return;  // both with the compositor: this frame is not shown
  // The buffer is redrawn where what it holds (an older frame) differs from
  // this one, which covers all that changed since the frame shown.
  const SharpScaler::Changes changes = target->Scaler.DrawChanged(ScreenPlane, palette, target->Pixels, width);
  // The scale is pending state that takes effect at the commit, together with the buffer attached
  // below.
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
      // At scale 2, X 3 and width 4 give point 1 and width 4 - 1 = 3, which covers pixels 2 to 7
      // around the changed 3 to 6.
      wl_surface_damage(surface_, r.X / scale, r.Y / scale, (r.X + r.Width + scale - 1) / scale - r.X / scale,
                        (r.Y + r.Height + scale - 1) / scale - r.Y / scale);
    }
  }
  wl_surface_commit(surface_);
  // From here the compositor may read the pixels, so they are left alone until Released.
  target->Busy = true;
  wl_display_flush(display_);
}

void WaylandShmPresenter::Close() {
  FreeBuffers();
  if (shm_ != nullptr) wl_shm_destroy(shm_);
  if (registry_ != nullptr) wl_registry_destroy(registry_);
  // The queue goes after the proxies attached to it. The display and surface are borrowed and
  // stay; the nulled pointers let Close run again from the destructor.
  if (queue_ != nullptr) wl_event_queue_destroy(queue_);
  shm_ = nullptr;
  registry_ = nullptr;
  queue_ = nullptr;
}
