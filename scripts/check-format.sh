#!/usr/bin/env bash
# Checks that every C and C++ file of the tree is formatted as .clang-format
# says: clang-format --dry-run -Werror over the files git tracks. Exit 1 and
# the list of files that differ when any does.
#
#   scripts/check-format.sh          check
#   scripts/check-format.sh --fix    format them in place instead
set -euo pipefail
cd "$(dirname "$0")/.."

fmt=${CLANG_FORMAT:-clang-format}
command -v "$fmt" >/dev/null 2>&1 || { echo "check-format: $fmt not found" >&2; exit 1; }
mapfile -t files < <(git ls-files '*.c' '*.cpp' '*.h' '*.hpp')
if [[ ${1:-} == --fix ]]; then
    "$fmt" -i "${files[@]}"
    exit 0
fi
bad=()
for f in "${files[@]}"; do
    "$fmt" --dry-run -Werror "$f" >/dev/null 2>&1 || bad+=("$f")
done
if (( ${#bad[@]} )); then
    echo "check-format: ${#bad[@]} files differ from .clang-format (scripts/check-format.sh --fix):" >&2
    printf '  %s\n' "${bad[@]}" >&2
    exit 1
fi
echo "check-format: ${#files[@]} files formatted"
