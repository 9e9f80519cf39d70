#!/usr/bin/env bash
# Installs what is missing and builds the Release tree in build/ with every core: every target,
# or only the targets named. With --quiet the build's lines go to build/build.log and are shown
# only when the build fails.
set -euo pipefail
cd "$(dirname "$0")/.."
quiet=0
if [ "${1:-}" = "--quiet" ]; then
  quiet=1
  shift
fi
targets=()
for t in "$@"; do targets+=(--target "$t"); done
./scripts/install-deps.sh
# MV_TEST_SHARDS=ON (CI sets it) registers the tests as a few GoogleTest shards per program.
options=()
[ -z "${MV_TEST_SHARDS:-}" ] || options+=(-DMV_TEST_SHARDS="$MV_TEST_SHARDS")
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release "${options[@]}" >/dev/null
if [ "$quiet" -eq 0 ]; then
  cmake --build build -j"$(nproc)" "${targets[@]}"
  exit 0
fi
echo "build: building $* (the lines go to build/build.log)" >&2
if ! cmake --build build -j"$(nproc)" "${targets[@]}" >build/build.log 2>&1; then
  tail -n 40 build/build.log >&2
  echo "build: failed, see build/build.log" >&2
  exit 1
fi
