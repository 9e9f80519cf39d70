#!/usr/bin/env bash
# Installs what is missing, builds, and plays the bundled demo.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$jobs"
if [ -x build/bin/zirbel-demo ]; then
  exec build/bin/zirbel-demo "$@"
fi
echo "play.sh: the build has no player yet; nothing to play."
