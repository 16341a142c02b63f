"""End-to-end cases of the bridge and the page API: the user agent, the
window's queries and refused changes, commands, events, listeners and
malformed messages."""

from e2e_host import check, check_equal
from e2e_pages import USER_AGENT, page

def case_user_agent(run):
    run.start_server()
    run.site.add("/", page("""
        const fetched = await (await fetch('/headers')).json();
        report('script', navigator.userAgent);
        report('fetch', fetched['User-Agent']);
    """))
    run.start_host()
    got = run.site.wait_for(["script", "fetch"], 30)
    check_equal(got["script"], USER_AGENT, "user agent in script")
    check_equal(got["fetch"], USER_AGENT, "user agent of a fetch")
    first = run.site.requested("/")
    check(first, "the page was never requested")
    check_equal(first[0][3].get("User-Agent"), USER_AGENT, "user agent of the page request")


def case_window_queries(run):
    run.start_server()
    run.site.add("/", page("""
        const w = vantrel.window;
        const result = {};
        for (const name of ['title', 'innerSize', 'outerSize', 'position', 'isMaximized',
                            'isMinimized', 'isFullscreen', 'isFocused', 'isVisible', 'scaleFactor',
                            'currentMonitor', 'availableMonitors']) {
          result[name] = await settle(w[name]());
        }
        result.identifier = await settle(vantrel.app.identifier());
        result.name = await settle(vantrel.app.name());
        result.version = await settle(vantrel.app.version());
        result.viewport = { width: window.innerWidth, height: window.innerHeight };
        result.toggle = await settle(w.toggleMaximize());
        report('queries', result);
        document.body.insertAdjacentHTML('beforeend',
          '<pre id=out style="white-space:pre-wrap">' + JSON.stringify(result) + '</pre>');
        await sleep(300);
        report('drawn', true);
    """))
    host = run.start_host()
    got = run.site.wait_for(["queries", "drawn"], 30)["queries"]
    run.xvfb.screenshot(run.artifact("e2e-window.png"))
    for name, value in got.items():
        if isinstance(value, dict) and "ok" in value:
            check(value["ok"], "%s failed: %s" % (name, value))
    scale = got["scaleFactor"]["value"]
    check_equal(got["title"]["value"], "Kestrova", "title")
    check_equal(got["innerSize"]["value"], {"width": int(1280 * scale), "height": int(800 * scale)},
                "inner size")
    check_equal(got["viewport"], {"width": 1280, "height": 800}, "page viewport")
    outer = got["outerSize"]["value"]
    check(outer["width"] >= 1280 * scale and outer["height"] >= 800 * scale,
          "outer size %r smaller than the content" % outer)
    check_equal(got["isVisible"]["value"], True, "visible")
    check_equal(got["isMaximized"]["value"], False, "maximized")
    check_equal(got["isMinimized"]["value"], False, "minimized")
    check_equal(got["isFullscreen"]["value"], False, "fullscreen")
    check_equal(type(got["isFocused"]["value"]), bool, "focus is a flag")
    monitors = got["availableMonitors"]["value"]
    check_equal(len(monitors), 1, "monitors under Xvfb")
    check_equal(monitors[0]["size"], {"width": 1920, "height": 1080}, "monitor size")
    check_equal(got["currentMonitor"]["value"], monitors[0], "current monitor")
    check_equal(got["identifier"]["value"], "com.mirovane.app", "identifier")
    check_equal(got["name"]["value"], "Vantrel", "name")
    check_equal(got["version"]["value"], "0.1.0", "version")
    check_equal(got["toggle"]["value"], None, "toggle maximize answer")
    # Desktops match the window to its desktop entry by this class.
    check_equal(run.xvfb.window_class("Kestrova"), ("com.mirovane.app", "com.mirovane.app"),
                "program class")
    # The setup hook ran once, on the main thread, with the window already shown.
    setups = [line for line in host.output() if line.startswith("setup:")]
    check_equal(setups, ["setup: call 1 window_shown=yes main_thread=yes"], "setup hook")


def case_window_changers(run):
    run.start_server()
    run.site.add("/", page("""
        const w = vantrel.window;
        const before = { size: await w.innerSize(), position: await w.position() };
        const refused = {
          setAlwaysOnTop: await settle(w.setAlwaysOnTop(true)),
          setPosition: await settle(w.setPosition(300, 200)),
          setSize: await settle(w.setSize(400, 300)),
          setContentProtected: await settle(w.setContentProtected(true)),
          create: await settle(w.create('second', { url: '/' })),
          hide: await settle(w.hide()),
          close: await settle(w.close()),
        };
        await sleep(300);
        const after = { size: await w.innerSize(), position: await w.position(),
                        visible: await w.isVisible(), title: await w.title() };
        report('result', { before, refused, after });
    """))
    host = run.start_host()
    got = run.site.wait_for(["result"], 30)["result"]
    for name, answer in got["refused"].items():
        check(not answer["ok"], "%s was allowed" % name)
        check(answer["error"].startswith("not allowed: %s " % name),
              "%s refused with %r" % (name, answer["error"]))
    check_equal(got["after"]["size"], got["before"]["size"], "size after the refused changes")
    check_equal(got["after"]["position"], got["before"]["position"], "position afterwards")
    check_equal(got["after"]["visible"], True, "visible afterwards")
    check_equal(got["after"]["title"], "Kestrova", "title afterwards")
    check(host.process.poll() is None, "the window closed")
    check_equal(host.handler_calls(), [], "handler calls")


def case_invoke(run):
    run.start_server()
    run.site.add("/", page("""
        const args = { text: 'zoë ✓ "quoted" \\n', list: [1, 2.5, null, true], nested: { a: { b: [] } } };
        report('echo', await settle(vantrel.invoke('echo', args)));
        report('no-args', await settle(vantrel.invoke('echo')));
        report('unknown', await settle(vantrel.invoke('no_such_command', {})));
        report('failed', await settle(vantrel.invoke('fail', { error: 'it broke' })));
        report('failed-object', await settle(vantrel.invoke('fail', { error: { code: 7 } })));
        report('bad-args', await settle(vantrel.invoke('echo', [1, 2])));
        report('ui-thread', await settle(vantrel.invoke('on_ui_thread')));
        report('state', await settle(vantrel.invoke('state_registered')));
        // Calls run in the order they were sent, each to its end.
        const order = [];
        const slow = vantrel.invoke('slow', { ms: 1500 }).then(() => order.push('slow'));
        const quick = vantrel.invoke('echo', { n: 1 }).then(() => order.push('quick'));
        await Promise.all([slow, quick]);
        report('order', order);
    """))
    host = run.start_host()
    keys = ["echo", "no-args", "unknown", "failed", "failed-object", "bad-args", "ui-thread",
            "state", "order"]
    got = run.site.wait_for(keys, 30)
    check_equal(got["echo"], {"ok": True, "value": {
        "text": 'zoë ✓ "quoted" \n', "list": [1, 2.5, None, True], "nested": {"a": {"b": []}}}},
        "echo round trip")
    check_equal(got["no-args"], {"ok": True, "value": {}}, "echo without arguments")
    check_equal(got["unknown"]["ok"], False, "unknown command")
    check_equal(got["unknown"]["error"], "command no_such_command not found", "unknown command error")
    check_equal(got["unknown"]["name"], "Error", "rejected with an Error")
    check_equal(got["failed"], {"ok": False, "error": "it broke", "name": "Error"}, "command error")
    check_equal(got["failed-object"]["error"], '{"code":7}', "command error with a JSON value")
    check_equal(got["bad-args"], {"ok": True, "value": [1, 2]}, "arguments that are not an object")
    check_equal(got["ui-thread"], {"ok": True, "value": False}, "command ran off the UI thread")
    check_equal(got["state"], {"ok": True, "value": True}, "managed state found by type")
    check_equal(got["order"], ["slow", "quick"], "completion order")
    check("no_such_command" in host.handler_calls(), "the handler saw the unknown command")


def case_events(run):
    run.start_server()
    run.site.add("/", page("""
        const seen = [];
        const seenByOther = [];
        const unlisten = await vantrel.listen('test-event', (event) => seen.push(event));
        const unlistenOther = await vantrel.listen('test-event', (event) => seenByOther.push(event));
        report('unlisten-type', typeof unlisten);
        // Emitted from the command's worker thread.
        report('emit-1', await settle(vantrel.invoke('emit', { event: 'test-event', payload: { n: 1, s: 'ä' } })));
        // Emitted from a thread of the program's own.
        await vantrel.invoke('emit_later', { event: 'test-event', payload: 2, delay_ms: 50 });
        for (let i = 0; i < 100 && seen.length < 2; ++i) await sleep(50);
        report('received', seen);
        await unlisten();
        report('unlisten-again', await settle(unlisten()));
        await vantrel.invoke('emit', { event: 'test-event', payload: 3 });
        await vantrel.invoke('emit', { event: 'other-event', payload: 4 });
        // Events arrive in order, so once the marker is in, 3 and 4 were handled.
        await vantrel.invoke('emit', { event: 'test-event', payload: 'marker' });
        for (let i = 0; i < 100 && !seenByOther.some((e) => e.payload === 'marker'); ++i) await sleep(50);
        report('after-unlisten', seen.length);
        report('other-listener', seenByOther.map((e) => e.payload));
        await unlistenOther();
        report('bad-name', await settle(vantrel.listen('bad name', () => {})));
        report('no-handler', await settle(vantrel.listen('test-event')));
        report('emit-bad-name', await settle(vantrel.invoke('emit', { event: 'bad name!', payload: 1 })));
    """))
    run.start_host()
    keys = ["unlisten-type", "emit-1", "received", "unlisten-again", "after-unlisten",
            "other-listener", "bad-name", "no-handler", "emit-bad-name"]
    got = run.site.wait_for(keys, 30)
    check_equal(got["unlisten-type"], "function", "listen resolves to an unlisten function")
    check_equal(got["emit-1"], {"ok": True, "value": True}, "emit reports success")
    check_equal(got["received"], [{"event": "test-event", "payload": {"n": 1, "s": "ä"}},
                                  {"event": "test-event", "payload": 2}], "events received")
    check_equal(got["unlisten-again"]["ok"], True, "a second unlisten is harmless")
    check_equal(got["after-unlisten"], 2, "events after unlisten")
    check_equal(got["other-listener"], [{"n": 1, "s": "ä"}, 2, 3, "marker"],
                "the other listener kept listening")
    check(not got["bad-name"]["ok"] and "event" in got["bad-name"]["error"],
          "invalid event name: %r" % got["bad-name"])
    check(not got["no-handler"]["ok"], "listen without a handler")
    check_equal(got["emit-bad-name"], {"ok": True, "value": False}, "emit with an invalid name")


def case_listeners(run):
    """Listeners belong to their document: kept through the load, pushState and a hash
    change; a reloaded document starts with none."""
    run.start_server()
    run.site.add("/", """<!doctype html><html><head><meta charset=utf-8>
        <script src=/t.js></script><script>
        // Listening while the document is still loading, before its body exists.
        window.seen = [];
        if (!sessionStorage.getItem('reloaded')) {
          window.listening = vantrel.listen('test-event', (event) => seen.push(event.payload));
        }
        </script></head><body style='background:#d8f0ec'>
        <img src=/gate width=1 height=1><script>(async () => {
        const emitted = async (payload) => {
          const before = seen.length;
          await vantrel.invoke('emit', { event: 'test-event', payload });
          for (let i = 0; i < 100 && seen.length === before; ++i) await sleep(50);
          return seen.length > before;
        };
        if (sessionStorage.getItem('reloaded')) {
          const leaked = [];
          document.addEventListener('vantrel:event', (event) => leaked.push(event.detail));
          let marker = false;
          await vantrel.listen('marker', () => { marker = true; });
          await vantrel.invoke('emit', { event: 'test-event', payload: 'after reload' });
          await vantrel.invoke('emit', { event: 'marker', payload: 0 });
          for (let i = 0; i < 100 && !marker; ++i) await sleep(50);
          report('reloaded', { marker, leaked: leaked.map((t) => JSON.parse(t).event) });
          return;
        }
        await listening;
        await report('listening', true);  // the driver opens the gate: the load ends
        if (document.readyState !== 'complete') {
          await new Promise((resolve) => window.addEventListener('load', resolve));
        }
        const result = { load: await emitted('after load') };
        history.pushState({}, '', '/pushed/state');
        result.pushState = await emitted('after pushState');
        location.hash = '#section';
        await new Promise((resolve) => setTimeout(resolve, 100));
        result.hash = await emitted('after hash change');
        result.seen = seen;
        await report('same-document', result);
        sessionStorage.setItem('reloaded', 'yes');
        history.replaceState({}, '', '/');  // the server has only this page
        location.reload();
        })().catch((e) => report('page-error', String(e && e.stack || e)));</script>
        </body></html>""")
    run.start_host()
    run.site.wait_for(["listening"], 30)
    run.site.gate.set()
    got = run.site.wait_for(["same-document", "reloaded"], 40)
    check_equal(got["same-document"], {
        "load": True, "pushState": True, "hash": True,
        "seen": ["after load", "after pushState", "after hash change"]},
        "events for a listener registered during the load")
    check_equal(got["reloaded"], {"marker": True, "leaked": ["marker"]},
                "events that reached the reloaded document")


def case_malformed_messages(run):
    run.start_server()
    run.site.add("/", page("""
        const answers = {};
        document.addEventListener('vantrel:answer', (event) => {
          try { const a = JSON.parse(event.detail); answers[a.id] = a; } catch (e) {}
        });
        const raw = (detail) => document.dispatchEvent(new CustomEvent('vantrel:call', { detail }));
        raw('not json at all');
        raw('{"id":9001,"kind":"invoke","cmd":');
        raw('[1,2,3]');
        raw('{"kind":"invoke","cmd":"echo"}');
        raw('{"id":"9002","kind":"invoke","cmd":"echo"}');
        raw('{"id":9003,"kind":"invoke","cmd":42}');
        raw('{"id":9004,"kind":"teleport"}');
        raw('{"id":9005,"kind":"unlisten","event":"test-event","listener":123456}');
        raw('{"id":9006,"kind":"window","op":"selfDestruct"}');
        raw('{"id":9007,"kind":"invoke","cmd":"echo","args":' + '['.repeat(5000) + ']'.repeat(5000) + '}');
        raw('{"id":9008,"kind":"invoke","cmd":"echo","args":{"big":"' + 'x'.repeat(2 * 1024 * 1024) + '"}}');
        raw({ id: 9009, kind: 'invoke', cmd: 'echo' });
        raw(null);
        const huge = await settle(vantrel.invoke('echo', { big: 'y'.repeat(2 * 1024 * 1024) }));
        const circular = {}; circular.self = circular;
        const cyclic = await settle(vantrel.invoke('echo', circular));
        // JSON that the page writes and the shell cannot read still settles.
        const lone = await Promise.race([settle(vantrel.invoke('echo', { n: '\\uD800' })),
                                         sleep(5000).then(() => 'never settled')]);
        await sleep(800);
        const alive = await settle(vantrel.invoke('echo', { still: 'here' }));
        report('result', { answers, huge, cyclic, lone, alive });
    """))
    host = run.start_host()
    got = run.site.wait_for(["result"], 40)["result"]
    answers = got["answers"]
    check_equal(sorted(int(k) for k in answers if int(k) >= 9000),
                [9003, 9004, 9005, 9006, 9007], "malformed calls that got an answer")
    for key in ("9003", "9004", "9005", "9006", "9007"):
        check_equal(answers[key]["ok"], False, "answer %s" % key)
    check("cmd" in answers["9003"]["value"], "wrong type: %r" % answers["9003"])
    check("unknown listener" in answers["9005"]["value"], "unknown id: %r" % answers["9005"])
    check("nested" in answers["9007"]["value"], "deep nesting: %r" % answers["9007"])
    check_equal(got["huge"], {"ok": False, "error": "message too large", "name": "RangeError"},
                "an oversized call")
    check(not got["cyclic"]["ok"] and got["cyclic"]["name"] == "TypeError", "a cyclic argument")
    check_equal(got["lone"], {"ok": False, "error": "malformed JSON", "name": "Error"},
                "an argument with a lone surrogate")
    check_equal(got["alive"], {"ok": True, "value": {"still": "here"}}, "a call afterwards")
    check_equal(host.handler_calls(), ["echo"], "handler calls")
    check(host.process.poll() is None, "the host ended")


CASES = [case_user_agent, case_window_queries, case_window_changers, case_invoke, case_events,
         case_listeners, case_malformed_messages]
