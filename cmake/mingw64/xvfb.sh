#!/bin/sh
# The X display that Wine needs to create windows, for the Windows tests.
#   xvfb.sh start FILE   starts Xvfb on a free display, writes its name to
#                        FILE and its pid to FILE.pid, and returns once it
#                        accepts clients;
#   xvfb.sh stop FILE    ends that Xvfb by its pid and removes both files.
# wine-run.sh gives Wine the display named in FILE while FILE exists.
set -eu
action="$1"
file="$2"
case "$action" in
start)
    rm -f "$file" "$file.pid" "$file.number"
    # Detached, with no tie to ctest's pipes, so that this script can return.
    setsid Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp \
        3>"$file.number" </dev/null >/dev/null 2>&1 &
    echo $! >"$file.pid"
    tries=0
    while [ ! -s "$file.number" ]; do
        tries=$((tries + 1))
        if [ "$tries" -gt 100 ] || ! kill -0 "$(cat "$file.pid")" 2>/dev/null; then
            echo "Xvfb did not start" >&2
            exit 1
        fi
        sleep 0.1
    done
    echo ":$(tr -d '\n' <"$file.number")" >"$file"
    rm -f "$file.number"
    ;;
stop)
    if [ -s "$file.pid" ]; then
        kill "$(cat "$file.pid")" 2>/dev/null || true
    fi
    rm -f "$file" "$file.pid" "$file.number"
    ;;
*)
    echo "usage: xvfb.sh start|stop FILE" >&2
    exit 2
    ;;
esac
