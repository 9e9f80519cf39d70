#!/usr/bin/env bash
# Installs what is missing, builds, and plays the bundled demo.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/build.sh
# The demo plays in a window to the end of its timeline (ESC or closing the window ends it
# earlier) and exits with status 0; without a display (or with SDL_VIDEODRIVER=dummy and
# SDL_AUDIODRIVER=dummy) it plays headless against the clock. Extra options go to the player.
exec build/bin/zirbel-demo -w "$@"
