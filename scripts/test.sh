#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine and passes every test suite.
# Safe to run again: installed packages and finished builds are reused.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

suite() {
    local preset="$1"
    echo "=== suite: $preset"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset"
    ctest --preset "$preset"
}

suite dev
suite asan
suite win64
suite tsan

# The Debian package, from the release build of the program alone (the MSI's
# test runs in the win64 suite).
echo "=== packaging: release"
cmake --preset release >/dev/null
cmake --build --preset release --target vantrel
ctest --preset release -L packaging --no-tests=error
