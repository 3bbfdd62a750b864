#!/usr/bin/env bash
# The main job: builds the library and its tools, has the sample host
# geo-demo draw a machined plate through the exports, then inspects the
# geometry file and renders it as SVG, HTML, PNG and PDF (the last two where
# the build has cairo). docs/demo.svg, docs/demo.png and docs/demo.pdf are
# this script's outputs.
#
#   scripts/demo.sh [OUT_DIR]      default: ./demo-output
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(mkdir -p "${1:-$PWD/demo-output}" && cd "${1:-$PWD/demo-output}" && pwd)

if ! command -v cmake >/dev/null || ! command -v g++ >/dev/null; then
    if [[ $(id -u) -eq 0 ]]; then "$root/scripts/install-deps.sh" --native; else
        echo "demo: cmake and g++ are needed; run scripts/install-deps.sh as root" >&2; exit 1
    fi
fi
cd "$root"
cmake --preset default >/dev/null
# At most 8 jobs, as on a machine others share.
jobs=$(nproc)
((jobs > 8)) && jobs=8
cmake --build build/default -j "$jobs" --target geo-demo geo-inspect geo-render geo-sample
bin="$root/build/default/tools"
# The tools run inside the output folder on bare file names: what they write
# names demo.geo as it is beside them, never the folder it was made in.
cd "$out"
"$bin/geo-demo" demo.geo
"$bin/geo-inspect" demo.geo | tee demo.inspect.txt
"$bin/geo-render" demo.geo -o demo.svg
"$bin/geo-render" --html demo.geo -o demo.html
"$bin/geo-render" demo.geo -o demo.png
"$bin/geo-render" demo.geo -o demo.pdf
echo "demo: wrote $out/demo.geo, $out/demo.inspect.txt, $out/demo.svg, $out/demo.html, $out/demo.png and $out/demo.pdf"
