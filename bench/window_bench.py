#!/usr/bin/python3
"""Benchmarks of the program in its real window (WebKitGTK under Xvfb).

1. Latency: from the end of a scan to the page's event handler, for every
   event of a run of the monitoring iteration (window_bench_host latency).
   The host writes the wall clock in microseconds that the iteration read for
   the payload, right after the scan; the page takes
   performance.timeOrigin + performance.now() first thing in its handler.
   The page is served cross-origin isolated, where WebKit's clock steps by
   20 µs instead of 1 ms.
2. Idle CPU: the demo page open for a timed window after a warm-up, with the
   watch (the development build of the program on localhost:3000, and the
   program's wiring in the release build of the host) and without it (the
   same shell and page, the commands answered trivially, no monitoring
   thread). All three run at the same time, each with its own X server, so
   the load of the shared machine falls on them alike. CPU time is that of
   the process and all its descendants (the WebKit processes), from
   /proc/<pid>/stat. A small script added to the demo page counts the events
   that reach it, since whatever the machine does meanwhile (a build starting
   heavy compilers, say) gives the watch something to report.

    cmake --preset release && cmake --build --preset release --target window_bench_host
    cmake --preset dev && cmake --build --preset dev --target vantrel
    /usr/bin/python3 bench/window_bench.py [--only latency|idle] [--json]

Processes are ended by pid only. Not part of the test command.
"""

import argparse
import json
import os
import signal
import statistics
import sys
import time
import types

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
from e2e_host import Failure  # noqa: E402
from e2e_pages import page  # noqa: E402
from e2e_run import Run  # noqa: E402

DEV_PORT = 3000
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")

# The page listens, measures its clock's step, then lets the host start.
# Times are kept in memory and posted once, after the last event (or 3 s
# after the latest one), so that no report traffic overlaps a measurement.
LATENCY_PAGE = """
    const expected = %(total)d;
    const wall = () => performance.timeOrigin + performance.now();
    const received = [];
    let timer = null;
    const finish = () => report('times', received);
    await vantrel.listen('suspicious-process', (event) => {
      const at = wall();
      const date = Date.now();
      const planted = event.payload.suspicious.filter((p) => p.name === 'bench-finding.exe');
      received.push({ at, date, pids: planted.map((p) => p.pid) });
      clearTimeout(timer);
      if (received.length >= expected) finish(); else timer = setTimeout(finish, 3000);
    });
    let step = Infinity;
    for (let i = 0, last = performance.now(); i < 200000 && step > 0.001; i++) {
      const now = performance.now();
      if (now > last) { step = Math.min(step, now - last); last = now; }
    }
    report('clock', { step_ms: step, isolated: !!window.crossOriginIsolated });
    await sleep(1000);
    await vantrel.invoke('bench_go');
"""


# ------------------------------------------------------------ process trees


def read_stat(pid):
    """(ppid, starttime, cpu ticks incl. reaped children, comm) or None."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            text = f.read()
    except OSError:
        return None
    comm = text[text.index("(") + 1:text.rindex(")")]
    fields = text[text.rindex(")") + 2:].split()
    # fields[0] is field 3 (state): ppid 4, utime 14, stime 15, cutime 16, cstime 17, starttime 22
    ppid = int(fields[1])
    ticks = sum(int(fields[i]) for i in (11, 12, 13, 14))
    return ppid, int(fields[19]), ticks, comm


def all_stats():
    stats = {}
    for name in os.listdir("/proc"):
        if name.isdigit():
            stat = read_stat(int(name))
            if stat is not None:
                stats[int(name)] = stat
    return stats


def tree(root, stats):
    """The root and its descendants: {pid: (starttime, ticks, comm)}."""
    children = {}
    for pid, (ppid, *_rest) in stats.items():
        children.setdefault(ppid, []).append(pid)
    found, todo = {}, [root]
    while todo:
        pid = todo.pop()
        if pid in stats and pid not in found:
            found[pid] = stats[pid][1:]
            todo += children.get(pid, [])
    return found


def tree_ticks(processes):
    return sum(ticks for _start, ticks, _comm in processes.values())


def close_runs(runs, seen=()):
    """Closes the runs, then ends, by pid, whatever of their trees outlived them.

    seen: trees sampled earlier, for descendants that a dead root left behind.
    """
    stats = all_stats()
    trees = list(seen) + [tree(host.process.pid, stats) for run in runs for host in run.hosts]
    for run in runs:
        run.close()
    for processes in trees:
        for pid, (start, _ticks, _comm) in processes.items():
            stat = read_stat(pid)
            if stat is not None and stat[1] == start:
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass


# ---------------------------------------------------------------- latency


def percentile(values, fraction):
    ordered = sorted(values)
    rank = fraction * (len(ordered) - 1)
    low = int(rank)
    high = min(low + 1, len(ordered) - 1)
    return ordered[low] + (ordered[high] - ordered[low]) * (rank - low)


def measure_latency(args):
    total = args.warmup_events + args.events
    run = Run(types.SimpleNamespace(host=args.bench_host, artifacts=None))
    try:
        # Cross-origin isolated, WebKit's performance.now() steps by 20 µs,
        # not by 1 ms.
        run.site.headers = [("Cross-Origin-Opener-Policy", "same-origin"),
                            ("Cross-Origin-Embedder-Policy", "require-corp")]
        run.start_server()
        for path in ("/", "/index.html"):
            run.site.add(path, page(LATENCY_PAGE % {"total": total}))
        host = run.start_host(argv=[args.bench_host, "latency", run.own("/"), str(total),
                                    str(args.interval_ms)])
        clock = run.site.wait_for(["clock"], 60)["clock"]
        timeout = 60 + total * (args.interval_ms + 1000) / 1000
        received = run.site.wait_for(["times"], timeout)["times"]
        ends = {}
        for line in host.output():
            if line.startswith("scan-end "):
                _, pid, micros = line.split()
                ends[int(pid)] = int(micros)
    finally:
        close_runs([run])
    latencies = []  # (pid, microseconds), in scan order
    for event in received:
        for pid in event["pids"]:
            if pid in ends:
                latencies.append((pid, event["at"] * 1000.0 - ends[pid]))
    latencies.sort()
    # Date.now() is the same wall clock in whole ms: if the page's high
    # resolution wall clock agrees with it, wall - Date.now() lies in [0, 1).
    offsets = [event["at"] - event["date"] for event in received]
    measured = [us for _pid, us in latencies[args.warmup_events:]]
    if len(measured) < args.events:
        raise Failure("only %d of %d events reached the page" % (len(latencies), total))
    return {
        "events": len(measured),
        "lost": total - len(latencies),
        "median_us": statistics.median(measured),
        "p90_us": percentile(measured, 0.9),
        "min_us": min(measured),
        "max_us": max(measured),
        "clock": clock,
        "wall_minus_date_ms": [min(offsets), max(offsets)],
    }


# ---------------------------------------------------------------- idle CPU


# Added to the demo page: notes each event the watch sends, so that a run can
# tell whether the machine gave the watch something to report while measured.
EVENT_COUNTER_JS = r"""
(async () => {
  if (!window.vantrel) return;
  const post = (key, value) => fetch('/report', {
    method: 'POST', headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ key, value }),
  });
  let count = 0;
  const note = (event) => post('event-' + (count++), { event: event.event, at: Date.now() });
  await vantrel.listen('suspicious-process', note);
  await vantrel.listen('monitor-alert', note);
  post('counting', true);
})();
"""


def demo_site(run):
    """The demo page as it is, with the event counter after its own script."""
    kinds = {".html": "text/html; charset=utf-8", ".js": "application/javascript",
             ".css": "text/css"}
    for name in sorted(os.listdir(os.path.join(ROOT, "demo"))):
        if os.path.splitext(name)[1] not in kinds:
            continue
        with open(os.path.join(ROOT, "demo", name), encoding="utf-8") as f:
            run.site.pages["/" + name] = (kinds[os.path.splitext(name)[1]], f.read())
    kind, html = run.site.pages["/index.html"]
    anchor = '<script src="demo.js"></script>'
    if anchor not in html:
        raise Failure("demo/index.html no longer loads demo.js as expected")
    html = html.replace(anchor, anchor + '\n<script src="bench-count.js"></script>')
    run.site.pages["/index.html"] = run.site.pages["/"] = (kind, html)
    run.site.pages["/bench-count.js"] = ("application/javascript", EVENT_COUNTER_JS)


def events_between(site, start_ms, end_ms):
    with site.cond:
        return sum(1 for key, value in site.reports.items()
                   if key.startswith("event-") and start_ms <= value["at"] <= end_ms)


def measure_idle(args):
    # (label, argv builder, port, the line that shows the demo page started its watch)
    variants = [
        ("program, dev build (watch)", lambda url: [args.program], DEV_PORT,
         "[Monitor] Baseline captured"),
        ("program wiring, release (watch)", lambda url: [args.bench_host, "program", url], 0,
         "[Monitor] Baseline captured"),
        ("shell only, release (no watch)", lambda url: [args.bench_host, "shell-only", url], 0,
         "bench: get_monitor_count"),
    ]
    runs, hosts, seen = [], [], []
    try:
        for label, argv, port, _line in variants:
            run = Run(types.SimpleNamespace(host=None, artifacts=None))
            runs.append(run)
            try:
                run.start_server(port=port)
            except OSError:
                raise Failure("port %d is taken; the development page cannot be served" % port)
            demo_site(run)
            hosts.append(run.start_host(argv=argv(run.own("/"))))
        for run, host, (_label, _argv, _port, line) in zip(runs, hosts, variants):
            host.wait_for_line(line, 60)
            run.site.wait_for(["counting"], 60)
        time.sleep(args.warmup_seconds)

        def sample():
            stats = all_stats()
            trees = [tree(host.process.pid, stats) for host in hosts]
            xservers = [stats.get(run.xvfb.process.pid, (0, 0, 0, ""))[2] for run in runs]
            return time.monotonic(), trees, xservers, time.time() * 1000

        start = sample()
        seen = start[1]
        time.sleep(args.idle_seconds)
        end = sample()
        for host in hosts:
            if host.process.poll() is not None:
                raise Failure("%s ended during the measurement" % host.process.args[0])
    finally:
        close_runs(runs, seen)
    seconds = end[0] - start[0]
    results = []
    for index, (label, *_rest) in enumerate(variants):
        cpu = (tree_ticks(end[1][index]) - tree_ticks(start[1][index])) / CLOCK_TICKS
        xcpu = (end[2][index] - start[2][index]) / CLOCK_TICKS
        before = start[1][index]
        per_process = {}
        for pid, (started, ticks, comm) in end[1][index].items():
            earlier = before.get(pid)
            spent = ticks - (earlier[1] if earlier and earlier[0] == started else 0)
            per_process[comm] = per_process.get(comm, 0) + spent / CLOCK_TICKS
        events = events_between(runs[index].site, start[3], end[3])
        results.append({"label": label, "cpu_s": cpu, "xvfb_s": xcpu, "events": events,
                         "processes": sorted(per_process), "per_process_s": per_process})
    return seconds, results


# ------------------------------------------------------------------ report


def print_latency(result, args):
    clock = result["clock"]
    print("End-to-end latency, scan end -> page handler (%d events, %d ms apart, after %d "
          "warm-up events; %d lost)" % (result["events"], args.interval_ms, args.warmup_events,
                                        result["lost"]))
    print("| median | p90 | min | max |")
    print("|---|---|---|---|")
    print("| %.2f ms | %.2f ms | %.2f ms | %.2f ms |" % tuple(
        result[k] / 1000 for k in ("median_us", "p90_us", "min_us", "max_us")))
    low, high = result["wall_minus_date_ms"]
    print("page clock: steps of %.3f ms (cross-origin isolated: %s); wall - Date.now() in "
          "[%.3f, %.3f] ms over the events" % (clock["step_ms"], clock["isolated"], low, high))


def print_idle(seconds, results):
    base = results[-1]["cpu_s"]
    print("Idle CPU with the demo page open, %.1f s window, process + WebKit children" % seconds)
    print("| run | CPU time | share of one core | vs no watch | more than no watch "
          "| events to the page | own Xvfb |")
    print("|---|---|---|---|---|---|---|")
    for r in results:
        ratio = "%.2f×" % (r["cpu_s"] / base) if base > 0 else "n/a"
        print("| %s | %.2f s | %.2f %% | %s | %+.1f ms/s | %d | %.2f s |" % (
            r["label"], r["cpu_s"], 100 * r["cpu_s"] / seconds, ratio,
            1000 * (r["cpu_s"] - base) / seconds, r["events"], r["xvfb_s"]))
    for r in results:
        print("%s: %s" % (r["label"], ", ".join(
            "%s %.2f s" % item for item in sorted(r["per_process_s"].items()))))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--bench-host",
                        default=os.path.join(ROOT, "build/release/bench/window_bench_host"))
    parser.add_argument("--program", default=os.path.join(ROOT, "build/dev/vantrel"))
    parser.add_argument("--events", type=int, default=50)
    parser.add_argument("--warmup-events", type=int, default=5)
    parser.add_argument("--interval-ms", type=int, default=150)
    parser.add_argument("--idle-seconds", type=float, default=60)
    parser.add_argument("--warmup-seconds", type=float, default=15)
    parser.add_argument("--only", choices=("latency", "idle"))
    parser.add_argument("--json", action="store_true", help="also print the raw results as JSON")
    args = parser.parse_args()
    for path in (args.bench_host, args.program):
        if not os.access(path, os.X_OK):
            print("not built: %s" % path, file=sys.stderr)
            return 2
    # A SIGTERM ends the runs through their clean-up, like Ctrl-C.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    raw = {}
    try:
        if args.only in (None, "latency"):
            raw["latency"] = measure_latency(args)
            print_latency(raw["latency"], args)
            print()
        if args.only in (None, "idle"):
            seconds, results = measure_idle(args)
            raw["idle"] = {"seconds": seconds, "runs": results}
            print_idle(seconds, results)
    except Failure as failure:
        print("FAILED: %s" % failure, file=sys.stderr)
        return 1
    if args.json:
        print(json.dumps(raw, indent=1))
    return 0


if __name__ == "__main__":
    sys.exit(main())
