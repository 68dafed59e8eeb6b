#!/usr/bin/env bash
# Configures and builds into ./build: the program in build/bin/, the supplied empty database in
# build/share/zelvora/. With no argument everything is built (tests and benchmarks included);
# otherwise only the named targets.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -f build/CMakeCache.txt ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build build --parallel "$(nproc)" "${targets[@]}"
