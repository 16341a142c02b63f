#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine and passes every test suite.
# Safe to run again: installed packages and finished builds are reused.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

# Much of a suite's time is spent waiting: on the window, on Wine, on timers.
# So while one suite runs its tests, the next tree builds beside it at the
# lowest priority, where it takes only the time the tests leave idle. Its
# output is shown once the tests are done.
background_build=""
background_log=""
start_building() {
    local preset="$1"
    shift
    background_log="build/$preset.build-log"
    mkdir -p build
    echo "=== build: $preset (beside the tests; its output follows them)"
    # A session of its own, so that a failed suite can end the whole build.
    # shellcheck disable=SC2016 # the inner shell expands them
    nice -n 19 setsid bash -c 'cmake --preset "$0" >/dev/null && cmake --build --preset "$0" "$@"' \
        "$preset" "$@" >"$background_log" 2>&1 &
    background_build=$!
}
finish_building() {
    local status=0
    wait "$background_build" || status=$?
    background_build=""
    cat "$background_log"
    if [ "$status" -ne 0 ]; then
        echo "=== build failed (status $status): $background_log" >&2
        exit "$status"
    fi
}
stop_building() {
    if [ -n "$background_build" ]; then
        kill -- "-$background_build" 2>/dev/null || true
        wait "$background_build" 2>/dev/null || true
    fi
}
trap stop_building EXIT

# suite PRESET NEXT [CTEST OPTIONS…]: runs PRESET's tests while the tree NEXT
# builds (NEXT is a preset, or a quoted preset and its build options).
suite() {
    local preset="$1" next="$2"
    shift 2
    # shellcheck disable=SC2086 # NEXT's words are the preset and its options
    start_building $next
    echo "=== suite: $preset"
    local status=0
    ctest --preset "$preset" "$@" || status=$?
    if [ "$status" -ne 0 ]; then
        echo "=== suite $preset failed (status $status)" >&2
        exit "$status"
    fi
    finish_building
}

# The sanitizer suites are unit tests, each in a process of its own, so two
# run at a time; in win64 the MSI's test runs beside the tests that share the
# Wine prefix, which keep to one at a time (a resource lock). The window's
# end-to-end cases in dev keep to one at a time.
echo "=== build: dev"
cmake --preset dev >/dev/null
cmake --build --preset dev
suite dev asan
suite asan win64 -j2
suite win64 tsan -j2
# The Debian package, from the release build of the program alone (the MSI's
# test runs in the win64 suite).
suite tsan "release --target vantrel" -j2
echo "=== packaging: release"
ctest --preset release -L packaging --no-tests=error
