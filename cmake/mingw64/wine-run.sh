#!/bin/sh
# Runs one Windows program under Wine: quiet, and in the given
# throwaway prefix, with HOME inside it too, so that Wine writes nothing
# outside the build tree. Usage: wine-run.sh PREFIX PROGRAM.exe [ARGS...]
# With PREFIX.display present, Wine gets the X display named in it.
set -eu
prefix="$1"
shift
mkdir -p "$prefix/home"
export WINEPREFIX="$prefix"
export HOME="$prefix/home"
export XDG_CONFIG_HOME="$prefix/home/.config"
export XDG_DATA_HOME="$prefix/home/.local/share"
export XDG_CACHE_HOME="$prefix/home/.cache"
export WINEDEBUG=-all
# No Mono or Gecko installer prompts, no menu entries on the host.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY
# The tests' own X display, while its fixture runs (xvfb.sh): Wine can
# create windows only with one.
if [ -s "$prefix.display" ]; then
    DISPLAY="$(cat "$prefix.display")"
    export DISPLAY
fi
if [ -x /usr/lib/wine/wine64 ]; then
    exec /usr/lib/wine/wine64 "$@"
fi
exec wine64 "$@"
