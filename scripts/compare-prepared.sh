#!/usr/bin/env bash
# Captures a stretch of the bundled demo with the routines prepared (MV_PREPARE=1) and without,
# and prints the frames whose bytes differ (none: "same"). The stretch keeps the timeline items
# named and moves them to start at FROM ms; the rest of the environment passes through, so the
# compiles can be slowed (MV_D3D9_JIT_THREADS=1, MV_D3D9_JIT_CACHE=off) or waited for.
#   scripts/compare-prepared.sh FROM TO ITEM,ITEM,... [player options]
#   e.g. scripts/compare-prepared.sh 40000 56000 tune,warp,fractal,wipe,wipe2,flash,flash2,flip,curtain
# Needs the Release tree in build/ and ffmpeg. Exit status 1 when frames differ.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if [ $# -lt 3 ]; then
  sed -n '2,8p' "$0" >&2
  exit 2
fi
from=$1 to=$2 items=$3
shift 3
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
for prepared in 0 1; do
  dir="$work/$prepared"
  mkdir -p "$dir/tmp"
  for f in "$root/build/demo/"*; do
    case "$(basename "$f")" in script.txt*) ;; *) cp "$f" "$dir/" ;; esac
  done
  # The stretch's script: the items kept and moved, their key frames moved, the length cut.
  awk -v from="$from" -v to="$to" -v items="$items" '
    BEGIN { n = split(items, list, ","); for (i = 1; i <= n; ++i) keep[list[i]] = 1 }
    $1 == "nsi" && NF == 5 { if (!($3 in keep)) next; print "nsi", $2, $3, $4 - from, $5 - from; next }
    $1 == "ackf" && NF == 5 && ($3 in keep) { print "ackf", $2, $3, $4 - from, $5; next }
    $1 == "setdemolength" { print "setdemolength", to - from; next }
    { print }' "$root/demo/script.src" >"$dir/script.src"
  "$root/build/tools/mvscript" "$dir/script.src" "$dir/script.txt"
  (cd "$dir" && HOME="$dir" MV_PREPARE=$prepared "$root/build/bin/zirbel-demo" -w "$@" -video -codec ffv1 \
    -i FILE script.txt >/dev/null 2>"$dir/errors.txt") || { tail -n 5 "$dir/errors.txt" >&2; exit 2; }
  for avi in "$dir"/tmp/bla.*.avi; do ffmpeg -v error -i "$avi" -map 0:v -f framemd5 -; done |
    awk -F, '!/^#/ { print $NF }' >"$dir/frames.txt"
done
grep -h "Prepared" "$work/1/Info.log" >&2 || echo "nothing was prepared" >&2
differing="$(paste "$work/0/frames.txt" "$work/1/frames.txt" | awk '$1 != $2 { printf " %d", NR - 1 }')"
echo "$(wc -l <"$work/0/frames.txt") and $(wc -l <"$work/1/frames.txt") frames"
if [ -n "$differing" ]; then
  echo "differing frames:$differing"
  exit 1
fi
echo "same"
