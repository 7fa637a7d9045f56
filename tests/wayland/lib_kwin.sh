# SPDX-License-Identifier: MIT
# Shared by the KWin tier's scripts: a private headless KWin (kwin_wayland --virtual, no
# Xwayland, its own session bus), its scripting for the window list and the window
# actions, and wl_pointer on its fake-input protocol for the pointer and the keys.
# Sourced after tests/e2e/lib.sh.
# shellcheck shell=bash

# start_kwin SCALE: KWin on one 1280 x 720 virtual output at SCALE, two virtual desktops.
# Debian's kwin_wayland carries a file capability that an unprivileged container refuses
# to execute; a copy of it, which has none, runs (under its own name: its platform plugin
# asks for it).
KWIN_RUN=0
start_kwin() {
  KWIN_RUN=$((KWIN_RUN + 1))
  local bus="$E2E_TMP/kwin-bus-$KWIN_RUN"
  KWIN_HOME="$E2E_TMP/kwin-home"
  mkdir -p "$KWIN_HOME/config" "$E2E_TMP/kwin-bin"
  cp /usr/bin/kwin_wayland "$E2E_TMP/kwin-bin/kwin_wayland" || fail "no kwin_wayland"
  printf '[Desktops]\nNumber=2\nRows=1\n' >"$KWIN_HOME/config/kwinrc"
  # The desktop entry and the icons where a package puts them, under a data dir of the
  # test's own: KWin finds the window's icon there through its app_id.
  local data="$E2E_TMP/kwin-data" dist size
  dist="$(dirname "${BASH_SOURCE[0]}")/../../dist"
  mkdir -p "$data/applications"
  cp "$dist/org.quorvi.Quorvi.desktop" "$data/applications/"
  for size in 16 32 48 64 128 256; do
    mkdir -p "$data/icons/hicolor/${size}x$size/apps"
    cp "$dist/icons/${size}x$size/org.quorvi.Quorvi.png" "$data/icons/hicolor/${size}x$size/apps/"
  done
  mkdir -p "$data/icons/hicolor/scalable/apps"
  cp "$dist/icons/org.quorvi.Quorvi.svg" "$data/icons/hicolor/scalable/apps/"
  dbus-daemon --session --nofork --nopidfile --address="unix:path=$bus" \
    >"$E2E_TMP/kwin-dbus.log" 2>&1 &
  KWIN_BUS_PID=$!
  E2E_PIDS+=($KWIN_BUS_PID)
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$bus"
  wait_for 10 test -S "$bus" || fail "no session bus: $(cat "$E2E_TMP/kwin-dbus.log")"
  env -i HOME="$KWIN_HOME" XDG_CONFIG_HOME="$KWIN_HOME/config" XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" \
    XDG_DATA_DIRS="$data:/usr/local/share:/usr/share" \
    PATH="$PATH" DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS" \
    KWIN_WAYLAND_NO_PERMISSION_CHECKS=1 QT_QPA_PLATFORM=wayland-org.kde.kwin.qpa \
    "$E2E_TMP/kwin-bin/kwin_wayland" --virtual --width 1280 --height 720 --scale "$1" \
    --no-lockscreen --no-global-shortcuts --socket "kwin-$KWIN_RUN" >"$E2E_TMP/kwin.log" 2>&1 &
  KWIN_PID=$!
  E2E_PIDS+=($KWIN_PID)
  export WAYLAND_DISPLAY="kwin-$KWIN_RUN" QT_QPA_PLATFORM=wayland
  unset DISPLAY
  wait_for 30 kwin_js 'out(workspace.desktops)' || fail "KWin did not start: $(cat "$E2E_TMP/kwin.log")"
}

# kwin_js CODE: runs CODE in KWin's scripting, which prints with out(TEXT); its lines
# on stdout, once the script has run to its end.
kwin_js() {
  # A name of its own each time, also from a subshell.
  local file tag
  file=$(mktemp "$E2E_TMP/js.XXXXXXXX") || return 1
  tag="quorvi-${file##*.}"
  printf 'function out(t) { print("%s " + t); }\n%s\nprint("%s end");\n' "$tag" "$1" "$tag" >"$file"
  gdbus call --session --dest org.kde.KWin --object-path /Scripting \
    --method org.kde.kwin.Scripting.loadScript "$file" "$tag" >/dev/null 2>&1 || return 1
  gdbus call --session --dest org.kde.KWin --object-path /Scripting \
    --method org.kde.kwin.Scripting.start >/dev/null 2>&1 || return 1
  local end=$((SECONDS + 10))
  until grep -q "^js: $tag end" "$E2E_TMP/kwin.log"; do
    grep -q "kwin_scripting: $file" "$E2E_TMP/kwin.log" && return 1
    [ "$SECONDS" -ge "$end" ] && return 1
    sleep 0.05
  done
  gdbus call --session --dest org.kde.KWin --object-path /Scripting \
    --method org.kde.kwin.Scripting.unloadScript "$tag" >/dev/null 2>&1
  sed -n "s/^js: $tag //p" "$E2E_TMP/kwin.log" | sed '$d'
}

# kwin_views: one line per window: "CAPTION|APP_ID|X|Y|WIDTH|HEIGHT|DESKTOP|MINIMIZED|PID",
# the surface in layout coordinates (logical pixels).
kwin_views() {
  kwin_js 'workspace.clientList().forEach(function (c) {
  var g = c.bufferGeometry;
  out([c.caption, c.resourceClass, g.x, g.y, g.width, g.height, c.desktop, c.minimized, c.pid].join("|"));
});'
}

# kwin_view_of NAME: the view of that exact caption.
kwin_view_of() { kwin_views | grep "^$1|" | head -n 1 | grep .; }

# kwin_window PID CODE: CODE with c, the window of that program.
kwin_window() {
  kwin_js "workspace.clientList().forEach(function (c) { if (c.pid == $1) { $2; } });"
}

# stop_kwin: KWin and its bus, ended.
stop_kwin() { stop_pids "$KWIN_PID" "$KWIN_BUS_PID"; }
