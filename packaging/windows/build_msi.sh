#!/bin/sh
# Builds the MSI from vantrel.wxs with wixl.
# Usage: build_msi.sh OUT.msi PROGRAM.exe ICON.ico VERSION
# wixl finds source files only by paths relative to the .wxs (an absolute
# path is not found), so the definition and its files are staged together.
set -eu
[ $# -eq 4 ] || { echo "usage: build_msi.sh OUT.msi PROGRAM.exe ICON.ico VERSION" >&2; exit 2; }
out="$1"
here="$(cd "$(dirname "$0")" && pwd)"
stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
cp "$here/vantrel.wxs" "$stage/vantrel.wxs"
cp "$2" "$stage/vantrel.exe"
cp "$3" "$stage/icon.ico"
wixl -a x64 -D ProgramFile=vantrel.exe -D IconFile=icon.ico -D Version="$4" \
    -o "$stage/vantrel.msi" "$stage/vantrel.wxs"
mkdir -p "$(dirname "$out")"
mv "$stage/vantrel.msi" "$out"
