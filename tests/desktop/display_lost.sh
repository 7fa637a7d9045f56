#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The display killed under quorvi, connected through JACK to jack_midi_dump, while key 3
# is held, and again while a box is up (the box let the held key 0 go): the held key's Note Off
# goes out first, Unload closes the device (the JACK client leaves the server the orderly
# way, not as a dead client), and quorvi exits 1 with its one line. The display is Xvfb or
# a headless sway, killed with SIGKILL.
# usage: display_lost.sh x11 QUORVI LAYOUT_POINTS [KILL_DISPLAY_AT_MODULE]
#        display_lost.sh sway QUORVI LAYOUT_POINTS WL_POINTER
set -u
KIND=$1 QUORVI=$2 LAYOUT_POINTS=$3 WL_POINTER=${4:-} KILL_DISPLAY_AT=${4:-}
. "$(dirname "$0")/../e2e/lib.sh"
[ "$KIND" = sway ] && . "$(dirname "$0")/../wayland/lib_wayland.sh"

passed=0

# The server's own account of each client's end: a client that dies without closing is
# "killed" there.
claim_jack_slot
jackd -v -n "$JACK_DEFAULT_SERVER" "$JACK_RT" -d dummy -r 48000 -p 256 >"$E2E_TMP/jackd.log" 2>&1 &
E2E_PIDS+=($!)
JACKD_PID=$!
wait_for 15 jack_lsp || fail "jackd did not start: $(tail -n 20 "$E2E_TMP/jackd.log")"
start_dump e2e-synth

# connect_to_synth: once quorvi's window shows, its synth entry picked and connected;
# $since counts the words the synth had heard by then.
connect_to_synth() {
  wait_for 20 shown Quorvi || fail "no window titled Quorvi: $(cat "$E2E_TMP/quorvi.err")"
  click_on lstOutDevs
  type_text e2e-synth
  click_on btnOpenOutputDevice
  wait_for 10 connected || fail "not connected to the synth"
  since=$(dump_events e2e-synth | wc -l)
}

# Per display: start it ($DISPLAY_PID), find the windows, point, type and press.
if [ "$KIND" = x11 ]; then
  start_display() {
    start_xvfb
    DISPLAY_PID=${E2E_PIDS[-1]}
  }
  shown() { window_of "$1"; }
  click_on() { click_at "$(window_of Quorvi)" $(point "$LAYOUT_POINTS" "$@"); }
  type_text() { xdotool type --delay 20 "$1"; }
  # X's events reach the window in the order they were sent, keys and buttons alike.
  unselect_list() { xdotool key shift+Tab ctrl+space; }
  to_connect_and_press() { xdotool key shift+Tab space; }
  hold_key() { xdotool mousemove --window "$(window_of Quorvi)" $(point "$LAYOUT_POINTS" Command1 "$1") mousedown 1; }
  VARIABLE=DISPLAY
else
  start_display() {
    # A fresh compositor in the same runtime dir: the killed one's sockets go first.
    rm -f "$SWAY_RT"/wayland-* "$SWAY_RT"/sway-ipc.*
    start_sway 1
    DISPLAY_PID=$SWAY_PID
    [ -n "${POINTER_FD:-}" ] && exec {POINTER_FD}>&-
    rm -f "$E2E_TMP/pointer.in" "$E2E_TMP/pointer.out"
    start_pointer
  }
  shown() { view_of "$1"; }
  click_on() { click "$(view_of Quorvi)" "$LAYOUT_POINTS" "$@"; }
  # Each tool returns once the compositor has taken its input, so keys and the pointer
  # reach the window in the order they were given.
  type_text() { wtype "$1" || fail "wtype $1"; }
  unselect_list() { wtype -M shift -k Tab -m shift -M ctrl -k space -m ctrl || fail "wtype"; }
  to_connect_and_press() { wtype -M shift -k Tab -m shift -k space || fail "wtype"; }
  hold_key() {
    pointer move $(point_in "$(view_of Quorvi)" "$LAYOUT_POINTS" Command1 "$1")
    pointer down
  }
  VARIABLE=WAYLAND_DISPLAY
fi

for with in key box; do
  key=3
  [ $with = box ] && key=0  # the key next to Connect in the tab order
  echo "-- $KIND killed while key $key is held$([ $with = box ] && echo ', a box up')"
  start_display
  "$QUORVI" >"$E2E_TMP/quorvi.out" 2>"$E2E_TMP/quorvi.err" &
  QPID=$!
  E2E_PIDS+=($QPID)
  connect_to_synth
  if [ $with = box ]; then
    # Back to the list, its entry unselected; the key held; then Connect from the
    # keyboard, with nothing selected: the notice box takes the pointer.
    unselect_list
    hold_key $key
    to_connect_and_press
    wait_for 10 shown "Fehler:" || fail "no box for a missing selection"
    expect_heard "90 0$key 7f|80 0$key 7f|" "the box" "$since"
  else
    hold_key $key
    expect_heard "90 0$key 7f|" "the held key" "$since"
  fi
  logged=$(stat -c %s "$E2E_TMP/jackd.log")
  killed=$(date +%s%N)
  kill -9 "$DISPLAY_PID"
  for _ in $(seq 100); do kill -0 "$QPID" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$QPID" 2>/dev/null && fail "quorvi still runs 10 s after its display was killed"
  wait "$QPID"
  rc=$?
  ms=$((($(date +%s%N) - killed) / 1000000))
  [ "$rc" = 1 ] || fail "exit status $rc, not 1: $(cat "$E2E_TMP/quorvi.err")"
  line="quorvi: lost the connection to the display ($VARIABLE=${!VARIABLE}); the MIDI output is closed"
  said=$(grep -v '^QStandardPaths' "$E2E_TMP/quorvi.err")
  [ "$said" = "$line" ] || fail "stderr is '$said', not '$line'"
  expect_heard "90 0$key 7f|80 0$key 7f|" "after the display was killed" "$since"
  connected && fail "still connected after quorvi ended"
  # (A connection that never became a client is killed with ref -1.)
  tail -c +$((logged + 1)) "$E2E_TMP/jackd.log" | grep -a -q 'ClientKill ref = [0-9]' &&
    fail "quorvi's JACK client was not closed: the server found it dead"
  echo "   exit 1 after $ms ms"
  passed=$((passed + 1))
done

# The GUI thread inside a wait for a MIDI server (a futex), not in its event loop's poll.
# Polled without a fork, at once: the Connect's wait lasts at most its 2 s bound, and the
# display must go while it lasts.
gui_waits() {
  local wchan end=$((SECONDS + $1))
  while [ "$SECONDS" -lt "$end" ]; do
    read -r wchan <"/proc/$QPID/wchan" 2>/dev/null
    case $wchan in futex*) return 0 ;; esac
    sleep 0.005
  done
  return 1
}
start_quorvi() {
  "$QUORVI" >"$E2E_TMP/quorvi.out" 2>"$E2E_TMP/quorvi.err" &
  QPID=$!
  E2E_PIDS+=($QPID)
}
# ended_with SECONDS LINE_PATTERN: quorvi ends within SECONDS, status 1, stderr one line.
ended_with() {
  local rc said
  for _ in $(seq $(($1 * 10))); do kill -0 "$QPID" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$QPID" 2>/dev/null && fail "quorvi still runs $1 s after its display was killed"
  wait "$QPID"
  rc=$?
  said=$(grep -v '^QStandardPaths' "$E2E_TMP/quorvi.err")
  [ "$rc" = 1 ] || fail "exit status $rc, not 1: '$said'"
  printf '%s\n' "$said" | grep -Eqx "$2" || fail "stderr is '$said', not one line of $2"
}
escaped() { printf '%s' "$1" | sed 's/[][\\.*^$+?(){}|]/\\&/g'; }

# A Connect that waits on a stopped JACK server holds the GUI thread: the display's end
# reported meanwhile (by a thread of Qt's own, on Wayland) waits for it, and the held
# key's Note Off, Unload and the line still come.
echo "-- $KIND killed while a Connect waits on a stopped JACK server, key 0 held"
start_display
start_quorvi
connect_to_synth
hold_key 0
expect_heard "90 00 7f|" "the held key" "$since"
kill -STOP "$JACKD_PID"
to_connect_and_press
gui_waits 10 || { kill -CONT "$JACKD_PID"; fail "no Connect waited on the stopped server"; }
logged=$(stat -c %s "$E2E_TMP/jackd.log")
kill -9 "$DISPLAY_PID"
kill -CONT "$JACKD_PID"
ended_with 15 "quorvi: lost the connection to the display \($VARIABLE=$(escaped "${!VARIABLE}")(: .*)?\); the MIDI output is closed"
# The held key is let go before the Connect closes its device: its Note Off waits in the
# stopped server's queue and goes out in the first cycles after it runs again. A server
# back from a stop may lose those cycles' words itself (its xruns); only then is the Note
# Off not asked for.
if ! wait_for 20 heard_is "90 00 7f|80 00 7f|" "$since"; then
  xruns=$(tail -c +$((logged + 1)) "$E2E_TMP/jackd.log" | grep -a -c 'XRun' || true)
  [ "$xruns" -gt 0 ] || fail "after the display was killed: the synth heard '$(heard_since "$since")', not '90 00 7f|80 00 7f|'"
  echo "   [XRUN] jackd lost $xruns cycles after its stop: the Note Off is not asked for"
fi
connected && fail "still connected after quorvi ended"
tail -c +$((logged + 1)) "$E2E_TMP/jackd.log" | grep -a -q 'ClientKill ref = [0-9]' &&
  fail "quorvi's JACK client was not closed: the server found it dead"
echo "   exit 1"
passed=$((passed + 1))

# The display killed at moments of the start, from before Qt reaches it to the window
# shown: exactly one line of the program's own, status 1, whatever the moment.
echo "-- $KIND killed at moments of the start"
start_display
begun=$(date +%s%N)
start_quorvi
wait_for 20 shown Quorvi || fail "no window titled Quorvi: $(cat "$E2E_TMP/quorvi.err")"
span=$((($(date +%s%N) - begun) / 1000))  # microseconds to the window shown
kill "$QPID"
wait "$QPID"
# The first half: Qt reaches the display, makes its screens and the window there.
for step in $(seq 0 19); do
  start_display
  value=$(escaped "${!VARIABLE}")
  start_quorvi
  sleep "$(awk -v us=$((span * step / 40)) 'BEGIN { printf "%.6f", us / 1e6 }')"
  kill -9 "$DISPLAY_PID"
  ended_with 15 "quorvi: (no display found \(cannot connect to $VARIABLE=$value\); start it from a desktop session|lost the connection to the display \($VARIABLE=$value(: .*)?\)(; the MIDI output is closed)?)"
  wait "$DISPLAY_PID" 2>/dev/null  # reaped: its display number free again
done
echo "   20 moments in $((span / 1000)) ms of start, each one line and status 1"
passed=$((passed + 1))

# One moment made sure of: inside QApplication's construction, when Qt waits for its
# screens' monitors (Qt 6.4 then reads the answer that never came).
if [ "$KIND" = x11 ] && [ -n "$KILL_DISPLAY_AT" ]; then
  echo "-- x11 killed while Qt asks for its screens"
  start_display
  QUORVI_KILL_DISPLAY=$DISPLAY_PID LD_PRELOAD="$KILL_DISPLAY_AT${LD_PRELOAD:+:$LD_PRELOAD}" \
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" \
    "$QUORVI" >"$E2E_TMP/quorvi.out" 2>"$E2E_TMP/quorvi.err" &
  QPID=$!
  E2E_PIDS+=($QPID)
  ended_with 15 "quorvi: lost the connection to the display \(DISPLAY=$(escaped "$DISPLAY")\)"
  echo "   one line, status 1"
  passed=$((passed + 1))
fi
echo "$passed passed, 0 failed"
