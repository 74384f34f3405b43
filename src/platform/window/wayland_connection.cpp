/*
 * Binds a compositor's globals as its registry announces them. The C callbacks get the connection
 * as their data pointer and forward to its methods, so the object must keep its address while the
 * proxies live. Connect opens a display and uses the default queue; Share borrows an open display
 * and listens on a private queue. Both add the registry listener, then block in a roundtrip during
 * which Announce fills the handles, and succeed only if the global they need has arrived.
 */
#include "platform/window/wayland_connection.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/window/display.h"

namespace {

WaylandConnection* Self(void* data) { return static_cast<WaylandConnection*>(data); }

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
// Outputs are bound at version 2, so the last two slots, which belong to later versions, are
// filled but not called.
const wl_output_listener OutputListener = {OnGeometry, OnMode, OnOutputDone, OnOutputScale, OnOutputText, OnOutputText};

void OnCapabilities(void* data, wl_seat*, std::uint32_t capabilities) { Self(data)->Capabilities(capabilities); }
void OnSeatName(void*, wl_seat*, const char*) {}
const wl_seat_listener SeatListener = {OnCapabilities, OnSeatName};

}  // namespace

bool WaylandConnection::Connect(Listener* listener, std::string& error) {
  listener_ = listener;
  // Read for the error text alone: wl_display_connect(nullptr) looks the variable up itself.
  const char* name = std::getenv("WAYLAND_DISPLAY");
  CaptureWaylandLog(true);
  owned_.reset(wl_display_connect(nullptr));
  CaptureWaylandLog(false);
  display_ = owned_.get();
  if (display_ == nullptr) {
    error = DisplayReason("wayland", name != nullptr ? name : "");
    return false;
  }
  registry_.reset(wl_display_get_registry(display_));
  // The roundtrip returns once the announced globals have gone through Announce. Only the
  // compositor is required here; shared memory and the seat may be absent.
  if (!registry_ || wl_registry_add_listener(registry_.get(), &RegistryListener, this) != 0 ||
      wl_display_roundtrip(display_) < 0 || !compositor_) {
    error = "the compositor offers no surfaces";
    return false;
  }
  // The binds were sent from within the first roundtrip, so the new objects' own events need a
  // second one.
  wl_display_roundtrip(display_);  // the outputs' modes and scales, the seat's keyboard
  return true;
}

bool WaylandConnection::Share(wl_display* display) {
  // Set before the roundtrip, so that Announce stops at shared memory. owned_ stays empty, which
  // keeps the borrowed display from being disconnected.
  shmOnly_ = true;
  display_ = display;
  // The wrapper makes the registry ours from the start, before any event
  // can arrive on SDL's queue.
  queue_.reset(wl_display_create_queue(display_));
  if (!queue_) return false;
  wrapper_.reset(wl_proxy_create_wrapper(display_));
  if (!wrapper_) return false;
  wl_proxy_set_queue(static_cast<wl_proxy*>(wrapper_.get()), queue_.get());
  // A new proxy inherits its parent's queue: the registry takes the wrapper's, and the wl_shm
  // bound from it follows.
  registry_.reset(wl_display_get_registry(static_cast<wl_display*>(wrapper_.get())));
  return registry_ && wl_registry_add_listener(registry_.get(), &RegistryListener, this) == 0 &&
         wl_display_roundtrip_queue(display_, queue_.get()) >= 0 && shm_;
}

void WaylandConnection::Announce(wl_registry* registry, std::uint32_t name, const char* interface,
                                 std::uint32_t version) {
  if (!shm_ && std::strcmp(interface, wl_shm_interface.name) == 0) {
    shm_.reset(static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1)));
  } else if (shmOnly_) {
    return;
  } else if (!compositor_ && std::strcmp(interface, wl_compositor_interface.name) == 0) {
    // Binding above the announced version is a protocol error, hence the minimum: 6 gives 4, 3
    // stays 3. Surfaces inherit this version, and damage in buffer pixels needs 4.
    compositor_.reset(static_cast<wl_compositor*>(
        wl_registry_bind(registry, name, &wl_compositor_interface, std::min<std::uint32_t>(version, 4))));
  } else if (std::strcmp(interface, wl_output_interface.name) == 0 && version >= 2) {
    // Scale events begin with version 2; an older output gets no entry.
    auto* output = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 2));
    if (output == nullptr) return;
    wl_output_add_listener(output, &OutputListener, this);
    // The listener holds the connection, not this entry, so the vector may grow freely; events
    // find their entry by proxy.
    outputs_.push_back({OutputHandle(output)});
  } else if (!seat_ && std::strcmp(interface, wl_seat_interface.name) == 0) {
    seat_.reset(static_cast<wl_seat*>(
        wl_registry_bind(registry, name, &wl_seat_interface, std::min<std::uint32_t>(version, 5))));
    if (seat_) wl_seat_add_listener(seat_.get(), &SeatListener, this);
  }
}

void WaylandConnection::OutputMode(wl_output* output, std::int32_t width, std::int32_t height) {
  for (Output& o : outputs_)
    if (o.Handle.get() == output) {
      o.Width = width;
      o.Height = height;
    }
}

void WaylandConnection::OutputScale(wl_output* output, std::int32_t scale) {
  // The clamp keeps the scale usable as a divisor: 0 becomes 1, 40 becomes 16. The listener is
  // told even when the value is unchanged.
  for (Output& o : outputs_)
    if (o.Handle.get() == output) o.Scale = std::clamp(scale, 1, 16);
  if (listener_ != nullptr) listener_->OutputsChanged();
}

void WaylandConnection::Capabilities(std::uint32_t capabilities) {
  if (listener_ != nullptr) listener_->SeatCapabilities(capabilities);
}
