#!/usr/bin/env bash
# Measures quorvi beside its floors on this machine and prints the ratios.
# (a) start to window mapped under Xvfb and (b) idle resident memory, against a bare
# Qt 6 window built the same way; (c) a key's press and release through the Qt backend
# to the MIDI service, against Qt delivering them to a bare QPushButton.
set -eu
cd "$(dirname "$0")/.."
RUNS=${RUNS:-9}
bash scripts/deps.sh test
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVI_TESTS=OFF -DQUORVI_BENCH=ON >/dev/null
cmake --build build/bench >/dev/null
# The figures are for this machine only; they tell ratios, not absolute speed.
. tests/e2e/lib.sh
start_xvfb
unset JACK_DEFAULT_SERVER

median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
measure() {  # PROGRAM -> "ms kib" lines
  for _ in $(seq "$RUNS"); do build/bench/bench/map_wait 1000 "$1" 2>/dev/null; done
}
measure build/bench/app/quorvi >"$E2E_TMP/q"
measure build/bench/bench/bare_window >"$E2E_TMP/b"
measure build/bench/bench/window_only >"$E2E_TMP/w"
q_ms=$(cut -d' ' -f1 "$E2E_TMP/q" | median) b_ms=$(cut -d' ' -f1 "$E2E_TMP/b" | median)
q_kb=$(cut -d' ' -f2 "$E2E_TMP/q" | median) b_kb=$(cut -d' ' -f2 "$E2E_TMP/b" | median)
w_ms=$(cut -d' ' -f1 "$E2E_TMP/w" | median) w_kb=$(cut -d' ' -f2 "$E2E_TMP/w" | median)

build/bench/bench/key_press_bench --benchmark_repetitions="$RUNS" \
  --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null >"$E2E_TMP/k"
key_ns=$(grep '^"BM_QuorviKey_median"' "$E2E_TMP/k" | cut -d, -f3)
bare_ns=$(grep '^"BM_BareButton_median"' "$E2E_TMP/k" | cut -d, -f3)

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
echo "median of $RUNS runs         quorvi      floor       ratio  target"
printf "(a) start to window mapped %7.1f ms  %7.1f ms  %5s  <= 1.10\n" "$q_ms" "$b_ms" "$(ratio "$q_ms" "$b_ms")"
printf "(b) idle resident memory   %7.1f MiB %7.1f MiB %5s  <= 1.10\n" "$(ratio "$q_kb" 1024)" "$(ratio "$b_kb" 1024)" "$(ratio "$q_kb" "$b_kb")"
echo "for reference, quorvi's window alone (no MIDI backend):"
printf "    start to window mapped %7.1f ms  ratio to the bare window %s\n" "$w_ms" "$(ratio "$w_ms" "$b_ms")"
printf "    idle resident memory   %7.1f MiB ratio to the bare window %s\n" "$(ratio "$w_kb" 1024)" "$(ratio "$w_kb" "$b_kb")"
printf "(c) key press + release    %7.2f us  %7.2f us  %5s  <= 2.00\n" "$(ratio "$key_ns" 1000)" "$(ratio "$bare_ns" 1000)" "$(ratio "$key_ns" "$bare_ns")"
