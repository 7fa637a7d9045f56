#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The real quorvi's command line with no display at all: --version and --help (-h)
# answer on stdout and exit 0 before Qt starts; any other argument is passed over, so
# the program goes on to look for its display.
# usage: command_line.sh QUORVI VERSION
set -u
QUORVI=$1 VERSION=$2
failed=0 passed=0
run() { env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$QUORVI" "$@" >"$out" 2>"$err"; }
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
# arguments | exit status | first line of stdout | stderr
while IFS='|' read -r args rc first stderr; do
  # shellcheck disable=SC2086
  run $args
  got=$?
  if [ "$got" != "$rc" ] || [ "$(head -n 1 "$out")" != "${first//@V@/$VERSION}" ] ||
    [ "$(cat "$err")" != "$stderr" ]; then
    echo "FAIL: quorvi $args: exit $got, stdout: $(cat "$out"), stderr: $(cat "$err")" >&2
    failed=$((failed + 1))
  else
    passed=$((passed + 1))
  fi
done <<'CASES'
--version|0|quorvi @V@|
--help|0|Usage: quorvi [OPTION]|
-h|0|Usage: quorvi [OPTION]|
bogus-arg --version|0|quorvi @V@|
bogus-arg|1||quorvi: no display found (DISPLAY is not set); start it from a desktop session
-platform xcb|1||quorvi: no display found (DISPLAY is not set); start it from a desktop session
CASES
run --help && help=$(cat "$out") && run -h && [ "$(cat "$out")" = "$help" ] ||
  { echo "FAIL: -h and --help differ" >&2; failed=$((failed + 1)); }
echo "$passed passed, $failed failed"
exit "$failed"
