#!/usr/bin/env bash
# same-bytes.sh -- whether two folders written by geo_same_bytes
# (bench/fair/same_bytes.cpp) hold the same files but for the time written
# (4 bytes at offset 30 of each file). scripts/bench-compare.sh runs it
# before any timing.
#
#   scripts/same-bytes.sh FOLDER_A FOLDER_B
#
# Exit status 0 when mixed.geo and random.geo are the same in both; 1 with
# a line on stderr naming the first file that differs and where; 2 when a
# file is missing.
set -euo pipefail

[[ $# -eq 2 ]] || { echo "usage: same-bytes.sh FOLDER_A FOLDER_B" >&2; exit 2; }

# Where two files differ outside the time written, or nothing.
first_difference() {
    local na nb
    na=$(stat -c %s "$1") nb=$(stat -c %s "$2")
    [[ $na == "$nb" ]] || { echo "$na bytes against $nb"; return; }
    # cmp -l numbers bytes from 1, so the time is at 31 to 34. Its status
    # is 1 whenever the times differ: only awk's finding counts.
    { cmp -l "$1" "$2" || true; } | awk '$1 <= 30 || $1 > 34 { print "first at offset " $1 - 1; exit }'
}

for f in mixed.geo random.geo; do
    for dir in "$1" "$2"; do
        [[ -f "$dir/$f" ]] || { echo "same-bytes: no $dir/$f" >&2; exit 2; }
    done
    d=$(first_difference "$1/$f" "$2/$f")
    [[ -z $d ]] || { echo "same-bytes: $f differs ($d)" >&2; exit 1; }
done
