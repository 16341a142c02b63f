#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine and passes every test suite.
# Safe to run again: installed packages and finished builds are reused.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

# Much of a suite's time is spent waiting: on the window, on Wine, on timers.
# So the trees build one after another in the background, at the lowest
# priority, and each suite runs as soon as its tree is built, while the next
# trees build beside it in the time its tests leave idle. The suites with the
# longest waits come first. The release tree builds the program alone, for
# the Debian package (the MSI's test runs in the win64 suite).
mkdir -p build
echo "=== building dev, win64, asan, tsan and release, one after another"
# A session of its own, so that a failed suite can end every build with it.
exec 3< <(exec nice -n 19 setsid scripts/build-trees.sh dev win64 asan tsan release:vantrel)
builder=$!
trap 'kill -- "-$builder" 2>/dev/null || true' EXIT

# tree PRESET: waits until PRESET is built and shows its build's output.
tree() {
    local preset status
    if ! read -r preset status <&3; then
        echo "=== the builds ended before $1 was built" >&2
        exit 1
    fi
    echo "=== build: $preset (done at ${SECONDS} s)"
    cat "build/$preset.build-log"
    if [ "$preset" != "$1" ] || [ "$status" -ne 0 ]; then
        echo "=== build of $preset failed (status $status)" >&2
        exit 1
    fi
}

# suite PRESET [CTEST OPTIONS…]
suite() {
    local preset="$1"
    shift
    tree "$preset"
    echo "=== suite: $preset (from ${SECONDS} s)"
    ctest --preset "$preset" "$@"
}

# The sanitizer suites are unit tests, each in a process of its own, so two
# run at a time; in win64 the MSI's test runs beside the tests that share the
# Wine prefix, which keep to one at a time (a resource lock). The window's
# end-to-end cases in dev keep to one at a time.
suite dev
suite win64 -j2
suite asan -j2
suite tsan -j2
tree release
echo "=== packaging: release (from ${SECONDS} s)"
ctest --preset release -L packaging --no-tests=error
echo "=== every suite passed in ${SECONDS} s"
