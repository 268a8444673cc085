#!/bin/bash
# Benchmark of tolvan against find, fdfind, grep, rg, rhash, du, cat and diff.
#   bench/run.sh            full run (100k and 1M entries on every core, then
#                           the same pairs at 1M pinned to two cores), writes
#                           bench/RESULTS.md
#   bench/run.sh --10m      the same and the ten-million-entry section
#   bench/run.sh --sections 2core,10m
#                           only these sections; their blocks in RESULTS.md
#                           are replaced, the rest is kept
#   bench/run.sh --check    10k entries, every core and two, exit statuses
#                           and counts only (no 10m section)
# TOLVAN names the binary (default: build/tolvan, built here first);
# BENCH_DIR the directory of the trees (default /tmp/tolvan-bench);
# RUNS the timed runs per command (default 5); BIG_RUNS those of the 10m
# section (default 3), BIG_ENTRIES its size (default: ten million or what the
# free inodes allow less BIG_RESERVE, at least 5M), BIG_MEM a tolvanMem for
# its tolvan runs (default none: the pool's bound); KEEP_TREES=1 keeps its tree;
# BENCH_LOAD_NOTE says in RESULTS.md what else ran on the machine.
# The peers come with ./dev (need_bench_peers): fd-find, ripgrep, rhash.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${TOLVAN:-}" ]; then
    make build >/dev/null
fi
exec python3 bench/bench.py "$@"
