#!/usr/bin/env bash
# Runs every fuzz program of a build for a bounded time, all at once.
# Seeds: fuzz/corpus/<name>/ and the folders listed in fuzz/corpus/<name>.dirs (one path per
# line, relative to the project root). The corpus grows in a scratch folder, never in the tree.
set -euo pipefail
build=$(cd "${1:?usage: run.sh BUILD_DIR SECONDS}" && pwd)  # absolute: the fuzzers run in a scratch folder
seconds=${2:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

pids=()
names=()
for bin in "$build"/bin/*_fuzz; do
  [ -x "$bin" ] || continue
  name=$(basename "$bin")
  seeds=()
  [ -d "$root/fuzz/corpus/$name" ] && seeds+=("$root/fuzz/corpus/$name")
  if [ -f "$root/fuzz/corpus/$name.dirs" ]; then
    while IFS= read -r line; do
      [ -n "$line" ] && [ -d "$root/$line" ] && seeds+=("$root/$line")
    done < "$root/fuzz/corpus/$name.dirs"
  fi
  mkdir -p "$scratch/$name"
  (cd "$scratch" && "$bin" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
       -print_final_stats=1 "$scratch/$name" "${seeds[@]}" > "$scratch/$name.log" 2>&1) &
  pids+=($!)
  names+=("$name")
done

status=0
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then
    echo "fuzz: ${names[$i]}: $(grep -E 'stat::number_of_executed_units' "$scratch/${names[$i]}.log" | tail -1)"
  else
    echo "fuzz: ${names[$i]} FAILED"
    tail -60 "$scratch/${names[$i]}.log"
    status=1
  fi
done
exit $status
