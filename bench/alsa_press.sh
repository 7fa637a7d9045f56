#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Mouse press -> Note On at an ALSA sequencer reader, quorvi beside a bare X11 window that
# sends the same note from its own ButtonPress handler, and a bare QWidget that sends it
# from mousePressEvent: all in one VM with a real
# sequencer (tests/alsa/vm.sh), under one Xvfb, pressed in turn (quorvi, floor, quorvi, ...).
# usage: bench/alsa_press.sh [PRESSES]   (default 51; prints one table row)
set -eu
cd "$(dirname "$0")/.."
PRESSES=${1:-51}
B=$PWD/build/bench-alsa
if [ "${2:-}" != --guest ]; then
  cmake -S . -B "$B" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVI_BENCH=ON -DQUORVI_WERROR=ON >/dev/null
  cmake --build "$B" -j 6 --target quorvi layout_points press_latency_alsa floor_alsa_x11 floor_qt_alsa >/dev/null
  WORK=$(mktemp -d "${TMPDIR:-/tmp}/quorvi-alsa-bench.XXXXXX")
  trap 'rm -rf "$WORK"' EXIT
  bash tests/alsa/vm.sh "$WORK" ${QUORVI_BENCH_VM_LIMIT:-600} bash "$PWD/bench/alsa_press.sh" "$PRESSES" --guest
  exit
fi

# -- inside the VM --------------------------------------------------------------------
. tests/e2e/lib.sh
# The shared cleanup expects no errexit: a kill of a process already gone would end it, status 1.
trap 'set +e; e2e_cleanup' EXIT

start_xvfb
mkfifo "$E2E_TMP/go"
"$B/bench/press_latency_alsa" "$PRESSES" quorvi floor qtfloor <"$E2E_TMP/go" >"$E2E_TMP/lat" 2>"$E2E_TMP/lat.err" &
LP=$!
exec {GO}>"$E2E_TMP/go"
wait_for 60 grep -q '^ready' "$E2E_TMP/lat" || fail "press_latency_alsa: $(cat "$E2E_TMP/lat.err")"
SINK=$(sed -n 's/^ready //p' "$E2E_TMP/lat")

# Neither program may hold the targets' pipe open: the reader starts at its end.
"$B/bench/floor_alsa_x11" "$SINK:1" 2>"$E2E_TMP/floor.err" {GO}>&- &
E2E_PIDS+=($!)
"$B/bench/floor_qt_alsa" "$SINK:2" >/dev/null 2>"$E2E_TMP/qtfloor.err" {GO}>&- &
E2E_PIDS+=($!)
"$B/app/quorvi" >/dev/null 2>"$E2E_TMP/quorvi.err" {GO}>&- &
E2E_PIDS+=($!)
wait_for 60 window_of floor || fail "no floor window: $(cat "$E2E_TMP/floor.err")"
wait_for 60 window_of Quorvi || fail "no quorvi window"
wait_for 60 window_of qtfloor || fail "no Qt floor window: $(cat "$E2E_TMP/qtfloor.err")"
FW=$(window_of floor) QW=$(window_of qtfloor) W=$(window_of Quorvi)
# The sink's first port in the program's list: after its own two entries, in aconnect -o's
# order (the ALSA tier proves that order).
AT=$(aconnect -o | awk -v want="$SINK" '/^client/ { c = $2; sub(":", "", c) }
  /^ / { if (c == want && $1 == 0) { print n + 2; exit } n++ }')
click_at "$W" $("$B/tests/layout_points" lstOutDevs)
xdotool key Home
[ "$AT" -gt 0 ] && xdotool key --repeat "$AT" --delay 10 Down
click_at "$W" $("$B/tests/layout_points" btnOpenOutputDevice)
connected() { awk -v c="Client $SINK " 'index($0, c) == 1 { in_sink = 1; next } /^Client/ { in_sink = 0 }
  in_sink && /Connected From/ { found = 1 } END { exit !found }' /proc/asound/seq/clients; }
wait_for 60 connected || fail "quorvi did not connect to the sink"
echo "quorvi $W $("$B/tests/layout_points" Command1 3)" >&$GO
echo "floor $FW 281 56" >&$GO
echo "qtfloor $QW 281 56" >&$GO
exec {GO}>&-
wait "$LP" || fail "press_latency_alsa failed: $(cat "$E2E_TMP/lat.err")"
cat "$E2E_TMP/lat.err" >&2
read -r _ qs qr qm qp q5 q95 < <(grep '^quorvi ' "$E2E_TMP/lat")
read -r _ fs fr fm fp f5 f95 < <(grep '^floor ' "$E2E_TMP/lat")
read -r _ ts tr tm tp t5 t95 < <(grep '^qtfloor ' "$E2E_TMP/lat")
echo "press -> Note On at an ALSA sequencer reader, in the VM (median (p5–p95) / p99 ms; received of sent):"
echo "  quorvi $qm ($q5–$q95) / $qp ($qr of $qs); bare X11 window $fm ($f5–$f95) / $fp ($fr of $fs); ratio of medians $(echo "$qm $fm" | awk '{ printf "%.2f", $1 / $2 }')"
echo "  bare QWidget sending from mousePressEvent $tm ($t5–$t95) / $tp ($tr of $ts); quorvi to it $(echo "$qm $tm" | awk '{ printf "%.2f", $1 / $2 }'), it to the X11 window $(echo "$tm $fm" | awk '{ printf "%.2f", $1 / $2 }')"
