#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# lib.sh's cleanup in a script under set -e: a process that ended already does not stop
# it, the rest are stopped and its folder goes.
set -u
lib=$(dirname "$0")/lib.sh
out=$(bash -ec '. "$1"; sleep 0.01 & E2E_PIDS+=($!); sleep 600 & E2E_PIDS+=($!); wait "${E2E_PIDS[0]}"; echo "$E2E_TMP ${E2E_PIDS[1]}"' sh "$lib")
read -r tmp pid <<<"$out"
[ -n "$pid" ] || { echo "FAIL: the script did not run: '$out'"; exit 1; }
kill -0 "$pid" 2>/dev/null && { kill "$pid"; echo "FAIL: the cleanup stopped before the second process"; exit 1; }
[ -e "$tmp" ] && { echo "FAIL: $tmp left behind"; exit 1; }
echo "1 passed, 0 failed"
