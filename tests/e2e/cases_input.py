"""End-to-end cases of input and media: the keys and buttons the window takes,
navigations that leave the page on screen, camera and microphone with their
question, and the one window."""

import json
import time

from e2e_host import check, check_equal
from e2e_pages import page

# Keys and buttons that would reload, print, save or leave the page, as
# XTEST names them; the page must see none of them.
TAKEN_INPUT = [("F5",), ("Control_L", "r"), ("Control_L", "Shift_L", "r"), ("Control_L", "F5"),
               ("Control_L", "p"), ("Control_L", "s"), ("Alt_L", "Left"), ("Alt_L", "Right")]
BACK_BUTTON, FORWARD_BUTTON = 8, 9


def case_keys_and_menus(run):
    """The page stays whatever keys and buttons the person presses; text
    fields keep copy, cut, paste and select all; no context menu."""
    run.start_server()
    run.site.add("/", page("location.href = '/keys';"))  # so that there is a page to go back to
    run.site.add("/keys", page("""
        const token = Math.random().toString(36).slice(2);
        const keys = [];
        let menus = 0;
        document.addEventListener('keydown', (event) => {
          const mods = ['ctrlKey', 'shiftKey', 'altKey'].filter((m) => event[m]).map((m) => m[0]);
          keys.push(mods.join('') + ':' + event.key);
          if (event.key === 'Enter') {
            report('state', { token, keys, menus, field: field.value });
          }
        });
        document.addEventListener('contextmenu', () => { menus += 1; });
        report('loaded', token);
    """, body="<input id=field style='position:absolute;left:100px;top:300px;width:300px;"
              "height:40px;font:20px monospace'>"))
    host = run.start_host()
    token = run.site.wait_for(["loaded"], 30)["loaded"]
    time.sleep(0.5)
    xinput = run.xvfb.input()
    main = [w for w in xinput.windows() if not w[1]]
    check_equal(len(main), 1, "top-level windows at the start")
    left, top = main[0][2], main[0][3]
    xinput.click(left + 700, top + 600)  # the page, not the field
    for keys in TAKEN_INPUT:
        xinput.keys(*keys)
    for button in (BACK_BUTTON, FORWARD_BUTTON, 3):
        xinput.click(left + 700, top + 600, button)
    time.sleep(1.5)  # for a reload, a dialog or a menu to show
    check_equal([w for w in xinput.windows() if w[0] != main[0][0]], [],
                "windows besides the main one (a menu, a print or save dialog)")
    # The person's own editing in a text field.
    xinput.click(left + 250, top + 320)
    xinput.type("abc")
    for keys in [("Control_L", "a"), ("Control_L", "c"), ("End",), ("Control_L", "v"),
                 ("Control_L", "a"), ("Control_L", "x"), ("Control_L", "v"), ("Control_L", "v"),
                 ("Return",)]:
        xinput.keys(*keys)
    state = run.site.wait_for(["state"], 10)["state"]
    check_equal(state["token"], token, "the document after the keys (a reload makes a new one)")
    check_equal(len(run.site.requested("/keys")), 1, "loads of the page")
    check_equal(len(run.site.requested("/")), 1, "loads of the page before it (going back)")
    check_equal(state["field"], "abcabcabcabc", "the text field after select all, copy, paste, cut")
    taken = [key for key in state["keys"]
             if key in ("c:r", "cs:R", "c:p", "c:s", "c:F5", ":F5", "a:ArrowLeft", "a:ArrowRight")]
    check_equal(taken, [], "keys that reached the page although the window takes them")
    for key in (":a", ":b", ":c", "c:a", "c:c", "c:v", "c:x"):
        check(key in state["keys"], "the key %s did not reach the page: %r" % (key, state["keys"]))
    check_equal(state["menus"], 1, "the page's own contextmenu events")
    check(host.process.poll() is None, "the host ended")


def case_stays_on_page(run):
    """Navigations to another origin that end without a new document (a
    download, a type the view cannot show, a 204) or are still loading leave
    the page on screen with its calls and events; nothing is downloaded."""
    run.start_server()
    run.site.add("/download-me", page("report('downloaded-page-shown', true);"))
    run.site.add("/held-page", page("report('away', location.href);"))
    run.site.held.add("/held-page")
    run.site.add("/", page("""
        const token = Math.random().toString(36).slice(2);
        const seen = [];
        await vantrel.listen('tick', (event) => seen.push(event.payload));
        const alive = async (label) => {
          const before = seen.length;
          const call = await settle(vantrel.invoke('echo', { label }));
          await settle(vantrel.invoke('emit', { event: 'tick', payload: label }));
          for (let i = 0; i < 60 && seen.length === before; ++i) await sleep(50);
          return { call: call.ok, event: seen.length > before };
        };
        const result = { token, start: await alive('start') };
        const link = document.getElementById('download');
        link.click();
        await sleep(1000);
        result.download = await alive('download');
        for (const path of ['/attachment', '/unknown-type', '/no-content']) {
          location.href = %(foreign)s + path;
          await sleep(1000);
          result[path] = await alive(path);
        }
        location.href = 'mailto:someone@localhost';  // a scheme nothing here handles
        await sleep(1000);
        result.mailto = await alive('mailto');
        // Still loading: the driver holds the next page until this is reported.
        location.href = %(foreign)s + '/held-page';
        await sleep(500);
        result.pending = await alive('pending');
        result.location = location.pathname;
        report('result', result);
    """ % {"foreign": json.dumps(run.same_site(""))},
        body="<a id=download href=/download-me download=file.txt>download</a>"))
    host = run.start_host()
    got = run.site.wait_for(["result"], 40)["result"]
    alive = {"call": True, "event": True}
    for name in ("start", "download", "/attachment", "/unknown-type", "/no-content", "mailto",
                 "pending"):
        check_equal(got[name], alive, "calls and events after %s" % name)
    check_equal(got["location"], "/", "the page on screen")
    for path in ("/download-me", "/attachment", "/unknown-type", "/no-content", "/held-page"):
        check(run.site.requested(path), "%s was never asked for" % path)
    run.site.gate.set()
    check(run.site.wait_for(["away"], 20)["away"].endswith("/held-page"), "the held page")
    check("downloaded-page-shown" not in run.site.reports, "the download link replaced the page")
    check_equal(run.home.files_under_home(), [], "files written into HOME (%s)" % run.home.downloads)
    check(host.process.poll() is None, "the host ended")


MEDIA_QUESTION = "Media permission asked by "
MEDIA_TRACKS = """
    const tracks = (constraints) => settle(navigator.mediaDevices.getUserMedia(constraints).then(
        (stream) => {
          const kinds = stream.getTracks().map((track) => track.kind).sort();
          stream.getTracks().forEach((track) => track.stop());
          return kinds;
        }));
"""


def case_media_and_one_window(run):
    """On a 1024x768 screen and a session bus: the window fits the screen;
    the own page gets camera and microphone after one question (answered by
    the test setting); a frame of another origin and the other permissions
    are denied without a question; a second start ends with 0 and leaves the
    one window."""
    bus = run.session_bus()
    run.start_server()
    run.site.add("/", page(MEDIA_TRACKS + """
        const result = { both: await tracks({ video: true, audio: true }) };
        result.again = await tracks({ audio: true });
        result.geolocation = await new Promise((resolve) => navigator.geolocation.getCurrentPosition(
            () => resolve('granted'), (error) => resolve(error.code), { timeout: 5000 }));
        result.notification = typeof Notification === 'undefined' ? 'none'
            : await settle(Notification.requestPermission());
        result.recorder = typeof MediaRecorder;
        result.peer = typeof RTCPeerConnection;
        result.viewport = { width: window.innerWidth, height: window.innerHeight };
        result.size = await settle(vantrel.window.innerSize());
        report('own', result);
        document.body.insertAdjacentHTML('beforeend',
            '<iframe src=%s width=400 height=100></iframe>');
    """ % run.foreign("/frame")))
    run.site.add("/frame", page(MEDIA_TRACKS + """
        await report('frame', await tracks({ video: true }));
        // Another document of the own page: the answer stands, no new question.
        window.top.location.href = %s;
    """ % json.dumps(run.own("/later"))))
    run.site.add("/later", page(MEDIA_TRACKS + "report('later', await tracks({ video: true }));"))
    env = {"DBUS_SESSION_BUS_ADDRESS": bus.address, "VANTREL_TEST_PERMISSION_ANSWER": "allow",
           "VANTREL_TEST_MOCK_CAPTURE": "1"}
    first = run.start_host(env=env, screen="1024x768x24")
    got = run.site.wait_for(["own", "frame", "later"], 30)
    own = got["own"]
    check_equal(own["both"], {"ok": True, "value": ["audio", "video"]}, "camera and microphone")
    check_equal(own["again"], {"ok": True, "value": ["audio"]}, "the microphone again")
    check_equal(own["geolocation"], 1, "geolocation (1: permission denied)")
    check(own["notification"] in ("none", {"ok": True, "value": "denied"}),
          "notifications: %r" % own["notification"])
    check_equal(own["recorder"], "function", "MediaRecorder")
    check_equal(own["peer"], "undefined", "RTCPeerConnection (this WebKitGTK has no WebRTC)")
    check_equal(own["viewport"], {"width": 1024, "height": 768}, "page viewport on a 1024x768 screen")
    check_equal(own["size"], {"ok": True, "value": {"width": 1024, "height": 768}}, "inner size")
    check_equal(got["frame"]["ok"], False, "getUserMedia in a frame of another origin")
    check_equal(got["later"], {"ok": True, "value": ["video"]}, "the camera on a later page")
    questions = [line for line in first.output() if line.startswith(MEDIA_QUESTION)]
    check_equal(questions, [MEDIA_QUESTION + run.own("/")[:-1] +
                            ", answered by the test setting: allow"], "questions put")
    xinput = run.xvfb.input()
    main = [w for w in xinput.windows() if not w[1]]
    check_equal(len(main), 1, "top-level windows")
    check(main[0][2] >= 0 and main[0][3] >= 0 and main[0][2] + main[0][4] <= 1024
          and main[0][3] + main[0][5] <= 768, "the window %r is off the screen" % (main[0],))
    # A second start, on the same session bus.
    second = run.start_host(env=env)
    check_equal(second.wait_exit(20), 0, "exit status of a second start")
    check("Kestrova is already open: its window was brought to the front" in second.output(),
          "what the second start said: %r" % second.output())
    time.sleep(0.5)  # for a window the second start would open
    check_equal([w[0] for w in xinput.windows() if not w[1]], [main[0][0]],
                "top-level windows after the second start")
    check(first.process.poll() is None, "the first window ended")


def wait_for_question(xinput, main_id, timeout=10):
    """The one question dialog over the main window."""
    deadline = time.monotonic() + timeout
    while True:
        others = [w for w in xinput.windows() if not w[1] and w[0] != main_id]
        if others or time.monotonic() > deadline:
            break
        time.sleep(0.1)
    check_equal(len(others), 1, "question dialogs")
    check_equal(xinput.title(others[0][0]), "Kestrova", "the question's title")
    return others[0]


def case_media_question(run):
    """Without a test answer the person is asked in a dialog over the window.
    A dialog closed without an answer (Escape, the close button) denies the
    request that waited for it only: the next request asks again."""
    run.start_server()
    run.site.add("/", page(MEDIA_TRACKS + """
        await report('asking', true);
        const first = await tracks({ audio: true });
        await report('first', first);
        const again = await tracks({ video: true });
        report('answers', { first, again });
    """))
    host = run.start_host(env={"VANTREL_TEST_MOCK_CAPTURE": "1"})
    run.site.wait_for(["asking"], 30)
    xinput = run.xvfb.input()
    main = [w for w in xinput.windows() if not w[1]]
    check_equal(len(main), 1, "top-level windows before the question")
    question = wait_for_question(xinput, main[0][0])
    check("first" not in run.site.reports, "the page was answered before the person")
    # Without a window manager the keyboard goes to the window under the pointer.
    xinput.move(question[2] + question[4] // 2, question[3] + question[5] // 2)
    xinput.keys("Escape")
    first = run.site.wait_for(["first"], 10)["first"]
    check_equal((first["ok"], first.get("name")), (False, "NotAllowedError"),
                "the request whose question was closed with Escape")
    # The next request asks again; this time the close button.
    question = wait_for_question(xinput, main[0][0])
    check("answers" not in run.site.reports, "the second request was answered without a question")
    xinput.ask_to_close(question[0])
    got = run.site.wait_for(["answers"], 10)["answers"]
    check_equal((got["again"]["ok"], got["again"].get("name")), (False, "NotAllowedError"),
                "the request whose question was closed with the close button")
    check_equal([w[0] for w in xinput.windows() if not w[1]], [main[0][0]],
                "windows after the question was closed")
    check_equal([line for line in host.output() if line.startswith(MEDIA_QUESTION)], [],
                "test answers in a run without the test setting")


CASES = [case_keys_and_menus, case_stays_on_page, case_media_and_one_window, case_media_question]
