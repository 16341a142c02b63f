#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine and passes every test suite.
# Safe to run again: installed packages and finished builds are reused.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

# suite PRESET [CTEST OPTIONS…]
suite() {
    local preset="$1"
    shift
    echo "=== suite: $preset"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset"
    ctest --preset "$preset" "$@"
}

# The sanitizer suites are unit tests, each in a process of its own, so two
# run at a time; in win64 the MSI's test runs beside the tests that share the
# Wine prefix, which keep to one at a time (a resource lock). The window's
# end-to-end cases in dev keep to one at a time.
suite dev
suite asan -j2
suite win64 -j2
suite tsan -j2

# The Debian package, from the release build of the program alone (the MSI's
# test runs in the win64 suite).
echo "=== packaging: release"
cmake --preset release >/dev/null
cmake --build --preset release --target vantrel
ctest --preset release -L packaging --no-tests=error
