"""End-to-end cases of failures and recovery: fatal errors, the development
program, a page whose web process dies or hangs, before and after the
window is ready."""

import os
import re
import signal
import sys
import time

from e2e_host import SKIP, Failure, Host, check, check_equal, wait_for_new_web_process, web_processes
from e2e_pages import USER_AGENT, page

def case_fatal_thread(run):
    host = run.start_host(argv=[run.args.host, "--fatal-thread"])
    status = host.wait_exit(20)
    check_equal(status, -signal.SIGABRT, "exit by SIGABRT")
    check_equal(host.errors_lines(),
                ["fatal error on thread 'fatal-probe': uncaught exception: probe failure"],
                "standard error")


def case_fatal_command(run):
    run.start_server()
    run.site.add("/", page("await report('calling', true); await vantrel.invoke('throw');"))
    host = run.start_host()
    run.site.wait_for(["calling"], 30)
    status = host.wait_exit(20)
    check_equal(status, -signal.SIGABRT, "exit by SIGABRT")
    errors = host.errors_lines()
    reports = [line for line in errors if line.startswith("fatal error")]
    check(len(reports) == 1 and re.fullmatch(
        r"fatal error on thread 'shell-worker-\d': uncaught exception: probe exception from a command",
        reports[0]), "fatal report: %r" % errors)


def case_fatal_setup_hook(run):
    run.start_server()
    run.site.add("/", page("report('loaded', true);"))
    host = run.start_host(argv=[run.args.host, run.own("/"), "--setup-fails"])
    status = host.wait_exit(30)
    check_equal(status, -signal.SIGABRT, "exit by SIGABRT")
    check_equal([line for line in host.output() if line.startswith("setup:")],
                ["setup: call 1 window_shown=yes main_thread=yes"], "the hook ran after the window")
    check_equal([line for line in host.errors_lines() if line.startswith("fatal error")],
                ["fatal error on thread 'main': the setup hook reported failure"], "fatal report")


def case_fatal_no_display(run):
    host = Host([run.args.host, "http://localhost:9/"], run.home, None)
    run.hosts.append(host)
    status = host.wait_exit(20)
    check_equal(status, -signal.SIGABRT, "exit by SIGABRT")
    check_equal([line for line in host.errors_lines() if line.startswith("fatal error")],
                ["fatal error on thread 'main': error while running application: the window "
                 "toolkit could not start (is there a display?)"], "fatal report")


def case_dev_program(run):
    """The development build of the program itself, on http://localhost:3000/."""
    try:
        run.start_server(port=3000)
    except OSError:
        print("port 3000 is taken; cannot serve the development page", file=sys.stderr)
        raise SystemExit(SKIP)
    run.site.add("/", page("""
        const result = {
          ua: navigator.userAgent,
          identifier: await settle(vantrel.app.identifier()),
          title: await settle(vantrel.window.title()),
          size: await settle(vantrel.window.innerSize()),
        };
        document.body.insertAdjacentHTML('beforeend',
          '<p>served on localhost:3000</p><pre>' + JSON.stringify(result, null, 1) + '</pre>');
        await sleep(300);
        report('dev', result);
    """))
    # Arguments change nothing.
    host = run.start_host(argv=[run.args.program, "--help", "--display=:999", "https://evil.example/"])
    got = run.site.wait_for(["dev"], 30)["dev"]
    run.xvfb.screenshot(run.artifact("e2e-dev-program.png"))
    check_equal(got["ua"], USER_AGENT, "user agent")
    check_equal(got["identifier"], {"ok": True, "value": "com.mirovane.app"}, "identifier")
    check_equal(got["title"], {"ok": True, "value": "Kestrova"}, "title")
    check(got["size"]["ok"], "size: %r" % got["size"])
    check(os.path.isdir(os.path.join(run.home.data, "com.mirovane.app")),
          "no data folder named after the identifier")
    check(host.process.poll() is None, "the program ended")


PAGE_LOST_FINDING = "emitted: finding true"


def case_page_lost(run):
    """A web process that dies or hangs: the page comes back, and a finding
    emitted while no document listened reaches it."""
    run.start_server()
    run.site.add("/", page("""
        const token = Math.random().toString(36).slice(2);
        const visit = await (await fetch('/visits')).json();
        report('visit-' + visit, token);
        if (visit === 1) {
          await vantrel.listen('finding', () => {});
          // Emitted while the page is down: the driver ends its web process now.
          await vantrel.invoke('emit_later', { event: 'finding', payload: 'while down', delay_ms: 2000 });
          await report('armed', true);
          return;
        }
        await fetch('/gate');  // opened once the finding was emitted
        const seen = [];
        await vantrel.listen('finding', (event) => seen.push(event.payload));
        await vantrel.invoke('emit', { event: 'finding', payload: 'after' });
        for (let i = 0; i < 100 && seen.length < 2; ++i) await sleep(50);
        await report('seen-' + visit, seen);
        if (await (await fetch('/once/hang')).json()) {
          await report('hanging', visit);
          for (;;) {}
        }
        report('after-hang', visit);
    """))
    host = run.start_host()
    run.site.wait_for(["armed"], 30)
    first = web_processes(host)
    check_equal(len(first), 1, "web processes of the window")
    # Ended twice in a row: the first reload comes at once, the second waits
    # for the rest of the 5 seconds.
    os.kill(first[0], signal.SIGKILL)
    killed_at = time.monotonic()
    second = wait_for_new_web_process(host, first, 10)
    run.site.wait_for_request("/", 2, 10)
    os.kill(second, signal.SIGKILL)
    if PAGE_LOST_FINDING in host.output():
        raise Failure("the finding was emitted before the page was lost; the check would test nothing")
    reloads = run.site.wait_for_request("/", 3, 15)
    check(reloads[2][4] - killed_at >= 4.5,
          "the second reload came %.1f s after the first loss, not 5 s" % (reloads[2][4] - killed_at))
    host.wait_for_line(PAGE_LOST_FINDING, 10)
    run.site.gate.set()
    run.site.wait_for(["hanging"], 20)
    got = run.site.reports
    visit = got["hanging"]
    check_equal(got["seen-%d" % visit], ["while down", "after"],
                "findings that reached the reloaded page")
    check(got["visit-%d" % visit] != got["visit-1"], "the page was not loaded afresh")
    # A hung page: WebKit notices at the next input it cannot deliver.
    pointer = run.xvfb.input()
    deadline = time.monotonic() + 30
    while "after-hang" not in run.site.reports:
        if time.monotonic() > deadline:
            raise Failure("the hung page was not reloaded (reports %s)" % sorted(run.site.reports))
        pointer.move(600, 400)
        pointer.keys("Shift_L")
        time.sleep(0.5)
    check(run.site.reports["after-hang"] > visit, "the page after the hang")
    # Given the full time from WebKit's report, and not much more.
    noticed = run.site.wait_for_request("/", visit + 1, 1)[visit][4] - hang_noticed_at(host)
    check(noticed >= UNRESPONSIVE_LIMIT_S - 0.5,
          "the hung page was reloaded %.1f s after it was reported, before %d s"
          % (noticed, UNRESPONSIVE_LIMIT_S))
    check(noticed <= UNRESPONSIVE_LIMIT_S + 3,
          "the hung page was reloaded %.1f s after it was reported" % noticed)
    check(host.process.poll() is None, "the host ended")


UNRESPONSIVE_LIMIT_S = 10
NOT_ANSWERING = "The page is not answering"
ANSWERS_AGAIN = "The page answers again"


def hang_noticed_at(host):
    return host.line_times[next(i for i, line in enumerate(host.output())
                                if line.startswith(NOT_ANSWERING))]


def nudge_until(run, host, prefix, timeout):
    """Sends input to the window until the host prints a line with prefix:
    WebKit notices a web process that hangs only when a message to it goes
    unanswered."""
    pointer = run.xvfb.input()
    deadline = time.monotonic() + timeout
    step = 0
    while not any(line.startswith(prefix) for line in host.output()):
        if time.monotonic() > deadline or host.process.poll() is not None:
            raise Failure("no line %r within %ss (exit %r)" % (prefix, timeout, host.process.poll()))
        pointer.move(600 + step % 2 * 20, 400)
        pointer.keys("Shift_L")
        step += 1
        time.sleep(0.1)


def case_page_hang_short(run):
    """A page that stops answering for 4 s and then answers is left alone.
    It waits in a synchronous request, which the driver ends 4 s after
    WebKit reported the page as not answering."""
    run.start_server()
    run.site.add("/", page("""
        const visit = await (await fetch('/visits')).json();
        await report('visit-' + visit, true);
        if (visit !== 1) return;
        await report('hanging', true);
        const request = new XMLHttpRequest();
        request.open('GET', '/gate', false);
        request.send();
        report('answered', true);
    """))
    host = run.start_host()
    run.site.wait_for(["hanging"], 30)
    nudge_until(run, host, NOT_ANSWERING, 10)
    time.sleep(max(0, hang_noticed_at(host) + 4 - time.monotonic()))
    run.site.gate.set()
    nudge_until(run, host, ANSWERS_AGAIN, 5)
    # Past the time at which it would have been given up on.
    time.sleep(max(0, hang_noticed_at(host) + UNRESPONSIVE_LIMIT_S + 1 - time.monotonic()))
    check("answered" in run.site.reports, "the page's script did not go on after the hang")
    check_equal(len(run.site.requested("/")), 1, "loads of the page")
    check("visit-2" not in run.site.reports, "the page was loaded again")
    check(host.process.poll() is None, "the host ended")


def wait_for_start_failure_dialog(xinput, host, deadline, is_dialog):
    """The one ordinary window on screen once the start-up failure is
    reported, when `is_dialog` accepts it: the message dialog, alone."""
    while True:
        shown = [w for w in xinput.windows() if not w[1]]
        if len(shown) == 1 and is_dialog(shown[0]) \
                and any(line.startswith("start-up failed") for line in host.errors_lines()):
            return shown[0]
        if time.monotonic() > deadline or host.process.poll() is not None:
            raise Failure("no message dialog alone on screen (windows %r, exit %r)"
                          % (shown, host.process.poll()))
        time.sleep(0.1)


def case_page_hang_before_ready(run):
    """A page that hangs before the window is ready: not at once, but after
    the same 10 s, the person is told, and the program ends with status 5."""
    run.start_server()
    run.site.add("/", page("await report('hanging', true); for (;;) {}"))
    host = run.start_host(env={"VANTREL_TEST_READY_DELAY_MS": "60000"})
    run.site.wait_for(["hanging"], 30)
    nudge_until(run, host, NOT_ANSWERING, 15)
    noticed = hang_noticed_at(host)
    xinput = run.xvfb.input()
    dialog = wait_for_start_failure_dialog(xinput, host, noticed + UNRESPONSIVE_LIMIT_S + 5,
                                           lambda window: window[4] < 1280)
    waited = time.monotonic() - noticed
    check(waited >= UNRESPONSIVE_LIMIT_S - 0.5,
          "the start failed %.1f s after the hang was reported, before %d s"
          % (waited, UNRESPONSIVE_LIMIT_S))
    check_equal(xinput.title(dialog[0]), "Kestrova", "the message's title")
    xinput.ask_to_close(dialog[0])
    check_equal(host.wait_exit(10), 5, "exit status")
    failures = [line for line in host.errors_lines() if line.startswith("start-up failed")]
    check_equal(failures, ["start-up failed (exit status 5): the web view's process did not "
                           "answer for 10 s before the page was ready"], "report")
    check_equal([line for line in host.output() if line.startswith("setup:")], [],
                "setup hook calls")


def case_page_lost_before_ready(run):
    """The page's web process ends before the window is ready: the person
    reads why in a dialog, and the program then ends with status 5."""
    run.start_server()
    run.site.add("/", page("report('loaded', true);"))
    host = run.start_host(env={"VANTREL_TEST_READY_DELAY_MS": "20000"})
    # Once it runs the page: WebKit itself ends the program on a web process
    # that dies while it is still being launched.
    run.site.wait_for(["loaded"], 15)
    os.kill(wait_for_new_web_process(host, [], 5), signal.SIGKILL)
    xinput = run.xvfb.input()
    dialog = wait_for_start_failure_dialog(xinput, host, time.monotonic() + 15,
                                           lambda window: xinput.title(window[0]) == "Kestrova")
    check(dialog[4] < 1280, "the window shown is the main window, not a message: %r" % (dialog,))
    time.sleep(0.5)
    check(host.process.poll() is None, "the program ended before the person closed the message")
    xinput.ask_to_close(dialog[0])
    check_equal(host.wait_exit(10), 5, "exit status")
    failures = [line for line in host.errors_lines() if line.startswith("start-up failed")]
    check(len(failures) == 1 and re.fullmatch(
        r"start-up failed \(exit status 5\): the web view's process (crashed|was ended) "
        r"before the page was ready", failures[0]), "report: %r" % failures)
    check_equal([line for line in host.output() if line.startswith("setup:")], [],
                "setup hook calls")


CASES = [case_fatal_thread, case_fatal_command, case_fatal_setup_hook, case_fatal_no_display,
         case_dev_program, case_page_lost, case_page_hang_short, case_page_hang_before_ready,
         case_page_lost_before_ready]
