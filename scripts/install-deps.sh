#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the player need, when they are missing.
# Idempotent and quiet when everything is already there.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config python3
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev lld
  llvm-dev
  libvorbis-dev libogg-dev
  libsdl2-dev
  libstb-dev
  libavcodec-dev libavutil-dev libswscale-dev
  fonts-liberation fonts-dejavu-core
  ffmpeg
  valgrind
  libosmesa6-dev
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

# Another install that holds the package manager's lock is waited for, up to this many
# seconds (APT_LOCK_WAIT overrides), instead of failing at once.
lock_wait=${APT_LOCK_WAIT:-600}
echo "install-deps: installing ${missing[*]} (waiting up to $lock_wait s for another install's package lock)"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive

# apt-get with its arguments. DPkg::Lock::Timeout waits for dpkg's lock; the package lists'
# lock, which "update" takes, is not waited for by every apt, so a run refused for a lock is
# tried again until the time is up. Other failures end at once.
apt_get() {
  local deadline=$((SECONDS + lock_wait)) err
  err=$(mktemp)
  until $SUDO apt-get -o DPkg::Lock::Timeout="$lock_wait" "$@" 2>"$err"; do
    if ! grep -q "Could not get lock\|Unable to acquire\|Unable to lock" "$err" || [ "$SECONDS" -ge "$deadline" ]; then
      cat "$err" >&2
      rm -f "$err"
      return 1
    fi
    sleep 5
  done
  cat "$err" >&2
  rm -f "$err"
}
apt_get update -qq
apt_get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
