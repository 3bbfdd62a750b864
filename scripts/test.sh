#!/usr/bin/env bash
# Builds geoexport and runs its whole test suite on every target:
#   default  native Linux build
#   asan     native build under AddressSanitizer, UndefinedBehaviorSanitizer
#            and LeakSanitizer
#   win32    the 32-bit Windows DLL and the same tests, run under wine
#   win64    the 64-bit Windows DLL and the same tests, run under wine64
#   fuzz     the file checker under libFuzzer (clang), for a bounded time
# Installs what it needs first (scripts/install-deps.sh), checks that the
# tree is formatted as .clang-format says, and builds with warnings as
# errors. Fails if any file is not formatted, any target fails to build, or
# any test fails or cannot run. After each preset's tests it names every
# skipped test (or skipped case of a test program) with its reason.
#
#   scripts/test.sh [PRESET...]      default: default asan win32 win64 fuzz
set -euo pipefail
cd "$(dirname "$0")/.."

presets=("$@")
[[ ${#presets[@]} -gt 0 ]] || presets=(default asan win32 win64 fuzz)

if [[ $(id -u) -eq 0 ]]; then
    scripts/install-deps.sh
else
    scripts/install-deps.sh --check || {
        echo "test: missing packages; run scripts/install-deps.sh as root" >&2
        exit 1
    }
fi

# One style for the tree, before anything is built.
scripts/check-format.sh

jobs=$(nproc 2>/dev/null || echo 2)
for preset in "${presets[@]}"; do
    start=$(date +%s)
    echo "== ${preset}: configure and build"
    # Everything is installed: a test's program missing here is a fault,
    # not a skip.
    cmake --preset "${preset}" -DGEOEXPORT_REQUIRE_TEST_TOOLS=ON >/dev/null
    cmake --build --preset "${preset}" -j "${jobs}"
    echo "== ${preset}: test"
    ctest --preset "${preset}" -j "${jobs}"
    # Every skip with its reason, so that none passes without a word.
    python3 scripts/skipped-tests.py "build/${preset}"
    echo "== ${preset}: passed in $(( $(date +%s) - start )) s"
done
