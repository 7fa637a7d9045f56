#!/usr/bin/env bash
# Builds everything and runs every test tier: unit, real MIDI (JACK), the built-in
# synthesizer, the Qt window, end to end under Xvfb (JACK and PulseAudio), all of them
# again under AddressSanitizer and UndefinedBehaviorSanitizer, the Windows build under
# Wine, and the source format check.
set -eu
cd "$(dirname "$0")/.."
bash scripts/deps.sh test
JOBS=$(nproc)
status=0

echo "== build (warnings are errors)"
cmake -S . -B build/ci -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVI_WERROR=ON >/dev/null
cmake --build build/ci -j "$JOBS"

echo "== unit, jack, qt and e2e tiers"
ctest --test-dir build/ci --output-on-failure -j "$JOBS" || status=1

echo "== every tier again under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUORVI_WERROR=ON -DQUORVI_SANITIZE=ON >/dev/null
cmake --build build/asan -j "$JOBS"
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
ctest --test-dir build/asan --output-on-failure -j "$JOBS" || status=1
unset ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS

echo "== Windows: quorvi.exe cross-built, its tests under Wine, the program under Wine and Xvfb"
bash tests/win32/run.sh build/ci/tests/wm_close || status=1

echo "== format"
if git ls-files '*.h' '*.cpp' | xargs clang-format --dry-run --Werror; then
  echo "format: clean"
else
  status=1
fi

[ "$status" -eq 0 ] && echo "all tiers passed" || echo "SOME TIERS FAILED"
exit "$status"
