#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The real quorvi under Xvfb while the built-in synthesizer loads its soundfont, the load
# held by HOLD_LOAD (tests/synth/hold_load.cpp) at its start or as it reads the file
# again for its samples: a JACK port picked and connected meanwhile gets exactly its
# words; the file cut as its samples are read brings the "Fehler:" box, with a key held
# and with the window closed while the box is up. The synthesizer's audio goes to JACK.
# usage: quorvi_synth_load.sh QUORVI WM_CLOSE ARTIFACT_DIR LAYOUT_POINTS HOLD_LOAD
set -u
QUORVI=$1 WM_CLOSE=$2 ARTIFACTS=$3 LAYOUT_POINTS=$4 HOLD_LOAD=$5
. "$(dirname "$0")/lib.sh"
mkdir -p "$ARTIFACTS"
unset PULSE_SERVER

start_xvfb
start_jack
start_dump e2e-port

CONNECT=$(point "$LAYOUT_POINTS" btnOpenOutputDevice)
LIST=$(point "$LAYOUT_POINTS" lstOutDevs)
KEY3=$(point "$LAYOUT_POINTS" Command1 3)
KEY5=$(point "$LAYOUT_POINTS" Command1 5)

# start_held READING: quorvi whose soundfont load holds at the first read of its
# READING-th reading of the file until let_go says how it goes on.
start_held() {
  HOLD="$E2E_TMP/hold"
  rm -rf "$HOLD" && mkdir -p "$HOLD" && mkfifo "$HOLD/gate"
  env LD_PRELOAD="$HOLD_LOAD${LD_PRELOAD:+:$LD_PRELOAD}" QUORVI_HOLD_DIR="$HOLD" \
    QUORVI_HOLD_READING="$1" ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" \
    "$QUORVI" >"$E2E_TMP/quorvi.out" 2>"$E2E_TMP/quorvi.err" &
  QPID=$!
  E2E_PIDS+=($QPID)
  wait_for 20 window_of Quorvi || fail "no window titled Quorvi"
  W=$(window_of Quorvi)
}
held() { [ -e "$HOLD/reached" ]; }
# let_go go|fail
let_go() {
  local byte=g
  [ "$1" = fail ] && byte=f
  timeout 10 sh -c "printf $byte >'$HOLD/gate'" || fail "the held load was not there to let go"
}
loads() { cat /proc/"$QPID"/task/*/comm 2>/dev/null | grep -cx 'quorvi load'; }
# connect_typed NAME: selects the entry NAME starts, by typing into the list, and connects.
connect_typed() {
  click_at "$W" $LIST
  xdotool type --delay 20 "$1"
  click_at "$W" $CONNECT
}
no_stderr() {
  grep -v -e '^QStandardPaths' "$E2E_TMP/quorvi.err" | grep . && fail "quorvi wrote to stderr"
  return 0
}
heard() { dump_events e2e-port | tr '\n' '|'; }
expect_heard() {
  local want=${1//[^|]/}
  wait_for 10 sh -c "[ \$(grep -c ': ' '$E2E_TMP/e2e-port.log') -ge ${#want} ]"
  [ "$(heard)" = "$1" ] || fail "$2: the port heard '$(heard)', not '$1'"
}
box_up() { wait_for 15 window_of "Fehler:"; }
dismiss_box() {
  xdotool windowfocus --sync "$(window_of Fehler:)" key Return
  wait_for 10 sh -c "! xdotool search --onlyvisible --name '^Fehler:\$'" || fail "box did not go away"
}

for reading in 1 2; do
  step "a JACK port picked while the load holds in its reading $reading of the file"
  start_held "$reading"
  HEARD=$(heard)
  connect_typed Built-in
  # The pick follows as soon as the load holds: typed just after the name before it.
  for _ in $(seq 1500); do held && break; sleep 0.01; done
  held || fail "the load was not held"
  connect_typed e2e-port
  wait_for 10 sh -c "jack_lsp -c e2e-port:input | grep -q '^ '" || fail "the pick did not connect the port"
  click_at "$W" $KEY3
  expect_heard "$HEARD""90 03 7f|80 03 7f|" "key 3"
  [ "$(loads)" = 1 ] || fail "the load no longer holds"
  [ -z "$(window_of Fehler:)" ] || fail "a box came"
  let_go go
  wait_for 15 sh -c "[ \$(cat /proc/$QPID/task/*/comm | grep -cx 'quorvi load') = 0 ]" ||
    fail "the closed synthesizer's load did not stop"
  close_and_wait "$WM_CLOSE" "$W" "$QPID"
  no_stderr
done

step "the file cut as its samples are read, a key held: its box"
start_held 2
connect_typed Built-in
wait_for 15 held || fail "the load was not held"
xdotool mousemove --window "$W" $KEY5 mousedown 1
[ -z "$(window_of Fehler:)" ] || fail "a box before the load failed"
let_go fail
box_up || fail "no box titled Fehler: for the load that failed"
import -window "$(window_of Fehler:)" "$ARTIFACTS/synth-cut-in-samples.png" 2>/dev/null
xdotool mouseup 1
dismiss_box
wait_for 15 sh -c "[ \$(cat /proc/$QPID/task/*/comm | grep -cx 'quorvi load') = 0 ]" ||
  fail "the failed load's thread did not end"
step "and the port is played after it"
HEARD=$(heard)
connect_typed e2e-port
click_at "$W" $KEY3
expect_heard "$HEARD""90 03 7f|80 03 7f|" "key 3 after the box"

step "the window closed while that box is up: the box keeps it, as every box does"
# Every read of the soundfont finds its end from now on: the next load fails at once.
connect_typed Built-in
box_up || fail "no box titled Fehler: for the second load"
"$WM_CLOSE" "$W"
# The box's own close after the window's: it goes, and the window with the program stays
# (a window a modal box blocks is not closed).
"$WM_CLOSE" "$(window_of Fehler:)"
wait_for 10 sh -c "! xdotool search --onlyvisible --name '^Fehler:\$'" || fail "box did not go away"
kill -0 "$QPID" 2>/dev/null && [ -n "$(window_of Quorvi)" ] || fail "quorvi ended with the box's close"
close_and_wait "$WM_CLOSE" "$W" "$QPID"
no_stderr

step "SIGTERM while that box is up"
start_held 1
connect_typed Built-in
wait_for 15 held || fail "the load was not held"
let_go fail
box_up || fail "no box titled Fehler: for the load that failed"
kill -TERM "$QPID"
for _ in $(seq 100); do kill -0 "$QPID" 2>/dev/null || break; sleep 0.1; done
kill -0 "$QPID" 2>/dev/null && fail "quorvi still runs after SIGTERM"
wait "$QPID"; rc=$?
[ "$rc" = 0 ] || fail "exit status $rc after SIGTERM"
no_stderr
echo "1 passed, 0 failed"
