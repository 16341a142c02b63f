#!/usr/bin/python3
"""CPU of 100 scans: psutil against the console watcher, in the same run.

The baseline is psutil's process_iter(['name', 'memory_info']), the usual way
to read what the watch reads (every process's name and resident set), run in
a child of its own 100 times at the same pace as the watcher. Its CPU is
counted for the 100 listings alone, without the interpreter's start and the
import; the watcher's CPU is that of the whole process (getrusage of the
ended child, every thread, its start and its display listings included), so
the ratio errs against the watcher. The two run one after the other in each
round, the watcher first in even rounds and psutil first in odd ones, so that
a load that rises or falls during a round falls on both alike; the median
ratio is the figure that counts.

With --quiet-machine N, each of the two runs in a pid namespace of its own
(and its own mount of /proc) beside N idle processes started there before it,
so that neither sees the processes that the builds sharing this machine start
and end. Needs root.

Usage: psutil_bench.py PATH-OF-VANTREL-WATCH [--rounds N] [--scans N] [--interval-ms N]
                       [--quiet-machine N] [--json]
Needs Debian's python3-psutil (/usr/bin/python3).
"""
import argparse
import json
import os
import statistics
import subprocess
import sys

PSUTIL_SCANS = r"""
import resource, sys, time
import psutil
scans, interval = int(sys.argv[1]), int(sys.argv[2]) / 1000
def cpu():
    usage = resource.getrusage(resource.RUSAGE_SELF)
    return usage.ru_utime + usage.ru_stime
before = cpu()
processes = 0
for _ in range(scans):
    time.sleep(interval)
    processes = len([p.info for p in psutil.process_iter(['name', 'memory_info'])])
print(cpu() - before, processes)
"""

# The first process of a pid namespace: starts the idle processes, then the
# command, and prints the command's output and then its status and CPU time.
# The idle processes end with the namespace when it returns.
QUIET_MACHINE = r"""
import os, subprocess, sys
idle = [subprocess.Popen(["sleep", "100000"]) for _ in range(int(sys.argv[1]))]
child = subprocess.Popen(sys.argv[2:], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
sys.stdout.buffer.write(child.stdout.read())
_, status, usage = os.wait4(child.pid, 0)
print(status, usage.ru_utime + usage.ru_stime)
"""


def run(command, quiet_processes):
    """The standard output of `command` and its CPU time (every thread)."""
    if quiet_processes is None:
        child = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        out = child.stdout.read()
        _, status, usage = os.wait4(child.pid, 0)
        cpu = usage.ru_utime + usage.ru_stime
    else:
        lines = subprocess.run(["unshare", "--pid", "--fork", "--mount-proc", "/usr/bin/python3",
                                "-c", QUIET_MACHINE, str(quiet_processes)] + command,
                               check=True, capture_output=True).stdout.splitlines()
        out = b"\n".join(lines[:-1])
        status, cpu = int(lines[-1].split()[0]), float(lines[-1].split()[1])
    if status != 0:
        raise RuntimeError("%s ended with status %d" % (command[0], status))
    return out.decode(), cpu


def watcher_cpu(path, scans, interval_ms, quiet_processes):
    _, cpu = run([path, "--interval-ms", str(interval_ms), "--scans", str(scans)],
                 quiet_processes)
    return cpu


def psutil_cpu(scans, interval_ms, quiet_processes):
    out, _ = run(["/usr/bin/python3", "-c", PSUTIL_SCANS, str(scans), str(interval_ms)],
                 quiet_processes)
    cpu, processes = out.split()
    return float(cpu), int(processes)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("watch", help="path of vantrel-watch")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--scans", type=int, default=100)
    parser.add_argument("--interval-ms", type=int, default=50)
    parser.add_argument("--quiet-machine", type=int, metavar="N")
    parser.add_argument("--json", action="store_true")
    args = parser.parse_args()
    rounds = []
    for round_number in range(args.rounds):
        watch_first = round_number % 2 == 0
        if watch_first:
            watch = watcher_cpu(args.watch, args.scans, args.interval_ms, args.quiet_machine)
        baseline, processes = psutil_cpu(args.scans, args.interval_ms, args.quiet_machine)
        if not watch_first:
            watch = watcher_cpu(args.watch, args.scans, args.interval_ms, args.quiet_machine)
        rounds.append({"watch_cpu_s": round(watch, 4), "psutil_cpu_s": round(baseline, 4),
                       "processes": processes, "ratio": round(baseline / watch, 2),
                       "watch_first": watch_first})
    ratio = statistics.median(r["ratio"] for r in rounds)
    if args.json:
        json.dump({"rounds": rounds, "median_ratio": ratio}, sys.stdout, indent=2)
        print()
        return
    for r in rounds:
        print("watch %.3f s, psutil %.3f s of CPU for %d scans of %d processes: %.2fx"
              % (r["watch_cpu_s"], r["psutil_cpu_s"], args.scans, r["processes"], r["ratio"]))
    print("median psutil/vantrel-watch: %.2fx" % ratio)


if __name__ == "__main__":
    main()
