#!/usr/bin/env bash
# bench-compare.sh -- geo_bench_fair against two builds of the library, run
# alternately on the same machine, for before/after figures.
#
#   scripts/bench-compare.sh --before TREE [--after TREE] [--build DIR]
#                            [--runs N] [--rounds N] [--drawing segments|mixed|all]
#                            [--heap warm|cold|both] [--wine]
#
#   --before   source tree of the "before" library (required), e.g. a
#              worktree of the commit to compare with:
#              git worktree add --detach ../before-tree <commit>
#   --after    source tree of the "after" library (default: this script's tree)
#   --build    where everything is built and run (default: build/bench-compare
#              in this script's tree)
#   --runs     runs of each program (default 4), in the order B A A B B A A B ...
#   --rounds   counted rounds per run (default 5; each run adds one warm-up)
#   --drawing  which drawings (default all)
#   --heap     warm, cold or both (default both; see bench/fair/save_vs_raw.cpp)
#   --wine     also the 32-bit DLL of each tree (win32 preset) under wine
#              (scripts/wine-run.sh), run next to the native one: one more
#              table gives wine/native per tree
#
# What it does:
#   0. (after 1 and 2) Saves two drawings with each build (geo_same_bytes,
#      bench/fair/same_bytes.cpp) and stops unless every build writes the
#      bytes the "before" one does, the time written aside.
#   1. Builds the shipped library (target geoexport) of each tree with that
#      tree's "default" preset (RelWithDebInfo), tests, tools and benchmarks
#      off: BUILD/lib-before, BUILD/lib-after. The trees are only read.
#   2. Builds geo_bench_fair from THIS tree's bench/fair against each
#      library (bench/fair/standalone): the benchmark code is the same for
#      both, only the library differs. BUILD/fair-before, BUILD/fair-after.
#   3. Runs the two programs alternately from BUILD/run, so their files go
#      to that folder's file system (GEOEXPORT_BENCH_DIR or TMPDIR override
#      it, as for geo_bench_fair itself), each run appending its medians to
#      BUILD/results.tsv; each run's own table goes to BUILD/run-<n>-<label>.txt.
#   4. Prints, per drawing and figure, the median over the runs of each
#      run's median, the lowest min and highest max of all rounds, and the
#      ratio after/before of the medians.
set -euo pipefail

die() { echo "bench-compare: ERROR: $*" >&2; exit 1; }

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
before=""
after="$here"
build="$here/build/bench-compare"
runs=4
rounds=5
drawing=all
heap=both
wine=0
while [[ $# -gt 0 ]]; do
    case "$1" in
        --before) before=$2; shift 2 ;;
        --after) after=$2; shift 2 ;;
        --build) build=$2; shift 2 ;;
        --runs) runs=$2; shift 2 ;;
        --rounds) rounds=$2; shift 2 ;;
        --drawing) drawing=$2; shift 2 ;;
        --heap) heap=$2; shift 2 ;;
        --wine) wine=1; shift ;;
        -h|--help) sed -n '2,38p' "$0"; exit 0 ;;
        *) die "unknown option $1 (see --help)" ;;
    esac
done
[[ -n "$before" ]] || die "--before TREE is required (the source tree to compare with; see --help)"
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || die "--runs must be a positive number"
[[ "$rounds" =~ ^[1-9][0-9]*$ ]] || die "--rounds must be a positive number"
for tree in "$before" "$after"; do
    [[ -f "$tree/CMakePresets.json" && -f "$tree/include/geoexport.h" ]] \
        || die "$tree is not a source tree of the library"
done
before="$(cd "$before" && pwd)"
after="$(cd "$after" && pwd)"
mkdir -p "$build/run"

jobs=$(nproc)
[[ $jobs -gt 8 ]] && jobs=8

# 1 and 2: the library of each tree, and the benchmark against it.
# build_one LABEL TREE PRESET: BUILD/lib-LABEL and BUILD/fair-LABEL.
build_one() {
    local label=$1 tree=$2 preset=$3
    local lib="$build/lib-$label" bench="$build/fair-$label" so implib="" toolchain=()
    echo "== $label: library from $tree (preset $preset)"
    (cd "$tree" && cmake --preset "$preset" -B "$lib" -DGEOEXPORT_BUILD_TESTS=OFF \
        -DGEOEXPORT_BUILD_TOOLS=OFF -DGEOEXPORT_BUILD_BENCH=OFF -DGEOEXPORT_BUILD_FUZZ=OFF \
        >"$build/configure-lib-$label.log") \
        || die "configuring $tree failed (log: $build/configure-lib-$label.log)"
    cmake --build "$lib" -j"$jobs" --target geoexport >"$build/build-lib-$label.log" \
        || die "building the library of $tree failed (log: $build/build-lib-$label.log)"
    if [[ $preset == win32 ]]; then
        so="$lib/src/geoexport.dll"
        implib="$lib/src/geoexport.dll.a"
        toolchain=(-DCMAKE_TOOLCHAIN_FILE="$here/cmake/toolchain-i686-mingw.cmake"
                   -DGEOEXPORT_IMPORT_LIBRARY="$implib")
    else
        so="$lib/src/libgeoexport.so"
    fi
    [[ -f "$so" ]] || die "no $so after the build"
    cmake -S "$here/bench/fair/standalone" -B "$bench" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DGEOEXPORT_LIBRARY="$so" -DGEOEXPORT_INCLUDE_DIR="$tree/include" "${toolchain[@]}" \
        >"$build/configure-fair-$label.log" \
        || die "configuring geo_bench_fair for $label failed (log: $build/configure-fair-$label.log)"
    cmake --build "$bench" -j"$jobs" --target geo_bench_fair geo_same_bytes \
        >"$build/build-fair-$label.log" \
        || die "building geo_bench_fair for $label failed (log: $build/build-fair-$label.log)"
    # The program must load the library it was built against.
    if [[ $preset == win32 ]]; then
        cmp -s "$so" "$bench/fair/geoexport.dll" \
            || die "$label: the DLL beside geo_bench_fair.exe is not $so"
    else
        local loaded
        loaded=$(ldd "$bench/fair/geo_bench_fair" | awk '/libgeoexport/ {print $3}')
        [[ "$(realpath "$loaded")" == "$(realpath "$so")" ]] \
            || die "$label: geo_bench_fair loads '$loaded', not $so"
    fi
}
labels=(before after)
build_one before "$before" default
build_one after "$after" default
if ((wine)); then
    build_one before-wine "$before" win32
    build_one after-wine "$after" win32
    labels=(before before-wine after after-wine)
fi

# Same bytes first: each program's geo_same_bytes saves its two drawings, and
# every file must equal the "before" native one but for the 4-byte time
# written at offset 30. Speed of a library that writes other bytes is moot.
same_bytes_of() {  # label: its two drawings into BUILD/bytes-LABEL
    local dir="$build/bytes-$1" program=()
    if [[ $1 == *-wine ]]; then
        program=("$here/scripts/wine-run.sh" --prefix "$build/wineprefix"
                 "$build/fair-$1/fair/geo_same_bytes.exe")
    else
        program=("$build/fair-$1/fair/geo_same_bytes")
    fi
    rm -rf "$dir" && mkdir -p "$dir"
    "${program[@]}" "$dir" >"$dir.log" 2>&1 || die "geo_same_bytes of $1 failed (log: $dir.log)"
}
for label in "${labels[@]}"; do same_bytes_of "$label"; done
# Where two files differ outside the time written, or nothing.
first_difference() {
    local na nb
    na=$(stat -c %s "$1") nb=$(stat -c %s "$2")
    [[ $na == "$nb" ]] || { echo "$na bytes against $nb"; return; }
    # cmp's status is 1 whenever the times differ: only awk's finding counts.
    { cmp -l "$1" "$2" || true; } | awk '$1 <= 30 || $1 > 34 { print "first at offset " $1 - 1; exit }'
}
for label in "${labels[@]:1}"; do
    for f in mixed.geo random.geo; do
        d=$(first_difference "$build/bytes-before/$f" "$build/bytes-$label/$f")
        [[ -z $d ]] || die "$label writes other bytes than before in $f ($d); files in $build/bytes-*"
    done
done
echo "same bytes: ${labels[*]:1} write what before writes (mixed.geo, random.geo; time written aside)"
rm -rf "${labels[@]/#/$build/bytes-}"

revision() {
    local rev dirty
    rev=$(git -C "$1" rev-parse --short HEAD 2>/dev/null || echo unknown)
    dirty=$(git -C "$1" status --porcelain -- src include CMakeLists.txt CMakePresets.json cmake \
            2>/dev/null | head -1)
    echo "$rev${dirty:+ + uncommitted library changes}"
}

results="$build/results.tsv"
: >"$results"
cd "$build/run"
{
    echo "machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), kernel $(uname -r)"
    echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
    echo "files in: ${GEOEXPORT_BENCH_DIR:-${TMPDIR:-$PWD}}"
    df -T "${GEOEXPORT_BENCH_DIR:-${TMPDIR:-$PWD}}" | sed 's/^/  /'
    echo "before: $before at $(revision "$before")"
    echo "after:  $after at $(revision "$after")"
    echo "runs: $runs of each, $rounds rounds each (warm: +1 warm-up), drawings: $drawing, heap: $heap"
} | tee "$build/machine.txt"

run_one() {  # label, run number
    local out="$build/run-$2-$1.txt" program=()
    echo "-- run $2: $1"
    if [[ $1 == *-wine ]]; then
        program=("$here/scripts/wine-run.sh" --prefix "$build/wineprefix"
                 "$build/fair-$1/fair/geo_bench_fair.exe")
    else
        program=("$build/fair-$1/fair/geo_bench_fair")
    fi
    "${program[@]}" --rounds "$rounds" --drawing "$drawing" --heap "$heap" --label "$1" \
        --tsv results.tsv >"$out" || die "run $2 of $1 failed (output: $out)"
}
: >results.tsv
for ((i = 1; i <= runs; ++i)); do
    if ((i % 2 == 1)); then order=("${labels[@]}")
    else order=(); for ((k = ${#labels[@]} - 1; k >= 0; --k)); do order+=("${labels[k]}"); done; fi
    for label in "${order[@]}"; do run_one "$label" "$i"; done
done
cp results.tsv "$results"

# 4: the median over runs of each run's median; min and max over all rounds.
# summary A B TITLE: a table of A against B.
summary() {
    echo
    echo "$3: median over $runs runs of each run's median [lowest min .. highest max of all rounds]"
    awk -F'\t' -v A="$1" -v B="$2" '
        {
            dm = $2 SUBSEP $3; k = $1 SUBSEP dm
            if ($1 != A && $1 != B) next
            if (!(dm in seen)) { seen[dm] = 1; order[++rows] = dm }
            v[k, ++n[k]] = $4 + 0
            if (!(k in lo) || $5 + 0 < lo[k]) lo[k] = $5 + 0
            if (!(k in hi) || $6 + 0 > hi[k]) hi[k] = $6 + 0
        }
        function median(k,    i, j, t, c, w) {
            c = n[k]
            for (i = 1; i <= c; ++i) w[i] = v[k, i]
            for (i = 2; i <= c; ++i)
                for (j = i; j > 1 && w[j - 1] > w[j]; --j) { t = w[j]; w[j] = w[j - 1]; w[j - 1] = t }
            return (c % 2) ? w[(c + 1) / 2] : (w[c / 2] + w[c / 2 + 1]) / 2
        }
        END {
            printf "%-14s %-19s %28s %28s %13s\n", "drawing", "figure", A, B, B "/" A
            for (r = 1; r <= rows; ++r) {
                split(order[r], p, SUBSEP)
                b = A SUBSEP order[r]; a = B SUBSEP order[r]
                mb = median(b); ma = median(a)
                printf "%-14s %-19s %9.3f [%7.3f..%7.3f] %9.3f [%7.3f..%7.3f] %13.3f\n",
                       p[1], p[2], mb, lo[b], hi[b], ma, lo[a], hi[a], mb != 0 ? ma / mb : 0
            }
        }' "$results"
}
{
    summary before after "after against before"
    if ((wine)); then
        summary before before-wine "before: 32-bit DLL under wine against native"
        summary after after-wine "after: 32-bit DLL under wine against native"
    fi
} | tee "$build/summary.txt"
echo
echo "Times in ms, rates in 10^6 elements/s. Per-run tables: $build/run-*.txt"
