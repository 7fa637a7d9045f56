#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The real quorvi as a native Wayland client of a headless mutter, played through mutter's
# remote-desktop input into jack_midi_dump through JACK: its app_id and Qt's frame around
# 562 x 112, the notice box, exact bytes, a held key let go once across a minimize, SIGTERM.
# usage: quorvi_mutter.sh QUORVI LAYOUT_POINTS
set -u
QUORVI=$1 LAYOUT_POINTS=$2
command -v mutter >/dev/null || { echo "SKIP: mutter is not installed"; exit 77; }
. "$(dirname "$0")/../e2e/lib.sh"
. "$(dirname "$0")/lib_wayland.sh"
. "$(dirname "$0")/lib_mutter.sh"

start_mutter
start_jack
start_dump e2e-synth
ERR="$E2E_TMP/quorvi.err"
# A box is a toplevel of its own titled "Fehler:"; gone once that toplevel is destroyed.
box_ids() { sed -n 's/.*-> xdg_toplevel@\([0-9]*\)\.set_title("Fehler:").*/\1/p' "$ERR"; }
boxes() { box_ids | wc -l; }
box_shown() { [ "$(boxes)" -ge "$1" ]; }
box_gone() { grep -q -- "-> xdg_toplevel@$(box_ids | tail -n 1)\.destroy()" "$ERR"; }
# Whether the last box has the keyboard: a key sent before it has goes to the window.
box_focused() {
  awk '
    match($0, /-> xdg_wm_base@[0-9]+\.get_xdg_surface\(new id xdg_surface@[0-9]+, wl_surface@[0-9]+\)/) {
      split(substr($0, RSTART, RLENGTH), f, /@|[,)]/); xdg[f[3] + 0] = f[5] + 0 }
    match($0, /-> xdg_surface@[0-9]+\.get_toplevel\(new id xdg_toplevel@[0-9]+\)/) {
      split(substr($0, RSTART, RLENGTH), f, /[@.)]/); top[f[4] + 0] = xdg[f[2] + 0] }
    match($0, /-> xdg_toplevel@[0-9]+\.set_title\("Fehler:"\)/) {
      split(substr($0, RSTART, RLENGTH), f, /[@.]/); box = top[f[2] + 0]; focused = 0 }
    box && match($0, /wl_keyboard@[0-9]+\.enter\([0-9]+, wl_surface@[0-9]+,/) {
      split(substr($0, RSTART, RLENGTH), f, /@|,/); focused = (f[4] + 0 == box) }
    box && match($0, /wl_keyboard@[0-9]+\.leave\(/) { focused = 0 }
    END { exit !focused }' "$ERR"
}

step "start quorvi: app_id, Qt's frame around 562 x 112"
start_quorvi mutter_mapped WAYLAND_DEBUG=client
grep -q -- '-> xdg_toplevel@[0-9]*\.set_app_id("org.quorvi.Quorvi")' "$ERR" || fail "no app_id org.quorvi.Quorvi"
V=$(mutter_view "$ERR") || fail "the pointer found no window"
IFS='|' read -r _ _ X Y _ _ B TOP <<<"$V"
[ "$B" -ge 0 ] && [ "$B" -le 10 ] && [ "$TOP" -ge 20 ] || fail "no frame of Qt's around 562 x 112: $V"

step "connect with nothing selected: the notice box"
click "$V" "$LAYOUT_POINTS" btnOpenOutputDevice
wait_for 10 box_shown 1 || fail "no box titled Fehler: for a missing selection"
wait_for 10 box_focused || fail "the box did not take the keyboard"
pointer key Return
wait_for 10 box_gone || fail "the box did not go away"

step "select the synth's entry, connect, channel 2, play key 3"
connect_synth
box_shown 2 && fail "connecting showed a box"
# From the connect button back to the list, its entry unselected (the connection stays),
# then back past it to the channel list (the tab order wraps), one entry down.
pointer key shift+Tab
pointer key ctrl+space
pointer key shift+Tab
pointer key Down
play_key 3

step "a held key across a minimize (super+h): let go once"
# mutter keeps the pointer on the minimized window until the button is up, and tells the
# window nothing else of it: the key ends with that release, once.
press_key 5
leaves=$(grep -c -E 'wl_keyboard@[0-9]+\.leave\(' "$ERR")
pointer key super+h
wait_for 10 sh -c "[ \$(grep -c -E 'wl_keyboard@[0-9]+\.leave\(' '$ERR') -gt $leaves ]" ||
  fail "the window kept the keyboard: not minimized"
pointer up
HEARD="${HEARD}81 05 7f|"
expect_heard "$HEARD" "minimize"

step "SIGTERM: exit 0, nothing more heard, the device closed, nothing on stderr"
kill -TERM "$QPID"
quorvi_ended SIGTERM wayland_lines
[ "$(heard)" = "$HEARD" ] || fail "the synth heard '$(heard)', not '$HEARD'"
connected && fail "still connected after the exit"
stop_mutter
echo "4 passed, 0 failed"
