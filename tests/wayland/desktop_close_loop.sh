#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# quorvi started and closed by a headless compositor's own close COUNT times in a row:
# each must end by itself with status 0 and nothing on stderr. KWin closes through its
# scripting, weston through our module in it, mutter on its own key for it (alt+F4).
# usage: desktop_close_loop.sh kwin|weston|mutter QUORVI [COUNT [WESTON_PROBE_MODULE]]
set -u
# libjack keeps a database in /dev/shm that every JACK client of the user opens, also with
# no server; hundreds of starts beside other runs exhaust its locks: as root, the loop
# gets a /dev/shm of its own.
if [ -z "${QUORVI_LOOP_OWN_SHM:-}" ] && [ "$(id -u)" -eq 0 ] && unshare -m true 2>/dev/null; then
  export QUORVI_LOOP_OWN_SHM=1
  exec unshare -m sh -c 'mount -t tmpfs -o mode=1777 tmpfs /dev/shm && exec bash "$0" "$@"' \
    "$0" "$@"
fi
DESKTOP=$1 QUORVI=$2 COUNT=${3:-200} PROBE_MODULE=${4:-}
. "$(dirname "$0")/../e2e/lib.sh"
. "$(dirname "$0")/lib_kwin.sh"
. "$(dirname "$0")/lib_weston.sh"
. "$(dirname "$0")/lib_wayland.sh"
. "$(dirname "$0")/lib_mutter.sh"
export JACK_DEFAULT_SERVER="quorvi-none-$$"  # no JACK server: the listing answers at once

gone() { ! kill -0 "$1" 2>/dev/null; }
ERR="$E2E_TMP/quorvi.err"
run=("$QUORVI")
stderr_of() { cat "$ERR"; }
case "$DESKTOP" in
  kwin)
    start_kwin 1
    mapped() { [ "$(kwin_window "$1" 'out(c.caption)')" = Quorvi ]; }
    close() { kwin_window "$1" 'c.closeWindow()' >/dev/null; }
    ;;
  weston)
    start_weston "$PROBE_MODULE"
    mapped() { probe views | grep -q "^Quorvi|.*|$1\$"; }
    close() { probe close "$1" >/dev/null; }
    ;;
  mutter)
    command -v mutter >/dev/null || { echo "SKIP: mutter is not installed"; exit 77; }
    start_mutter
    # mutter lists no windows: the program's side of the protocol says when it is mapped.
    run=(env WAYLAND_DEBUG=client "$QUORVI")
    stderr_of() { wayland_lines "$ERR"; }
    mapped() { has_keyboard "$ERR"; }
    # The key again only while the window has not been told to close (a key mutter took
    # before it gave the window the keyboard is not the window's); a window told to close
    # that does not end fails below.
    close() {
      local k
      for k in 1 2 3; do
        pointer key alt+F4
        wait_for 3 grep -q -E 'xdg_toplevel@[0-9]+\.close\(\)' "$ERR" && return 0
        echo "close $i: alt+F4 again"
      done
      return 1
    }
    ;;
  *) fail "no such desktop: $DESKTOP" ;;
esac

times=()
for i in $(seq "$COUNT"); do
  "${run[@]}" >/dev/null 2>"$ERR" &
  QPID=$!
  wait_for 20 mapped "$QPID" || fail "close $i: no window: $(stderr_of)"
  start=$(date +%s%N)
  close "$QPID" || fail "close $i: $DESKTOP did not take it"
  if ! wait_for 10 gone "$QPID"; then
    kill -9 "$QPID"
    fail "close $i: quorvi still runs 10 s after $DESKTOP closed its window"
  fi
  wait "$QPID"; rc=$?
  times+=($((($(date +%s%N) - start) / 1000000)))
  [ "$rc" = 0 ] || fail "close $i: exit status $rc: $(stderr_of | head -c 2000)"
  stderr_of | grep -v -e '^QStandardPaths' | grep . && fail "close $i: quorvi wrote to stderr"
done
median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((COUNT + 1) / 2))p")
echo "$COUNT closes by $DESKTOP: 0 hung; close to exit median $median ms"
echo "1 passed, 0 failed"
