#!/usr/bin/env bash
# Builds the two installers:
#   build/release/packages/kestrova_0.1.0_amd64.deb   (CPack, from the release build)
#   build/win64/packages/vantrel-0.1.0-x64-stand-in.msi  (wixl, from the win64 build: a test
#       package, whose web engine is the stand-in that shows no page)
# Install the first with: apt install ./build/release/packages/kestrova_0.1.0_amd64.deb
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release --target vantrel
(cd build/release && cpack -G DEB)

cmake --preset win64 >/dev/null
if ! ninja -C build/win64 -t query msi >/dev/null 2>&1; then
    echo "package: the win64 build has no window program (vantrel.exe) to package yet" >&2
    exit 1
fi
cmake --build --preset win64 --target msi

echo "package: build/release/packages/kestrova_0.1.0_amd64.deb"
echo "package: build/win64/packages/vantrel-0.1.0-x64-stand-in.msi (for tests: it shows no page)"
