"""The pages the end-to-end cases serve and the loopback web servers that
serve them, plain and over TLS, with what the pages report back."""

import http.server
import json
import socket
import ssl
import sys
import threading
import time

from e2e_host import Failure, Timeout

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
        # GET <path> runs the driver's function and answers what it returns,
        # as JSON, once it has returned: a page can have the driver change
        # the machine at a moment of the page's choosing.
        self.actions = {}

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
            action = site.actions.get(path)
            if action is not None:
                self._send(200, "application/json", json.dumps(action()))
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
