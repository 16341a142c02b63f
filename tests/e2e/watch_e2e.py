"""End-to-end tests of the whole program: the watch reaches the page.

The development build of the program runs in its own Xvfb on the page that
this driver serves on http://localhost:3000/. Children of the driver play
the suspicious processes; the page reports what it receives to the server.
Processes are ended by pid only.

    watch_e2e.py --program PATH --hog PATH --artifacts DIR --case NAME
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cases_watch_alerts  # noqa: E402
from e2e_host import (Failure, Timeout, check, check_equal, descendants, end_process,  # noqa: E402
                      wait_for_new_web_process, web_processes)
from e2e_pages import page  # noqa: E402
from e2e_run import run_cli  # noqa: E402
from e2e_sound import SoundServer  # noqa: E402


# The page starts a watch, takes the baseline with a scan of its own, counts
# the displays, then reports every event it receives, numbered.
WATCH_PAGE = """
    let received = 0;
    const keep = (event) => report('event-' + (received++), event);
    await vantrel.listen('suspicious-process', keep);
    await vantrel.listen('monitor-alert', keep);
    const started = await settle(vantrel.invoke('start_monitoring'));
    const first = await settle(vantrel.invoke('get_suspicious_processes', {ignored: true}));
    const count = await settle(vantrel.invoke('get_monitor_count'));
    document.body.insertAdjacentHTML('beforeend', '<p>watching</p>');
    report('ready', {started, first, count});
"""


class Hog:
    """A child that holds memory and grows on request, under a chosen file name."""

    def __init__(self, binary, folder, name, mib, forked=False):
        self.path = os.path.join(folder, name)
        shutil.copy(binary, self.path)
        self.process = subprocess.Popen([self.path, str(mib)] + (["--fork"] if forked else []),
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        # A forked hog's child holds the memory from birth; it is the one watched.
        self.child = None
        if forked:
            line = self.process.stdout.readline().split()
            if len(line) != 2 or line[0] != "child":
                raise Failure("hog %s did not fork: %r" % (name, line))
            self.child = int(line[1])
        self.expect("ready")

    @property
    def pid(self):
        return self.child or self.process.pid

    def expect(self, word):
        line = self.process.stdout.readline().strip()
        if line != word:
            raise Failure("hog %s said %r, not %r" % (self.path, line, word))

    def grow(self, mib):
        self.process.stdin.write("grow %d\n" % mib)
        self.process.stdin.flush()
        self.expect("grown")

    def stop(self):
        try:
            self.process.stdin.close()  # both parent and child end at its close
        except OSError:
            pass
        if self.child is not None:
            try:
                os.kill(self.child, signal.SIGKILL)
            except ProcessLookupError:
                pass
        end_process(self.process)


def events_from(run, first_index, timeout, predicate):
    """Waits for a reported event that satisfies predicate; returns it."""
    deadline = time.monotonic() + timeout
    index = first_index
    while True:
        left = deadline - time.monotonic()
        if left <= 0:
            raise Failure("no matching event within %ss; got %r"
                          % (timeout, [run.site.reports.get("event-%d" % i)
                                       for i in range(first_index, index)]))
        try:
            event = run.site.wait_for(["event-%d" % index], min(left, 5))["event-%d" % index]
        except Timeout:
            continue  # checks the overall deadline; a page error still ends the wait
        index += 1
        if predicate(event):
            return event, index


def finding_for(pid):
    def matches(event):
        if event.get("event") != "suspicious-process":
            return False
        return any(item["pid"] == pid for item in event["payload"]["suspicious"])
    return matches


def only(event, pid):
    return [item for item in event["payload"]["suspicious"] if item["pid"] == pid][0]


def case_findings(run):
    """New heavy process and frequent spikes, pushed by the loop to the page."""
    folder = tempfile.mkdtemp(prefix="vantrel-hogs-")
    hogs = []
    try:
        run.start_dev_server()
        run.site.add("/", page(WATCH_PAGE))
        # Running before the watch starts: in the baseline.
        spiky = Hog(run.args.hog, folder, "Spiky_Hog.BIN", 1)
        hogs.append(spiky)
        host = run.start_host(argv=[run.args.program])
        ready = run.site.wait_for(["ready"], 40)["ready"]
        check_equal(ready["started"], {"ok": True, "value": None}, "start_monitoring")
        check_equal(ready["first"], {"ok": True, "value": []}, "scan right after the start")
        check_equal(ready["count"], {"ok": True, "value": 1}, "displays under Xvfb")

        heavy = Hog(run.args.hog, folder, "Heavy_Hog.BIN", 40, forked=True)
        hogs.append(heavy)
        event, next_index = events_from(run, 0, 20, finding_for(heavy.pid))
        found = only(event, heavy.pid)
        check_equal(found["reason"], "new_heavy_process", "reason of the late heavy process")
        check_equal(found["name"], "heavy_hog.bin", "lower-cased executable name")
        check(found["memory_mb"] >= 40, "memory_mb %r below 40" % found["memory_mb"])
        check(event["payload"]["timestamp"] >= found["timestamp"], "payload time before the finding")
        check_equal(list(found),
                    ["pid", "name", "memory_mb", "spike_count", "reason", "timestamp", "program"],
                    "key order")
        check_equal(found["program"], {"path": heavy.path, "description": "", "product": "",
                                       "company": "", "original_name": "", "signer": "",
                                       "signature": "", "package": ""},
                    "program of the late heavy process")

        # Four rises, 3 s apart, so each falls between scans of its own (2 s
        # apart); the fourth makes up for two rises merged into one scan when
        # the program stalls for over a second. 12 MiB each: a scan that reads
        # a rise halfway still sees one part above the 5 MiB threshold. The
        # count climbs by at most one a scan and the rule fires at 3, so the
        # first finding says 3.
        for _ in range(4):
            time.sleep(3)
            spiky.grow(12)
        event, _ = events_from(run, next_index, 20, finding_for(spiky.pid))
        found = only(event, spiky.pid)
        check_equal(found["reason"], "frequent_spikes", "reason of the spiking process")
        check_equal(found["spike_count"], 3, "spike count")
        check_equal(found["name"], "spiky_hog.bin", "lower-cased executable name")

        run.xvfb.screenshot(run.artifact("e2e-watch.png"))
        check("[Monitor] Baseline captured" in host.output(), "no baseline line on standard output")
        check(host.process.poll() is None, "the program ended")
    finally:
        for hog in hogs:
            hog.stop()
        shutil.rmtree(folder, ignore_errors=True)


# Counts its loads; the first starts the watch, every load reports the
# events it receives under its own number.
RELOADED_WATCH_PAGE = """
    const visit = await (await fetch('/visits')).json();
    let received = 0;
    await vantrel.listen('suspicious-process',
                         (event) => report('visit-' + visit + '-event-' + (received++), event));
    if (visit === 1) {
      await settle(vantrel.invoke('start_monitoring'));
      await settle(vantrel.invoke('get_suspicious_processes'));
    }
    report('ready-' + visit, true);
"""


def case_engine_restart(run):
    """The page's web process dies and a new one takes over: the watch never
    names a process of the window's own, and still names a new heavy program
    started from the person's home folder, by its path from "~"."""
    run.start_dev_server()
    run.site.add("/", page(RELOADED_WATCH_PAGE))
    host = run.start_host(argv=[run.args.program])
    run.site.wait_for(["ready-1"], 40)
    first = web_processes(host)
    check_equal(len(first), 1, "web processes of the window")
    own_tree = {host.process.pid} | {pid for pid, _ in descendants(host.process.pid)}
    os.kill(first[0], signal.SIGKILL)
    # The new web process is new to the watch and far over 30 MiB.
    second = wait_for_new_web_process(host, first, 15)
    run.site.wait_for(["ready-2"], 30)
    time.sleep(5)  # over two scans of the loop with the new web process running

    home = run.home.env["HOME"]
    tools = os.path.join(home, "tools")
    os.makedirs(tools, exist_ok=True)
    heavy = Hog(run.args.hog, tools, "Heavy_Hog.BIN", 40)
    try:
        deadline = time.monotonic() + 20
        found = None
        while found is None:
            check(time.monotonic() < deadline, "the heavy program did not reach the page; got %r"
                  % {k: v for k, v in run.site.reports.items() if "-event-" in k})
            for key, event in list(run.site.reports.items()):
                if key.startswith("visit-2-event-") and finding_for(heavy.pid)(event):
                    found = only(event, heavy.pid)
            time.sleep(0.2)
        own_tree |= {second, host.process.pid} | {pid for pid, _ in descendants(host.process.pid)}
        named = [item for key, event in run.site.reports.items() if "-event-" in key
                 for item in event["payload"]["suspicious"] if item["pid"] in own_tree]
        check_equal(named, [], "findings that name a process of the window's own")
        check_equal(found["reason"], "new_heavy_process", "reason of the heavy program")
        check_equal(found["program"]["path"], "~/tools/Heavy_Hog.BIN", "path from the home folder")
        check(host.process.poll() is None, "the program ended")
    finally:
        heavy.stop()


DEMO_FOLDER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "demo")
DEMO_TYPES = {".js": "application/javascript", ".css": "text/css"}

# Run after the demo page's own script: the record through the command, and
# the Machine card once the page has filled it.
DEMO_PROBE = """<script src=/t.js></script><script>(async () => {
  const machine = await settle(vantrel.invoke('get_machine', {ignored: true}));
  const card = () => document.getElementById('machine');
  const filled = () => !document.querySelector('#cameras li.empty') ||
                       document.querySelector('#cameras li.empty').textContent !== 'Not read yet.';
  for (let i = 0; i < 100 && !filled(); i++) await sleep(100);
  report('machine', {
    machine,
    heading: card() && card().querySelector('h2').textContent,
    session: document.getElementById('session').textContent,
    cameras: Array.from(document.querySelectorAll('#cameras li'), (item) => item.textContent),
    microphones: Array.from(document.querySelectorAll('#microphones li'),
                            (item) => item.textContent),
    unattributed: document.getElementById('unattributed').textContent,
    button: !!document.getElementById('check-camera'),
    microphone_button: !!document.getElementById('check-microphone'),
  });
})().catch((e) => report('page-error', String(e && e.stack || e)));</script>"""


def cameras_here():
    """The cameras this machine lists, as the program reads them."""
    root = "/sys/class/video4linux"
    try:
        return sorted(entry for entry in os.listdir(root) if entry.startswith("video"))
    except FileNotFoundError:
        return []


def case_machine(run):
    """The demo page itself: get_machine answers a record and the Machine card shows it."""
    run.start_dev_server()
    for name in sorted(os.listdir(DEMO_FOLDER)):
        kind = DEMO_TYPES.get(os.path.splitext(name)[1])
        if kind:
            with open(os.path.join(DEMO_FOLDER, name), encoding="utf-8") as file:
                run.site.pages["/" + name] = (kind, file.read())
    with open(os.path.join(DEMO_FOLDER, "index.html"), encoding="utf-8") as file:
        run.site.add("/", file.read().replace("</body>", DEMO_PROBE + "</body>"))
    host = run.start_host(argv=[run.args.program])
    got = run.site.wait_for(["machine"], 40)["machine"]
    try:
        # For the record only: the demo page has no one colour at the probed point,
        # and the checks below read what the page reported.
        run.xvfb.screenshot(run.artifact("e2e-watch-machine.png"), timeout=0)
    except Failure:
        pass

    check(got["machine"]["ok"], "get_machine failed: %r" % got["machine"])
    record = got["machine"]["value"]
    check_equal(list(record), ["cameras", "microphones", "remote_session",
                               "unattributed_recordings"], "record keys")
    check_equal(record["remote_session"], False, "remote_session on Linux")
    for device in record["cameras"] + record["microphones"]:
        check_equal(list(device), ["name", "virtual"], "camera and microphone keys")
        check(isinstance(device["virtual"], bool), "virtual %r" % device)
    check_equal(record["microphones"], [], "microphones without a sound server")
    if not cameras_here():
        check_equal(record["cameras"], [], "cameras without any video node")
    check_equal(got["heading"], "Machine", "the card's heading")
    check_equal(got["session"], "local", "the card's session")
    expected = [c["name"] + (" virtual" if c["virtual"] else "") for c in record["cameras"]]
    check_equal(got["cameras"], expected or ["No camera."], "the card's cameras")
    check_equal(got["microphones"], ["No microphone."], "the card's microphones")
    check_equal(got["unattributed"], "0", "the card's unattributed recordings")
    check(got["button"], "no button to check the camera in use")
    check(got["microphone_button"], "no button to check the microphone in use")
    check(host.process.poll() is None, "the program ended")


# The page records from the default source (the test's null source) through
# WebKit's own capture, mock capture off: for eight seconds, then once for
# half a second between two scans, scanning all along, and a while after.
# Each event and each scan says whether the page recorded when it came.
OWN_MICROPHONE_PAGE = """
    let received = 0;
    let recording = false;
    await vantrel.listen('suspicious-process',
                         (event) => report('event-' + (received++), {...event, recording}));
    await settle(vantrel.invoke('start_monitoring'));
    await settle(vantrel.invoke('get_suspicious_processes'));
    const scans = [];
    const scanFor = async (seconds) => {
      for (let i = 0; i < seconds; i++) {
        await sleep(1000);
        scans.push({...(await settle(vantrel.invoke('get_suspicious_processes'))), recording});
      }
    };
    const stream = await navigator.mediaDevices.getUserMedia({audio: true});
    recording = true;
    report('recording', stream.getAudioTracks().map((track) => track.label));
    await scanFor(8);
    stream.getTracks().forEach((track) => track.stop());
    recording = false;
    await scanFor(4);
    const short = await navigator.mediaDevices.getUserMedia({audio: true});
    await sleep(500);
    short.getTracks().forEach((track) => track.stop());
    await scanFor(4);
    report('done', scans);
"""


def case_own_microphone(run):
    """The page's own microphone, recorded by WebKit through the test's sound
    server, is never reported, while a recorder beside it is, once, while the
    page records: by the loop's scan, pushed as an event, or by one of the
    page's own scans, which answers its findings and pushes none
    (docs/page-api.md). The page scans every second and the loop every two,
    so either may see the recorder first."""
    run.start_dev_server()
    run.site.add("/", page(OWN_MICROPHONE_PAGE))
    sound = SoundServer(run.home)
    recorder = None
    try:
        host = run.start_host(argv=[run.args.program],
                              env={"VANTREL_TEST_PERMISSION_ANSWER": "allow"})
        run.site.wait_for(["recording"], 40)
        own_tree = lambda: {host.process.pid} | {pid for pid, _ in descendants(host.process.pid)}
        deadline = time.monotonic() + 10
        while not set(sound.recorder_pids()) & own_tree():
            check(time.monotonic() < deadline, "no stream of the window on the test's server: %r"
                  % sound.recorder_pids())
            time.sleep(0.2)
        recorder = sound.record()
        # The page scans for 16 s after it began recording, so well past this.
        reports = run.site.wait_for(["done"], 60)
        mine = own_tree()
        # Each finding with whether the page recorded when it came.
        pushed = [(item, event["recording"]) for key, event in run.site.reports.items()
                  if key.startswith("event-") for item in event["payload"]["suspicious"]]
        scanned = [(item, scan["recording"]) for scan in reports["done"]
                   for item in scan.get("value") or []]
        check_equal([item for item, _ in pushed + scanned if item["pid"] in mine], [],
                    "findings that name a process of the window's own")
        heard = [(item["reason"], recording) for item, recording in pushed + scanned
                 if item["pid"] == recorder.pid]
        check_equal(heard, [("recording_audio", True)],
                    "what the recorder beside the page was reported for, pushed or answered, "
                    "and whether the page recorded then")
        check(host.process.poll() is None, "the program ended")
    finally:
        # The program ends before the server, so that a failure's output
        # shows the case, not the server going away under the program.
        for program in run.hosts:
            program.stop()
        if recorder is not None:
            end_process(recorder)
        sound.stop()


CASES = {name[len("case_"):]: fn for name, fn in globals().items() if name.startswith("case_")}
CASES.update({case.__name__[len("case_"):]: case for case in cases_watch_alerts.CASES})


def main():
    # The names alone, for the check against the cases that ctest runs.
    if sys.argv[1:] == ["--list"]:
        print("\n".join(CASES))
        return 0
    return run_cli(CASES, ["--program", "--hog"], label="program")


if __name__ == "__main__":
    sys.exit(main())
