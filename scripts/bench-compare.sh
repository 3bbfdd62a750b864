#!/usr/bin/env bash
# bench-compare.sh -- geo_bench_fair against two builds of the library, run
# alternately on the same machine, for before/after figures.
#
#   scripts/bench-compare.sh --before TREE|COMMIT [--after TREE|COMMIT] [--build DIR]
#                            [--runs N] [--rounds N] [--elements N]
#                            [--drawing segments|mixed|all] [--heap warm|cold|both] [--wine]
#                            [--whole] [--pairs N]
#
#   --before   the "before" library (required): a source tree, or a commit of
#              this script's repository, whose tree is exported (git archive)
#              to BUILD/src-before
#   --after    the "after" library (default: this script's tree), the same way
#   --build    where everything is built and run (default: build/bench-compare
#              in this script's tree)
#   --runs     runs of each program (default 4), in the order B A A B B A A B ...
#   --rounds   counted rounds per run (default 5; each run adds one warm-up)
#   --elements elements of each drawing (default 10^6)
#   --drawing  which drawings (default all)
#   --heap     warm, cold or both (default both; see bench/fair/save_vs_raw.cpp)
#   --wine     also the 32-bit and the 64-bit DLL of each tree (win32 and
#              win64 presets) under wine (scripts/wine-run.sh), run next to
#              the native one: more tables give wine/native per tree and DLL
#   --whole    also whole processes (bench/whole/whole_bench.py) after the
#              runs: a host of the "after" library that writes --elements
#              named segments and exits, against dxflib and ezdxf's
#              r12writer writing the same lines as DXF, --pairs pairs each
#              (default 5), alternated; its ratios join the aims
#
# What it does:
#   0. (after 1 and 2) Saves two drawings with each build (geo_same_bytes,
#      bench/fair/same_bytes.cpp) and stops unless every build writes the
#      bytes the "before" one does, the time written aside
#      (scripts/same-bytes.sh); after the runs, stops too unless every build
#      wrote files of the same size in geo_bench_fair.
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
#      ratio after/before of the medians: first the headline figures (each
#      ratio against the baselines to match and the earlier ones, the
#      user/system split), then every figure, then the aims with the
#      figures of both builds. The load average is noted at the start, before
#      each run and at the end, with the transparent huge page mode.
set -euo pipefail

die() { echo "bench-compare: ERROR: $*" >&2; exit 1; }

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
before=""
after="$here"
build="$here/build/bench-compare"
runs=4
rounds=5
elements=1000000
drawing=all
heap=both
wine=0
whole=0
pairs=5
while [[ $# -gt 0 ]]; do
    case "$1" in
        --before) before=$2; shift 2 ;;
        --after) after=$2; shift 2 ;;
        --build) build=$2; shift 2 ;;
        --runs) runs=$2; shift 2 ;;
        --rounds) rounds=$2; shift 2 ;;
        --elements) elements=$2; shift 2 ;;
        --drawing) drawing=$2; shift 2 ;;
        --heap) heap=$2; shift 2 ;;
        --wine) wine=1; shift ;;
        --whole) whole=1; shift ;;
        --pairs) pairs=$2; shift 2 ;;
        -h|--help) sed -n '2,52p' "$0"; exit 0 ;;
        *) die "unknown option $1 (see --help)" ;;
    esac
done
[[ -n "$before" ]] || die "--before TREE|COMMIT is required (what to compare with; see --help)"
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || die "--runs must be a positive number"
[[ "$rounds" =~ ^[1-9][0-9]*$ ]] || die "--rounds must be a positive number"
[[ "$elements" =~ ^[1-9][0-9]*$ ]] || die "--elements must be a positive number"
[[ "$pairs" =~ ^[1-9][0-9]*$ ]] || die "--pairs must be a positive number"
mkdir -p "$build/run"
build="$(cd "$build" && pwd)"

# A tree as given, or a commit's tree exported to BUILD/src-LABEL. Sets
# tree_of and revision_of for the label.
declare -A tree_of revision_of
revision() {
    local rev dirty
    rev=$(git -C "$1" rev-parse --short HEAD 2>/dev/null || echo unknown)
    dirty=$(git -C "$1" status --porcelain -- src include CMakeLists.txt CMakePresets.json cmake \
            2>/dev/null | head -1)
    echo "$rev${dirty:+ + uncommitted library changes}"
}
resolve() {  # label, tree or commit
    local label=$1 what=$2 commit src
    if [[ -d "$what" ]]; then
        [[ -f "$what/CMakePresets.json" && -f "$what/include/geoexport.h" ]] \
            || die "$what is not a source tree of the library"
        tree_of[$label]="$(cd "$what" && pwd)"
        revision_of[$label]="$(revision "${tree_of[$label]}")"
        return
    fi
    commit=$(git -C "$here" rev-parse --verify --quiet "$what^{commit}") \
        || die "$what is neither a source tree nor a commit of $here"
    src="$build/src-$label"
    rm -rf "$src" && mkdir -p "$src"
    git -C "$here" archive "$commit" | tar -x -C "$src" || die "exporting $commit failed"
    tree_of[$label]="$src"
    revision_of[$label]="commit $(git -C "$here" rev-parse --short "$commit")"
}
resolve before "$before"
resolve after "$after"
before="${tree_of[before]}"
after="${tree_of[after]}"

jobs=$(nproc)
[[ $jobs -gt 6 ]] && jobs=6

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
    if [[ $preset == win32 || $preset == win64 ]]; then
        local arch=i686
        [[ $preset == win64 ]] && arch=x86_64
        so="$lib/src/geoexport.dll"
        implib="$lib/src/geoexport.dll.a"
        toolchain=(-DCMAKE_TOOLCHAIN_FILE="$here/cmake/toolchain-$arch-mingw.cmake"
                   -DGEOEXPORT_IMPORT_LIBRARY="$implib")
    else
        so="$lib/src/libgeoexport.so"
    fi
    [[ -f "$so" ]] || die "no $so after the build"
    cmake -S "$here/bench/fair/standalone" -B "$bench" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DGEOEXPORT_LIBRARY="$so" -DGEOEXPORT_INCLUDE_DIR="$tree/include" "${toolchain[@]}" \
        >"$build/configure-fair-$label.log" \
        || die "configuring geo_bench_fair for $label failed (log: $build/configure-fair-$label.log)"
    local targets=(geo_bench_fair geo_same_bytes)
    [[ $preset == default ]] && ((whole)) && targets+=(host_segments dxflib_segments)
    cmake --build "$bench" -j"$jobs" --target "${targets[@]}" \
        >"$build/build-fair-$label.log" \
        || die "building geo_bench_fair for $label failed (log: $build/build-fair-$label.log)"
    # The program must load the library it was built against.
    if [[ $preset == win32 || $preset == win64 ]]; then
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
    build_one before-wine64 "$before" win64
    build_one after-wine64 "$after" win64
    labels=(before before-wine before-wine64 after after-wine after-wine64)
fi

# The program of a label: native, or the DLL's under wine with a prefix of
# its architecture. program_of LABEL NAME sets program.
program_of() {
    case $1 in
        *-wine) program=("$here/scripts/wine-run.sh" --arch win32 --prefix "$build/wineprefix"
                         "$build/fair-$1/fair/$2.exe") ;;
        *-wine64) program=("$here/scripts/wine-run.sh" --arch win64 --prefix "$build/wineprefix64"
                           "$build/fair-$1/fair/$2.exe") ;;
        *) program=("$build/fair-$1/fair/$2") ;;
    esac
}

# Same bytes first: each program's geo_same_bytes saves its two drawings, and
# every file must equal the "before" native one but for the 4-byte time
# written at offset 30 (scripts/same-bytes.sh). Speed of a library that
# writes other bytes is moot.
same_bytes_of() {  # label: its two drawings into BUILD/bytes-LABEL
    local dir="$build/bytes-$1" program=()
    program_of "$1" geo_same_bytes
    rm -rf "$dir" && mkdir -p "$dir"
    "${program[@]}" "$dir" >"$dir.log" 2>&1 || die "geo_same_bytes of $1 failed (log: $dir.log)"
}
for label in "${labels[@]}"; do same_bytes_of "$label"; done
for label in "${labels[@]:1}"; do
    "$here/scripts/same-bytes.sh" "$build/bytes-before" "$build/bytes-$label" \
        || die "$label writes other bytes than before; files in $build/bytes-*"
done
echo "same bytes: ${labels[*]:1} write what before writes (mixed.geo, random.geo; time written aside)"
rm -rf "${labels[@]/#/$build/bytes-}"

huge_pages() {
    sed -n 's/.*\[\(.*\)\].*/\1/p' /sys/kernel/mm/transparent_hugepage/enabled 2>/dev/null || echo unknown
}
load() { cut -d' ' -f1-3 /proc/loadavg; }

results="$build/results.tsv"
: >"$results"
cd "$build/run"
{
    echo "machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), kernel $(uname -r)"
    echo "load average at start: $(load); transparent huge pages: $(huge_pages)"
    echo "files in: ${GEOEXPORT_BENCH_DIR:-${TMPDIR:-$PWD}}"
    df -T "${GEOEXPORT_BENCH_DIR:-${TMPDIR:-$PWD}}" | sed 's/^/  /'
    echo "before: $before at ${revision_of[before]}"
    echo "after:  $after at ${revision_of[after]}"
    echo "runs: $runs of each, $rounds rounds each (warm: +1 warm-up), $elements elements, drawings: $drawing, heap: $heap"
} | tee "$build/machine.txt"

run_one() {  # label, run number
    local out="$build/run-$2-$1.txt" program=()
    echo "-- run $2: $1 (load average $(load))" | tee -a "$build/machine.txt"
    program_of "$1" geo_bench_fair
    "${program[@]}" --rounds "$rounds" --elements "$elements" --drawing "$drawing" --heap "$heap" \
        --label "$1" --tsv results.tsv >"$out" || die "run $2 of $1 failed (output: $out)"
}
: >results.tsv
for ((i = 1; i <= runs; ++i)); do
    if ((i % 2 == 1)); then order=("${labels[@]}")
    else order=(); for ((k = ${#labels[@]} - 1; k >= 0; --k)); do order+=("${labels[k]}"); done; fi
    for label in "${order[@]}"; do run_one "$label" "$i"; done
done
cp results.tsv "$results"

# Whole processes, after the runs: the "after" library's host against the
# DXF writers. Its ratios go into results.tsv as the drawing "whole".
if ((whole)); then
    python=$(sed -n 's/^GEOEXPORT_PYTHON_INTERPRETER:FILEPATH=//p' "$build/fair-after/CMakeCache.txt")
    peers=()
    [[ -x "$build/fair-after/whole/dxflib_segments" ]] \
        && peers+=(--dxflib "$build/fair-after/whole/dxflib_segments")
    [[ -n "$python" ]] && peers+=(--python "$python" --r12writer "$here/bench/whole/r12writer_segments.py")
    [[ -n "$python" ]] || die "--whole: configure found no Python that imports ezdxf"
    echo "-- whole processes (load average $(load))" | tee -a "$build/machine.txt"
    "$python" -I "$here/bench/whole/whole_bench.py" --host "$build/fair-after/whole/host_segments" \
        "${peers[@]}" --count "$elements" --pairs "$pairs" --work "$build/run/whole" \
        | tee "$build/whole.txt" || die "the whole-process runs failed (output: $build/whole.txt)"
    awk -F'\t' '$1 == "whole" { printf "after\twhole\t%s\t%s\t%s\t%s\n", $2, $4, $5, $6 }' \
        "$build/whole.txt" >>"$results"
fi
echo "load average at the end: $(load)" | tee -a "$build/machine.txt"

# Every build must have written files of the same size as before.
awk -F'\t' '$3 == "file_bytes" { k = $2; if (!(k in size)) size[k] = $4
                                  else if ($4 != size[k]) { print $1 " " k ": " $4 " bytes, not " size[k]; bad = 1 } }
             END { exit bad }' "$results" || die "the builds wrote files of other sizes in geo_bench_fair"

# 4: the median over runs of each run's median; min and max over all rounds.
# summary A B TITLE [METRICS]: a table of A against B, of every figure or
# of the given ones (space-separated, in that order within each drawing).
summary() {
    echo
    echo "$3: median over $runs runs of each run's median [lowest min .. highest max of all rounds]"
    awk -F'\t' -v A="$1" -v B="$2" -v M="${4:-}" '
        BEGIN { nm = split(M, wanted, " "); for (i = 1; i <= nm; ++i) rank[wanted[i]] = i }
        {
            if (nm > 0 && !($3 in rank)) next
            if ($2 == "whole") next  # one build only: in the aims and whole.txt
            dm = $2 SUBSEP $3; k = $1 SUBSEP dm
            if ($1 != A && $1 != B) next
            if (!(dm in seen)) { seen[dm] = 1; order[++rows] = dm; if (!($2 in first)) first[$2] = rows }
            v[k, ++n[k]] = $4 + 0
            if (!(k in lo) || $5 + 0 < lo[k]) lo[k] = $5 + 0
            if (!(k in hi) || $6 + 0 > hi[k]) hi[k] = $6 + 0
        }
        function before_in(x, y,    px, py) {
            split(x, px, SUBSEP); split(y, py, SUBSEP)
            if (first[px[1]] != first[py[1]]) return first[px[1]] < first[py[1]]
            return rank[px[2]] < rank[py[2]]
        }
        function median(k,    i, j, t, c, w) {
            c = n[k]
            for (i = 1; i <= c; ++i) w[i] = v[k, i]
            for (i = 2; i <= c; ++i)
                for (j = i; j > 1 && w[j - 1] > w[j]; --j) { t = w[j]; w[j] = w[j - 1]; w[j - 1] = t }
            return (c % 2) ? w[(c + 1) / 2] : (w[c / 2] + w[c / 2 + 1]) / 2
        }
        END {
            if (nm > 0) {  # by drawing, then in the order given
                for (i = 2; i <= rows; ++i)
                    for (j = i; j > 1 && before_in(order[j], order[j - 1]); --j) {
                        t = order[j]; order[j] = order[j - 1]; order[j - 1] = t
                    }
            }
            printf "%-14s %-24s %28s %28s %13s\n", "drawing", "figure", A, B, B "/" A
            for (r = 1; r <= rows; ++r) {
                split(order[r], p, SUBSEP)
                b = A SUBSEP order[r]; a = B SUBSEP order[r]
                mb = median(b); ma = median(a)
                printf "%-14s %-24s %9.3f [%7.3f..%7.3f] %9.3f [%7.3f..%7.3f] %13.3f\n",
                       p[1], p[2], mb, lo[b], hi[b], ma, lo[a], hi[a], mb != 0 ? ma / mb : 0
            }
        }' "$results"
}
# aims: each aim the library works towards, with the figure of each build
# (the median over the runs of each run's median) and whether it is met.
aims() {
    echo
    echo "aims (median over $runs runs of each run's median)"
    awk -F'\t' -v wine="$wine" '
        { v[$1, $2, $3, ++n[$1, $2, $3]] = $4 + 0 }
        function median(l, d, m,    k, c, i, j, t, w) {
            k = l SUBSEP d SUBSEP m; c = n[k]
            if (c == 0) return ""
            for (i = 1; i <= c; ++i) w[i] = v[k, i]
            for (i = 2; i <= c; ++i)
                for (j = i; j > 1 && w[j - 1] > w[j]; --j) { t = w[j]; w[j] = w[j - 1]; w[j - 1] = t }
            return (c % 2) ? w[(c + 1) / 2] : (w[c / 2] + w[c / 2 + 1]) / 2
        }
        # One aim: its text, drawing, figure, at most (1) or at least (0), bound.
        function aim(text, d, m, most, bound,    l, x, cell, met) {
            line = sprintf("%-44s %-14s %2s %6.2f", text, d, most ? "<=" : ">=", bound)
            for (l = 1; l <= 2; ++l) {
                x = median(label[l], d, m)
                if (x == "") { cell = "-"; met = "" }
                else { cell = sprintf("%.3f", x); met = (most ? x <= bound : x >= bound) ? "met" : "not met" }
                line = line sprintf(" %9s %-7s", cell, met)
            }
            print line
        }
        function wine_aim(text, suffix, d,    l, x, y, cell, met) {
            line = sprintf("%-44s %-14s %2s %6.2f", text, d, "<=", 1.3)
            for (l = 1; l <= 2; ++l) {
                x = median(label[l] suffix, d, "e2e_ms"); y = median(label[l], d, "e2e_ms")
                if (x == "" || y == "" || y == 0) { cell = "-"; met = "" }
                else { cell = sprintf("%.3f", x / y); met = x / y <= 1.3 ? "met" : "not met" }
                line = line sprintf(" %9s %-7s", cell, met)
            }
            print line
        }
        END {
            label[1] = "before"; label[2] = "after"
            printf "%-44s %-14s %9s %17s %17s\n", "aim", "drawing", "bound", "before", "after"
            for (h = 1; h <= 2; ++h) {
                suffix = h == 1 ? "" : "-cold"
                aim("creation / append into present memory", "segments" suffix, "create_per_present", 1, 2)
                aim("creation / append into present memory", "mixed" suffix, "create_per_present", 1, 2.5)
                aim("mixed creation / fair baseline", "mixed" suffix, "create_per_fair", 1, 1.5)
            }
            for (h = 1; h <= 2; ++h) {
                suffix = h == 1 ? "" : "-cold"
                aim("save / (raw + writeback + fsync + rename)", "segments" suffix, "save_per_raw_wb_sync", 1, 1.2)
                aim("save / (raw + writeback + fsync + rename)", "mixed" suffix, "save_per_raw_wb_sync", 1, 1.2)
            }
            aim("create + save, 10^6 named segments/s", "segments", "e2e_Melem_s", 0, 8)
            aim("create + save, 10^6 named segments/s", "segments-cold", "e2e_Melem_s", 0, 8)
            aim("peak RSS growth / record bytes", "segments-cold", "rss_e2e_per_records", 1, 1.15)
            aim("peak RSS growth / record bytes", "mixed-cold", "rss_e2e_per_records", 1, 1.15)
            if (wine) {
                split("segments mixed segments-cold mixed-cold", ds, " ")
                for (i = 1; i <= 4; ++i) wine_aim("32-bit DLL under wine / native, create+save", "-wine", ds[i])
                for (i = 1; i <= 4; ++i) wine_aim("64-bit DLL under wine / native, create+save", "-wine64", ds[i])
            }
            aim("whole process: dxflib / host, paired", "whole", "dxflib", 0, 100)
            aim("whole process: ezdxf r12writer / host", "whole", "ezdxf r12writer", 0, 40)
        }' "$results"
}
headline="create_per_present create_per_fair create_per_append save_per_raw_wb_sync save_per_raw_sync e2e_per_host_present
          e2e_per_host e2e_Melem_s create_ms create_user_ms create_sys_ms create_minflt present_ms fair_ms append_ms
          save_ms save_user_ms save_sys_ms save_minflt raw_wb_sync_ms raw_wb_sync_sys_ms wb_fsync_ms
          raw_sync_ms fsync_ms
          raw_sync_per_raw_wb append_per_present rss_e2e_per_records"
{
    summary before after "headline: after against before" "$(echo $headline)"
    summary before after "every figure: after against before"
    if ((wine)); then
        summary before before-wine "before: 32-bit DLL under wine against native"
        summary after after-wine "after: 32-bit DLL under wine against native"
        summary before before-wine64 "before: 64-bit DLL under wine against native"
        summary after after-wine64 "after: 64-bit DLL under wine against native"
    fi
    aims
    if ((whole)); then echo; echo "whole processes (the after build):"; sed -n '/^the host/,$p' "$build/whole.txt"; fi
} | tee "$build/summary.txt"
echo
echo "Times in ms, rates in 10^6 elements/s, faults in pages. Per-run tables: $build/run-*.txt"
