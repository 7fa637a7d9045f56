#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The real quorvi under Xvfb, played with xdotool into jack_midi_dump through JACK.
# usage: quorvi_jack.sh QUORVI WM_CLOSE ARTIFACT_DIR LAYOUT_POINTS
set -u
QUORVI=$1 WM_CLOSE=$2 ARTIFACTS=$3 LAYOUT_POINTS=$4
. "$(dirname "$0")/lib.sh"
mkdir -p "$ARTIFACTS"

start_xvfb
start_jack
start_dump e2e-synth

step "start quorvi"
"$QUORVI" >"$E2E_TMP/quorvi.out" 2>"$E2E_TMP/quorvi.err" &
QPID=$!
E2E_PIDS+=($QPID)
wait_for 20 window_of Quorvi || fail "no window titled Quorvi"
W=$(window_of Quorvi)
eval "$(xdotool getwindowgeometry --shell "$W")"
[ "$WIDTH x $HEIGHT" = "562 x 112" ] || fail "client area is $WIDTH x $HEIGHT, not 562 x 112"

step "idle: no JACK client held, no RtMidi without the ALSA sequencer"
# The listing's client is closed once the list is filled, and with it go the server's
# shared memory segments (libjack itself stays loaded, and its small registry map).
wait_for 5 sh -c "! grep -q '/dev/shm/jack-[0-9]' /proc/$QPID/maps" ||
  fail "a JACK client is still open with no device open"
if [ ! -e /dev/snd/seq ]; then
  ! grep -q -e librtmidi -e quorvi-rtmidi /proc/$QPID/maps || fail "RtMidi loaded with no ALSA sequencer"
fi

# Where the controls are, from the window's layout.
CONNECT=$(point "$LAYOUT_POINTS" btnOpenOutputDevice)
LIST=$(point "$LAYOUT_POINTS" lstOutDevs)
KEY3=$(point "$LAYOUT_POINTS" Command1 3)
KEY4=$(point "$LAYOUT_POINTS" Command1 4)
KEY1=$(point "$LAYOUT_POINTS" Command1 1)

step "connect with nothing selected"
click_at "$W" $CONNECT
wait_for 10 window_of "Fehler:" || fail "no box titled Fehler: for a missing selection"
B=$(window_of "Fehler:")
import -window "$B" "$ARTIFACTS/quorvi-no-device.png" 2>/dev/null
xdotool windowfocus --sync "$B" key Return
wait_for 10 sh -c "! xdotool search --onlyvisible --name '^Fehler:\$'" || fail "box did not go away"

step "select the synth's entry and connect"
# Typing in the list selects the entry that starts with the text, wherever it stands.
click_at "$W" $LIST
xdotool type --delay 20 e2e-synth
click_at "$W" $CONNECT
wait_for 10 sh -c "jack_lsp -c e2e-synth:input | grep -q '^ '" || fail "not connected to the synth"
[ -z "$(window_of Fehler:)" ] || fail "connecting showed an error box"

# heard_at_least N: waits (bounded) for the synth to have heard N events.
heard_at_least() {
  wait_for 10 sh -c "[ \$(grep -c ': ' '$E2E_TMP/e2e-synth.log') -ge $1 ]"
}

step "channel 2"
# From the connect button, back past the device list to the channel list (the tab
# order wraps), and one entry down; the keyboard needs no popup to settle, and the
# program takes X's events in the order they were sent, so the press below comes after.
xdotool key shift+Tab shift+Tab Down

step "play key 3"
xdotool mousemove --window "$W" $KEY3 mousedown 1
heard_at_least 1 || fail "the synth heard nothing of the press"
xdotool mouseup 1
heard_at_least 2 || fail "the synth heard nothing of the release"
# Key 4 is the marker: words reach the synth in the order they were sent, so anything
# more that key 3 sent stands before the marker's.
click_at "$W" $KEY4
heard_at_least 4 || fail "the synth did not hear the marker key"
EVENTS=$(dump_events e2e-synth | tr '\n' '|')
[ "$EVENTS" = "91 03 7f|81 03 7f|91 04 7f|81 04 7f|" ] || fail "the synth heard '$EVENTS'"

import -window "$W" "$ARTIFACTS/quorvi.png" 2>/dev/null || fail "no screenshot"

step "Connect while the server is stopped: the window repaints while it waits"
# Keys 0 to 2 (never pressed, so their look stays), uncovered while the Connect waits
# (up to its 2 s bound) for a server stopped with SIGSTOP, must come back as they were,
# from the program's own paint: nothing else draws them (no window manager, no compositor).
eval "$(xdotool getwindowgeometry --shell "$W")"
read -r k0x k0y <<<"$(point "$LAYOUT_POINTS" Command1 0)"
read -r k2x _ <<<"$(point "$LAYOUT_POINTS" Command1 2)"
ROW="$((k2x - k0x))x16+$((X + k0x))+$((Y + k0y - 8))"
keys_row() { import -window root -crop "$ROW" rgb:- 2>/dev/null | md5sum; }
BEFORE=$(keys_row)
import -window root -crop "$ROW" "$ARTIFACTS/keys-before.png" 2>/dev/null
now_ms() { echo $(($(date +%s%N) / 1000000)); }
# repainted_in_wait: 0 when the row came back while the Connect still waited, 1 when it
# did not, 2 when the steps took too long to tell (the wait may have ended first).
repainted_in_wait() {
  local start cover rc=1 uncovered played
  played=$(grep -c ': 91 01 7f' "$E2E_TMP/e2e-synth.log")
  kill -STOP "$JACK_PID"
  start=$(now_ms)
  click_at "$W" $CONNECT
  xmessage -title cover -geometry "${WIDTH}x${HEIGHT}+$X+$Y" cover 2>/dev/null &
  cover=$!
  wait_for 5 window_of cover || { kill -CONT "$JACK_PID"; fail "the cover did not show"; }
  kill "$cover"; wait "$cover" 2>/dev/null
  wait_for 5 sh -c "! xdotool search --onlyvisible --name '^cover\$'" ||
    { kill -CONT "$JACK_PID"; fail "the cover stayed"; }
  uncovered=$(now_ms)
  while [ "$(now_ms)" -lt $((start + 1500)) ]; do
    [ "$(keys_row)" = "$BEFORE" ] && { rc=0; break; }
  done
  # Seen after the wait may have ended, or too little time left to see it: cannot tell.
  if { [ "$rc" = 0 ] && [ "$(now_ms)" -ge $((start + 1800)) ]; } ||
    { [ "$rc" = 1 ] && [ "$uncovered" -ge $((start + 1000)) ]; }; then
    rc=2
  fi
  [ "$rc" = 1 ] && import -window root -crop "$ROW" "$ARTIFACTS/keys-in-wait.png" 2>/dev/null
  kill -CONT "$JACK_PID"
  # The Connect ends connected again, and key 1, clicked now, plays once it has returned;
  # or, had it waited out its bound, with a box (the click then meets the box).
  click_at "$W" $KEY1
  wait_for 10 sh -c "[ \$(grep -c ': 91 01 7f' '$E2E_TMP/e2e-synth.log') -gt $played ] || xdotool search --onlyvisible --name '^Fehler:\$'" ||
    fail "the Connect did not end after the server went on"
  if [ -n "$(window_of Fehler:)" ]; then
    xdotool windowfocus --sync "$(window_of Fehler:)" key Return
    wait_for 10 sh -c "! xdotool search --onlyvisible --name '^Fehler:\$'" || fail "box did not go away"
  fi
  return "$rc"
}
for try in 1 2 3; do
  repainted_in_wait; rc=$?
  [ "$rc" = 2 ] || break
  echo "   (try $try: too slow to tell within the Connect's wait)"
done
[ "$rc" = 0 ] || fail "the keys were not repainted while the Connect waited"

step "close the window"
close_and_wait "$WM_CLOSE" "$W" "$QPID"
wait_for 5 sh -c "! jack_lsp -c e2e-synth:input | grep -q '^ '" || fail "still connected after exit"
grep -v -e '^QStandardPaths' "$E2E_TMP/quorvi.err" | grep . && fail "quorvi wrote to stderr"
echo "1 passed, 0 failed"
