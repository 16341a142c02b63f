"""End-to-end cases of origins and navigation: foreign pages and frames, new
windows, the browsing data kept between starts, untrusted certificates and
a start address that cannot be reached."""

import json
import os
import shutil
import ssl
import subprocess
import sys
import time

from e2e_display import ERROR_PAGE_BACKGROUND
from e2e_host import SKIP, Failure, check, check_equal
from e2e_pages import fetch_over_tls, free_port, page

FOREIGN_PROBE = """
    const api = typeof window.vantrel;
    const result = { api };
    if (api === 'object') {
      result.invoke = await settle(vantrel.invoke('start_monitoring', {}));
      result.machine = await settle(vantrel.invoke('get_machine', {}));
      result.listen = await settle(vantrel.listen('monitor-alert', () => {}));
      result.title = await settle(vantrel.window.title());
      result.version = await settle(vantrel.app.version());
      result.onTop = await settle(vantrel.window.setAlwaysOnTop(true));
    }
    result.messageHandlers = typeof (window.webkit && window.webkit.messageHandlers &&
                                     window.webkit.messageHandlers.vantrelBridge);
    report('foreign', result);
"""


def check_foreign_refused(result):
    check_equal(result["api"], "object", "the page API exists on a foreign page")
    for name in ("invoke", "machine", "listen", "title", "version", "onTop"):
        check(not result[name]["ok"], "%s allowed on a foreign page" % name)
        check(result[name]["error"].startswith("not allowed:"),
              "%s refused with %r" % (name, result[name]["error"]))
    check_equal(result["messageHandlers"], "undefined", "bridge handler visible to the page")


def case_foreign_origin(run):
    run.start_server()
    run.site.add("/", page("location.href = %s;" % json.dumps(run.foreign("/foreign"))))
    run.site.add("/foreign", page(FOREIGN_PROBE))
    host = run.start_host()
    got = run.site.wait_for(["foreign"], 30)["foreign"]
    check_foreign_refused(got)
    time.sleep(0.3)
    check_equal(host.handler_calls(), [], "handler calls from a foreign page")


EMITTED_TICK = "emitted: tick true"


def case_navigation(run):
    run.start_server()
    run.site.add("/", page("""
        await report('own-first', await settle(vantrel.invoke('echo', { here: 1 })));
        let tick = null;
        await vantrel.listen('tick', (event) => { tick = event; });
        await vantrel.invoke('emit_later', { event: 'tick', payload: 'soon', delay_ms: 0 });
        for (let i = 0; i < 100 && !tick; ++i) await sleep(50);
        await report('tick-on-own-page', tick);
        // Emitted while the foreign page is shown: the driver holds that page
        // until then, and this delay outlasts the page's load.
        await vantrel.invoke('emit_later', { event: 'tick', payload: 'late', delay_ms: 3000 });
        location.href = %s;
    """ % json.dumps(run.foreign("/away"))))
    run.site.add("/away", page("""
        const leaked = [];
        for (const type of ['vantrel:event', 'vantrel:answer']) {
          document.addEventListener(type, (event) => leaked.push([type, event.detail]));
        }
        report('away-loaded', true);
        const refused = await settle(vantrel.invoke('echo', { away: 1 }));
        await fetch('/gate');
        await report('away', { refused, leaked });
        location.href = %s;
    """ % json.dumps(run.own("/back"))))
    run.site.add("/back", page("""
        report('back', await settle(vantrel.invoke('echo', { back: 1 })));
        const seen = [];
        await vantrel.listen('tick', (event) => seen.push(event.payload));
        await vantrel.invoke('emit', { event: 'tick', payload: 'again' });
        for (let i = 0; i < 40 && !seen.length; ++i) await sleep(50);
        report('back-events', seen);
    """))
    host = run.start_host()
    run.site.wait_for(["away-loaded"], 30)
    host.wait_for_line(EMITTED_TICK, 10)
    emitted = sum(1 for line in host.output() if line == EMITTED_TICK)
    if emitted != 1:
        raise Failure("the late event was emitted before the foreign page loaded (%d ticks "
                      "emitted); the check for leaks would test nothing" % emitted)
    host.wait_for_line(EMITTED_TICK, 20, count=2)
    time.sleep(0.3)  # for its delivery, which must reach no page
    run.site.gate.set()
    got = run.site.wait_for(["own-first", "tick-on-own-page", "away", "back", "back-events"], 40)
    check_equal(got["own-first"], {"ok": True, "value": {"here": 1}}, "call before navigating")
    check_equal(got["tick-on-own-page"], {"event": "tick", "payload": "soon"},
                "event on the own page")
    check(not got["away"]["refused"]["ok"], "a call from the foreign page went through")
    check(got["away"]["refused"]["error"].startswith("not allowed:"), "refusal text")
    check_equal(got["away"]["leaked"], [
        ["vantrel:answer", json.dumps({"id": 1, "ok": False, "value": got["away"]["refused"]["error"]},
                                      separators=(",", ":"), ensure_ascii=False)]],
        "what reached the foreign page")
    check_equal(got["back"], {"ok": True, "value": {"back": 1}}, "call after coming back")
    check_equal(got["back-events"], ["again"], "events after coming back")
    # The late event was emitted while the foreign page was shown.
    check(EMITTED_TICK in host.output(), "the late event was emitted")
    calls = host.handler_calls()
    check_equal(calls.count("echo"), 2, "echo calls that reached the handler")


def case_iframe(run):
    run.start_server()
    probe_url = run.foreign("/probe")
    run.site.add("/", page("""
        report('top', await settle(vantrel.invoke('echo', { top: true })));
    """, body="<iframe src=%s width=600 height=200></iframe>" % probe_url))
    run.site.add("/probe", page("""
        const result = {};
        result.api = typeof window.vantrel;
        result.handler = typeof (window.webkit && window.webkit.messageHandlers &&
                                 window.webkit.messageHandlers.vantrelBridge);
        const attempt = (what) => { try { return String(what()); } catch (e) { return 'blocked: ' + e.name; } };
        result.topApi = attempt(() => typeof window.top.vantrel);
        result.topDocument = attempt(() => typeof window.top.document.body);
        const call = JSON.stringify({ id: 77, kind: 'invoke', cmd: 'from_iframe', args: {} });
        result.topDispatch = attempt(() => window.top.document.dispatchEvent(
            new CustomEvent('vantrel:call', { detail: call })));
        result.windowDispatch = attempt(() => window.top.dispatchEvent(
            new CustomEvent('vantrel:call', { detail: call })));
        // Its own document has no bridge either.
        document.dispatchEvent(new CustomEvent('vantrel:call', { detail: call }));
        window.top.postMessage(call, '*');
        window.top.postMessage({ kind: 'invoke', cmd: 'from_iframe' }, '*');
        await sleep(1000);
        report('probe', result);
    """))
    host = run.start_host()
    got = run.site.wait_for(["top", "probe"], 30)
    check_equal(got["top"], {"ok": True, "value": {"top": True}}, "the top page's own call")
    probe = got["probe"]
    check_equal(probe["api"], "undefined", "page API inside the cross-origin frame")
    check_equal(probe["handler"], "undefined", "bridge handler inside the frame")
    for name in ("topApi", "topDocument", "topDispatch", "windowDispatch"):
        check(probe[name].startswith("blocked"), "%s from the frame: %r" % (name, probe[name]))
    time.sleep(0.3)
    check("from_iframe" not in host.handler_calls(), "the frame reached the command handler")


def case_new_windows(run):
    """New windows open in the person's browser, for web addresses and a
    person's click only; the page gets null and no window of ours opens."""
    browser = run.home.install_browser()
    run.start_server()
    clicked = {
        "open-http": "window.open(%s, '_blank')" % json.dumps(run.foreign("/popup-open-click?q=1")),
        "open-relative": "window.open('/popup-relative')",
        "open-ftp": "window.open('ftp://127.0.0.1:8123/file')",
        "open-data": "window.open('data:text/html,<p>hi')",
    }
    buttons = "".join(
        "<button id=%s onclick=\"report('%s', String(%s))\" style='position:absolute;left:%dpx;"
        "top:400px;width:120px;height:60px'>%s</button>"
        % (name, name, code.replace('"', "&quot;"), 40 + 140 * index, name)
        for index, (name, code) in enumerate(clicked.items()))
    run.site.add("/", page("""
        // Without a click of the person: nothing opens.
        const opened = window.open('/popup-open', '_blank');
        report('opened', opened === null ? null : typeof opened);
        document.getElementById('link').click();
        document.getElementById('form').submit();
        await sleep(1500);
        report('still-here', location.pathname);
        report('windows', (await vantrel.window.availableMonitors()).length >= 1);
    """, body="<a id=link href=/popup-link target=_blank>link</a>"
              "<form id=form action=/popup-form target=_blank></form>"
              "<a id=clicked-link href=%s target=_blank style='position:absolute;left:40px;"
              "top:500px;width:200px;height:40px;display:block'>a link to a new window</a>"
              % run.foreign("/popup-link-click") + buttons))
    host = run.start_host()
    got = run.site.wait_for(["opened", "still-here", "windows"], 30)
    check_equal(got["opened"], None, "window.open result")
    check_equal(got["still-here"], "/", "the page stayed")
    xinput = run.xvfb.input()
    main = [w for w in xinput.windows() if not w[1]][0]
    for index, name in enumerate(clicked):
        xinput.click(main[2] + 100 + 140 * index, main[3] + 430)
    xinput.click(main[2] + 100, main[3] + 520)
    clicks = run.site.wait_for(list(clicked), 10)
    for name in clicked:
        check_equal(clicks[name], "null", "what window.open gave the page (%s)" % name)
    expected = [run.foreign("/popup-open-click?q=1"), run.own("/popup-relative"),
                run.foreign("/popup-link-click")]
    deadline = time.monotonic() + 10
    while True:
        recorded = open(browser).read().splitlines() if os.path.exists(browser) else []
        if len(recorded) >= len(expected) or time.monotonic() > deadline:
            break
        time.sleep(0.1)
    time.sleep(0.5)  # for an address that should not come
    recorded = open(browser).read().splitlines() if os.path.exists(browser) else []
    # Each address starts a process of its own, so they may come in any order.
    check_equal(sorted(recorded), sorted(expected), "addresses the browser was given")
    for path in ("/popup-open", "/popup-link", "/popup-form", "/popup-open-click",
                 "/popup-relative", "/popup-link-click"):
        check_equal(run.site.requested(path), [], "requests for %s" % path)
    check_equal([w for w in xinput.windows() if w[0] != main[0]], [], "windows besides the main one")
    check(host.process.poll() is None, "the host ended")


def case_browsing_data(run):
    run.start_server()
    run.site.add("/", page("""
        const before = document.cookie;
        if (!before.includes('page_kept=yes')) {
          document.cookie = 'page_kept=yes; max-age=86400; path=/';
          localStorage.setItem('stored', 'kept');
          await fetch('/set-cookie');
          await report('first', before);
          await vantrel.invoke('close_window');
        } else {
          const headers = await (await fetch('/headers')).json();
          report('second', { cookie: document.cookie, header: headers['Cookie'] || '',
                             stored: localStorage.getItem('stored') });
        }
    """))
    first = run.start_host()
    check_equal(run.site.wait_for(["first"], 30)["first"], "", "cookies in a fresh home")
    check_equal(first.wait_exit(20), 0, "exit status after closing the window")
    store = os.path.join(run.home.data, "com.mirovane.app", "cookies.sqlite")
    check(os.path.exists(store), "no cookie store at %s" % store)
    run.start_host()
    got = run.site.wait_for(["second"], 30)["second"]
    check("page_kept=yes" in got["cookie"], "script cookie after a restart: %r" % got)
    check("server_kept=yes" in got["cookie"], "server cookie after a restart: %r" % got)
    check("page_kept=yes" in got["header"] and "server_kept=yes" in got["header"],
          "cookies sent after a restart: %r" % got)
    check_equal(got["stored"], "kept", "local storage after a restart")
    # Everything the web view keeps is in the one folder named after the
    # application, the cache included, so that deleting it removes it all.
    folder = os.path.join(run.home.data, "com.mirovane.app")
    check(os.path.isdir(os.path.join(folder, "cache")), "no cache in %s: %s"
          % (folder, sorted(os.listdir(folder))))
    strays = [name for name in os.listdir(run.home.env["XDG_CACHE_HOME"])
              if name == "com.mirovane.app"]
    check_equal(strays, [], "the application's folders in XDG_CACHE_HOME")


def case_tls_errors(run):
    if shutil.which("openssl") is None:
        print("openssl not installed", file=sys.stderr)
        raise SystemExit(SKIP)
    key = os.path.join(run.home.root, "key.pem")
    cert = os.path.join(run.home.root, "cert.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                    "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost",
                    "-keyout", key, "-out", cert], check=True, capture_output=True, timeout=60)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    port = run.start_server(tls_context=context)
    run.site.add("/", page("report('loaded', true);"))
    # The certificate checks out against itself, so the server is sound;
    # the web view does not know it and must refuse it.
    check(b"HTTP/1.1 200" in fetch_over_tls(port, cert), "the test server does not answer")
    check("tls-handshake-failed" not in run.site.reports, "the sound handshake was recorded as failed")
    host = run.start_host(frontend="https://localhost:%d/" % port)
    # The web view reached the server and turned the certificate down.
    run.site.wait_for(["tls-handshake-failed"], 30)
    # The person is told so by the program's own page, and nothing loads.
    run.xvfb.screenshot(run.artifact("e2e-tls-error-page.png"), ERROR_PAGE_BACKGROUND)
    time.sleep(1)  # for a page load that would come after it
    check_equal(run.site.requested("/"), [], "page requests over an untrusted certificate")
    check("loaded" not in run.site.reports, "the page loaded over an untrusted certificate")
    check(host.process.poll() is None, "the host ended")
    # The setting that no shipped build has reaches the web view.
    host.stop()
    frontend = "https://localhost:%d/" % port
    run.start_host(argv=[run.args.host, frontend, "--ignore-tls-errors"])
    run.site.wait_for(["loaded"], 30)


def case_load_error(run):
    """A start address that cannot be reached shows the program's error page;
    its "Try again" loads the page once the server is up."""
    port = free_port()
    run.port = port
    run.site.add("/", page("report('loaded', await settle(vantrel.invoke('echo', { back: 1 })));"))
    host = run.start_host()
    run.xvfb.screenshot(run.artifact("e2e-load-error-page.png"), ERROR_PAGE_BACKGROUND)
    run.start_server(port=port)
    xinput = run.xvfb.input()
    main = [w for w in xinput.windows() if not w[1]][0]
    xinput.move(main[2] + 640, main[3] + 400)  # the keyboard goes where the pointer is
    xinput.keys("Return")  # the focused "Try again" button
    check_equal(run.site.wait_for(["loaded"], 20)["loaded"], {"ok": True, "value": {"back": 1}},
                "a call from the page after trying again")
    check_equal(len(run.site.requested("/")), 1, "loads of the page")
    check(host.process.poll() is None, "the host ended")


CASES = [case_foreign_origin, case_navigation, case_iframe, case_new_windows, case_browsing_data,
         case_tls_errors, case_load_error]
