#!/bin/bash
# Benchmark of tolvan against find, fdfind, grep, cat and diff.
#   bench/run.sh            full run (100k and 1M entries), writes bench/RESULTS.md
#   bench/run.sh --check    10k entries, exit statuses and counts only
# TOLVAN names the binary (default: build/tolvan, built here first);
# BENCH_DIR the directory of the trees (default /tmp/tolvan-bench);
# RUNS the timed runs per command (default 5).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${TOLVAN:-}" ]; then
    make build >/dev/null
fi
exec python3 bench/bench.py "$@"
