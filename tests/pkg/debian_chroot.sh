#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Run by mmdebstrap in the new system it has made (a buildd variant: build-essential and
# apt), with its root folder as $1 and /proc, /dev and /sys mounted there. Makes the source
# package from the orig tarball and debian/ in IN, then builds it as Debian does: unpacked
# by dpkg-source, dpkg-buildpackage as a plain user, once in /build/quorvi under umask 022
# (source and binaries), once elsewhere under umask 077 with the clock a year on (binaries
# only). Then autopkgtest runs debian/tests in this same system. Everything made goes to
# OUT, the second .deb to OUT/again, the logs to OUT/*.log.
# usage: debian_chroot.sh ROOT IN OUT VERSION
set -u
root=$1 in=$2 out=$3 version=$4
dirs=(/build/quorvi "/srv/another/folder")
umasks=(022 077)
mkdir -p "$out/again"
fail() { echo "$*" >"$out/failed"; exit 1; }

chroot "$root" useradd -m -s /bin/sh builder || fail "useradd"
as_builder() {  # as_builder UMASK DIR COMMAND...: COMMAND in DIR as the plain user
  chroot "$root" runuser -u builder -- env -i HOME=/home/builder USER=builder LOGNAME=builder \
    LANG=C.UTF-8 PATH=/usr/sbin:/usr/bin:/sbin:/bin DEB_BUILD_OPTIONS=parallel=3 \
    sh -c 'umask "$1" && cd "$2" && shift 2 && exec "$@"' sh "$@"
}
mkdir -p "$root/build/src/quorvi-$version" "$root/srv"
cp "$in/quorvi_$version.orig.tar.gz" "$root/build/src/"
tar -xzf "$in/quorvi_$version.orig.tar.gz" -C "$root/build/src" &&
  cp -r "$in/debian" "$root/build/src/quorvi-$version/" || fail "cannot unpack the orig tarball"
chroot "$root" chown -R builder: /build /srv
as_builder 022 /build/src dpkg-source -b "quorvi-$version" >"$out/source.log" 2>&1 ||
  fail "dpkg-source -b: $(tail -n 20 "$out/source.log")"
dsc=$(cd "$root/build/src" && ls quorvi_*.dsc)
for i in 0 1; do
  as_builder 022 / mkdir -p "${dirs[i]}" &&
    cp "$root/build/src/$dsc" "$root/build/src"/quorvi_*.tar.* "$root${dirs[i]}/" &&
    chroot "$root" chown -R builder: "${dirs[i]}" &&
    as_builder "${umasks[i]}" "${dirs[i]}" dpkg-source -x "$dsc" "quorvi-$version" >"$out/unpack$i.log" 2>&1 ||
    fail "dpkg-source -x in ${dirs[i]}: $(tail -n 20 "$out/unpack$i.log")"
done

# The build dependencies, read by apt from debian/control alone.
chroot "$root" env DEBIAN_FRONTEND=noninteractive apt-get build-dep -y -q "${dirs[0]}/quorvi-$version" \
  >"$out/build-dep.log" 2>&1 || fail "apt-get build-dep: $(tail -n 20 "$out/build-dep.log")"

build() {  # build INDEX FAKETIME_OFFSET DPKG_BUILDPACKAGE_ARGS...
  local i=$1 offset=$2
  shift 2
  local clock=()
  [ -n "$offset" ] && clock=(faketime -f "$offset")
  as_builder "${umasks[i]}" "${dirs[i]}/quorvi-$version" "${clock[@]}" dpkg-buildpackage -us -uc "$@" \
    >"$out/build$i.log" 2>&1
}
build 0 "" &
b0=$!
build 1 "+400d" -b &
b1=$!
wait "$b0" || fail "dpkg-buildpackage in ${dirs[0]}: $(tail -n 30 "$out/build0.log")"
wait "$b1" || fail "dpkg-buildpackage in ${dirs[1]} under umask 077, a year on: $(tail -n 30 "$out/build1.log")"
cp "$root${dirs[0]}"/quorvi*_"$version"* "$out/" || fail "dpkg-buildpackage left nothing in ${dirs[0]}"
cp "$root${dirs[1]}"/*.deb "$out/again/"

# The package installed into this system by autopkgtest, and its tests run there.
changes=$(ls "$root${dirs[0]}"/quorvi_*_amd64.changes)
autopkgtest "$changes" -- chroot "$root" >"$out/autopkgtest.log" 2>&1 ||
  fail "autopkgtest: $(tail -n 40 "$out/autopkgtest.log")"
exit 0
