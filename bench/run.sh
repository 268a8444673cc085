#!/bin/bash
# Measures tolvan against find+sort (gathering and listing) and against cat
# (CRC of 1 GB) on synthetic trees, and writes bench/RESULTS.md.
set -euo pipefail
cd "$(dirname "$0")/.."
BIN=${TOLVAN:-build/tolvan}
DIR=${BENCH_DIR:-/tmp/tolvan-bench}
RUNS=${RUNS:-3}
mkdir -p "$DIR"
python3 bench/make_trees.py "$DIR"
prog() { echo "C:$1" | tr / '\\'; }
TREE=$(prog "$DIR/tree")
BIG=$(prog "$DIR/bigtree")
ENTRIES=$(find "$DIR/tree" | wc -l)

# Best wall time (seconds) and peak RSS (KB) over RUNS runs of a command.
best() {
    local t m bt=999999 bm=0
    for _ in $(seq "$RUNS"); do
        /usr/bin/time -f "%e %M" -o /tmp/tolvan-bench-time "$@" >/dev/null 2>/dev/null || true
        read -r t m < /tmp/tolvan-bench-time
        if awk "BEGIN{exit !($t < $bt)}"; then bt=$t; bm=$m; fi
    done
    echo "$bt $bm"
}

# Warm the caches.
find "$DIR/tree" >/dev/null
cat "$DIR"/bigtree/* >/dev/null

read -r t_find m_find < <(best bash -c "find '$DIR/tree' -printf '%TY-%Tm-%Td %TT %s %p\n' | sort")
read -r t_tol m_tol < <(best "$BIN" "$TREE" /s /Lrrs0)
read -r t_cat m_cat < <(best bash -c "cat '$DIR'/bigtree/* > /dev/null")
read -r t_crc m_crc < <(best "$BIN" "$BIG" /Fcrc:y /List:/Lfc)

ratio() { awk "BEGIN{ if ($2 == 0) print \"n/a\"; else printf \"%.2f\", $1 / $2 }"; }
per_entry=$(awk "BEGIN{printf \"%.0f\", $m_tol * 1024 / $ENTRIES}")

cat > bench/RESULTS.md <<RES
# Benchmark results

Measured by \`bench/run.sh\` on $(date -u +%Y-%m-%d), $(nproc) cores, best of $RUNS runs, warm cache.
Tree: $ENTRIES entries (200,000 files of 0 to 300 bytes in 800 directories);
big tree: 100 files, $(du -sh "$DIR/bigtree" | cut -f1).

| command | seconds | peak RSS (KB) |
|---|---|---|
| \`find TREE -printf ... \| sort\` | $t_find | $m_find |
| \`tolvan TREE /s /Lrrs0\` | $t_tol | $m_tol |
| \`cat BIGTREE/* > /dev/null\` | $t_cat | $m_cat |
| \`tolvan BIGTREE /Fcrc:y /List:/Lfc\` | $t_crc | $m_crc |

- gathering and listing: tolvan / (find | sort) = $(ratio "$t_tol" "$t_find") (target at most 1.5)
- peak memory: $per_entry bytes per entry (target under 400)
- CRC: tolvan / cat = $(ratio "$t_crc" "$t_cat") (target at most 1.3)

The CRC-32 uses carry-less multiplication where the processor has it, and up
to min(4, cores - 1) worker threads compute the CRCs of the next files while
the pass itself stays sequential; cat reads with one thread.
RES
cat bench/RESULTS.md
