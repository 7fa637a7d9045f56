#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The desktop entry and the AppStream metadata as the desktop's own tools read them.
# usage: validate_dist.sh DIST_SOURCE_DIR DIST_BUILD_DIR
set -u
status=0
desktop-file-validate "$1/org.quorvi.Quorvi.desktop" || status=1
appstreamcli validate --pedantic --no-net "$2/org.quorvi.Quorvi.metainfo.xml" || status=1
# The entry and the metadata name each other, and the icon the install puts in hicolor.
grep -qx 'Icon=org.quorvi.Quorvi' "$1/org.quorvi.Quorvi.desktop" || { echo "FAIL: icon name"; status=1; }
grep -q '<launchable type="desktop-id">org.quorvi.Quorvi.desktop</launchable>' \
  "$2/org.quorvi.Quorvi.metainfo.xml" || { echo "FAIL: launchable"; status=1; }
exit "$status"
