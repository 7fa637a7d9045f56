#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds everything and runs every test tier: unit, real MIDI (JACK), the built-in
# synthesizer, the Qt window, end to end under Xvfb (JACK and PulseAudio), native
# Wayland on a headless sway, PipeWire (its JACK and its PulseAudio), the set-up
# and the install files, all of them again under AddressSanitizer and
# UndefinedBehaviorSanitizer, the threads under ThreadSanitizer, the .deb installed and run, the Windows build, zip and
# installer under Wine, and the source format check. Safe beside another run in another
# clone: every server a tier starts is its own.
set -eu
cd "$(dirname "$0")/.."
bash scripts/deps.sh test
JOBS=$(nproc)
status=0

# JACK keeps per-user state in /dev/shm: its server registry, and a metadata database that
# every libjack client joins whatever its server. A /dev/shm of this run's own (a mount
# namespace, so root only) keeps another run's JACK from meeting ours there.
in_own_shm() {
  if [ "$(id -u)" -eq 0 ] && unshare -m true 2>/dev/null; then
    unshare -m sh -c 'mount -t tmpfs -o mode=1777 tmpfs /dev/shm && exec "$@"' sh "$@"
  else
    "$@"
  fi
}

echo "== build (warnings are errors)"
cmake -S . -B build/ci -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVI_WERROR=ON >/dev/null
cmake --build build/ci -j "$JOBS"

echo "== unit, jack, qt, e2e and pkg tiers"
in_own_shm ctest --test-dir build/ci --output-on-failure -j "$JOBS" -LE alsa || status=1

echo "== alsa: the program and RtMidi on a real ALSA sequencer, in a VM (qemu, Debian's kernel)"
ctest --test-dir build/ci --output-on-failure -L alsa || status=1

echo "== every tier again under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUORVI_WERROR=ON -DQUORVI_SANITIZE=ON >/dev/null
cmake --build build/asan -j "$JOBS"
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
in_own_shm ctest --test-dir build/asan --output-on-failure -j "$JOBS" || status=1
unset ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS

echo "== the threads: unit, JACK, synthesizer and RtMidi tests under ThreadSanitizer"
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVI_WERROR=ON -DQUORVI_TSAN=ON >/dev/null
cmake --build build/tsan -j "$JOBS" --target unit_tests jack_tests jack_engine_tests synth_tests alsa_tests
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 suppressions=$PWD/tests/tsan.supp"
# The RtMidi tests here without a sequencer; the VM (alsa.rtmidi) is ASan's.
# Not the VM, nor the database wedge: the first is the alsa step's, the second kills a
# jack_lsp of the system's, which has no threads of ours.
in_own_shm ctest --test-dir build/tsan -L 'unit|jack|synth|alsa' -E '^alsa[.]|^jack[.]db_wedge$' --output-on-failure -j "$JOBS" || status=1
unset TSAN_OPTIONS

echo "== the .deb: the source package built by dpkg-buildpackage in a new Debian, twice to the same bytes, checked by lintian and hardening-check, autopkgtest, piuparts, installed, started, removed"
in_own_shm bash tests/pkg/linux_packages.sh build/ci/tests/wm_close || status=1

echo "== Windows: quorvi.exe cross-built, its tests under Wine, the program, zip and installer under Wine and Xvfb"
bash tests/win32/run.sh build/ci/tests/wm_close build/ci/tests/layout_points || status=1

echo "== format"
if git ls-files '*.h' '*.cpp' | xargs clang-format --dry-run --Werror; then
  echo "format: clean"
else
  status=1
fi

[ "$status" -eq 0 ] && echo "all tiers passed" || echo "SOME TIERS FAILED"
exit "$status"
