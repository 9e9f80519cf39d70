#!/usr/bin/env bash
# Runs every fuzz program of a build for a bounded time each, as many at once as there are
# cores (FUZZ_JOBS overrides), so that each gets a core of its own for its whole time: the
# stage takes about ceil(programs / jobs) x SECONDS.
# Seeds: fuzz/corpus/<name>/ and what fuzz/corpus/<name>.dirs lists, one entry per line: a
# folder or a pattern of files ("demo/*.fx"), relative to the project root, or to the build
# folder when it begins with "BUILD/" (the demo's scenes, paths and points, which the build
# makes). The corpus grows in a scratch folder, never in the tree. A listed folder that does not
# exist, or a pattern that matches no file, fails the stage before any program runs, naming it:
# a seed lost in a move would otherwise leave its program to start from nothing unnoticed.
# A program that finds a fault leaves its reproducer in BUILD_DIR/fuzz-findings/<name>/ (kept
# after the run; a mended finding goes into fuzz/corpus/<name>/ as a regression file); its
# report is printed, and the stage fails.
set -euo pipefail
build=$(cd "${1:?usage: run.sh BUILD_DIR SECONDS}" && pwd)  # absolute: the fuzzers run in a scratch folder
seconds=${2:-60}
jobs=${FUZZ_JOBS:-$(nproc)}
root=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# seeds := the seed folders of program NAME; copies a pattern's files into one folder of the
# scratch folder. Fails, naming each listed seed that is missing.
seeds=()
gather_seeds() {
  local name=$1 line path file found missing=0
  seeds=()
  [ -d "$root/fuzz/corpus/$name" ] && seeds+=("$root/fuzz/corpus/$name")
  [ -f "$root/fuzz/corpus/$name.dirs" ] || return 0
  mkdir -p "$scratch/$name.files"
  while IFS= read -r line || [ -n "$line" ]; do
    [ -n "$line" ] || continue
    case $line in
      BUILD/*) path=$build/${line#BUILD/} ;;
      *) path=$root/$line ;;
    esac
    if [ -d "$path" ]; then
      seeds+=("$path")
      continue
    fi
    found=0
    for file in $path; do  # a pattern: its files join one seed folder
      [ -f "$file" ] && cp "$file" "$scratch/$name.files/" && found=1
    done
    if [ "$found" = 0 ]; then
      echo "fuzz: $name: the seed \"$line\" (fuzz/corpus/$name.dirs) names no folder or file: $path" >&2
      missing=1
    fi
  done < "$root/fuzz/corpus/$name.dirs"
  seeds+=("$scratch/$name.files")
  return $missing
}

run_one() {
  local bin=$1 name
  name=$(basename "$bin")
  gather_seeds "$name"
  mkdir -p "$scratch/$name" "$build/fuzz-findings/$name"
  (cd "$scratch" && "$bin" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
       -artifact_prefix="$build/fuzz-findings/$name/" -print_final_stats=1 \
       "$scratch/$name" "${seeds[@]}" > "$scratch/$name.log" 2>&1)
}

missing=0
for bin in "$build"/bin/*_fuzz; do
  [ -x "$bin" ] || continue
  gather_seeds "$(basename "$bin")" || missing=1
done
[ "$missing" = 0 ] || exit 1

pids=()
names=()
status=0
report() {  # waits for the i-th program and prints its outcome
  local i=$1
  if wait "${pids[$i]}"; then
    echo "fuzz: ${names[$i]}: $(grep -E 'stat::number_of_executed_units' "$scratch/${names[$i]}.log" | tail -1)"
  else
    echo "fuzz: ${names[$i]} FAILED"
    # The report from its first line on (a leak report is long: the direct leaks come last).
    local log="$scratch/${names[$i]}.log"
    if grep -q 'ERROR: \|ALARM: \|deadly signal' "$log"; then
      sed -n '/ERROR: \|ALARM: \|deadly signal/,$p' "$log" | grep -v ' in fuzzer::' | head -150 || true
    else
      tail -60 "$log"
    fi
    status=1
  fi
}

running=0
next=0
for bin in "$build"/bin/*_fuzz; do
  [ -x "$bin" ] || continue
  run_one "$bin" &
  pids+=($!)
  names+=("$(basename "$bin")")
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    report "$next"
    next=$((next + 1))
    running=$((running - 1))
  fi
done
while [ "$next" -lt "${#pids[@]}" ]; do
  report "$next"
  next=$((next + 1))
done
exit $status
