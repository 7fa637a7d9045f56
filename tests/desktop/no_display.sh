#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Without a reachable display quorvi says so in one line of its own and exits 1,
# whichever way the display is missing.
# usage: no_display.sh QUORVI
set -u
QUORVI=$1
failed=0
# environment | the reason in the line
while IFS='|' read -r setting reason; do
  err=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM $setting "$QUORVI" 2>&1 >/dev/null)
  rc=$?
  want="quorvi: no display found ($reason); start it from a desktop session"
  if [ "$rc" != 1 ] || [ "$err" != "$want" ]; then
    echo "FAIL: '$setting': exit $rc, stderr: $err" >&2
    failed=$((failed + 1))
  fi
done <<'CASES'
|DISPLAY is not set
DISPLAY=:199|cannot connect to DISPLAY=:199
WAYLAND_DISPLAY=nowhere|cannot connect to WAYLAND_DISPLAY=nowhere
QT_QPA_PLATFORM=xcb|DISPLAY is not set
QT_QPA_PLATFORM=xcb DISPLAY=:199|cannot connect to DISPLAY=:199
CASES
[ "$failed" = 0 ] && echo "5 passed, 0 failed"
exit "$failed"
