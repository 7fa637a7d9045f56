#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What a screen reader hears of the real quorvi: names, roles and descriptions read
# over AT-SPI from a private session bus, the window under Xvfb.
# usage: quorvi_a11y.sh QUORVI
set -u
QUORVI=$1
HERE=$(dirname "$0")
. "$HERE/../e2e/lib.sh"

start_xvfb
step "read the window over AT-SPI"
dbus-run-session -- bash -c '
  QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$1" >"$2/quorvi.out" 2>"$2/quorvi.err" &
  pid=$!
  /usr/bin/python3 "$3/read_window.py" Quorvi >"$2/heard.txt" 2>"$2/reader.err"
  status=$?
  kill -TERM "$pid"; wait "$pid"
  exit $status' _ "$QUORVI" "$E2E_TMP" "$HERE" || fail "the reader found nothing: $(cat "$E2E_TMP/reader.err")"

# The lists are named by their labels (a drop-down is not named by its value), each
# key says what it plays, and the captions are what the window shows.
expected() {
  printf 'list\tMIDI Devices:\t\n'
  printf 'label\tMIDI Devices:\t\n'
  printf 'push button\tConnect Output Device\t\n'
  for i in 0 1 2 3 4 5 6 7 8 9; do printf 'push button\t%s\tPlays MIDI note %s\n' "$i" "$i"; done
  printf 'combo box\tChan.\t\n'
  printf 'label\tChan.\t\n'
}
diff <(expected) "$E2E_TMP/heard.txt" || fail "the screen reader hears something else (diff above)"
echo "1 passed, 0 failed"
