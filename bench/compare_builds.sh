#!/bin/bash
# Runs two builds of tolvan back to back on one copied tree and reports,
# per command, whether their outputs are byte-identical once free space,
# timings and the version line are masked: the check that a change left
# every output as it was.
#
#   bench/compare_builds.sh OLD_TOLVAN NEW_TOLVAN HOST_TREE
#
# HOST_TREE is copied to a scratch directory first (and each build writes
# its own snapshot pair there). Exit status 1 when any output differs.
set -euo pipefail
old=$(realpath "$1") new=$(realpath "$2") src=$3
work=$(mktemp -d /tmp/tolvan-compare-XXXXXX)
trap 'rm -rf "$work"' EXIT
cp -a "$src" "$work/tree"
prog() { printf 'C:%s' "${1//\//\\}"; }
tree=$(prog "$work/tree")
cfg=$(cd "$(dirname "$0")/.." && pwd)/tolvan.Cfg
export TZ=UTC LC_ALL=C tolvanCfg=$(prog "$cfg")
mask() {
    sed -E 's/[0-9,.]+ [MG]B\/ *[0-9]+% Free/FREE/; s/(Pt> .*seconds).*/\1 T/; s/[0-9]+ seconds/N seconds/g' |
        sed -E 's/\*\* tolvan ver .*/VER/; s/(old|new)side/SIDE/g; s/(old|new)-([12])\.txt/SIDE-\2.txt/g'
}
fail=0
check() {
    local a b
    # The exit status is part of the output (and a failing run goes on).
    a=$( (cd "$work" && "$old" "$@" 2>&1; echo "status $?") | mask | md5sum)
    b=$( (cd "$work" && "$new" "$@" 2>&1; echo "status $?") | mask | md5sum)
    if [[ $a == "$b" ]]; then echo "same: $*"; else echo "DIFF: $*"; fail=1; fi
}
for args in "" "/Lrrs0" "/Fcrc:y /Lfc1" "/Lff1" "/Lff2" "/Lff3" "/Lff4" "/Lff5" "/Lff6" "/Lfn2" "/Lrrs4"; do
    # shellcheck disable=SC2086
    check "$tree" /s $args
done
for o in S -S D -D N -N E -E Z -Z R -R F -F J -J P G -G DS -DZ; do check "$tree" /s "/o:$o" /Lrrs0; done
# The CRC columns as fields, in the unique marks' order and in the
# duplicates' order.
check "$tree" /s /Fcrc:y /Ecrc:y /Lfc1 /Lfb1 /Lfz1 /Lfu1 /Lxuf: /Lrrs0
check "$tree" /s /Fcrc:y /Ecrc:y /Lfc1 /Lfb1 '/List:/Lxpo:*DUPS-ASC'
# Every form of the columns made from an entry's fields.
for f in /Lfa1 /Lfa2 /Lfa3 /Lfa4 /Lfa6 /Lfa7 /Lfa8 "/Lfz1 /Lfr1 /Lfl3" "/Lfz2 /Lfr3" "/Lfz3 /Lfr5" "/Lfz4 /Lfr7" \
    "/Lfd2 /Lft2 /Lfs2" "/Lfd4 /Lfs4" "/Lfd5 /Lfs1" "/Lfx1 /Lfp1 /Lfh8" "/Lfu1 /Lxuf:"; do
    # shellcheck disable=SC2086
    check "$tree" /s $f /Lrrs0
done
# The preview records written during the gathering.
for pf in 1 2 3 4 5 6 7 8; do check "$tree" /s "/Pf$pf" /Lrrs0; done
check "$tree" /s /Fcrc:y '/List:/Lxpo:*DUPS-ASC'
first=$(find "$work/tree" -mindepth 1 -maxdepth 1 -type d | sort | sed -n 1p)
second=$(find "$work/tree" -mindepth 1 -maxdepth 1 -type d | sort | sed -n 2p)
if [[ -n $second ]]; then
    check "/Dir:$(prog "$first")\\;$(prog "$second")\\" /s /Lxuf: /Lrrs0
    check "/Dir:$(prog "$first")\\;$(prog "$first")\\" /s /Lxuf: /Fcrc:y /Lfc1
fi
# A snapshot pair per build with the same change between them, and its compare.
for side in old new; do
    cp -a "$first" "$work/${side}side"
done
snap() { (cd "$work" && "$1" "$(prog "$work/$2side")" /s /Fcrc:y '/$snap$/' "/Of:$(prog "$work/$2-$3.txt")/O" >/dev/null 2>&1); }
snap "$old" old 1
snap "$new" new 1
for side in old new; do
    echo added >"$work/${side}side/added by compare.txt"
    victim=$(find "$work/${side}side" -type f | sort | sed -n 1p)
    [[ -n $victim ]] && echo changed >>"$victim"
done
snap "$old" old 2
snap "$new" new 2
for n in 1 2; do
    if cmp -s <(mask <"$work/old-$n.txt" | grep -v '^Pt>') <(mask <"$work/new-$n.txt" | grep -v '^Pt>'); then
        echo "same: snapshot $n"
    else
        echo "DIFF: snapshot $n"
        fail=1
    fi
done
a=$(cd "$work" && "$old" /Sscm "/Ssnf:$(prog "$work/old-2.txt")" "/Sspf:$(prog "$work/old-1.txt")" /Lrto1 2>&1 | mask | md5sum)
b=$(cd "$work" && "$new" /Sscm "/Ssnf:$(prog "$work/new-2.txt")" "/Sspf:$(prog "$work/new-1.txt")" /Lrto1 2>&1 | mask | md5sum)
if [[ $a == "$b" ]]; then echo "same: snapshot compare"; else echo "DIFF: snapshot compare"; fail=1; fi
exit $fail
