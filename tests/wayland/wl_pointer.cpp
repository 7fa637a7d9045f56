// SPDX-License-Identifier: MIT
// A real pointer (and, on KWin, a keyboard) on a compositor's seat, for the Wayland tiers:
// a headless seat has none. Through wlroots' virtual-pointer protocol where it is offered,
// else KWin's fake-input protocol. Reads one command a line from stdin, each done once the
// compositor has taken it:
//   move X Y      the pointer to a position of the output layout (logical pixels)
//   down [N] | up [N]   press or release button N (1 left, 2 middle, 3 right; 1 if left out)
//   key [MOD+]NAME      press and release a key: Return, Tab, Down, space, a-z, 0-9, minus,
//                       with shift+ or ctrl+ held (fake-input only)
//   type TEXT           the keys of TEXT, one after another (a-z, 0-9, -; fake-input only)
//   touch down ID X Y | touch move ID X Y | touch up ID | touch cancel
//                       a finger of a touch screen, each its own frame (fake-input only)
// and prints "ok" after each. The layout's size is given once: wl_pointer WIDTH HEIGHT.

#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <sstream>
#include <string>

#include "fake-input-client.h"
#include "virtual-pointer-client.h"

namespace {

wl_seat* seat = nullptr;
zwlr_virtual_pointer_manager_v1* manager = nullptr;
org_kde_kwin_fake_input* fake = nullptr;

void Global(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
  if (std::strcmp(interface, wl_seat_interface.name) == 0 && !seat)
    seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
    manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
        wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
  else if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4)
    fake = static_cast<org_kde_kwin_fake_input*>(
        wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4));
}
void GlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistry = {Global, GlobalRemove};

uint32_t Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<uint32_t>(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

uint32_t ButtonCode(int n) { return n == 2 ? BTN_MIDDLE : n == 3 ? BTN_RIGHT : BTN_LEFT; }

// The evdev code of a key name, 0 if unknown.
uint32_t KeyCode(const std::string& name) {
  static const char* const kRows[] = {"1234567890", "qwertyuiop", "asdfghjkl", "zxcvbnm"};
  static const uint32_t kFirst[] = {KEY_1, KEY_Q, KEY_A, KEY_Z};
  if (name == "Return") return KEY_ENTER;
  if (name == "Tab") return KEY_TAB;
  if (name == "Down") return KEY_DOWN;
  if (name == "Up") return KEY_UP;
  if (name == "space") return KEY_SPACE;
  if (name == "minus" || name == "-") return KEY_MINUS;
  if (name.size() != 1) return 0;
  for (int row = 0; row < 4; ++row)
    if (const char* at = std::strchr(kRows[row], name[0]); at && name[0])
      return kFirst[row] + static_cast<uint32_t>(at - kRows[row]);
  return 0;
}

void Key(uint32_t code, bool down) {
  org_kde_kwin_fake_input_keyboard_key(
      fake, code, down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: wl_pointer WIDTH HEIGHT\n");
    return 2;
  }
  const auto width = static_cast<uint32_t>(std::atoi(argv[1]));
  const auto height = static_cast<uint32_t>(std::atoi(argv[2]));
  wl_display* display = wl_display_connect(nullptr);
  if (!display) {
    std::fprintf(stderr, "wl_pointer: no Wayland display\n");
    return 1;
  }
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistry, nullptr);
  wl_display_roundtrip(display);
  zwlr_virtual_pointer_v1* pointer = nullptr;
  if (manager)
    pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager, seat);
  else if (fake)
    org_kde_kwin_fake_input_authenticate(fake, "wl_pointer", "the Wayland tier's input");
  else {
    std::fprintf(stderr, "wl_pointer: the compositor offers no virtual pointer or fake input\n");
    return 1;
  }
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    bool known = true;
    if (command == "move") {
      uint32_t x = 0, y = 0;
      in >> x >> y;
      if (pointer)
        zwlr_virtual_pointer_v1_motion_absolute(pointer, Now(), x, y, width, height);
      else
        org_kde_kwin_fake_input_pointer_motion_absolute(fake, wl_fixed_from_int(int(x)),
                                                        wl_fixed_from_int(int(y)));
    } else if (command == "down" || command == "up") {
      int n = 1;
      in >> n;
      const uint32_t state =
          command == "down" ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED;
      if (pointer)
        zwlr_virtual_pointer_v1_button(pointer, Now(), ButtonCode(n), state);
      else
        org_kde_kwin_fake_input_button(fake, ButtonCode(n), state);
    } else if (fake && command == "key") {
      std::string name;
      in >> name;
      uint32_t modifier = 0;
      if (name.rfind("shift+", 0) == 0) modifier = KEY_LEFTSHIFT, name.erase(0, 6);
      if (name.rfind("ctrl+", 0) == 0) modifier = KEY_LEFTCTRL, name.erase(0, 5);
      const uint32_t code = KeyCode(name);
      if (!code) known = false;
      if (code && modifier) Key(modifier, true);
      if (code) Key(code, true), Key(code, false);
      if (code && modifier) Key(modifier, false);
    } else if (fake && command == "type") {
      std::string text;
      in >> text;
      for (char c : text) {
        const uint32_t code = KeyCode(std::string(1, c));
        if (!code) known = false;
        if (code) Key(code, true), Key(code, false);
      }
    } else if (fake && command == "touch") {
      std::string what;
      uint32_t id = 0;
      int x = 0, y = 0;
      in >> what;
      if (what != "cancel") in >> id;
      if (what == "down" || what == "move") in >> x >> y;
      if (what == "down")
        org_kde_kwin_fake_input_touch_down(fake, id, wl_fixed_from_int(x), wl_fixed_from_int(y));
      else if (what == "move")
        org_kde_kwin_fake_input_touch_motion(fake, id, wl_fixed_from_int(x), wl_fixed_from_int(y));
      else if (what == "up")
        org_kde_kwin_fake_input_touch_up(fake, id);
      else if (what == "cancel")
        org_kde_kwin_fake_input_touch_cancel(fake);
      else
        known = false;
      if (known) org_kde_kwin_fake_input_touch_frame(fake);
    } else {
      known = false;
    }
    if (!known) {
      std::fprintf(stderr, "wl_pointer: unknown command: %s\n", line.c_str());
      continue;
    }
    if (pointer) zwlr_virtual_pointer_v1_frame(pointer);
    if (wl_display_roundtrip(display) < 0) {
      std::fprintf(stderr, "wl_pointer: the compositor went away\n");
      return 1;
    }
    std::cout << "ok" << std::endl;
  }
  if (pointer) zwlr_virtual_pointer_v1_destroy(pointer);
  wl_display_roundtrip(display);
  wl_display_disconnect(display);
  return 0;
}
