#!/usr/bin/python3
"""Idle CPU of the console watcher, several builds side by side in the same run.

Each build runs `vantrel-watch --interval-ms 2000 --scans 30` (one minute, the
program's own rhythm) with an Xvfb of its own, all at the same time, so that the
load of the shared machine falls on all of them alike. Reported per build: CPU
time of the watcher (getrusage of the ended child, every thread included, in
microseconds) and of its X server (/proc/PID/stat, in clock ticks), each per
second of the run.

Usage: watch_idle_bench.py NAME=PATH [NAME=PATH ...] [--seconds N] [--json]
"""
import argparse
import json
import os
import signal
import subprocess
import sys
import time

INTERVAL_MS = 2000


def start_xvfb():
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp"],
                              pass_fds=(write_end,), stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        byte = os.read(read_end, 1)
        if not byte:
            raise RuntimeError("Xvfb did not start")
        number += byte
    os.close(read_end)
    return server, ":" + number.decode().strip()


def ticks_of(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime + stime


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("builds", nargs="+", help="NAME=PATH of a vantrel-watch")
    parser.add_argument("--seconds", type=int, default=60)
    parser.add_argument("--json", action="store_true")
    args = parser.parse_args()
    scans = args.seconds * 1000 // INTERVAL_MS

    runs = []
    for build in args.builds:
        name, path = build.split("=", 1)
        server, display = start_xvfb()
        runs.append({"name": name, "path": path, "server": server, "display": display})
    tick = os.sysconf("SC_CLK_TCK")
    started = time.monotonic()
    for run in runs:
        run["x_before"] = ticks_of(run["server"].pid)
        env = dict(os.environ, DISPLAY=run["display"])
        run["watch"] = subprocess.Popen(
            [run["path"], "--interval-ms", str(INTERVAL_MS), "--scans", str(scans)],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    results = []
    for run in runs:
        _, status, usage = os.wait4(run["watch"].pid, 0)
        seconds = time.monotonic() - started
        x_ticks = ticks_of(run["server"].pid) - run["x_before"]
        run["server"].send_signal(signal.SIGTERM)
        run["server"].wait()
        results.append({
            "name": run["name"],
            "status": status,
            "seconds": round(seconds, 1),
            "watch_cpu_ms_per_s": round((usage.ru_utime + usage.ru_stime) * 1000 / seconds, 3),
            "x_server_cpu_ms_per_s": round(x_ticks * 1000 / tick / seconds, 3),
        })
    if args.json:
        json.dump(results, sys.stdout, indent=2)
        print()
        return
    for result in results:
        print(f"{result['name']:>12}: watch {result['watch_cpu_ms_per_s']:.3f} ms/s, "
              f"X server {result['x_server_cpu_ms_per_s']:.3f} ms/s "
              f"over {result['seconds']} s (status {result['status']})")


if __name__ == "__main__":
    main()
