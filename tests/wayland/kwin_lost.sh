#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# KWin killed under quorvi, connected to jack_midi_dump through JACK: with a key held, its
# Note Off reaches the synth; with the notice box open, nothing is sent. Either way the
# device is closed and the program ends with status 1 and one line of its own.
# usage: kwin_lost.sh QUORVI WL_POINTER LAYOUT_POINTS
set -u
QUORVI=$1 WL_POINTER=$2 LAYOUT_POINTS=$3
. "$(dirname "$0")/../e2e/lib.sh"
. "$(dirname "$0")/lib_wayland.sh"
. "$(dirname "$0")/lib_kwin.sh"

start_jack
start_dump e2e-synth
gone() { ! kill -0 "$1" 2>/dev/null; }

HEARD=""
for CASE in held box; do
  step "KWin killed, $CASE"
  start_kwin 1
  rm -f "$E2E_TMP/pointer.in"
  start_pointer
  "$QUORVI" >/dev/null 2>"$E2E_TMP/quorvi.err" &
  QPID=$!
  E2E_PIDS+=($QPID)
  wait_for 20 kwin_view_of Quorvi || fail "$CASE: no window: $(cat "$E2E_TMP/quorvi.err")"
  V=$(kwin_view_of Quorvi)
  connect_synth "$CASE"
  if [ "$CASE" = held ]; then
    pointer move $(point_in "$V" "$LAYOUT_POINTS" Command1 7)
    pointer down
    HEARD="${HEARD}90 07 7f|"
    expect_heard "$HEARD" "$CASE: key 7 pressed"
  else
    # Back to the list, its entry unselected (the connection stays), Connect: the box.
    pointer key shift+Tab
    pointer key ctrl+space
    click "$V" "$LAYOUT_POINTS" btnOpenOutputDevice
    wait_for 10 kwin_view_of "Fehler:" || fail "$CASE: no box"
  fi
  { kill -9 "$KWIN_PID"; wait "$KWIN_PID"; } 2>/dev/null
  wait_for 5 gone "$QPID" || fail "$CASE: quorvi still runs 5 s after KWin was killed"
  wait "$QPID"; rc=$?
  [ "$CASE" = held ] && HEARD="${HEARD}80 07 7f|"
  [ "$(heard)" = "$HEARD" ] || fail "$CASE: the synth heard '$(heard)', not '$HEARD'"
  connected && fail "$CASE: still connected after the exit"
  [ "$rc" = 1 ] || fail "$CASE: exit status $rc, not 1"
  lines=$(grep -v -e '^QStandardPaths' "$E2E_TMP/quorvi.err")
  [ "$(echo "$lines" | wc -l)" = 1 ] && [ "${lines#quorvi: }" != "$lines" ] ||
    fail "$CASE: not one line of quorvi's own on stderr: $lines"
  exec {POINTER_FD}>&-
  stop_kwin
done
echo "2 passed, 0 failed"
