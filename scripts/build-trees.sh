#!/usr/bin/env bash
# build-trees.sh TREE...: configures and builds each tree in turn, its output
# in build/PRESET.build-log, and prints "PRESET STATUS" as each one ends.
# A TREE is a preset, or PRESET:TARGET to build one target of it. Stops at the
# first tree that fails. scripts/test.sh runs it beside the tests.
set -uo pipefail
cd "$(dirname "$0")/.." || exit
mkdir -p build

for tree in "$@"; do
    preset="${tree%%:*}"
    target=()
    if [ "$tree" != "$preset" ]; then
        target=(--target "${tree#*:}")
    fi
    status=0
    {
        cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" "${target[@]}"
    } >"build/$preset.build-log" 2>&1 || status=$?
    echo "$preset $status"
    if [ "$status" -ne 0 ]; then
        exit "$status"
    fi
done
