#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The built-in synthesizer as a user hears it: quorvi under Xvfb plays into a private
# PulseAudio null sink, recorded from its monitor; then, with no audio server at all,
# connecting shows the reason and the program goes on.
# usage: quorvi_synth_audio.sh QUORVI WM_CLOSE ARTIFACT_DIR LAYOUT_POINTS
set -u
QUORVI=$1 WM_CLOSE=$2 ARTIFACTS=$3 LAYOUT_POINTS=$4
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

start_quorvi() {
  "$QUORVI" >"$E2E_TMP/quorvi.out" 2>"$E2E_TMP/quorvi.err" &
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
close_quorvi() {
  close_and_wait "$WM_CLOSE" "$W" "$QPID"
  grep -v -e '^QStandardPaths' "$E2E_TMP/quorvi.err" | grep . && fail "quorvi wrote to stderr"
  return 0
}

# RMS of 100 ms windows of 16-bit mono at 48 kHz: "first-window loudest-window".
loudness() {
  od -An -v -t d2 -w2 "$1" | awk '
    { s += $1 * $1; n++; if (n == 4800) { r = sqrt(s / n); if (w == 0) first = r; if (r > max) max = r; w++; s = 0; n = 0 } }
    END { printf "%.1f %.1f\n", first, max }'
}

step "play the built-in synthesizer into the null sink"
start_quorvi
select_synth_and_connect
sleep 1
[ -z "$(window_of Fehler:)" ] || fail "connecting to the synth showed an error box"
parec -d quorvi_null.monitor --raw --format=s16le --rate=48000 --channels=1 >"$E2E_TMP/rec.raw" &
REC=$!
E2E_PIDS+=($REC)
sleep 1
xdotool mousemove --window "$W" $KEY5 mousedown 1
sleep 1
xdotool mouseup 1
sleep 0.5
kill "$REC"; wait "$REC" 2>/dev/null
cp "$E2E_TMP/rec.raw" "$ARTIFACTS/synth-key5.s16le-48k-mono.raw"
read -r SILENCE LOUDEST < <(loudness "$E2E_TMP/rec.raw")
echo "RMS before the press: $SILENCE, loudest 100 ms: $LOUDEST"
awk -v s="$SILENCE" -v l="$LOUDEST" 'BEGIN { exit !(l > 100 && l > 10 * (s + 1)) }' ||
  fail "the recording is not clearly louder than the silence before the press"
close_quorvi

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
