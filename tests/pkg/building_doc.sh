#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# docs/BUILDING.md as a new reader uses it: in a new minimal Debian of this machine's
# release, made by mmdebstrap from the package archive for this run alone, every ```sh block
# runs as pasted, in order, from the root of a copy of the tree: first as a user whose only
# right is sudo, then as root in a second copy. A block that changes folder would break the
# next one, so none may.
# usage: building_doc.sh SOURCE_DIR
#        building_doc.sh --blocks BLOCK_DIR   (inside the new system, from the tree's root)
set -u

if [ "${1:-}" = --blocks ]; then
  blocks=("$2"/block*.sh)
  logs=$(mktemp -d)
  failed=0 passed=0
  for b in "${blocks[@]}"; do
    log=$logs/$(basename "$b").log
    if grep -Eq '(^|[;&|] *)cd ' "$b"; then
      echo "FAIL: a block changes folder:"; sed 's/^/  /' "$b"
      failed=$((failed + 1)); continue
    fi
    if bash -euo pipefail "$b" </dev/null >"$log" 2>&1; then
      passed=$((passed + 1))
    else
      echo "FAIL: this block of docs/BUILDING.md failed:"
      sed 's/^/  /' "$b"
      tail -n 30 "$log" | sed 's/^/  | /'
      failed=$((failed + 1))
    fi
  done
  # What the blocks say they make is there.
  for made in build/release/app/quorvi "../quorvi_*_amd64.deb" \
    build/win/app/quorvi.exe "build/win/quorvi-*-win64.zip" "build/win/quorvi-*-win64.exe"; do
    # shellcheck disable=SC2086
    ls $made >/dev/null 2>&1 || { echo "FAIL: no $made"; failed=$((failed + 1)); }
  done
  echo "$passed blocks passed, $failed failed"
  exit "$failed"
fi

SRC=$(realpath "$1")
TMP=$(mktemp -d /tmp/quorvi-building.XXXXXX)
trap 'rm -rf "$TMP"' EXIT
DOC=$SRC/docs/BUILDING.md
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo -E)

# The tree as a clone has it: tracked files and new ones, nothing ignored (no build trees).
mkdir "$TMP/tree" "$TMP/blocks"
(cd "$SRC" && git ls-files -co --exclude-standard -z | xargs -0 cp --parents -t "$TMP/tree") ||
  { echo "FAIL: cannot copy the tree" >&2; exit 1; }
cp "$0" "$TMP/run.sh"

# The blocks, one file each.
awk -v dir="$TMP/blocks" '
  /^```sh$/ { n++; file = sprintf("%s/block%02d.sh", dir, n); inside = 1; next }
  /^```/ { inside = 0; next }
  inside { print > file }
' "$DOC"
[ -e "$TMP/blocks/block01.sh" ] || { echo "FAIL: no sh block in $DOC" >&2; exit 1; }

# Run by mmdebstrap once the system is made, with its root folder as $1 and /proc, /dev and
# /sys mounted there. A reader with sudo and no password (no one is there to type it), then
# root. Builds take at most 6 cores: other test runs share the machine.
cat >"$TMP/hook.sh" <<'EOF'
set -u
root=$1 tmp=$2
chroot "$root" useradd -m -s /bin/bash reader
echo 'reader ALL=(ALL:ALL) NOPASSWD: ALL' >"$root/etc/sudoers.d/reader"
chmod 0440 "$root/etc/sudoers.d/reader"
mkdir "$root/doc" && cp -r "$tmp/blocks" "$tmp/run.sh" "$root/doc/"
cp -r "$tmp/tree" "$root/home/reader/quorvi" && chroot "$root" chown -R reader: /home/reader/quorvi
cp -r "$tmp/tree" "$root/root/quorvi"
run() {  # run NAME USER HOME
  chroot "$root" runuser -u "$2" -- env -i HOME="$3" USER="$2" LOGNAME="$2" LANG=C.UTF-8 \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin CMAKE_BUILD_PARALLEL_LEVEL=6 \
    bash -c 'cd ~/quorvi && bash /doc/run.sh --blocks /doc/blocks' >"$tmp/$1.log" 2>&1
  echo $? >"$tmp/$1.rc"
}
run user reader /home/reader
run root root /root
EOF

. "$(dirname "$0")/apt_sources.sh"
start=$SECONDS
"${as_root[@]}" env TMPDIR="$TMP" mmdebstrap --mode=root --variant=minbase --include=sudo \
  --customize-hook="bash '$TMP/hook.sh' \"\$1\" '$TMP'" "$DIST" /dev/null "${APT_SOURCES[@]}" \
  </dev/null >"$TMP/mmdebstrap.log" 2>&1 ||
  { echo "FAIL: mmdebstrap: $(tail -n 20 "$TMP/mmdebstrap.log")" >&2; exit 1; }

failed=0
for who in user root; do
  if [ "$(cat "$TMP/$who.rc" 2>/dev/null)" = 0 ]; then
    echo "as $who: $(tail -n 1 "$TMP/$who.log")"
  else
    echo "FAIL: as $who (exit $(cat "$TMP/$who.rc" 2>/dev/null)):" >&2
    sed 's/^/  /' "$TMP/$who.log" >&2
    failed=$((failed + 1))
  fi
done
echo "a fresh $DIST, as a user with sudo and as root: $((SECONDS - start)) s"
echo "$((2 - failed)) passed, $failed failed"
exit "$failed"
