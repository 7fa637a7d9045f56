#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian/Ubuntu packages a task needs, only those missing: as root with
# apt-get itself, as another user through sudo.
# usage: deps.sh run|deb|windows|screenshot|test
set -eu

RUN_PACKAGES=(build-essential cmake ninja-build pkg-config qt6-base-dev libxcb1-dev librtmidi-dev
  libasound2-dev libjack-jackd2-dev libfluidsynth-dev libglib2.0-dev timgm6mb-soundfont
  qt6-wayland libwayland-dev)
# The desktops the KWin and weston tiers meet: KWin driven through gdbus with Breeze's
# title bar, weston with our module in it, built against its headers.
DESKTOP_TEST_PACKAGES=(kwin-wayland kwin-style-breeze libglib2.0-bin weston libweston-10-dev)
# GNOME's mutter, driven through its remote-desktop interface (python3-gi), PipeWire
# carrying its screen-cast stream.
DESKTOP_TEST_PACKAGES+=(mutter python3-gi)
TEST_PACKAGES=("${RUN_PACKAGES[@]}" "${DESKTOP_TEST_PACKAGES[@]}"
  libgtest-dev libgmock-dev libbenchmark-dev clang-format
  jackd2 xvfb xauth xdotool x11-utils libx11-dev imagemagick pulseaudio pulseaudio-utils procps
  googletest g++-mingw-w64-x86-64 mingw-w64-x86-64-dev wine64 wine git desktop-file-utils
  appstream lintian devscripts nsis file at-spi2-core python3-pyatspi dbus-daemon
  sway wtype grim python3 pipewire pipewire-bin wireplumber pipewire-pulse pipewire-jack
  qemu-system-x86 linux-image-amd64 busybox-static cpio alsa-utils kmod xz-utils)
# What docs/BUILDING.md's other blocks need: the .deb (dpkg-buildpackage) and its check,
# the Windows cross-build and its packages, the AppStream screenshot.
DEB_PACKAGES=("${RUN_PACKAGES[@]}" debhelper dpkg-dev file lintian)
WINDOWS_PACKAGES=(cmake ninja-build g++-mingw-w64-x86-64 mingw-w64-x86-64-dev nsis)
SCREENSHOT_PACKAGES=(imagemagick)
TEST_PACKAGES+=("${DEB_PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}" "${SCREENSHOT_PACKAGES[@]}")
TEST_PACKAGES+=(mmdebstrap piuparts autopkgtest mandoc rpmlint rpm flatpak-builder)
TEST_PACKAGES+=(gdb)  # the stacks of a close that crashed or hung
TEST_PACKAGES+=(iproute2) # ss: which sockets the PipeWire tier's quorvi holds
TEST_PACKAGES+=(orca speech-dispatcher) # what a screen reader says (a11y.orca)

case "${1:-}" in
  run) wanted=("${RUN_PACKAGES[@]}") ;;
  deb) wanted=("${DEB_PACKAGES[@]}") ;;
  windows) wanted=("${WINDOWS_PACKAGES[@]}") ;;
  screenshot) wanted=("${SCREENSHOT_PACKAGES[@]}") ;;
  test) wanted=("${TEST_PACKAGES[@]}") ;;
  *) echo "usage: $0 run|deb|windows|screenshot|test" >&2; exit 2 ;;
esac

missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo -E)  # -E keeps DEBIAN_FRONTEND
else
  {
    echo "$0: these packages are missing: ${missing[*]}"
    echo "Installing them needs root, and sudo is not installed. As root, run:"
    echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}"
    echo "(or install sudo), then run this command again."
  } >&2
  exit 1
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# Another run's install may hold dpkg's lock: wait for it rather than fail.
apt=(apt-get -o DPkg::Lock::Timeout=900)
"${as_root[@]}" "${apt[@]}" update -qq
"${as_root[@]}" "${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
