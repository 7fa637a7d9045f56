#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The built-in synthesizer as a Flatpak has it: no soundfont under /usr or /usr/local (a
# tmpfs over each of their soundfont folders, in a mount namespace of its own), one only
# under a data folder of XDG_DATA_DIRS, as /app/share is in the sandbox. quorvi under Xvfb
# must list the synthesizer, connect it without a box and play key 5 into a private
# PulseAudio null sink, recorded from its monitor.
# usage: xdg_soundfont.sh QUORVI WM_CLOSE LAYOUT_POINTS SOUNDFONT
set -u
QUORVI=$(realpath "$1") WM_CLOSE=$(realpath "$2") LAYOUT_POINTS=$(realpath "$3") FONT=$4
HIDDEN=(/usr/share/sounds /usr/share/soundfonts /usr/local/share/sounds /usr/local/share/soundfonts)

if [ "${XDG_SOUNDFONT_INNER:-}" != 1 ]; then
  [ -f "$FONT" ] || { echo "SKIP: no soundfont $FONT to copy"; exit 77; }
  { [ "$(id -u)" = 0 ] && unshare -m true 2>/dev/null; } ||
    { echo "SKIP: hiding /usr's soundfonts needs root and a mount namespace"; exit 77; }
  data=$(mktemp -d /tmp/quorvi-xdg.XXXXXX)
  trap 'rm -rf "$data"' EXIT
  mkdir -p "$data/share/sounds/sf2"
  cp "$FONT" "$data/share/sounds/sf2/$(basename "$FONT")"
  unshare -m bash -c 'for d in $0; do
      if [ -d "$d" ]; then mount -t tmpfs tmpfs "$d" || exit 1; fi
    done
    exec "$@"' "${HIDDEN[*]}" env XDG_SOUNDFONT_INNER=1 XDG_DATA_DIRS="$data/share:/usr/share" \
    bash "$0" "$@"
  exit $?
fi

. "$(dirname "$0")/../e2e/lib.sh"
unset PULSE_SERVER
export JACK_DEFAULT_SERVER="quorvi-none-$$"  # no JACK server answers to this name
for d in "${HIDDEN[@]}"; do
  [ -z "$(ls -A "$d" 2>/dev/null)" ] || fail "$d is not hidden"
done

start_xvfb
. "$(dirname "$0")/../e2e/null_pulse.sh"
start_null_pulse "$E2E_TMP/pulse" quorvi_null
E2E_PIDS+=($PA_PID)
wait_for 15 pactl info || fail "pulseaudio did not start: $(cat "$E2E_TMP/pulse/log")"

step "quorvi with the soundfont only under $XDG_DATA_DIRS"
"$QUORVI" >"$E2E_TMP/quorvi.out" 2>"$E2E_TMP/quorvi.err" &
QPID=$!
E2E_PIDS+=($QPID)
wait_for 20 window_of Quorvi || fail "no window titled Quorvi"
W=$(window_of Quorvi)
LIST=$(point "$LAYOUT_POINTS" lstOutDevs)
CONNECT=$(point "$LAYOUT_POINTS" btnOpenOutputDevice)
KEY5=$(point "$LAYOUT_POINTS" Command1 5)
click_at "$W" $LIST
xdotool type --delay 20 Built-in  # typing selects the entry that starts with it
click_at "$W" $CONNECT
wait_for 15 sh -c 'pactl list short sink-inputs | grep -q . || xdotool search --onlyvisible --name "^Fehler:\$"' ||
  fail "the synthesizer did not connect"
[ -z "$(window_of Fehler:)" ] || fail "a box titled Fehler: instead of the synthesizer (not listed, or its soundfont not found)"

step "key 5, recorded from the sink's monitor"
parec -d quorvi_null.monitor --raw --format=s16le --rate=48000 --channels=1 >"$E2E_TMP/rec.raw" &
REC=$!
E2E_PIDS+=($REC)
wait_for 10 sh -c "[ \$(stat -c %s '$E2E_TMP/rec.raw') -ge 19200 ]" || fail "parec recorded nothing"
xdotool mousemove --window "$W" $KEY5 mousedown 1
wait_for 10 sh -c "[ \$(stat -c %s '$E2E_TMP/rec.raw') -ge 96000 ]" || fail "parec stopped"
xdotool mouseup 1
kill "$REC"; wait "$REC" 2>/dev/null
# RMS of 100 ms windows: the first (before the press) and the loudest.
read -r SILENCE LOUDEST < <(od -An -v -t d2 -w2 "$E2E_TMP/rec.raw" | awk '
  { s += $1 * $1; n++; if (n == 4800) { r = sqrt(s / n); if (w == 0) first = r; if (r > max) max = r; w++; s = 0; n = 0 } }
  END { printf "%.1f %.1f\n", first, max }')
echo "RMS before the press: $SILENCE, loudest 100 ms: $LOUDEST"
awk -v s="$SILENCE" -v l="$LOUDEST" 'BEGIN { exit !(l > 100 && l > 10 * (s + 1)) }' ||
  fail "the recording is not clearly louder than the silence before the press"

close_and_wait "$WM_CLOSE" "$W" "$QPID"
grep -v -e '^QStandardPaths' "$E2E_TMP/quorvi.err" | grep . && fail "quorvi wrote to stderr"
echo "1 passed, 0 failed"
