"""The processes of an end-to-end case: failures, ending processes by pid,
the processes below a pid, the fresh HOME and the host under test with its
output collected line by line."""

import os
import shlex
import shutil
import signal
import subprocess
import tempfile
import threading
import time

SKIP = 77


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


def wait_for_new_web_process(host, old, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        new = [pid for pid in web_processes(host) if pid not in old]
        if new:
            return new[0]
        time.sleep(0.05)
    raise Failure("no new web process within %ss" % timeout)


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
