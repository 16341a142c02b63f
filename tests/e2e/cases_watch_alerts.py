"""End-to-end: what a scan that the page asks for finds reaches the page.

The machine record is read by the clock: at a watch's first scan, then at the
first scan, the loop's or the page's, 9 s or more after the last reading. A
camera added right after a reading of the loop is thus found by the first
scan 9 s or more after that reading. The page asks for its scan 9.1 s after the
loop's reading reached it, so at least 9.1 s after that scan began: the
record is due. The loop waits 2 s before each scan and its scans take a few
milliseconds (five took 10.03 s here), so its fourth scan since came about a
second earlier, before the record was due, and its fifth comes about 0.9 s
later: the page's scan is the one that reads.
"""

import os
import shutil
import tempfile

from e2e_host import check, check_equal
from e2e_pages import page

FIRST_CAMERA = "First Test Camera"
SECOND_CAMERA = "Second Test Camera"
# After the loop's reading reached the page: past the 9 s after which the
# record is due, with room for the clocks' whole milliseconds.
CALL_AFTER_MS = 9100
# The page's alert follows its answer at once; the loop's next scan comes
# about 0.9 s after the call, so an alert later than this may be the loop's.
ALERT_WITHIN_MS = 500

# What the page sees, in order, with the milliseconds since it began: the
# alerts, and its own calls and answers. It starts a watch and takes the
# baseline with a scan of its own; the driver adds a camera; once the loop's
# reading has reported it, the driver adds another, and the page asks for a
# scan when the record is next due; then it listens on past the loop's next
# reading.
PAGE_SCAN_PAGE = """
    const begun = performance.now();
    const at = () => Math.round(performance.now() - begun);
    const seen = [];
    const note = (what, payload) => seen.push({what, at: at(), payload});
    await vantrel.listen('machine-alert', (event) => note('machine-alert', event.payload));
    await vantrel.listen('monitor-alert', (event) => note('monitor-alert', event.payload));
    const showing = (name) => seen.find((entry) => entry.what === 'machine-alert' &&
        entry.payload.cameras.some((camera) => camera.name === name));
    const until = async (found, ms) => {
      const end = performance.now() + ms;
      while (!found() && performance.now() < end) await sleep(20);
      return found();
    };
    note('start', await settle(vantrel.invoke('start_monitoring')));
    note('baseline', await settle(vantrel.invoke('get_suspicious_processes')));
    note('first camera', await (await fetch('/add-first-camera')).json());
    const anchor = await until(() => showing(%(first)s), 20000);
    if (anchor) {
      note('second camera', await (await fetch('/add-second-camera')).json());
      await sleep(Math.max(0, anchor.at + %(call_after)d - at()));
      note('call');
      note('answer', await settle(vantrel.invoke('get_suspicious_processes')));
      await sleep(12000);
      note('end');
    }
    report('done', seen);
""" % {"first": repr(FIRST_CAMERA), "call_after": CALL_AFTER_MS}


class CameraRoot:
    """A folder that stands in for / where a test build of the program looks
    for cameras (VANTREL_TEST_CAMERA_ROOT): sys/class/video4linux and dev."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="vantrel-cameras-")
        self.classes = os.path.join(self.root, "sys", "class", "video4linux")
        os.makedirs(self.classes)
        os.makedirs(os.path.join(self.root, "dev"))

    def add(self, node, name):
        """A software-only camera, as v4l2loopback registers one (no parent
        device): its class entry is made aside and moved in whole, so that no
        reading sees it without its name."""
        made = os.path.join(self.root, "new-" + node)
        os.makedirs(made)
        with open(os.path.join(made, "name"), "w") as file:
            file.write(name + "\n")
        open(os.path.join(self.root, "dev", node), "w").close()
        os.rename(made, os.path.join(self.classes, node))
        return node

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


def alerts(seen, first, last):
    """The machine-alerts among seen[first:last], with their places."""
    return [(index, entry) for index, entry in enumerate(seen[first:last], first)
            if entry["what"] == "machine-alert"]


def place(seen, what):
    found = [index for index, entry in enumerate(seen) if entry["what"] == what]
    check(len(found) == 1, "the page noted %r %d times: %r" % (what, len(found), seen))
    return found[0]


def camera(name):
    return {"name": name, "virtual": True}


def case_page_scan_camera(run):
    """A camera that the page's own scan finds reaches the page once, after
    the scan's answer, and the loop does not send it again."""
    cameras = CameraRoot()
    try:
        run.start_dev_server()
        run.site.add("/", page(PAGE_SCAN_PAGE))
        run.site.actions["/add-first-camera"] = lambda: cameras.add("video0", FIRST_CAMERA)
        run.site.actions["/add-second-camera"] = lambda: cameras.add("video1", SECOND_CAMERA)
        host = run.start_host(argv=[run.args.program],
                              env={"VANTREL_TEST_CAMERA_ROOT": cameras.root})
        seen = run.site.wait_for(["done"], 90)["done"]
        what = lambda index: seen[index]["what"]

        check_equal(seen[place(seen, "start")]["payload"], {"ok": True, "value": None},
                    "start_monitoring")
        check(seen[place(seen, "baseline")]["payload"]["ok"], "the baseline scan failed: %r" % seen)
        check_equal([entry for entry in seen if entry["what"] == "monitor-alert"], [],
                    "monitor-alerts (Xvfb's one display never changes)")

        first = place(seen, "first camera")
        check_equal(alerts(seen, 0, first), [], "machine-alerts before a camera was added")
        looped = alerts(seen, first, len(seen))
        check(looped, "the loop's reading never reported the first camera: %r" % seen)
        anchor_index, anchor = looped[0]
        check_equal(anchor["payload"]["cameras"], [camera(FIRST_CAMERA)], "the loop's alert")
        check_equal(list(anchor["payload"]),
                    ["cameras", "microphones", "remote_session", "unattributed_recordings",
                     "timestamp"], "the alert's keys")

        second, call, answer = place(seen, "second camera"), place(seen, "call"), place(seen, "answer")
        check_equal([what(index) for index in (anchor_index, second, call, answer)],
                    ["machine-alert", "second camera", "call", "answer"], "the page's steps")
        early = alerts(seen, anchor_index + 1, call)
        check(not early, "the loop read the record before the page's scan was due (its scans "
              "came late): %r; the page called at %d ms, the loop's reading reached it at %d ms"
              % (early, seen[call]["at"], anchor["at"]))
        check(seen[answer]["payload"]["ok"], "the page's scan failed: %r" % seen[answer])
        check_equal(alerts(seen, call, answer), [], "machine-alerts before the scan's answer")

        end = place(seen, "end")
        after = alerts(seen, answer, end)
        check_equal(len(after), 1, "machine-alerts in the %d ms after the page's scan, past the "
                    "loop's next reading: %r" % (seen[end]["at"] - seen[answer]["at"], after))
        _, alert = after[0]
        check_equal(alert["payload"]["cameras"], [camera(FIRST_CAMERA), camera(SECOND_CAMERA)],
                    "the cameras of the page's scan's alert")
        check(alert["at"] - seen[answer]["at"] < ALERT_WITHIN_MS,
              "the alert came %d ms after the answer: a scan of the loop may have sent it"
              % (alert["at"] - seen[answer]["at"]))
        check(host.process.poll() is None, "the program ended")
        print("the loop's reading reached the page at %d ms, the page called at %d ms, its answer "
              "came at %d ms and its alert at %d ms" % (anchor["at"], seen[call]["at"],
                                                      seen[answer]["at"], alert["at"]))
    finally:
        cameras.remove()


CASES = [case_page_scan_camera]
