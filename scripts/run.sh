#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds the development build, serves the
# demo interview page on http://localhost:3000/ and starts the program on it.
# Without a display it runs under Xvfb and saves a screenshot of the window.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"

scripts/setup.sh
cmake --preset dev >/dev/null
cmake --build --preset dev

program="$root/build/dev/vantrel"
if [ ! -x "$program" ]; then
    echo "run: the window program is not built yet (build/dev/vantrel); the watch is available as build/dev/tools/vantrel-watch" >&2
    exit 1
fi

pids=()
cleanup() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; }
trap cleanup EXIT INT TERM

/usr/bin/python3 tools/serve_demo.py demo 3000 &
server=$!
pids+=("$server")
sleep 1
if ! kill -0 "$server" 2>/dev/null; then
    echo "run: cannot serve the demo page on localhost:3000 (is the port taken?)" >&2
    exit 1
fi

if [ -n "${DISPLAY:-}" ]; then
    echo "run: the window \"Kestrova\" shows the demo page; its diagnostics follow. Close the window to stop."
    "$program"
    exit 0
fi

shot_dir="$root/build/dev/screenshots"
mkdir -p "$shot_dir"
shot="$shot_dir/demo.png"
echo "run: no display; starting the program under Xvfb"
xvfb-run -a -s "-screen 0 1440x900x24" bash -c '
    "$1" &
    app=$!
    sleep 8
    import -window root "$2" && echo "run: screenshot of the window saved to $2"
    echo "run: the program keeps watching; press Ctrl-C to stop"
    wait "$app"
' run "$program" "$shot" &
pids+=($!)
wait "${pids[-1]}"
