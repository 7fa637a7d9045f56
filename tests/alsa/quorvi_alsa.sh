#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The ALSA sequencer tier: in one virtual machine with a real sequencer (vm.sh), the RtMidi
# tests that need one, then the real quorvi played into aseqdump.
# usage: quorvi_alsa.sh QUORVI WM_CLOSE LAYOUT_POINTS JACK_TESTS
# Exit status 77 (skipped) where no VM can run here.
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
QUORVI=$(realpath "$1") WM_CLOSE=$(realpath "$2") LAYOUT_POINTS=$(realpath "$3") JACK_TESTS=$(realpath "$4")
WORK=$(mktemp -d "${TMPDIR:-/tmp}/quorvi-alsa.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

cat >"$WORK/tier.sh" <<GUEST
status=0
echo "-- the RtMidi tests, with the sequencer"
"$JACK_TESTS" --gtest_filter='RtMidi*' --gtest_brief=1 || status=1
bash "$HERE/quorvi_alsa_guest.sh" "$QUORVI" "$WM_CLOSE" "$LAYOUT_POINTS" || status=1
exit \$status
GUEST
start=$SECONDS
bash "$HERE/vm.sh" "$WORK" 330 sh /run/out/tier.sh
rc=$?
echo "alsa tier: $((SECONDS - start)) s"
exit $rc
