#!/usr/bin/env bash
# Where a preset's build time goes: builds it afresh (no ccache) with a
# launcher that records each compile's and link's CPU time (user + sys), then
# prints the total and the heaviest steps. CPU time rather than wall time: on
# a shared machine wall time grows with the load, CPU time hardly does.
# Usage: scripts/compile-times.sh PRESET [TOP] [TARGET]
#   builds in build/PRESET-times; the log of every step is compile-times.log there.
set -euo pipefail

# Launcher mode (ninja runs it): compile-times.sh --step COMPILER ARGS...
if [ "${1:-}" = "--step" ]; then
    shift
    out="?"
    kind="link"
    prev=""
    for arg in "$@"; do
        [ "$prev" = "-o" ] && out="$arg"
        [ "$arg" = "-c" ] && kind="compile"
        prev="$arg"
    done
    times_file="$(mktemp)"
    TIMEFORMAT='%U %S'
    status=0
    { time "$@" 2>&3; } 3>&2 2>"$times_file" || status=$?
    read -r user sys <"$times_file"
    rm -f "$times_file"
    echo "$user $sys $kind $out" >>"$COMPILE_TIMES_LOG"
    exit "$status"
fi

cd "$(dirname "$0")/.."
preset="$1"
top="${2:-15}"
target="${3:-}"
tree="build/$preset-times"
self="$PWD/scripts/compile-times.sh"

rm -rf "$tree"
cmake --preset "$preset" -B "$tree" \
    "-DCMAKE_CXX_COMPILER_LAUNCHER=$self;--step" \
    "-DCMAKE_CXX_LINKER_LAUNCHER=$self;--step" >/dev/null
export COMPILE_TIMES_LOG="$PWD/$tree/compile-times.log" CCACHE_DISABLE=1
: >"$COMPILE_TIMES_LOG"
start=$(date +%s)
cmake --build "$tree" -j2 ${target:+--target "$target"} >/dev/null
wall=$(($(date +%s) - start))

awk -v wall="$wall" -v load="$(cut -d' ' -f1-3 /proc/loadavg)" '
    { cpu = $1 + $2; total += cpu; by[$3] += cpu; n[$3]++ }
    END {
        printf "%d compiles %.1f s, %d links %.1f s: %.1f CPU s in %d s wall (load %s)\n",
               n["compile"], by["compile"], n["link"], by["link"], total, wall, load
    }' "$COMPILE_TIMES_LOG"
awk '{ printf "%7.1f  %s %s\n", $1 + $2, $3, $4 }' "$COMPILE_TIMES_LOG" | sort -rn | head -n "$top"
