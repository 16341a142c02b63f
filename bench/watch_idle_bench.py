#!/usr/bin/python3
"""Idle CPU of the console watcher, several builds side by side in the same run.

Each build runs `vantrel-watch --interval-ms 2000` (the program's own rhythm)
with an Xvfb of its own, all at the same time, so that the load of the shared
machine falls on all of them alike. Reported per build: CPU time of the
watcher (getrusage of the ended child, every thread included, start-up too, in
microseconds) and of its X server (/proc/PID/stat, in clock ticks), each per
second of the run; and the watcher's steady CPU, per second of the --seconds
after the --warm-up (the kernel's schedstat of each of its threads, in
nanoseconds): what a running program pays.

With --quiet-machine N, each watcher runs in a pid namespace of its own (and
its own mount of /proc) beside N idle processes that the benchmark starts
there, so that it sees no other program come and go: what the watch costs on
a machine at rest, away from the builds that share this one. Needs root.

Usage: watch_idle_bench.py NAME=PATH [NAME=PATH ...] [--seconds N] [--warm-up N]
                           [--quiet-machine N] [--json]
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


def child_of(pid):
    """The one child of `pid`, once it has one."""
    for _ in range(500):
        with open(f"/proc/{pid}/task/{pid}/children") as children:
            listed = children.read().split()
        if listed:
            return int(listed[0])
        time.sleep(0.01)
    raise RuntimeError("no child of %d" % pid)


def start_watch(path, scans, env, quiet_processes):
    command = [path, "--interval-ms", str(INTERVAL_MS), "--scans", str(scans)]
    if quiet_processes is None:
        return subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL), None
    watch = subprocess.Popen(["unshare", "--pid", "--fork", "--mount-proc"] + command, env=env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # The idle processes join the watcher's namespace from outside, so that
    # their start is not counted as the watcher's; its first scan comes after
    # its first interval.
    idle = subprocess.Popen(
        ["nsenter", "--target", str(child_of(watch.pid)), "--pid", "--",
         "/bin/sh", "-c", "for i in $(seq %d); do sleep 100000 & done; wait" % quiet_processes],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return watch, idle


def cpu_ns_of(pid):
    """CPU time of every thread of `pid` so far."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{task}/schedstat") as schedstat:
            total += int(schedstat.read().split()[0])
    return total


def ticks_of(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime + stime


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("builds", nargs="+", help="NAME=PATH of a vantrel-watch")
    parser.add_argument("--seconds", type=int, default=60)
    parser.add_argument("--warm-up", type=int, default=10)
    parser.add_argument("--quiet-machine", type=int, metavar="N")
    parser.add_argument("--json", action="store_true")
    args = parser.parse_args()
    scans = (args.warm_up + args.seconds) * 1000 // INTERVAL_MS + 1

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
        run["watch"], run["idle"] = start_watch(run["path"], scans, env, args.quiet_machine)
        run["pid"] = run["watch"].pid if run["idle"] is None else child_of(run["watch"].pid)
    time.sleep(max(0.0, started + args.warm_up - time.monotonic()))
    for run in runs:
        run["steady_before"] = cpu_ns_of(run["pid"])
    time.sleep(max(0.0, started + args.warm_up + args.seconds - time.monotonic()))
    for run in runs:
        run["steady_ns"] = cpu_ns_of(run["pid"]) - run["steady_before"]
    results = []
    for run in runs:
        _, status, usage = os.wait4(run["watch"].pid, 0)
        seconds = time.monotonic() - started
        x_ticks = ticks_of(run["server"].pid) - run["x_before"]
        run["server"].send_signal(signal.SIGTERM)
        run["server"].wait()
        if run["idle"] is not None:
            run["idle"].wait()  # its processes ended with the namespace
        results.append({
            "name": run["name"],
            "status": status,
            "seconds": round(seconds, 1),
            "watch_cpu_ms_per_s": round((usage.ru_utime + usage.ru_stime) * 1000 / seconds, 3),
            "steady_watch_cpu_ms_per_s": round(run["steady_ns"] / 1e6 / args.seconds, 3),
            "x_server_cpu_ms_per_s": round(x_ticks * 1000 / tick / seconds, 3),
        })
    if args.json:
        json.dump(results, sys.stdout, indent=2)
        print()
        return
    for result in results:
        print(f"{result['name']:>12}: watch {result['watch_cpu_ms_per_s']:.3f} ms/s "
              f"(steady {result['steady_watch_cpu_ms_per_s']:.3f} ms/s), "
              f"X server {result['x_server_cpu_ms_per_s']:.3f} ms/s "
              f"over {result['seconds']} s (status {result['status']})")


if __name__ == "__main__":
    main()
