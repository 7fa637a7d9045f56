#!/usr/bin/env bash
# Installs the Debian/Ubuntu packages a task needs, only those missing.
# usage: deps.sh run|test
set -eu

RUN_PACKAGES=(build-essential cmake ninja-build pkg-config qt6-base-dev librtmidi-dev
  libasound2-dev libjack-jackd2-dev libfluidsynth-dev libglib2.0-dev timgm6mb-soundfont)
TEST_PACKAGES=("${RUN_PACKAGES[@]}" libgtest-dev libgmock-dev libbenchmark-dev clang-format
  jackd2 xvfb xauth xdotool x11-utils libx11-dev imagemagick pulseaudio pulseaudio-utils procps
  googletest g++-mingw-w64-x86-64 mingw-w64-x86-64-dev wine64 wine
  at-spi2-core python3-pyatspi dbus-daemon)

case "${1:-}" in
  run) wanted=("${RUN_PACKAGES[@]}") ;;
  test) wanted=("${TEST_PACKAGES[@]}") ;;
  *) echo "usage: $0 run|test" >&2; exit 2 ;;
esac

missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
${SUDO:+$SUDO -E} apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
