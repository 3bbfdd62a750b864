#!/usr/bin/env bash
# The main job: builds the library and its tools, then writes a sample
# geometry file through the exports.
#
#   scripts/demo.sh [OUT_DIR]      default: ./demo-output
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$PWD/demo-output}
mkdir -p "$out"

if ! command -v cmake >/dev/null || ! command -v g++ >/dev/null; then
    if [[ $(id -u) -eq 0 ]]; then "$root/scripts/install-deps.sh" --native; else
        echo "demo: cmake and g++ are needed; run scripts/install-deps.sh as root" >&2; exit 1
    fi
fi
cd "$root"
cmake --preset default >/dev/null
cmake --build build/default -j "$(nproc)" --target geo-sample
build/default/tools/geo-sample "$out/sample.geo"
