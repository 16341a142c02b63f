"""End-to-end tests of the window: the real shell in a real X server.

Each case starts its own Xvfb, serves its pages on loopback, runs the test
host (or the program) with its own HOME and XDG folders, and reads what the
pages report back to the server. Processes are ended by pid only.

    shell_e2e.py --host PATH --program PATH --artifacts DIR --case NAME
"""

import argparse
import http.server
import json
import os
import re
import select
import shlex
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time

SKIP = 77
# The test pages' background, as ImageMagick names the colour.
PAGE_BACKGROUND = ("srgb(216,240,236)", "rgb(216,240,236)")
# The background of the program's own page for a failed load.
ERROR_PAGE_BACKGROUND = ("srgb(244,239,230)", "rgb(244,239,230)")
USER_AGENT = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Mirovane/1.0"

# Helpers every test page loads from its own origin.
HELPERS_JS = r"""
// keepalive: a page that reports and then navigates must not cancel its own report.
window.report = (key, value) => fetch('/report', {
  method: 'POST', keepalive: true, headers: { 'Content-Type': 'application/json' },
  body: JSON.stringify({ key, value: value === undefined ? null : value }),
});
window.settle = async (promise) => {
  try { return { ok: true, value: await promise }; }
  catch (error) { return { ok: false, error: String(error && error.message), name: error && error.name }; }
};
window.sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
"""


def page(script, body=""):
    return (
        "<!doctype html><html><head><meta charset=utf-8><title>test page</title>"
        "<script src=/t.js></script></head>"
        "<body style='background:#d8f0ec;font:16px sans-serif'>"
        "<h1>Vantrel window test</h1>%s<script>(async () => {\n%s\n})().catch("
        "(e) => report('page-error', String(e && e.stack || e)));</script></body></html>"
        % (body, script)
    )


class Failure(Exception):
    pass


class Timeout(Failure):
    """A wait ran out; unlike other failures, a caller may wait again."""


def check(condition, message):
    if not condition:
        raise Failure(message)


def check_equal(actual, expected, what):
    if actual != expected:
        raise Failure("%s: expected %r, got %r" % (what, expected, actual))


# ---------------------------------------------------------------- web server


class Site:
    """Pages by path, reports from the pages, and every request seen."""

    def __init__(self):
        self.pages = {"/t.js": ("application/javascript", HELPERS_JS)}
        self.headers = []  # (name, value) sent with every answer
        self.reports = {}
        self.requests = []  # (method, host header, path, headers, monotonic time)
        self.cond = threading.Condition()
        # GET /gate answers once this is set, so that a page can be held;
        # so do the pages at these paths.
        self.gate = threading.Event()
        self.held = set()
        # GET /once/<name> answers true the first time, false afterwards.
        self.once = set()

    def add(self, path, html):
        self.pages[path] = ("text/html; charset=utf-8", html)

    def record(self, key, value):
        with self.cond:
            self.reports.setdefault(key, value)
            self.cond.notify_all()

    def wait_for(self, keys, timeout):
        deadline = time.monotonic() + timeout
        with self.cond:
            while True:
                if "page-error" in self.reports:
                    raise Failure("page error: %s" % self.reports["page-error"])
                missing = [k for k in keys if k not in self.reports]
                if not missing:
                    return {k: self.reports[k] for k in keys}
                left = deadline - time.monotonic()
                if left <= 0:
                    raise Timeout("no report %s within %ss (have %s)"
                                  % (missing, timeout, sorted(self.reports)))
                self.cond.wait(left)

    def requested(self, path):
        with self.cond:
            return [r for r in self.requests if r[2] == path]

    def wait_for_request(self, path, count, timeout):
        """Waits until path was requested count times; returns those requests."""
        deadline = time.monotonic() + timeout
        with self.cond:
            while True:
                found = [r for r in self.requests if r[2] == path]
                if len(found) >= count:
                    return found
                left = deadline - time.monotonic()
                if left <= 0:
                    raise Timeout("%s requested %d times, not %d, within %ss"
                                  % (path, len(found), count, timeout))
                self.cond.wait(left)


def make_handler(site):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def _note(self):
            with site.cond:
                site.requests.append((self.command, self.headers.get("Host"),
                                      self.path.split("?")[0], dict(self.headers),
                                      time.monotonic()))
                site.cond.notify_all()

        def _send(self, status, kind, body, extra=()):
            data = body.encode("utf-8")
            self.send_response(status)
            self.send_header("Content-Type", kind)
            self.send_header("Content-Length", str(len(data)))
            self.send_header("Cache-Control", "no-store")
            for name, value in list(site.headers) + list(extra):
                self.send_header(name, value)
            self.end_headers()
            self.wfile.write(data)

        def do_GET(self):
            self._note()
            path = self.path.split("?")[0]
            if path == "/set-cookie":
                self._send(200, "text/plain", "ok",
                           [("Set-Cookie", "server_kept=yes; Max-Age=86400; Path=/")])
                return
            if path == "/headers":
                self._send(200, "application/json", json.dumps(dict(self.headers)))
                return
            if path == "/gate" or path in site.held:
                # Bounded, so that a driver that never opens it leaves no page hanging.
                if not site.gate.wait(30):
                    self._send(504, "text/plain", "the gate was not opened")
                    return
                if path == "/gate":
                    self._send(200, "text/plain", "open")
                    return
            if path == "/visits":  # how often the page at / was asked for
                self._send(200, "application/json", json.dumps(len(site.requested("/"))))
                return
            if path.startswith("/once/"):
                with site.cond:
                    first = path not in site.once
                    site.once.add(path)
                self._send(200, "application/json", json.dumps(first))
                return
            if path == "/no-content":
                self.send_response(204)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            if path == "/attachment":
                self._send(200, "text/plain", "an attachment",
                           [("Content-Disposition", 'attachment; filename="attachment.txt"')])
                return
            if path == "/unknown-type":
                self._send(200, "application/x-vantrel-unknown", "a type the view cannot show")
                return
            found = site.pages.get(path)
            if found is None:
                self._send(404, "text/plain", "not found")
                return
            self._send(200, found[0], found[1])

        def do_POST(self):
            self._note()
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length)
            if self.path == "/report":
                try:
                    message = json.loads(body)
                    site.record(message["key"], message.get("value"))
                except (ValueError, KeyError, TypeError):
                    pass
            self._send(204 if self.path == "/report" else 404, "text/plain", "")

    return Handler


class QuietServer(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # A web process that a test ends drops its connections.
        if not isinstance(sys.exc_info()[1], ConnectionError):
            super().handle_error(request, client_address)


class Server6(QuietServer):
    address_family = socket.AF_INET6


class Server4(QuietServer):
    pass


class TlsServer:
    """Handshakes on accept and records a failed handshake as a report.

    A client that refuses the certificate only shows here: socketserver
    drops any OSError from get_request without a word. The web view sends
    no alert but resets the connection, so any OSError counts, not only
    ssl.SSLError.
    """

    tls_context = None
    site = None

    def get_request(self):
        raw, address = self.socket.accept()
        raw.settimeout(10)  # a silent client must not hold up the accept loop for long
        try:
            tls = self.tls_context.wrap_socket(raw, server_side=True)
        except OSError as error:
            raw.close()
            self.site.record("tls-handshake-failed", "%s: %s" % (type(error).__name__, error))
            raise
        tls.settimeout(None)
        return tls, address


class TlsServer4(TlsServer, Server4):
    pass


class TlsServer6(TlsServer, Server6):
    pass


def serve(site, port=0, tls_context=None):
    """Listens on 127.0.0.1 and ::1 on one port, as "localhost" resolves to both."""
    handler = make_handler(site)
    kinds = (Server4, Server6) if tls_context is None else (TlsServer4, TlsServer6)
    for _ in range(20):
        first = kinds[0](("127.0.0.1", port), handler)
        chosen = first.server_address[1]
        try:
            second = kinds[1](("::1", chosen), handler)
        except OSError:
            first.server_close()
            if port:
                raise
            continue
        servers = [first, second]
        for server in servers:
            server.tls_context = tls_context
            server.site = site
            threading.Thread(target=server.serve_forever, daemon=True).start()
        return chosen, servers
    raise Failure("no free port on both loopback addresses")


# ------------------------------------------------------------ the processes


class Xvfb:
    def __init__(self, screen="1920x1080x24"):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", screen,
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 20
        while not number.endswith(b"\n"):
            if time.monotonic() > deadline or self.process.poll() is not None:
                raise Failure("Xvfb did not start")
            ready, _, _ = select.select([read_end], [], [], 0.5)
            if ready:
                chunk = os.read(read_end, 16)
                if not chunk:
                    break
                number += chunk
        os.close(read_end)
        self.display = ":" + number.decode().strip()
        self._input = None

    def screenshot(self, path, background=PAGE_BACKGROUND, timeout=15):
        """Saves the screen as PNG once the test page is painted.

        The page reports before WebKit has composited it to the screen, so
        this waits until the pages' background colour shows in the window.
        """
        os.makedirs(os.path.dirname(path), exist_ok=True)
        deadline = time.monotonic() + timeout
        while True:
            subprocess.run(["/usr/bin/import", "-display", self.display, "-window", "root", path],
                           check=True, timeout=30)
            colour = subprocess.run(
                ["/usr/bin/convert", path, "-format", "%[pixel:p{640,700}]", "info:"],
                check=True, timeout=30, capture_output=True, text=True).stdout.strip()
            if colour in background:
                return
            if time.monotonic() > deadline:
                raise Failure("the screenshot %s does not show the page (%s)" % (path, colour))
            time.sleep(0.5)

    def input(self):
        """Keys and clicks through XTEST, as a person gives them."""
        if self._input is None:
            self._input = XInput(self.display)
        return self._input

    def window_class(self, title):
        """WM_CLASS of the top-level window with this title, as (instance, class)."""
        tree = subprocess.run(["xwininfo", "-display", self.display, "-root", "-children"],
                              check=True, timeout=30, capture_output=True, text=True).stdout
        for line in tree.splitlines():
            match = re.match(r'\s*(0x[0-9a-f]+) "([^"]*)"', line)
            if match and match.group(2) == title:
                prop = subprocess.run(
                    ["xprop", "-display", self.display, "-id", match.group(1), "WM_CLASS"],
                    check=True, timeout=30, capture_output=True, text=True).stdout
                return tuple(re.findall(r'"([^"]*)"', prop))
        raise Failure("no window titled %r" % title)

    def stop(self):
        if self._input is not None:
            self._input.close()
        end_process(self.process)


class XInput:
    """Key presses, pointer moves and clicks sent with XTEST, and the
    top-level windows on screen. Without a window manager the keyboard
    focus follows the pointer, so keys go to the window under it."""

    def __init__(self, display_name):
        try:
            from Xlib import X, XK, display
            from Xlib.ext import xtest
        except ImportError:
            print("python3-xlib is not installed", file=sys.stderr)
            raise SystemExit(SKIP)
        self.X, self.XK, self.xtest = X, XK, xtest
        self.display = display.Display(display_name)

    def close(self):
        self.display.close()

    def _code(self, name):
        code = self.display.keysym_to_keycode(self.XK.string_to_keysym(name))
        if not code:
            raise Failure("no key for %s" % name)
        return code

    def keys(self, *names):
        """Presses the keys in order and releases them in reverse: ("Control_L", "r")."""
        codes = [self._code(name) for name in names]
        for code in codes:
            self.xtest.fake_input(self.display, self.X.KeyPress, code)
        for code in reversed(codes):
            self.xtest.fake_input(self.display, self.X.KeyRelease, code)
        self.display.sync()
        time.sleep(0.1)

    def type(self, text):
        for char in text:
            self.keys(char)

    def move(self, x, y):
        self.xtest.fake_input(self.display, self.X.MotionNotify, x=x, y=y)
        self.display.sync()
        time.sleep(0.05)

    def click(self, x, y, button=1):
        self.move(x, y)
        self.xtest.fake_input(self.display, self.X.ButtonPress, button)
        self.xtest.fake_input(self.display, self.X.ButtonRelease, button)
        self.display.sync()
        time.sleep(0.1)

    def windows(self):
        """The mapped top-level windows: (id, override-redirect, x, y, width, height).

        A menu or a tooltip is an override-redirect window; a dialog is an
        ordinary one."""
        found = []
        for window in self.display.screen().root.query_tree().children:
            attributes = window.get_attributes()
            if attributes.map_state == self.X.IsViewable:
                geometry = window.get_geometry()
                found.append((window.id, bool(attributes.override_redirect), geometry.x,
                              geometry.y, geometry.width, geometry.height))
        return found

    def title(self, window_id):
        window = self.display.create_resource_object("window", window_id)
        name = window.get_full_text_property(self.display.intern_atom("_NET_WM_NAME"))
        return name if name is not None else window.get_wm_name()

    def ask_to_close(self, window_id):
        """Asks the window to close, as a window manager's close button does."""
        window = self.display.create_resource_object("window", window_id)
        from Xlib import protocol
        message = protocol.event.ClientMessage(
            window=window, client_type=self.display.intern_atom("WM_PROTOCOLS"),
            data=(32, [self.display.intern_atom("WM_DELETE_WINDOW"), self.X.CurrentTime, 0, 0, 0]))
        window.send_event(message)
        self.display.sync()


class SessionBus:
    """A session bus of the case's own: dbus-run-session around a command
    that waits on its standard input; closing that ends both."""

    def __init__(self):
        if shutil.which("dbus-run-session") is None:
            print("dbus-run-session is not installed", file=sys.stderr)
            raise SystemExit(SKIP)
        env = {k: v for k, v in os.environ.items() if not k.startswith("DBUS_")}
        self.process = subprocess.Popen(
            ["dbus-run-session", "--", "sh", "-c",
             'echo "$DBUS_SESSION_BUS_ADDRESS"; exec cat >/dev/null'],
            env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        ready, _, _ = select.select([self.process.stdout], [], [], 20)
        self.address = self.process.stdout.readline().strip() if ready else ""
        if not self.address:
            self.stop()
            raise Failure("dbus-run-session gave no bus address")

    def stop(self):
        try:
            self.process.stdin.close()
            self.process.wait(5)
        except (OSError, subprocess.TimeoutExpired):
            end_process(self.process)


def end_process(process, grace=3.0):
    if process.poll() is not None:
        return
    process.send_signal(signal.SIGTERM)
    try:
        process.wait(grace)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait(5)


def descendants(pid):
    """(pid, command name) of every process below pid, from /proc."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as stat:
                text = stat.read()
        except OSError:
            continue  # ended meanwhile
        parent = int(text[text.rindex(")") + 2:].split()[1])
        children.setdefault(parent, []).append((int(entry), text[text.index("(") + 1:text.rindex(")")]))
    found, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child[0])
    return found


def web_processes(host):
    """The pids of the host's WebKit web processes (their name is cut to 15 characters)."""
    return [pid for pid, name in descendants(host.process.pid) if name.startswith("WebKitWebProces")]


class Home:
    """A fresh HOME with its own XDG folders; kept for a second start."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="vantrel-e2e-")
        self.data = os.path.join(self.root, "data")
        self.env = {}
        for name, sub in (("HOME", "home"), ("XDG_DATA_HOME", "data"),
                          ("XDG_CACHE_HOME", "cache"), ("XDG_CONFIG_HOME", "config"),
                          ("XDG_RUNTIME_DIR", "runtime")):
            path = os.path.join(self.root, sub)
            os.makedirs(path, mode=0o700)
            self.env[name] = path
        # Where a download would go: GLib reads the folder from user-dirs.dirs.
        self.downloads = os.path.join(self.env["HOME"], "Downloads")
        os.makedirs(self.downloads)
        with open(os.path.join(self.env["XDG_CONFIG_HOME"], "user-dirs.dirs"), "w") as dirs:
            dirs.write('XDG_DOWNLOAD_DIR="$HOME/Downloads"\n')

    def install_browser(self):
        """A recording browser: an xdg-open first on PATH, made the default
        handler of web addresses and of the schemes that the window must not
        hand on. gtk_show_uri_on_window asks GIO, which runs the handler that
        mimeapps.list names, here a desktop entry that calls xdg-open.
        Returns the file it records to, one address a line."""
        record = os.path.join(self.root, "browser.log")
        folder = os.path.join(self.root, "bin")
        os.makedirs(folder)
        stub = os.path.join(folder, "xdg-open")
        with open(stub, "w") as script:
            script.write('#!/bin/sh\nprintf "%%s\\n" "$*" >> %s\n' % shlex.quote(record))
        os.chmod(stub, 0o755)
        applications = os.path.join(self.env["XDG_DATA_HOME"], "applications")
        os.makedirs(applications)
        schemes = ["x-scheme-handler/" + scheme for scheme in ("http", "https", "ftp", "data", "file")]
        with open(os.path.join(applications, "recording-browser.desktop"), "w") as entry:
            entry.write("[Desktop Entry]\nType=Application\nName=Recording browser\n"
                        "Exec=xdg-open %%u\nMimeType=%s;\n" % ";".join(schemes))
        with open(os.path.join(self.env["XDG_CONFIG_HOME"], "mimeapps.list"), "w") as defaults:
            defaults.write("[Default Applications]\n" +
                           "".join("%s=recording-browser.desktop\n" % kind for kind in schemes))
        self.env["PATH"] = folder + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin")
        return record

    def files_under_home(self):
        """Every file in HOME (the web view's data and cache folders lie outside it)."""
        found = []
        for folder, _, names in os.walk(self.env["HOME"]):
            found += [os.path.join(folder, name) for name in names]
        return found

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


class Host:
    """The test host or the program, with its output collected line by line."""

    def __init__(self, argv, home, display, extra_env=None):
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("XDG_", "DBUS_", "WAYLAND", "DISPLAY", "GDK_", "GTK_",
                                    "VANTREL_TEST_"))}
        env.update(home.env)
        env.update(extra_env or {})
        env.update({"GDK_BACKEND": "x11", "NO_AT_BRIDGE": "1"})
        if display is not None:
            env["DISPLAY"] = display
        self.lines = []
        self.line_times = []  # when each line of standard output came
        self.errors = []
        self.cond = threading.Condition()
        self.process = subprocess.Popen(argv, env=env, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True, errors="replace")
        self.readers = []
        for stream, sink in ((self.process.stdout, self.lines), (self.process.stderr, self.errors)):
            reader = threading.Thread(target=self._read, args=(stream, sink), daemon=True)
            reader.start()
            self.readers.append(reader)

    def _read(self, stream, sink):
        for line in stream:
            with self.cond:
                sink.append(line.rstrip("\n"))
                if sink is self.lines:
                    self.line_times.append(time.monotonic())
                self.cond.notify_all()
        with self.cond:
            self.cond.notify_all()  # wakes a wait_for_line at the end of output

    def _join_readers(self):
        # The readers end at EOF, which can come after the exit; a child the
        # process left behind may hold the pipes open, hence the timeout.
        for reader in self.readers:
            reader.join(10)

    def output(self):
        with self.cond:
            return list(self.lines)

    def errors_lines(self):
        with self.cond:
            return list(self.errors)

    def wait_for_line(self, prefix, timeout, count=1):
        """Waits until count lines of standard output start with prefix."""
        deadline = time.monotonic() + timeout
        with self.cond:
            while sum(1 for line in self.lines if line.startswith(prefix)) < count:
                left = deadline - time.monotonic()
                if left <= 0 or self.process.poll() is not None:
                    raise Failure("no line %r (%d wanted) from %s (stderr: %s)"
                                  % (prefix, count, self.process.args[0], self.errors[-5:]))
                self.cond.wait(left)

    def wait_exit(self, timeout):
        try:
            status = self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Failure("process did not end within %ss" % timeout)
        self._join_readers()
        return status

    def handler_calls(self):
        return [line[len("handler: "):] for line in self.output() if line.startswith("handler: ")]

    def stop(self):
        end_process(self.process)
        self._join_readers()


class Run:
    """One case: X server, site, home; hosts started on demand."""

    def __init__(self, args):
        self.args = args
        self.site = Site()
        self.home = Home()
        self.xvfb = None
        self.servers = []
        self.hosts = []
        self.port = None
        self.second_port = None
        self.bus = None

    def session_bus(self):
        if self.bus is None:
            self.bus = SessionBus()
        return self.bus

    def start_server(self, port=0, tls_context=None):
        self.port, servers = serve(self.site, port, tls_context)
        self.servers += servers
        return self.port

    def own(self, path="/"):
        return "http://localhost:%d%s" % (self.port, path)

    def foreign(self, path="/"):
        # Same server, other origin: the host differs.
        return "http://127.0.0.1:%d%s" % (self.port, path)

    def same_site(self, path="/"):
        """Another origin of the same site: localhost on a second port of
        the same server. WebKit keeps such a navigation in the page's own
        web process, and reports it as the view's address while it loads."""
        if self.second_port is None:
            self.second_port, servers = serve(self.site)
            self.servers += servers
        return "http://localhost:%d%s" % (self.second_port, path)

    def start_host(self, frontend=None, argv=None, env=None, screen=None):
        if self.xvfb is None:
            self.xvfb = Xvfb(screen) if screen else Xvfb()
        argv = argv or [self.args.host, frontend or self.own("/")]
        host = Host(argv, self.home, self.xvfb.display, env)
        self.hosts.append(host)
        return host

    def close(self):
        self.site.gate.set()  # lets a held page go, so that its request ends
        for host in self.hosts:
            host.stop()
        for server in self.servers:
            server.shutdown()
            server.server_close()
        if self.xvfb is not None:
            self.xvfb.stop()
        if self.bus is not None:
            self.bus.stop()
        self.home.remove()

    def artifact(self, name):
        return os.path.join(self.args.artifacts, name)


# -------------------------------------------------------------------- cases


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


def free_port():
    """A port free on both loopback addresses now, for a server started later."""
    for _ in range(20):
        with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as four:
            four.bind(("127.0.0.1", 0))
            port = four.getsockname()[1]
            try:
                with socket.socket(socket.AF_INET6, socket.SOCK_STREAM) as six:
                    six.bind(("::1", port))
            except OSError:
                continue
            return port
    raise Failure("no free port on both loopback addresses")


def fetch_over_tls(port, cert):
    context = ssl.create_default_context(cafile=cert)
    with socket.create_connection(("127.0.0.1", port), timeout=10) as raw:
        with context.wrap_socket(raw, server_hostname="localhost") as tls:
            tls.sendall(b"GET /t.js HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n")
            return tls.recv(100)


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
    deadline = noticed + UNRESPONSIVE_LIMIT_S + 5
    while True:
        shown = [w for w in xinput.windows() if not w[1]]
        if len(shown) == 1 and shown[0][4] < 1280 \
                and any(line.startswith("start-up failed") for line in host.errors_lines()):
            break
        if time.monotonic() > deadline or host.process.poll() is not None:
            raise Failure("no message dialog alone on screen (windows %r, exit %r)"
                          % (shown, host.process.poll()))
        time.sleep(0.1)
    waited = time.monotonic() - noticed
    check(waited >= UNRESPONSIVE_LIMIT_S - 0.5,
          "the start failed %.1f s after the hang was reported, before %d s"
          % (waited, UNRESPONSIVE_LIMIT_S))
    check_equal(xinput.title(shown[0][0]), "Kestrova", "the message's title")
    xinput.ask_to_close(shown[0][0])
    check_equal(host.wait_exit(10), 5, "exit status")
    failures = [line for line in host.errors_lines() if line.startswith("start-up failed")]
    check_equal(failures, ["start-up failed (exit status 5): the web view's process did not "
                           "answer for 10 s before the page was ready"], "report")
    check_equal([line for line in host.output() if line.startswith("setup:")], [],
                "setup hook calls")


def wait_for_new_web_process(host, old, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        new = [pid for pid in web_processes(host) if pid not in old]
        if new:
            return new[0]
        time.sleep(0.05)
    raise Failure("no new web process within %ss" % timeout)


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
    deadline = time.monotonic() + 15
    while True:
        shown = [w for w in xinput.windows() if not w[1]]
        if len(shown) == 1 and xinput.title(shown[0][0]) == "Kestrova" \
                and any(line.startswith("start-up failed") for line in host.errors_lines()):
            break
        if time.monotonic() > deadline or host.process.poll() is not None:
            raise Failure("no message dialog alone on screen (windows %r, exit %r)"
                          % (shown, host.process.poll()))
        time.sleep(0.1)
    dialog = shown[0]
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


CASES = {name[len("case_"):]: fn for name, fn in globals().items() if name.startswith("case_")}


def run_cli(cases, options, label="host"):
    """Parses --artifacts, --case and the given path options, runs one case.

    Returns the exit status: 0 passed, 1 failed, SKIP without Xvfb.
    """
    parser = argparse.ArgumentParser()
    for option in options:
        parser.add_argument(option, required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--case", required=True, choices=sorted(cases))
    args = parser.parse_args()
    if not hasattr(args, "host"):
        args.host = args.program
    if shutil.which("Xvfb") is None:
        print("Xvfb is not installed", file=sys.stderr)
        return SKIP
    run = Run(args)
    try:
        cases[args.case](run)
    except Failure as failure:
        print("FAILED %s: %s" % (args.case, failure), file=sys.stderr)
        for index, host in enumerate(run.hosts):
            print("--- %s %d stdout:\n%s" % (label, index, "\n".join(host.output())), file=sys.stderr)
            print("--- %s %d stderr:\n%s" % (label, index, "\n".join(host.errors_lines()[-40:])),
                  file=sys.stderr)
        return 1
    finally:
        run.close()
    print("passed %s" % args.case)
    return 0


def main():
    return run_cli(CASES, ["--host", "--program"])


if __name__ == "__main__":
    sys.exit(main())
