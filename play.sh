#!/usr/bin/env bash
# Installs what is missing, builds the player with the bundled demo (nothing else), and plays it.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/build.sh --quiet zirbel_demo
# The demo plays in a window to the end of its timeline (ESC or closing the window ends it
# earlier) and exits with status 0; without a display (or with SDL_VIDEODRIVER=dummy and
# SDL_AUDIODRIVER=dummy) it plays headless against the clock, which is said here (a DISPLAY
# that cannot be opened is said by the player). Extra options go to the player.
driver=$(printf '%s' "${SDL_VIDEODRIVER:-}" | tr '[:upper:]' '[:lower:]')
if [ "$driver" = dummy ] || [ "$driver" = offscreen ] || { [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; }; then
  length=$(awk '$1 == "setdemolength" { print int($2 / 1000); exit }' demo/script.src)
  echo "no display: playing headless, ${length} s" >&2
fi
exec build/bin/zirbel-demo -w "$@"
