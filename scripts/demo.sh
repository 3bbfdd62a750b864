#!/usr/bin/env bash
# The main job: builds the library and its tools, has the sample host
# geo-demo draw a machined plate through the exports, then inspects the
# geometry file and renders it as SVG, HTML, PNG and PDF (the last two where
# the build has cairo). docs/demo.svg, docs/demo.png and docs/demo.pdf are
# this script's outputs.
#
#   scripts/demo.sh [--build DIR] [OUT_DIR] [-- CMAKE_ARGUMENT...]
#
#   OUT_DIR      where the outputs go (default: ./demo-output)
#   --build DIR  the build folder (default: build/demo of the tree), configured
#                with the tools only: no tests, no benchmarks, so that a C and
#                C++ compiler, CMake and make are all it needs
#   CMAKE_ARGUMENT...  given to the configure as they are
#
# Before building it looks for what it needs: cmake, g++ and make, and for
# PNG and PDF pkg-config and cairo's development files. Run as root it
# installs what is missing (apt-get); run as another user it names the
# missing packages and the command that installs them, and goes on where it
# can (without cairo: no PNG, no PDF, said in one line). The build uses at
# most 8 jobs (CMAKE_BUILD_PARALLEL_LEVEL, when set, says how many).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

build=$root/build/demo
out_arg=
cmake_args=()
while (($#)); do
    case "$1" in
        --build)
            (($# >= 2)) || { echo "demo: --build needs a folder" >&2; exit 2; }
            build=$2; shift 2 ;;
        --) shift; cmake_args=("$@"); break ;;
        -h | --help) sed -n '2,21p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        -*) echo "demo: unknown option '$1' (try --help)" >&2; exit 2 ;;
        *)
            [[ -z $out_arg ]] || { echo "demo: one output folder, not '$out_arg' and '$1'" >&2; exit 2; }
            out_arg=$1; shift ;;
    esac
done
out_arg=${out_arg:-$PWD/demo-output}
mkdir -p "$out_arg" "$build"
out=$(cd "$out_arg" && pwd)
build=$(cd "$build" && pwd)

# What the demo needs, as Debian packages: each found by what it provides.
needed=()   # without these nothing is built
optional=() # without these no PNG and no PDF
command -v cmake >/dev/null || needed+=(cmake)
command -v c++ >/dev/null || command -v g++ >/dev/null || needed+=(g++)
command -v cc >/dev/null || command -v gcc >/dev/null || needed+=(gcc)
command -v make >/dev/null || needed+=(make)
command -v pkg-config >/dev/null || optional+=(pkg-config)
if ! pkg-config --exists cairo cairo-pdf cairo-png 2>/dev/null; then
    optional+=(libcairo2-dev)
fi
missing=("${needed[@]}" "${optional[@]}")
if ((${#missing[@]})); then
    if [[ $(id -u) -eq 0 ]] && command -v apt-get >/dev/null; then
        echo "demo: installing what the demo needs: ${missing[*]}"
        export DEBIAN_FRONTEND=noninteractive
        if apt-get update -q && apt-get install -y -q --no-install-recommends "${missing[@]}"; then
            needed=()
        else
            echo "demo: apt-get could not install ${missing[*]}" >&2
        fi
    elif command -v apt-get >/dev/null; then
        echo "demo: not installed: ${missing[*]}; to install them, as root:" \
            "apt-get update && apt-get install --no-install-recommends ${missing[*]}" >&2
    else
        echo "demo: not installed: ${missing[*]} (Debian's package names; install them" \
            "with this system's package manager)" >&2
    fi
    if ((${#needed[@]})); then
        echo "demo: cannot build without ${needed[*]}" >&2
        exit 1
    fi
fi

# Configure's output goes to a log, shown (its end) when the configure fails.
log=$build/demo-configure.log
if ! cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGEOEXPORT_BUILD_TESTS=OFF \
    -DGEOEXPORT_BUILD_BENCH=OFF "${cmake_args[@]}" >"$log" 2>&1; then
    echo "demo: the configure failed; the end of $log:" >&2
    tail -n 40 "$log" >&2
    exit 1
fi
# At most 8 jobs, as on a machine others share.
if [[ -n ${CMAKE_BUILD_PARALLEL_LEVEL:-} ]]; then
    jobs=$CMAKE_BUILD_PARALLEL_LEVEL
else
    jobs=$(nproc)
    ((jobs > 8)) && jobs=8
fi
cmake --build "$build" -j "$jobs" --target geo-demo geo-inspect geo-render geo-sample
bin="$build/tools"
# The tools run inside the output folder on bare file names: what they write
# names demo.geo as it is beside them, never the folder it was made in.
cd "$out"
"$bin/geo-demo" demo.geo
"$bin/geo-inspect" demo.geo | tee demo.inspect.txt
"$bin/geo-render" demo.geo -o demo.svg
"$bin/geo-render" --html demo.geo -o demo.html
written="demo.geo, demo.inspect.txt, demo.svg, demo.html"
# geo-render says in its --help whether this build draws PNG and PDF.
help=$("$bin/geo-render" --help)
if [[ $help == *"through cairo (not in this build)"* ]]; then
    echo "demo: PNG and PDF skipped: geo-render was built without cairo (install pkg-config and" \
        "libcairo2-dev, then run scripts/demo.sh again)"
else
    "$bin/geo-render" demo.geo -o demo.png
    "$bin/geo-render" demo.geo -o demo.pdf
    written+=", demo.png, demo.pdf"
fi
echo "demo: wrote into $out: $written"
