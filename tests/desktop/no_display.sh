#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Without a reachable display quorvi says so in one line of its own and exits 1,
# whichever way the display is missing; a platform plugin Qt does not have is named
# as such, with the ones it has. Each case with XDG_RUNTIME_DIR unset and set, and the
# Wayland plugin's case with and without Qt's Wayland plugin installed.
# usage: no_display.sh QUORVI
set -u
QUORVI=$1
. "$(dirname "$0")/../e2e/lib.sh"
RUNTIME=$XDG_RUNTIME_DIR
failed=0 passed=0

# A display number no one else can take: our own Xvfb holds it. Each case runs in a
# network and mount namespace of its own, where nothing answers on it: X's abstract and
# TCP sockets stay outside, and an empty folder covers its socket folder.
start_xvfb
HELD=$DISPLAY
if [ "$(id -u)" -eq 0 ]; then NS=(unshare -n -m); else NS=(unshare -r -n -m); fi
UNREACHABLE=("${NS[@]}" sh -c 'mount -t tmpfs tmpfs /tmp/.X11-unix && exec "$@"' sh)
hidden=1
if ! "${UNREACHABLE[@]}" true 2>/dev/null; then
  echo "SKIP: the cases with DISPLAY=$HELD: no namespace of our own to hide it in (${NS[*]})"
  UNREACHABLE=() hidden=0
fi
NO="quorvi: no display found"
TAIL="; start it from a desktop session"
PLUGIN_GLOB='quorvi: the Qt platform plugin "*" is not installed (installed: *xcb*)'

# Whether Qt's Wayland plugin is installed decides the Wayland case's line.
if ls /usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so >/dev/null 2>&1; then
  WAYLAND_LINE="$NO (cannot connect to WAYLAND_DISPLAY=nowhere)$TAIL"
else
  WAYLAND_LINE='quorvi: the Qt platform plugin "wayland" is not installed (installed: *xcb*)'
fi

# check WRAPPER RUNTIME_SETTING SETTING WANT: WANT is the whole of stderr (a glob).
check() {
  local err rc
  # Bounded: a program that found a display after all would run on.
  err=$($1 "${UNREACHABLE[@]}" timeout -k 1 20 env -u DISPLAY -u WAYLAND_DISPLAY \
    -u QT_QPA_PLATFORM -u XDG_RUNTIME_DIR -u XDG_SESSION_TYPE $2 $3 "$QUORVI" 2>&1 >/dev/null)
  rc=$?
  # shellcheck disable=SC2053  # WANT is a pattern
  if [ "$rc" != 1 ] || [[ "$err" != $4 ]]; then
    echo "FAIL: '$2 $3'${1:+ ($1)}: exit $rc, stderr: $err" >&2
    failed=$((failed + 1))
  else
    passed=$((passed + 1))
  fi
}

while IFS='|' read -r setting want; do
  [ "$hidden" = 0 ] && [[ "$setting" == *"DISPLAY=$HELD"* ]] && continue
  for runtime in "" "XDG_RUNTIME_DIR=$RUNTIME"; do
    check "" "$runtime" "$setting" "$want"
  done
done <<CASES
|$NO (DISPLAY is not set)$TAIL
DISPLAY=$HELD|$NO (cannot connect to DISPLAY=$HELD)$TAIL
WAYLAND_DISPLAY=nowhere|$NO (cannot connect to WAYLAND_DISPLAY=nowhere)$TAIL
XDG_SESSION_TYPE=wayland WAYLAND_DISPLAY=nowhere|$NO (cannot connect to WAYLAND_DISPLAY=nowhere)$TAIL
QT_QPA_PLATFORM=xcb|$NO (DISPLAY is not set)$TAIL
QT_QPA_PLATFORM=xcb DISPLAY=$HELD|$NO (cannot connect to DISPLAY=$HELD)$TAIL
QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY=nowhere|$WAYLAND_LINE
QT_QPA_PLATFORM=notaplugin DISPLAY=$HELD|${PLUGIN_GLOB/\*/notaplugin}
CASES

# Without Qt's Wayland plugin: its folder hidden in a mount namespace of our own (root).
if [ "$(id -u)" -eq 0 ] && ls /usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so >/dev/null 2>&1 &&
  unshare -m true 2>/dev/null; then
  dir=$(dirname /usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so)
  mkdir -p "$RUNTIME/keep" && cp "$dir/libqxcb.so" "$RUNTIME/keep/"
  without_wayland_plugin() {
    unshare -m sh -c 'mount -t tmpfs tmpfs "$0" && cp "$1"/* "$0"/ && shift && exec "$@"' \
      "$dir" "$RUNTIME/keep" "$@"
  }
  for runtime in "" "XDG_RUNTIME_DIR=$RUNTIME"; do
    check without_wayland_plugin "$runtime" "QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY=nowhere" \
      'quorvi: the Qt platform plugin "wayland" is not installed (installed: xcb)'
  done
fi
echo "$passed passed, $failed failed"
exit "$failed"
