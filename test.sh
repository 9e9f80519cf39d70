#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test with CTest.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/build.sh
ctest --test-dir build -j"$(nproc)" --output-on-failure
