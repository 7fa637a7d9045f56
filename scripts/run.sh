#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds quorvi and starts it.
set -eu
cd "$(dirname "$0")/.."
bash scripts/deps.sh run
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVI_TESTS=OFF >/dev/null
cmake --build build/release --target quorvi
exec build/release/app/quorvi
