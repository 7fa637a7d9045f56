# SPDX-License-Identifier: MIT
# Shared by the mutter tier's scripts: a private headless mutter (GNOME's compositor, native
# Wayland, no Xwayland, its own session bus), a pointer and a keyboard on its seat through its
# remote-desktop interface (mutter_input.py), and where quorvi's window is. Qt draws the
# title bar there. Sourced after tests/e2e/lib.sh and lib_wayland.sh.
# shellcheck shell=bash

MUTTER_RUN=0
# start_mutter: mutter on one 1024 x 768 virtual monitor, with the pointer and keyboard.
start_mutter() {
  MUTTER_RUN=$((MUTTER_RUN + 1))
  local bus="$E2E_TMP/mutter-bus-$MUTTER_RUN"
  # Settings from a key file: no animations, so that a window is where it will stay as soon
  # as it has the keyboard.
  mkdir -p "$E2E_TMP/mutter-home/.config/glib-2.0/settings"
  printf '[org/gnome/desktop/interface]\nenable-animations=false\n' \
    >"$E2E_TMP/mutter-home/.config/glib-2.0/settings/keyfile"
  dbus-daemon --session --nofork --nopidfile --address="unix:path=$bus" \
    >"$E2E_TMP/mutter-dbus.log" 2>&1 &
  MUTTER_BUS_PID=$!
  E2E_PIDS+=($MUTTER_BUS_PID)
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$bus"
  wait_for 10 test -S "$bus" || fail "no session bus: $(cat "$E2E_TMP/mutter-dbus.log")"
  # PipeWire carries the screen-cast stream that absolute pointer positions refer to.
  if [ ! -S "$XDG_RUNTIME_DIR/pipewire-0" ]; then
    pipewire >"$E2E_TMP/pipewire.log" 2>&1 &
    E2E_PIDS+=($!)
    wait_for 10 test -S "$XDG_RUNTIME_DIR/pipewire-0" ||
      fail "pipewire did not start: $(cat "$E2E_TMP/pipewire.log")"
  fi
  env -i HOME="$E2E_TMP/mutter-home" XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" PATH="$PATH" \
    DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS" GSETTINGS_BACKEND=keyfile \
    mutter --headless --wayland --no-x11 --virtual-monitor 1024x768 \
    --wayland-display "mutter-$MUTTER_RUN" >"$E2E_TMP/mutter.log" 2>&1 &
  MUTTER_PID=$!
  E2E_PIDS+=($MUTTER_PID)
  export WAYLAND_DISPLAY="mutter-$MUTTER_RUN" QT_QPA_PLATFORM=wayland
  unset DISPLAY
  wait_for 30 gdbus introspect --session -d org.gnome.Mutter.RemoteDesktop \
    -o /org/gnome/Mutter/RemoteDesktop || fail "mutter did not start: $(tail -n 5 "$E2E_TMP/mutter.log")"
  # The pointer of lib_wayland.sh, fed to mutter_input.py instead of wl_pointer.
  rm -f "$E2E_TMP/pointer.in"
  mkfifo "$E2E_TMP/pointer.in"
  /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/mutter_input.py" <"$E2E_TMP/pointer.in" \
    >"$E2E_TMP/pointer.out" 2>&1 &
  E2E_PIDS+=($!)
  exec {POINTER_FD}>"$E2E_TMP/pointer.in"
  wait_for 10 grep -q '^ready' "$E2E_TMP/pointer.out" ||
    fail "no remote-desktop session: $(cat "$E2E_TMP/pointer.out")"
}

# stop_mutter: the input, mutter and its bus, ended.
stop_mutter() {
  exec {POINTER_FD}>&-
  stop_pids "$MUTTER_PID" "$MUTTER_BUS_PID"
}

# The program runs with WAYLAND_DEBUG=client on stderr: mutter lists no windows to a
# client, the program's own side of the protocol says where its window is and when it has
# the keyboard. wayland_lines drops those lines from what the program wrote.
wayland_lines() { grep -v -E '^\[ *[0-9]+\.[0-9]+\] ' "$1"; }
# has_keyboard ERR: the window was mapped and given the keyboard; mutter_mapped, for
# start_quorvi, the same of the program's stderr.
has_keyboard() { grep -q -E 'wl_keyboard@[0-9]+\.enter\(' "$1"; }
mutter_mapped() { has_keyboard "$E2E_TMP/quorvi.err"; }

# mutter_view ERR: "Quorvi|APP_ID|X|Y|WIDTH|HEIGHT|B|TOP", the client area on the screen,
# found by putting the pointer at screen points inside the window (mutter puts it at the
# top, centred) and reading where the window saw it, until the window has settled there
# (it slides into place after it maps); B and TOP are Qt's frame around the client area.
pointer_seen() {
  sed -n -E 's/.*wl_pointer@[0-9]+\.(enter\([0-9]+, wl_surface@[0-9]+|motion\([0-9]+), ([0-9.]+), ([0-9.]+)\).*/\2 \3/p' "$1" |
    tail -n 1
}
mutter_view() {
  local err=$1 w h sx=512 sy=40 origin last="" n=0 end=$((SECONDS + 10))
  read -r w h <<<"$(sed -n 's/.*set_window_geometry(0, 0, \([0-9]*\), \([0-9]*\)).*/\1 \2/p' "$err" | tail -n 1)"
  [ -n "$w" ] || return 1
  while [ "$SECONDS" -lt "$end" ]; do
    n=$((n + 1))
    pointer move $((sx + n % 2)) $sy
    wait_for 5 sh -c "[ \$(grep -c -E 'wl_pointer@[0-9]+\.(enter|motion)\(' '$err') -ge $n ]" || return 1
    # The window's origin on the screen, or "-" while the window is between pixels.
    origin=$(pointer_seen "$err" | awk -v x=$((sx + n % 2)) -v y=$sy \
      '{ if ($1 == int($1) && $2 == int($2)) print x - $1, y - $2; else print "-" }')
    [ "$origin" = - ] && { last=""; continue; }
    [ "$origin" = "$last" ] && break
    last=$origin
  done
  [ "$origin" = "$last" ] || return 1
  local b=$(((w - 562) / 2))
  local top=$((h - 112 - b))
  echo "Quorvi|org.quorvi.Quorvi|$((${origin% *} + b))|$((${origin#* } + top))|562|112|$b|$top"
}
