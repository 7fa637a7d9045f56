#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The real quorvi on a desktop's PipeWire: pipewire, wireplumber and pipewire-pulse under a
# private runtime dir and D-Bus session bus, JACK through pipewire-jack (pw-jack). Exact
# bytes into a JACK peer, the virtual port patched from outside, PipeWire killed while
# connected (the box at once, the window never held) and Connect working again once it
# is back, and the built-in synthesizer heard on pipewire-pulse's null sink.
# usage: quorvi_pipewire.sh QUORVI WM_CLOSE ARTIFACT_DIR LAYOUT_POINTS
set -u
QUORVI=$1 WM_CLOSE=$2 ARTIFACTS=$3 LAYOUT_POINTS=$4
. "$(dirname "$0")/../e2e/lib.sh"
mkdir -p "$ARTIFACTS"
unset JACK_DEFAULT_SERVER JACK_PROMISCUOUS_SERVER PIPEWIRE_REMOTE
export HOME="$E2E_TMP/home" PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse/native"
mkdir -p "$HOME"

start_xvfb
# A session bus of this run's own: WirePlumber and pipewire-pulse look for one.
dbus-daemon --session --nofork --nopidfile --address="unix:path=$E2E_TMP/bus" \
  >"$E2E_TMP/dbus.log" 2>&1 &
E2E_PIDS+=($!)
export DBUS_SESSION_BUS_ADDRESS="unix:path=$E2E_TMP/bus"
wait_for 10 test -S "$E2E_TMP/bus" || fail "no session bus: $(cat "$E2E_TMP/dbus.log")"

null_sink_is_default() {
  pactl set-default-sink quorvi_null && [ "$(pactl get-default-sink)" = quorvi_null ]
}
# start_pipewire: the server, its session manager and its PulseAudio server, with a null
# sink as the default sink.
start_pipewire() {
  pipewire >>"$E2E_TMP/pipewire.log" 2>&1 &
  PW_PID=$!
  E2E_PIDS+=($PW_PID)
  wait_for 10 test -S "$XDG_RUNTIME_DIR/pipewire-0" || fail "pipewire did not start: $(cat "$E2E_TMP/pipewire.log")"
  wireplumber >>"$E2E_TMP/wireplumber.log" 2>&1 &
  WP_PID=$!
  E2E_PIDS+=($WP_PID)
  pipewire-pulse >>"$E2E_TMP/pipewire-pulse.log" 2>&1 &
  PP_PID=$!
  E2E_PIDS+=($PP_PID)
  wait_for 15 pactl info || fail "pipewire-pulse did not start: $(cat "$E2E_TMP/pipewire-pulse.log")"
  pactl load-module module-null-sink sink_name=quorvi_null >/dev/null || fail "no null sink"
  # Refused ("Not supported") until the session manager has taken up the new sink.
  wait_for 10 null_sink_is_default || fail "the null sink did not become the default sink"
  wait_for 10 pw-jack jack_lsp || fail "pipewire-jack does not answer"
}
start_dump() {
  stdbuf -oL pw-jack jack_midi_dump "$1" >>"$E2E_TMP/$1.log" 2>&1 &
  DUMP_PID=$!
  E2E_PIDS+=($DUMP_PID)
  wait_for 10 sh -c "pw-jack jack_lsp | grep -qx '$1:input'" || fail "jack_midi_dump did not register"
}
heard_more_than() { [ "$(heard_count)" -gt "$1" ]; }
connected() { pw-jack jack_lsp -c e2e-synth:input | grep -q '^ '; }
box_gone() { ! xdotool search --onlyvisible --name '^Fehler:$'; }
# play KEY: pressed until the synth has heard the Note On, then released until it has
# heard the Note Off.
play() {
  local n
  n=$(heard_count)
  xdotool mousemove --window "$W" $(point "$LAYOUT_POINTS" Command1 "$1") mousedown 1
  wait_for 10 heard_more_than "$n" || fail "key $1: no Note On reached the synth; it heard '$(heard)'"
  xdotool mouseup 1
  wait_for 10 heard_more_than "$((n + 1))" ||
    fail "key $1: no Note Off reached the synth; it heard '$(heard)'"
}
# A key whose words go nowhere.
press_and_release() {
  xdotool mousemove --window "$W" $(point "$LAYOUT_POINTS" Command1 "$1") mousedown 1 mouseup 1
}
# pw_sockets_of PID: the inodes of PID's connections to the PipeWire server, as the
# server's ends of them name their peers.
pw_sockets_of() {
  local peer
  for peer in $(ss -xpn | awk -v pw="pid=$PW_PID," 'index($0, pw) { print $8 }'); do
    ls -l "/proc/$1/fd" 2>/dev/null | grep -q "socket:\[$peer\]" && echo "$peer"
  done
}
# lets_go_of PID INODE...: PID has none of these sockets open any more.
lets_go_of() {
  local pid=$1 inode; shift
  for inode in "$@"; do ls -l "/proc/$pid/fd" 2>/dev/null | grep -q "socket:\[$inode\]" && return 1; done
  return 0
}
# select_and_connect TEXT: the entry that starts with TEXT, then Connect.
select_and_connect() {
  click_at "$W" $(point "$LAYOUT_POINTS" lstOutDevs)
  xdotool type --delay 20 "$1"
  click_at "$W" $(point "$LAYOUT_POINTS" btnOpenOutputDevice)
}

start_pipewire
start_dump e2e-synth

step "exact bytes into a JACK peer under pw-jack"
# On the session's accessibility bus, so that the boxes' texts can be read back.
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 pw-jack "$QUORVI" >"$E2E_TMP/quorvi.out" 2>"$E2E_TMP/quorvi.err" &
QPID=$!
E2E_PIDS+=($QPID)
wait_for 20 window_of Quorvi || fail "no window titled Quorvi: $(cat "$E2E_TMP/quorvi.err")"
W=$(window_of Quorvi)
# The key right after Connect, queued behind it: Connect returns once the link carries
# words, so its first word is heard.
select_and_connect e2e-synth
play 3
connected || fail "not connected to the synth"
grep -q 'pipewire-0.3/jack/libjack' "/proc/$QPID/maps" || fail "not PipeWire's libjack"
box_gone || fail "connecting showed a box"
expect_heard "90 03 7f|80 03 7f|" "key 3"

step "the virtual port, patched from outside"
start=$(date +%s%N)
# The list's first entry; its centre, clicked first, is another one.
click_at "$W" $(point "$LAYOUT_POINTS" lstOutDevs)
xdotool key Home
click_at "$W" $(point "$LAYOUT_POINTS" btnOpenOutputDevice)
# The port to the synth gives its last words first, which waits for PipeWire's cycles.
wait_for 20 sh -c "pw-jack jack_lsp | grep -qx 'Quorvi:Quorvi'" || fail "no virtual port Quorvi:Quorvi; ports: $(pw-jack jack_lsp -c | tr '\n' ' ')"
echo "virtual port after $((($(date +%s%N) - start) / 1000000)) ms"
wait_for 5 sh -c "! pw-jack jack_lsp -c e2e-synth:input | grep -q '^ '" ||
  fail "the earlier connection stayed"
pw-jack jack_connect Quorvi:Quorvi e2e-synth:input || fail "jack_connect refused"
wait_for 10 connected || fail "the patch did not take"
play 5
expect_heard "90 03 7f|80 03 7f|90 05 7f|80 05 7f|" "key 5 on the virtual port"

step "PipeWire killed while connected: the box at once, the window never held"
mapfile -t QUORVI_PW < <(pw_sockets_of "$QPID")
[ "${#QUORVI_PW[@]}" -gt 0 ] || fail "quorvi holds no connection to PipeWire"
kill -9 "$PW_PID" "$WP_PID" "$PP_PID" "$DUMP_PID"
wait "$PW_PID" "$WP_PID" "$PP_PID" "$DUMP_PID" 2>/dev/null
# Its libjack lets go of the connection once it has seen the server go.
wait_for 10 lets_go_of "$QPID" "${QUORVI_PW[@]}" || fail "quorvi kept its connection to the dead PipeWire"
press_and_release 0  # taken without a word, as any send
start=$(date +%s%N)
select_and_connect e2e-synth
wait_for 10 window_of "Fehler:" || fail "no box after PipeWire was killed"
ms=$((($(date +%s%N) - start) / 1000000))
echo "box after ${ms} ms"
# A server that does not answer is given 2 s; one that is gone needs none of them.
[ "$ms" -lt 1500 ] || fail "the box took $ms ms: the window waited on a dead server"
import -window "$(window_of Fehler:)" "$ARTIFACTS/pipewire-gone.png" 2>/dev/null
TEXT=$(/usr/bin/python3 "$(dirname "$0")/../a11y/read_window.py" Quorvi 2>&1 | grep -i 'JACK')
echo "the box: ${TEXT#*	}"
[[ "$TEXT" == *"no longer running"* ]] || fail "the box does not say the server is gone: $TEXT"
xdotool windowfocus --sync "$(window_of Fehler:)" key Return
wait_for 10 box_gone || fail "the box did not go away"

step "PipeWire back: Connect works again, without restarting quorvi"
start_pipewire
start_dump e2e-synth
start=$(date +%s%N)
click_at "$W" $(point "$LAYOUT_POINTS" btnOpenOutputDevice)  # the entry is still selected
play 7  # right behind the reconnect: its first word must be carried too
connected || fail "Connect did not work again after PipeWire came back"
echo "connected again and key 7 heard after $((($(date +%s%N) - start) / 1000000)) ms"
box_gone || fail "connecting again showed a box"
expect_heard "90 03 7f|80 03 7f|90 05 7f|80 05 7f|90 07 7f|80 07 7f|" "key 7 after the restart"

step "the built-in synthesizer on pipewire-pulse, recorded from the null sink's monitor"
select_and_connect Built-in
# The synthesizer's stream on the sink: its audio has started.
wait_for 15 sh -c "pactl list short sink-inputs | grep -q ." || fail "no synthesizer stream on the sink"
box_gone || fail "connecting to the synth showed a box"
parec -d quorvi_null.monitor --raw --format=s16le --rate=48000 --channels=1 >"$E2E_TMP/rec.raw" &
REC=$!
E2E_PIDS+=($REC)
rec_bytes() { stat -c %s "$E2E_TMP/rec.raw"; }
# At least 200 ms of the sink before the press (the first 100 ms is the silence measured).
recorded() { [ "$(rec_bytes)" -ge 19200 ]; }
wait_for 10 recorded || fail "parec recorded nothing"
pressed_at=$(rec_bytes)
# loud_since BYTES: a 100 ms stretch after that point of the recording is clearly loud.
loud_since() {
  tail -c +"$(($1 + 1))" "$E2E_TMP/rec.raw" | od -An -v -t d2 -w2 | awk '
    { s += $1 * $1; n++; if (n == 4800) { if (sqrt(s / n) > 100) found = 1; s = 0; n = 0 } }
    END { exit !found }'
}
xdotool mousemove --window "$W" $(point "$LAYOUT_POINTS" Command1 5) mousedown 1
# Held until the sink carries the note: PipeWire's stream starts later than PulseAudio's,
# and the soundfont may still be loading.
wait_for 20 loud_since "$pressed_at" || echo "the sink stayed quiet while key 5 was held"
xdotool mouseup 1
kill "$REC"; wait "$REC" 2>/dev/null
cp "$E2E_TMP/rec.raw" "$ARTIFACTS/pipewire-key5.s16le-48k-mono.raw"
read -r SILENCE LOUDEST < <(od -An -v -t d2 -w2 "$E2E_TMP/rec.raw" | awk '
  { s += $1 * $1; n++; if (n == 4800) { r = sqrt(s / n); if (w == 0) first = r; if (r > max) max = r; w++; s = 0; n = 0 } }
  END { printf "%.1f %.1f\n", first, max }')
echo "RMS before the press: $SILENCE, loudest 100 ms: $LOUDEST"
awk -v s="$SILENCE" -v l="$LOUDEST" 'BEGIN { exit !(l > 100 && l > 10 * (s + 1)) }' ||
  fail "the recording is not clearly louder than the silence before the press"

step "close"
close_and_wait "$WM_CLOSE" "$W" "$QPID"
grep -v -e '^QStandardPaths' "$E2E_TMP/quorvi.err" | grep . && fail "quorvi wrote to stderr"
echo "5 passed, 0 failed"
