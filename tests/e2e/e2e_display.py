"""The X side of an end-to-end case: its own Xvfb with screenshots and window
classes, keys and clicks through XTEST, and a session bus of its own."""

import os
import re
import select
import shutil
import subprocess
import sys
import time

from e2e_host import SKIP, Failure, end_process

# The test pages' background, as ImageMagick names the colour.
PAGE_BACKGROUND = ("srgb(216,240,236)", "rgb(216,240,236)")
# The background of the program's own page for a failed load.
ERROR_PAGE_BACKGROUND = ("srgb(244,239,230)", "rgb(244,239,230)")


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
        from Xlib import error
        found = []
        for window in self.display.screen().root.query_tree().children:
            # A window listed may be gone by the time it is asked about (a
            # dialog that closes, a web process that restarts): it is skipped.
            try:
                attributes = window.get_attributes()
                if attributes.map_state != self.X.IsViewable:
                    continue
                geometry = window.get_geometry()
            except (error.BadWindow, error.BadDrawable):
                continue
            found.append((window.id, bool(attributes.override_redirect), geometry.x,
                          geometry.y, geometry.width, geometry.height))
        return found

    def title(self, window_id):
        """The window's title; None once the window is gone."""
        from Xlib import error
        window = self.display.create_resource_object("window", window_id)
        try:
            name = window.get_full_text_property(self.display.intern_atom("_NET_WM_NAME"))
            return name if name is not None else window.get_wm_name()
        except error.BadWindow:
            return None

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
