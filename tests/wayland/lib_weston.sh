# SPDX-License-Identifier: MIT
# Shared by the weston tier's scripts: a private headless weston (pixman renderer, its
# screenshooter open to clients) with our module in it (weston_probe.c) for the window
# list and the compositor's close. Sourced after tests/e2e/lib.sh.
# shellcheck shell=bash

# start_weston PROBE_MODULE: weston on one 1280 x 720 headless output.
start_weston() {
  mkfifo "$E2E_TMP/probe.in"
  : >"$E2E_TMP/probe.out"
  # No fades: a screenshot shows windows as they are.
  printf '[shell]\nanimation=none\nstartup-animation=none\nclose-animation=none\nfocus-animation=none\nbackground-color=0xff204060\n' \
    >"$E2E_TMP/weston.ini"
  env -i HOME="$E2E_TMP" XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" PATH="$PATH" \
    QUORVI_WESTON_PROBE_IN="$E2E_TMP/probe.in" QUORVI_WESTON_PROBE_OUT="$E2E_TMP/probe.out" \
    weston --backend=headless-backend.so --use-pixman --width=1280 --height=720 \
    --socket=weston-0 --idle-time=0 --debug --config="$E2E_TMP/weston.ini" --modules="$(realpath "$1")" >"$E2E_TMP/weston.log" 2>&1 &
  WESTON_PID=$!
  E2E_PIDS+=($WESTON_PID)
  exec {PROBE_FD}<>"$E2E_TMP/probe.in"
  export WAYLAND_DISPLAY=weston-0 QT_QPA_PLATFORM=wayland
  unset DISPLAY
  wait_for 15 probe views || fail "weston did not start: $(cat "$E2E_TMP/weston.log")"
}

# probe COMMAND: its answer's lines, once the module has answered.
probe() {
  local before
  before=$(grep -c '^ok$' "$E2E_TMP/probe.out")
  echo "$*" >&"$PROBE_FD"
  wait_for 5 sh -c "[ \$(grep -c '^ok\$' '$E2E_TMP/probe.out') -gt $before ]" || return 1
  awk -v n="$before" '/^ok$/ { if (seen++ == n) exit; next } seen == n' "$E2E_TMP/probe.out"
}

# weston_view_of NAME: "TITLE|APP_ID|X|Y|WIDTH|HEIGHT|PID" of the toplevel of that exact
# title, its window geometry (Qt's title bar and borders included) in layout pixels.
weston_view_of() { probe views | grep "^$1|" | head -n 1 | grep .; }
