#!/usr/bin/env bash
# Installs the Debian packages that the named stages need; installs nothing
# that is already there, so a second run costs only the dpkg query.
# Usage: scripts/setup.sh [core] [win64] [window] [package]   (default: all stages)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
stages=("$@")
[ ${#stages[@]} -eq 0 ] && stages=(core win64 window package)

wanted=()
for stage in "${stages[@]}"; do
    while read -r s pkg; do
        [ "$s" = "$stage" ] && wanted+=("$pkg")
    done < <(grep -v '^#' "$here/packages.txt")
done

missing=()
for pkg in "${wanted[@]}"; do
    status="$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)"
    [ "$status" = "install ok installed" ] || missing+=("$pkg")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
        echo "setup: installing ${missing[*]} needs root: run this as root or with sudo" >&2
        exit 1
    fi
    sudo="sudo"
fi
echo "setup: installing ${missing[*]}"
$sudo apt-get update -qq
# Through env, because sudo drops the caller's environment.
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
