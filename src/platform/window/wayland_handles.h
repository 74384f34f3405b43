// Wayland, libdecor and xkbcommon objects owned as std::unique_ptr with
// their destroy function as the deleter: an owner's members go in the
// reverse of the order they are declared in, and nothing is nulled by hand.
#pragma once

#include <libdecor.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <memory>

template <typename T, void (*Destroy)(T*)>
struct HandleDeleter {
  void operator()(T* handle) const {
    if (handle != nullptr) Destroy(handle);
  }
};
template <typename T, void (*Destroy)(T*)>
using Handle = std::unique_ptr<T, HandleDeleter<T, Destroy>>;

inline void DisconnectDisplay(wl_display* display) {
  wl_display_flush(display);
  wl_display_disconnect(display);
}
inline void DestroyWrapper(void* wrapper) { wl_proxy_wrapper_destroy(wrapper); }
// The protocol's destroy functions are static inline: each gets a body
// that may be named as a template argument.
inline void DestroyRegistry(wl_registry* p) { wl_registry_destroy(p); }
inline void DestroyCompositor(wl_compositor* p) { wl_compositor_destroy(p); }
inline void DestroyShm(wl_shm* p) { wl_shm_destroy(p); }
inline void DestroySeat(wl_seat* p) { wl_seat_destroy(p); }
inline void DestroyOutput(wl_output* p) { wl_output_destroy(p); }
inline void DestroyKeyboard(wl_keyboard* p) { wl_keyboard_destroy(p); }
inline void DestroySurface(wl_surface* p) { wl_surface_destroy(p); }
inline void DestroyCallback(wl_callback* p) { wl_callback_destroy(p); }

using DisplayHandle = Handle<wl_display, DisconnectDisplay>;
using QueueHandle = Handle<wl_event_queue, wl_event_queue_destroy>;
using RegistryHandle = Handle<wl_registry, DestroyRegistry>;
using CompositorHandle = Handle<wl_compositor, DestroyCompositor>;
using ShmHandle = Handle<wl_shm, DestroyShm>;
using SeatHandle = Handle<wl_seat, DestroySeat>;
using OutputHandle = Handle<wl_output, DestroyOutput>;
using KeyboardHandle = Handle<wl_keyboard, DestroyKeyboard>;
using SurfaceHandle = Handle<wl_surface, DestroySurface>;
using CallbackHandle = Handle<wl_callback, DestroyCallback>;
using WrapperHandle = Handle<void, DestroyWrapper>;
using DecorHandle = Handle<libdecor, libdecor_unref>;
using FrameHandle = Handle<libdecor_frame, libdecor_frame_unref>;
using XkbContextHandle = Handle<xkb_context, xkb_context_unref>;
using XkbKeymapHandle = Handle<xkb_keymap, xkb_keymap_unref>;
using XkbStateHandle = Handle<xkb_state, xkb_state_unref>;
