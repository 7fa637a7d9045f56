# SPDX-License-Identifier: MIT
# Shared by the Wayland tier's scripts: a private headless sway (native Wayland, no
# Xwayland), a real pointer on its seat (wl_pointer, our virtual-pointer client), a
# keyboard (wtype), and the views of its tree. Sourced after tests/e2e/lib.sh.
# shellcheck shell=bash

# sway refuses root: run as root, it runs as nobody in a runtime dir of its own, which
# root's clients reach by an absolute WAYLAND_DISPLAY.
SWAY_RT=$(mktemp -d /tmp/quorvi-sway.XXXXXX)
chmod 700 "$SWAY_RT"
trap 'e2e_cleanup; rm -rf "$SWAY_RT"' EXIT

# start_sway SCALE: sway on one 1280 x 720 headless output at SCALE.
start_sway() {
  local as=()
  if [ "$(id -u)" -eq 0 ]; then
    chown nobody:nogroup "$SWAY_RT"
    as=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
  fi
  cat >"$SWAY_RT/config" <<CONFIG
xwayland disable
output HEADLESS-1 resolution 1280x720 position 0 0 scale $1
CONFIG
  "${as[@]}" env -i HOME="$SWAY_RT" XDG_RUNTIME_DIR="$SWAY_RT" PATH="$PATH" \
    WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
    sway -c "$SWAY_RT/config" >"$E2E_TMP/sway.log" 2>&1 &
  SWAY_PID=$!
  E2E_PIDS+=($SWAY_PID)
  wait_for 15 sh -c "ls '$SWAY_RT'/sway-ipc.*.sock && ls '$SWAY_RT'/wayland-[0-9]" ||
    fail "sway did not start: $(cat "$E2E_TMP/sway.log")"
  SWAYSOCK=$(ls "$SWAY_RT"/sway-ipc.*.sock)
  WAYLAND_DISPLAY=$(ls "$SWAY_RT"/wayland-[0-9] | head -n 1)
  export SWAYSOCK WAYLAND_DISPLAY QT_QPA_PLATFORM=wayland
  unset DISPLAY
  wait_for 10 sm -t get_outputs || fail "sway does not answer: $(cat "$E2E_TMP/sway.log")"
}

sm() { swaymsg -s "$SWAYSOCK" "$@"; }

# views: one line per window in sway's tree: "NAME|APP_ID|X|Y|WIDTH|HEIGHT|TYPE", the
# client area in layout coordinates (logical pixels).
views() {
  sm -t get_tree | python3 -c '
import json, sys
def walk(n):
    if n.get("pid"):
        r, w = n["rect"], n["window_rect"]
        print("%s|%s|%d|%d|%d|%d|%s" % (n.get("name"), n.get("app_id"), r["x"] + w["x"],
              r["y"] + w["y"], w["width"], w["height"], n["type"]))
    for c in n.get("nodes", []) + n.get("floating_nodes", []):
        walk(c)
walk(json.load(sys.stdin))'
}

# view_of NAME: the view of that exact title.
view_of() { views | grep "^$1|" | head -n 1 | grep .; }

# A pointer for the seat, fed one command a line; each waits for the compositor. On sway,
# also a keyboard for wtype: a lone wtype's keys are lost, one asleep keeps one on the seat.
start_pointer() {
  mkfifo "$E2E_TMP/pointer.in"
  # Its answers' file is there before the first is counted: the FIFO's open lets this
  # shell go on as soon as the pointer opens it.
  : >"$E2E_TMP/pointer.out"
  "$WL_POINTER" 1280 720 >>"$E2E_TMP/pointer.out" 2>&1 <"$E2E_TMP/pointer.in" &
  E2E_PIDS+=($!)
  exec {POINTER_FD}>"$E2E_TMP/pointer.in"
  pointer move 1 1
  [ -n "${SWAYSOCK:-}" ] || return 0
  wtype -s 100000000 >/dev/null 2>&1 &
  E2E_PIDS+=($!)
  wait_for 10 sh -c "swaymsg -s '$SWAYSOCK' -t get_inputs | grep -q '\"type\": \"keyboard\"'" ||
    fail "wtype's keyboard did not reach the seat"
}

# Counted from the pointer's own answers, so that a call in a subshell is counted too.
# The bound is for a loaded machine: an answer ends the wait at once.
pointer() {
  local done
  done=$(grep -c '^ok' "$E2E_TMP/pointer.out")
  echo "$*" >&"$POINTER_FD"
  wait_for 20 sh -c "[ \$(grep -c '^ok' '$E2E_TMP/pointer.out') -gt $done ]" ||
    fail "the pointer did not take '$*': $(cat "$E2E_TMP/pointer.out")"
}

# point_in VIEW LAYOUT_POINTS NAME [INDEX]: a control's centre in layout coordinates.
point_in() {
  local view=$1 x y p
  shift
  p=$(point "$@")
  x=$(echo "$view" | cut -d'|' -f3)
  y=$(echo "$view" | cut -d'|' -f4)
  echo "$((x + ${p% *})) $((y + ${p#* }))"
}

# click VIEW LAYOUT_POINTS NAME [INDEX]
click() {
  local p
  p=$(point_in "$@")
  pointer move $p
  pointer down
  pointer up
}

# press_key INDEX: the pointer down on key INDEX of the view $V, up to its Note On
# (channel 2); HEARD is every word the synth should have heard so far.
HEARD=""
press_key() {
  pointer move $(point_in "$V" "$LAYOUT_POINTS" Command1 "$1")
  pointer down
  HEARD="${HEARD}91 0$1 7f|"
  expect_heard "$HEARD" "key $1 pressed"
}
# play_key INDEX: a whole click on key INDEX; after a stray event it would not be alone.
play_key() {
  press_key "$1"
  pointer up
  HEARD="${HEARD}81 0$1 7f|"
  expect_heard "$HEARD" "key $1 played"
}

# connect_synth [CASE]: the synth's entry picked by typing its name, Connect clicked, and
# a wait until the synth is connected; CASE names the failure.
connect_synth() {
  click "$V" "$LAYOUT_POINTS" lstOutDevs
  pointer type e2e-synth
  click "$V" "$LAYOUT_POINTS" btnOpenOutputDevice
  wait_for 10 connected || fail "${1:+$1: }not connected to the synth"
}
