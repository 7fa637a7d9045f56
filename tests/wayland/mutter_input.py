# SPDX-License-Identifier: MIT
"""A pointer and a keyboard on mutter's seat through its remote-desktop interface
(org.gnome.Mutter.RemoteDesktop on the session bus), for the mutter tier. Reads one command
a line from stdin, as wl_pointer does, and prints "ok" once mutter has taken it:
  move X Y       the pointer to X, Y on the screen (logical pixels)
  down | up      the left button
  key NAME       a key pressed and released: Return, Tab, space, Down, Up, F4, h, with
                 shift+, ctrl+, alt+ or super+ held
  type TEXT      the keys of TEXT, one after another (a-z, 0-9, -)
The session lives as long as this program: mutter ends it when its caller leaves."""
import sys

from gi.repository import Gio, GLib

NAME = "org.gnome.Mutter.RemoteDesktop"
KEYSYMS = {"Return": 0xFF0D, "Tab": 0xFF09, "space": 0x20, "Down": 0xFF54, "Up": 0xFF52,
           "F4": 0xFFC1, "minus": 0x2D, "-": 0x2D}
MODIFIERS = {"shift": 0xFFE1, "ctrl": 0xFFE3, "alt": 0xFFE9, "super": 0xFFEB}
BTN_LEFT = 0x110

bus = Gio.bus_get_sync(Gio.BusType.SESSION)


def call(path, interface, method, args=None):
    return bus.call_sync(NAME, path, interface, method, args, None, Gio.DBusCallFlags.NONE,
                         5000, None)


session = call("/org/gnome/Mutter/RemoteDesktop", NAME, "CreateSession").unpack()[0]
SESSION = NAME + ".Session"
# An absolute position is given against a screen-cast stream of the monitor (PipeWire
# carries it); relative motions would be accelerated.
session_id = bus.call_sync(NAME, session, "org.freedesktop.DBus.Properties", "Get",
                           GLib.Variant("(ss)", (SESSION, "SessionId")), None,
                           Gio.DBusCallFlags.NONE, 5000, None).unpack()[0]
CAST = "org.gnome.Mutter.ScreenCast"
cast = bus.call_sync(CAST, "/org/gnome/Mutter/ScreenCast", CAST, "CreateSession",
                     GLib.Variant("(a{sv})", ({"remote-desktop-session-id":
                                               GLib.Variant("s", session_id)},)),
                     None, Gio.DBusCallFlags.NONE, 5000, None).unpack()[0]
stream = bus.call_sync(CAST, cast, CAST + ".Session", "RecordMonitor",
                       GLib.Variant("(sa{sv})", ("", {})), None, Gio.DBusCallFlags.NONE, 5000,
                       None).unpack()[0]
call(session, SESSION, "Start")


def keysym(name, pressed):
    code = KEYSYMS.get(name, ord(name[0]) if len(name) == 1 else None)
    if code is None:
        raise ValueError("no such key: " + name)
    call(session, SESSION, "NotifyKeyboardKeysym", GLib.Variant("(ub)", (code, pressed)))


def key(combo):
    *mods, name = combo.split("+")
    for m in mods:
        call(session, SESSION, "NotifyKeyboardKeysym", GLib.Variant("(ub)", (MODIFIERS[m], True)))
    keysym(name, True)
    keysym(name, False)
    for m in reversed(mods):
        call(session, SESSION, "NotifyKeyboardKeysym", GLib.Variant("(ub)", (MODIFIERS[m], False)))


def move(x, y):
    call(session, SESSION, "NotifyPointerMotionAbsolute", GLib.Variant("(sdd)", (stream, x, y)))


# The first key of a session makes its keyboard and is lost: a Shift goes first.
keysym_shift = MODIFIERS["shift"]
call(session, SESSION, "NotifyKeyboardKeysym", GLib.Variant("(ub)", (keysym_shift, True)))
call(session, SESSION, "NotifyKeyboardKeysym", GLib.Variant("(ub)", (keysym_shift, False)))
print("ready", flush=True)

for line in sys.stdin:
    words = line.split()
    if not words:
        continue
    try:
        if words[0] == "move":
            move(float(words[1]), float(words[2]))
        elif words[0] in ("down", "up"):
            call(session, SESSION, "NotifyPointerButton",
                 GLib.Variant("(ib)", (BTN_LEFT, words[0] == "down")))
        elif words[0] == "key":
            key(words[1])
        elif words[0] == "type":
            for c in words[1]:
                key(c)
        else:
            raise ValueError("no such command: " + words[0])
        print("ok", flush=True)
    except (GLib.Error, ValueError, IndexError) as e:
        print("error:", e, flush=True)
