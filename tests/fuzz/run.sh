#!/bin/bash
# Runs every fuzz harness of a fuzz build for a number of seconds, side by
# side, each from its seed corpus (copied, so the seeds stay as they are).
# A crash, a sanitizer report, a hang (10 s for one input) or memory past
# 2 GB is a finding: the input is kept under <build>/findings and the
# script fails.
#   tests/fuzz/run.sh [build-dir] [seconds]
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-build-fuzz}"
seconds="${2:-30}"
findings="$build/findings"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$findings" "$work/tmp"
# The harnesses make their private drives in here; they go with it.
export TMPDIR="$work/tmp"
harnesses=("$build"/*_fuzz)
if [ ! -x "${harnesses[0]}" ]; then
  echo "no fuzz harnesses in $build" >&2
  exit 2
fi
pids=()
for h in "${harnesses[@]}"; do
  name="$(basename "$h")"
  mkdir -p "$work/$name"
  cp "$here/corpus/${name%_fuzz}"/* "$work/$name/" 2>/dev/null || true
  "$h" "$work/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
       -print_final_stats=1 -artifact_prefix="$findings/$name-" >"$work/$name.log" 2>&1 &
  pids+=("$!")
done
failed=0
i=0
for h in "${harnesses[@]}"; do
  name="$(basename "$h")"
  if wait "${pids[$i]}"; then
    runs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/$name.log" | grep -o '[0-9]*$')"
    echo "fuzz: $name clean, ${runs:-?} inputs in ${seconds}s"
  else
    failed=$((failed + 1))
    echo "fuzz: $name FOUND A PROBLEM; input kept in $findings/" >&2
    tail -n 40 "$work/$name.log" >&2
  fi
  i=$((i + 1))
done
total=${#harnesses[@]}
echo "fuzz: $((total - failed)) passed, $failed failed"
[ "$failed" -eq 0 ]
