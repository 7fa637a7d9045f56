#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The real quorvi under Xvfb with JACK, in what a desktop session does to it: a held
# key whose pointer a box or an unmap takes away, its icon, and the signals of a
# logout (one of them while a box is up), each of which must close the device the
# normal way and exit 0; and a start with stdin and stdout closed.
# usage: quorvi_session.sh QUORVI LAYOUT_POINTS
set -u
QUORVI=$1 LAYOUT_POINTS=$2
. "$(dirname "$0")/../e2e/lib.sh"

# A step has passed once the next one begins or the script ends; a failure ends the run,
# since each step goes on from where the one before left the program.
passed=0 current=""
step() {
  [ -n "$current" ] && passed=$((passed + 1))
  current=$*
  echo "-- $*"
}
fail() {
  echo "FAIL: $*" >&2
  echo "$passed passed, 1 failed (${current:-before the first step})"
  exit 1
}

start_xvfb
start_jack
start_dump e2e-synth

CONNECT=$(point "$LAYOUT_POINTS" btnOpenOutputDevice)
LIST=$(point "$LAYOUT_POINTS" lstOutDevs)
KEY0=$(point "$LAYOUT_POINTS" Command1 0)
KEY5=$(point "$LAYOUT_POINTS" Command1 5)
KEY9=$(point "$LAYOUT_POINTS" Command1 9)

# start_connected: quorvi running as $QPID, window $W, connected to the synth.
start_connected() {
  start_quorvi window_of
  W=$V
  click_at "$W" $LIST
  xdotool type --delay 20 e2e-synth
  click_at "$W" $CONNECT
  wait_for 10 sh -c "jack_lsp -c e2e-synth:input | grep -q '^ '" || fail "not connected to the synth"
}

# after_release HEARD WHAT: a release the program must pass over sends nothing. Key 9,
# clicked next, is the marker: the words reach the synth in the order they were sent, so
# a stray word of the release would stand before the marker's.
after_release() {
  click_at "$W" $KEY9
  expect_heard "$1""90 09 7f|80 09 7f|" "$2"
}

start_connected
step "the window carries the program's icon"
xprop -id "$W" _NET_WM_ICON | grep -q 'Icon (16 x 16)' || fail "no 16 x 16 icon on the window"

step "a fixed-size window offers no maximize"
# Motif hints: flags, functions (0x10 maximize), decorations (0x40 maximize button).
IFS=', ' read -r flags functions decorations _ < <(xprop -id "$W" _MOTIF_WM_HINTS | sed 's/.*= //')
[ $((flags & 3)) = 3 ] && [ $((functions & 0x10)) = 0 ] && [ $((decorations & 0x40)) = 0 ] ||
  fail "the window's Motif hints allow maximize: $flags, $functions, $decorations"

step "a held key, then Connect from the keyboard with nothing selected"
# Back to the list (the connect button had the focus) and unselect its entry.
# The program takes X's events in the order they were sent: the focus and the unselection
# come before the press, which must sound before the box is asked for.
xdotool key shift+Tab ctrl+space
xdotool mousemove --window "$W" $KEY0 mousedown 1
expect_heard "90 00 7f|" "the press"
xdotool key shift+Tab space
wait_for 10 window_of "Fehler:" || fail "no box for a missing selection"
expect_heard "90 00 7f|80 00 7f|" "box"
xdotool windowfocus --sync "$(window_of Fehler:)" key Return
wait_for 10 sh -c "! xdotool search --onlyvisible --name '^Fehler:\$'" || fail "box did not go away"
xdotool mouseup 1
after_release "90 00 7f|80 00 7f|" "the real release after the box"

step "a held key, then the window is unmapped"
HEARD=$(heard)
xdotool mousemove --window "$W" $KEY5 mousedown 1
expect_heard "$HEARD""90 05 7f|" "the press"
xdotool windowunmap --sync "$W"
expect_heard "$HEARD""90 05 7f|80 05 7f|" "unmap"
xdotool windowmap --sync "$W"
xdotool mouseup 1
after_release "$HEARD""90 05 7f|80 05 7f|" "the real release after the unmap"

for sig in TERM INT HUP; do
  step "SIG$sig closes the window the normal way"
  [ -n "$(window_of Quorvi)" ] || start_connected
  if [ "$sig" = TERM ]; then
    # A logout while a box is up (the list has had no selection since the first
    # step): the box goes, then the window, the normal way.
    click_at "$W" $CONNECT
    wait_for 10 window_of "Fehler:" || fail "no box for a missing selection"
  fi
  kill -s "$sig" "$QPID"
  quorvi_ended "SIG$sig"
  wait_for 5 sh -c "! jack_lsp -c e2e-synth:input | grep -q '^ '" || fail "still connected after SIG$sig"
done
step "started with stdin, stdout and stderr closed, a library printing to stdout"
# Whatever the program opens first must not become fd 0, 1 or 2: fontconfig's debug
# output once went into the signal pipe and closed the window.
FC_DEBUG=1 "$QUORVI" <&- >&- 2>&- &
QPID=$!
E2E_PIDS+=($QPID)
wait_for 20 window_of Quorvi || fail "no window with stdin, stdout and stderr closed"
W=$(window_of Quorvi)
# A box shown and taken away: the program has gone round its event loop since the fonts
# were loaded, so a library's words in the signal pipe would have closed it by now.
click_at "$W" $CONNECT
wait_for 10 window_of "Fehler:" || fail "no box for a missing selection"
xdotool windowfocus --sync "$(window_of Fehler:)" key Return
wait_for 10 sh -c "! xdotool search --onlyvisible --name '^Fehler:\$'" || fail "box did not go away"
kill -0 "$QPID" 2>/dev/null && [ -n "$(window_of Quorvi)" ] ||
  fail "quorvi ended by itself with stdin, stdout and stderr closed"
for fd in 0 1 2; do
  [ "$(readlink "/proc/$QPID/fd/$fd")" = /dev/null ] || fail "fd $fd is $(readlink "/proc/$QPID/fd/$fd")"
done
kill -s TERM "$QPID"
for _ in $(seq 100); do kill -0 "$QPID" 2>/dev/null || break; sleep 0.1; done
kill -0 "$QPID" 2>/dev/null && fail "quorvi still runs after SIGTERM"
wait "$QPID"; rc=$?
[ "$rc" = 0 ] || fail "exit status $rc after SIGTERM"
[ -n "$current" ] && passed=$((passed + 1))
echo "$passed passed, 0 failed"
