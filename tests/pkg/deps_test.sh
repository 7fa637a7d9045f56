#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# scripts/deps.sh on a machine where nothing is installed yet: the package tools are stubs
# on PATH (dpkg-query knows no package; apt-get and sudo record their argv), and id says
# who runs it. As root apt-get runs itself, as a user through sudo -E, and without sudo
# the script stops with the command to run.
# usage: deps_test.sh DEPS_SH
set -u
DEPS=$(realpath "$1")
T=$(mktemp -d /tmp/quorvi-deps.XXXXXX)
trap 'rm -rf "$T"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# A PATH of stubs and the few real tools deps.sh uses besides them: no real sudo or apt-get.
mkdir "$T/bin"
for tool in grep cat; do ln -s "$(command -v "$tool")" "$T/bin/$tool"; done
stub() { printf '#!/bin/bash\n%s\n' "$2" >"$T/bin/$1"; chmod +x "$T/bin/$1"; }
stub dpkg-query 'if [ -n "${FAKE_INSTALLED:-}" ]; then printf "install ok installed"; exit 0; fi; exit 1'
stub apt-get 'echo "apt-get $* [DEBIAN_FRONTEND=${DEBIAN_FRONTEND:-}]" >>"$FAKE_LOG"'
stub sudo 'echo "sudo $*" >>"$FAKE_LOG"; [ "$1" = -E ] && shift; exec "$@"'
stub id '[ "$1" = -u ] && echo "$FAKE_UID"'
mv "$T/bin/sudo" "$T/sudo"

# run_deps NAME UID SUDO(yes|no) TASK: runs deps.sh; its log, stdout+stderr and status in $T/NAME.*
run_deps() {
  local name=$1 uid=$2 sudo=$3 task=$4
  if [ "$sudo" = yes ]; then cp "$T/sudo" "$T/bin/sudo"; else rm -f "$T/bin/sudo"; fi
  : >"$T/$name.log"
  env -i PATH="$T/bin" FAKE_LOG="$T/$name.log" FAKE_UID="$uid" FAKE_INSTALLED="${FAKE_INSTALLED:-}" \
    "$BASH" "$DEPS" "$task" >"$T/$name.out" 2>&1
  echo $? >"$T/$name.rc"
}
rc() { cat "$T/$1.rc"; }

# name      uid   sudo  task  -> expected: every apt-get call prefixed by
cases=(
  "root      0     yes   run   none"
  "user      1000  yes   run   sudo"
  "roottest  0     no    test  none"
)
for c in "${cases[@]}"; do
  read -r name uid sudo task prefix <<<"$c"
  run_deps "$name" "$uid" "$sudo" "$task"
  [ "$(rc "$name")" = 0 ] || fail "$name: exit $(rc "$name"): $(cat "$T/$name.out")"
  log=$(cat "$T/$name.log")
  update="apt-get -o DPkg::Lock::Timeout=900 update -qq [DEBIAN_FRONTEND=noninteractive]"
  if [ "$prefix" = sudo ]; then
    [ "$(sed -n 1p <<<"$log")" = "sudo -E apt-get -o DPkg::Lock::Timeout=900 update -qq" ] || fail "$name: first call: $log"
    [ "$(sed -n 2p <<<"$log")" = "$update" ] || fail "$name: update: $log"
    sed -n 3p <<<"$log" | grep -q '^sudo -E apt-get -o DPkg::Lock::Timeout=900 install -y ' || fail "$name: install not through sudo -E: $log"
    install=$(sed -n 4p <<<"$log")
    [ "$(wc -l <<<"$log")" = 4 ] || fail "$name: calls: $log"
  else
    grep -q '^sudo' <<<"$log" && fail "$name: sudo used as root: $log"
    [ "$(sed -n 1p <<<"$log")" = "$update" ] || fail "$name: update: $log"
    install=$(sed -n 2p <<<"$log")
    [ "$(wc -l <<<"$log")" = 2 ] || fail "$name: calls: $log"
  fi
  grep -q '^apt-get -o DPkg::Lock::Timeout=900 install -y .* cmake .*\[DEBIAN_FRONTEND=noninteractive\]$' <<<"$install" ||
    fail "$name: install call: $install"
done
# The test command's list carries what its tiers run beyond the build.
for p in git xvfb jackd2 wine64 nsis lintian devscripts desktop-file-utils appstream; do
  grep -qw -- "$p" "$T/roottest.log" || fail "deps.sh test does not install $p"
done
# The tasks docs/BUILDING.md's blocks name install what those blocks run.
# task        packages it must install
tasks=(
  "deb        debhelper dpkg-dev file lintian cmake qt6-base-dev"
  "windows    g++-mingw-w64-x86-64 mingw-w64-x86-64-dev nsis cmake ninja-build"
  "screenshot imagemagick"
  "test       mmdebstrap piuparts autopkgtest mandoc rpmlint file lintian imagemagick nsis"
)
for c in "${tasks[@]}"; do
  read -r task packages <<<"$c"
  run_deps "task-$task" 0 yes "$task"
  [ "$(rc "task-$task")" = 0 ] || fail "$task: exit $(rc "task-$task"): $(cat "$T/task-$task.out")"
  install=$(grep ' install ' "$T/task-$task.log")
  for p in $packages; do
    grep -qw -- "$p" <<<"$install" || fail "deps.sh $task does not install $p: $install"
  done
done

# A user without sudo: nothing runs, the message names the packages and the command.
run_deps nosudo 1000 no run
[ "$(rc nosudo)" != 0 ] || fail "nosudo: exit status 0 without sudo"
[ -s "$T/nosudo.log" ] && fail "nosudo: package tools ran: $(cat "$T/nosudo.log")"
grep -q 'sudo' "$T/nosudo.out" || fail "nosudo: the message does not mention sudo"
grep -q 'apt-get update && apt-get install -y .*cmake' "$T/nosudo.out" ||
  fail "nosudo: the message gives no command: $(cat "$T/nosudo.out")"

# Everything installed already: no package tool runs, not even sudo.
FAKE_INSTALLED=1 run_deps present 1000 yes test
[ "$(rc present)" = 0 ] && [ ! -s "$T/present.log" ] || fail "present: $(cat "$T/present.log")"

# No task: usage, status 2.
run_deps usage 0 yes ""
[ "$(rc usage)" = 2 ] || fail "usage: exit $(rc usage)"

[ "$failures" = 0 ] || exit 1
echo "deps.sh: root, user with sudo, user without sudo, nothing missing, usage: all passed"
