// SPDX-License-Identifier: MIT
#include "app/wayland_decorations.h"

#include <dlfcn.h>
#include <wayland-client-core.h>
#include <wayland-client-protocol.h>

#include <cstdlib>
#include <cstring>

namespace quorvi {
namespace {

bool offered = false;  // zxdg_decoration_manager_v1: the compositor decorates on request

void Global(void*, wl_registry*, uint32_t, const char* interface, uint32_t) {
  if (std::strcmp(interface, "zxdg_decoration_manager_v1") == 0) offered = true;
}
void GlobalRemove(void*, wl_registry*, uint32_t) {}
// libwayland calls the entry for each event that arrives, so global_remove needs a function too,
// though nothing is done with it.
const wl_registry_listener kListener = {Global, GlobalRemove};

// Asks the compositor's globals once, through libwayland loaded here (Qt's plugin loads
// it too): the program does not link it, so that X11 never loads it.
bool CompositorDecorates() {
  void* wl = dlopen("libwayland-client.so.0", RTLD_LAZY | RTLD_LOCAL);
  if (!wl) return false;
  auto connect = reinterpret_cast<decltype(&wl_display_connect)>(dlsym(wl, "wl_display_connect"));
  auto disconnect =
      reinterpret_cast<decltype(&wl_display_disconnect)>(dlsym(wl, "wl_display_disconnect"));
  auto roundtrip =
      reinterpret_cast<decltype(&wl_display_roundtrip)>(dlsym(wl, "wl_display_roundtrip"));
  auto marshal =
      reinterpret_cast<decltype(&wl_proxy_marshal_flags)>(dlsym(wl, "wl_proxy_marshal_flags"));
  auto listen =
      reinterpret_cast<decltype(&wl_proxy_add_listener)>(dlsym(wl, "wl_proxy_add_listener"));
  auto destroy = reinterpret_cast<decltype(&wl_proxy_destroy)>(dlsym(wl, "wl_proxy_destroy"));
  auto* registryInterface = static_cast<const wl_interface*>(dlsym(wl, "wl_registry_interface"));
  wl_display* display = nullptr;
  // connect comes last, so it is called only when every symbol was found; otherwise offered stays
  // false and the environment is left alone.
  if (connect && disconnect && roundtrip && marshal && listen && destroy && registryInterface &&
      (display = connect(nullptr))) {
    // The header's inline wl_display_get_registry would name libwayland's symbols directly and
    // need linking, so its request is spelled out with the looked-up functions.
    wl_proxy* registry = marshal(reinterpret_cast<wl_proxy*>(display), WL_DISPLAY_GET_REGISTRY,
                                 registryInterface, 1, 0, nullptr);
    if (registry) {
      listen(registry,
             reinterpret_cast<void (**)(void)>(const_cast<wl_registry_listener*>(&kListener)),
             nullptr);
      // Waits until the compositor has handled the registry request, which it answers with its
      // globals: unless the connection fails, Global has then run for each of them.
      roundtrip(display);
      destroy(registry);
    }
    disconnect(display);
  }
  dlclose(wl);
  return offered;
}

bool Set(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

}  // namespace

void LeaveDecorationsToCompositor() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  // A platform that is set decides alone: wayland-egl counts, xcb does not even with
  // WAYLAND_DISPLAY set.
  const bool wayland =
      platform && *platform ? std::strncmp(platform, "wayland", 7) == 0 : Set("WAYLAND_DISPLAY");
  if (!wayland || Set("QT_WAYLAND_DISABLE_WINDOWDECORATION") ||
      Set("QT_WAYLAND_CLIENT_BUFFER_INTEGRATION"))
    return;
  // setenv must not run while another thread reads the environment, so main calls this before it
  // makes the MIDI service and the QApplication.
  if (CompositorDecorates()) setenv("QT_WAYLAND_DISABLE_WINDOWDECORATION", "1", 0);
}

}  // namespace quorvi
