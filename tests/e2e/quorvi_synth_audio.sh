#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The built-in synthesizer as a user hears it: quorvi under Xvfb plays into a private
# PulseAudio null sink, recorded from its monitor; then, with no audio server at all,
# connecting shows the reason and the program goes on. Between them, the soundfont's load
# held by HOLD_LOAD (tests/synth/hold_load.cpp): a Connect again, a failure, a close and
# SIGTERM while it holds.
# usage: quorvi_synth_audio.sh QUORVI WM_CLOSE ARTIFACT_DIR LAYOUT_POINTS HOLD_LOAD
set -u
QUORVI=$1 WM_CLOSE=$2 ARTIFACTS=$3 LAYOUT_POINTS=$4 HOLD_LOAD=$5
. "$(dirname "$0")/lib.sh"
mkdir -p "$ARTIFACTS"
unset JACK_DEFAULT_SERVER PULSE_SERVER
export JACK_DEFAULT_SERVER="quorvi-none-$$"  # no JACK server answers to this name

start_xvfb

# A private PulseAudio with a null sink.
. "$(dirname "$0")/null_pulse.sh"
PA="$E2E_TMP/pulse"
start_null_pulse "$PA" quorvi_null
E2E_PIDS+=($PA_PID)
wait_for 15 pactl info || fail "pulseaudio did not start: $(cat "$PA/log")"

# Where the controls are, from the window's layout.
CONNECT=$(point "$LAYOUT_POINTS" btnOpenOutputDevice)
LIST=$(point "$LAYOUT_POINTS" lstOutDevs)
KEY5=$(point "$LAYOUT_POINTS" Command1 5)

# start_quorvi [VAR=VALUE...]: quorvi with these in its environment.
start_quorvi() {
  env "$@" "$QUORVI" >"$E2E_TMP/quorvi.out" 2>"$E2E_TMP/quorvi.err" &
  QPID=$!
  E2E_PIDS+=($QPID)
  wait_for 20 window_of Quorvi || fail "no window titled Quorvi"
  W=$(window_of Quorvi)
}
select_synth_and_connect() {
  click_at "$W" $LIST
  xdotool type --delay 20 Built-in  # typing selects the entry that starts with it
  click_at "$W" $CONNECT
}
no_stderr() {
  grep -v -e '^QStandardPaths' "$E2E_TMP/quorvi.err" | grep . && fail "quorvi wrote to stderr"
  return 0
}
close_quorvi() {
  close_and_wait "$WM_CLOSE" "$W" "$QPID"
  no_stderr
}

# The loads under way: quorvi's threads of that name.
loads() { cat /proc/"$QPID"/task/*/comm 2>/dev/null | grep -cx 'quorvi load'; }
# The indexes of the null sink's inputs: the synthesizer's audio outputs.
sink_inputs() { pactl list short sink-inputs | cut -f1 | tr '\n' ' ' | sed 's/ $//'; }
connected_and_loaded() { [ -n "$(sink_inputs)" ] && [ "$(loads)" = 0 ]; }

# start_held_quorvi: quorvi whose first soundfont load holds at its first read until
# let_go says how it goes on.
start_held_quorvi() {
  HOLD="$E2E_TMP/hold"
  rm -rf "$HOLD" && mkdir -p "$HOLD" && mkfifo "$HOLD/gate"
  start_quorvi LD_PRELOAD="$HOLD_LOAD${LD_PRELOAD:+:$LD_PRELOAD}" QUORVI_HOLD_DIR="$HOLD" \
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
}
held() { [ -e "$HOLD/reached" ]; }
# let_go go|fail
let_go() {
  local byte=g
  [ "$1" = fail ] && byte=f
  timeout 10 sh -c "printf $byte >'$HOLD/gate'" || fail "the held load was not there to let go"
}

# RMS of 100 ms windows of 16-bit mono at 48 kHz: "first-window loudest-window".
loudness() {
  od -An -v -t d2 -w2 "$1" | awk '
    { s += $1 * $1; n++; if (n == 4800) { r = sqrt(s / n); if (w == 0) first = r; if (r > max) max = r; w++; s = 0; n = 0 } }
    END { printf "%.1f %.1f\n", first, max }'
}

# play_key5 NAME: key 5 held for a second, recorded from the sink's monitor; it must be
# clearly louder than the silence before the press.
play_key5() {
  parec -d quorvi_null.monitor --raw --format=s16le --rate=48000 --channels=1 \
    >"$E2E_TMP/rec.raw" &
  REC=$!
  E2E_PIDS+=($REC)
  wait_for 10 sh -c "pactl list short source-outputs | grep -q ." || fail "parec did not start"
  # 200 ms of the silence before the press, to compare with
  wait_for 10 sh -c "[ \$(stat -c %s '$E2E_TMP/rec.raw') -ge 19200 ]" || fail "parec recorded nothing"
  xdotool mousemove --window "$W" $KEY5 mousedown 1
  sleep 1  # the length of the press
  xdotool mouseup 1
  sleep 0.5  # and of its decay
  kill "$REC"; wait "$REC" 2>/dev/null
  cp "$E2E_TMP/rec.raw" "$ARTIFACTS/synth-$1.s16le-48k-mono.raw"
  read -r SILENCE LOUDEST < <(loudness "$E2E_TMP/rec.raw")
  echo "$1: RMS before the press: $SILENCE, loudest 100 ms: $LOUDEST"
  awk -v s="$SILENCE" -v l="$LOUDEST" 'BEGIN { exit !(l > 100 && l > 10 * (s + 1)) }' ||
    fail "$1: the recording is not clearly louder than the silence before the press"
}

# start_quorvi_read_only_home: quorvi whose HOME it cannot write to (a read-only bind
# mount of its own where it may make one).
start_quorvi_read_only_home() {
  local home="$E2E_TMP/read-only-home"
  mkdir -p "$home"
  if [ "$(id -u)" = 0 ] && unshare -m true 2>/dev/null; then
    unshare -m sh -c 'mount --bind -o ro "$1" "$1" && exec env HOME="$1" "$2"' sh "$home" \
      "$QUORVI" >"$E2E_TMP/quorvi.out" 2>"$E2E_TMP/quorvi.err" &
  else
    chmod 555 "$home"
    HOME="$home" "$QUORVI" >"$E2E_TMP/quorvi.out" 2>"$E2E_TMP/quorvi.err" &
  fi
  QPID=$!
  E2E_PIDS+=($QPID)
  wait_for 20 window_of Quorvi || fail "no window titled Quorvi"
  W=$(window_of Quorvi)
}

step "play the built-in synthesizer into the null sink, HOME read-only"
start_quorvi_read_only_home
select_synth_and_connect
wait_for 15 connected_and_loaded || fail "the synth did not connect and load"
[ -z "$(window_of Fehler:)" ] || fail "connecting to the synth showed an error box"
play_key5 key5
close_quorvi

step "Connect again while the first load holds: it sounds at once, the held load stops"
start_held_quorvi
select_synth_and_connect
wait_for 15 held || fail "the load was not held"
wait_for 15 sh -c "pactl list short sink-inputs | grep -q ." || fail "no audio output"
FIRST=$(sink_inputs)
click_at "$W" $CONNECT
# Done when the first output has given way to the second, the first load still held.
wait_for 15 sh -c "[ -n \"\$(pactl list short sink-inputs | cut -f1)\" ] &&
  [ \"\$(pactl list short sink-inputs | cut -f1)\" != '$FIRST' ] &&
  [ \"\$(pactl list short sink-inputs | wc -l)\" = 1 ]" ||
  fail "not exactly one new audio output: had $FIRST, now $(sink_inputs)"
wait_for 15 sh -c "[ \"\$(cat /proc/$QPID/task/*/comm | grep -cx 'quorvi load')\" = 1 ]" ||
  fail "the second load did not end"
[ -z "$(window_of Fehler:)" ] || fail "connecting again during the load showed an error box"
play_key5 again-during-load
[ "$(loads)" = 1 ] || fail "the first load is no longer held"
let_go go
wait_for 15 sh -c "! grep -qx 'quorvi load' /proc/$QPID/task/*/comm" ||
  fail "the closed device's load did not stop"
[ "$(pactl list short sink-inputs | wc -l)" = 1 ] || fail "audio outputs left: $(sink_inputs)"
close_quorvi

step "a load that fails after the Connect is told at once"
start_held_quorvi
select_synth_and_connect
wait_for 15 held || fail "the load was not held"
[ -z "$(window_of Fehler:)" ] || fail "a box before the load failed"
let_go fail
wait_for 15 window_of "Fehler:" || fail "no box titled Fehler: for the failed load"
B=$(window_of "Fehler:")
import -window "$B" "$ARTIFACTS/synth-failed-load.png" 2>/dev/null
xdotool windowfocus --sync "$B" key Return
wait_for 10 sh -c "! xdotool search --onlyvisible --name '^Fehler:\$'" || fail "box did not go away"
wait_for 15 sh -c "! pactl list short sink-inputs | grep -q ." || fail "the failed synth still plays"
click_at "$W" $KEY5
kill -0 "$QPID" || fail "quorvi ended after the failed load"
close_quorvi

# end_held HOW: the window closed, or SIGTERM, while the load holds: the program ends by
# itself with status 0, never waiting for the load.
end_held() {
  start_held_quorvi
  select_synth_and_connect
  wait_for 15 held || fail "$1: the load was not held"
  local began=$(date +%s%N) rc gone=""
  if [ "$1" = close ]; then "$WM_CLOSE" "$W"; else kill -TERM "$QPID"; fi
  for _ in $(seq 500); do kill -0 "$QPID" 2>/dev/null || { gone=1; break; }; sleep 0.01; done
  [ -n "$gone" ] || fail "$1: quorvi still runs 5 s later, its load held"
  echo "$1: ended after $((($(date +%s%N) - began) / 1000000)) ms"
  wait "$QPID"; rc=$?
  [ "$rc" = 0 ] || fail "$1: exit status $rc"
  no_stderr
}
step "the window closed while the load holds"
end_held close
step "SIGTERM while the load holds"
end_held term

# Our own PulseAudio processes: those started with this run's folders (another test run
# may have a PulseAudio of its own meanwhile).
our_pulseaudio() {
  local pid
  for pid in $(pgrep -x pulseaudio); do
    tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -q "=$E2E_TMP" && echo "$pid"
  done
  return 0
}

step "no audio server at all"
stop_pids "$PA_PID"
unset PULSE_SERVER
[ -z "$(our_pulseaudio)" ] || fail "pulseaudio did not stop"
start_quorvi
select_synth_and_connect
wait_for 15 window_of "Fehler:" || fail "no box titled Fehler: without audio"
B=$(window_of "Fehler:")
import -window "$B" "$ARTIFACTS/synth-no-audio.png" 2>/dev/null
xdotool windowfocus --sync "$B" key Return
wait_for 10 sh -c "! xdotool search --onlyvisible --name '^Fehler:\$'" || fail "box did not go away"
kill -0 "$QPID" || fail "quorvi ended after the failed open"
[ -z "$(our_pulseaudio)" ] || fail "connecting started an audio server"
close_quorvi
echo "1 passed, 0 failed"
