#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The ALSA sequencer tier: in one virtual machine with a real sequencer (vm.sh), the RtMidi
# tests, then the real quorvi played into aseqdump and into a USB MIDI device.
# usage: quorvi_alsa.sh BUILD_DIR ALSA_TESTS [QUORVI WM_CLOSE LAYOUT_POINTS]
#   BUILD_DIR: the build folder, shared with the guest wherever it is. Without the program
#   only the tests run (the sanitizer builds).
# Exit status 77 (skipped) where no VM can run here.
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
BUILD=$(realpath "$1")
ALSA_TESTS=$(realpath "$2")
shift 2
WORK=$(mktemp -d "${TMPDIR:-/tmp}/quorvi-alsa.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

{
  echo "status=0"
  # The sanitizers' settings, as this run has them, for the guest's fresh environment.
  for v in ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS TSAN_OPTIONS; do
    [ -n "${!v:-}" ] && printf 'export %s=%q\n' "$v" "${!v}"
  done
  echo 'echo "-- the RtMidi tests, with the sequencer"'
  printf '%q --gtest_brief=1 || status=1\n' "$ALSA_TESTS"
  if [ $# -ge 3 ]; then
    printf 'bash %q %q %q %q || status=1\n' "$HERE/quorvi_alsa_guest.sh" "$(realpath "$1")" \
      "$(realpath "$2")" "$(realpath "$3")"
  fi
  echo 'exit $status'
} >"$WORK/tier.sh"
start=$SECONDS
QUORVI_VM_SHARE=$BUILD bash "$HERE/vm.sh" "$WORK" 600 sh /run/out/tier.sh
rc=$?
echo "alsa tier: $((SECONDS - start)) s"
exit $rc
