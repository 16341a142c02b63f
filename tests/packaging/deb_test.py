#!/usr/bin/python3
"""Builds the Debian package of a release build with CPack and checks it.

    deb_test.py --build-dir B --program P --scratch S --maintainer M --lintian-notes N

Checks the package's fields (the dependencies against the packages that own
the program's libraries), its files, lintian (no errors; every warning
explained in N's section "What lintian says", N being docs/packaging.md),
desktop-file-validate and appstreamcli validate; then
unpacks it with dpkg -x, starts the unpacked usr/bin/vantrel under an Xvfb of
its own and checks the window's title and class, closes it as a window
manager would (WM_DELETE_WINDOW) and expects exit status 0. The program runs
in a network namespace of its own with no network (unshare --net, as root):
the release build loads the production address, which no test may reach. It
still reaches the X server through the server's socket file.

Exit status: 0 passed, 1 failed, 77 skipped (a tool missing, or no network
namespace to be had).
"""

import argparse
import os
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import time
from pathlib import Path

APP_ID = "com.mirovane.app"
DEB_NAME = "kestrova_0.1.0_amd64.deb"
TITLE = "Kestrova"
ICON_SIZES = {"32x32": 32, "128x128": 128, "128x128@2": 256}
TOOLS = ["cpack", "dpkg-deb", "dpkg", "lintian", "desktop-file-validate", "appstreamcli",
         "Xvfb", "objdump", "readelf", "ldd", "unshare"]
NO_NETWORK = ["unshare", "--net", "--"]


sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e"))
from e2e_display import Xvfb  # noqa: E402
from e2e_host import Failure, check  # noqa: E402


def run(command, **options):
    return subprocess.run(command, capture_output=True, text=True, timeout=300, **options)


def build_deb(build_dir, out_dir):
    shutil.rmtree(out_dir, ignore_errors=True)
    result = run(["cpack", "-G", "DEB", "--config", str(build_dir / "CPackConfig.cmake"),
                  "-B", str(out_dir)], cwd=build_dir)
    check(result.returncode == 0, "cpack failed:\n" + result.stdout + result.stderr)
    deb = out_dir / DEB_NAME
    check(deb.is_file(), "cpack made no %s in %s: %s" % (DEB_NAME, out_dir,
                                                         sorted(p.name for p in out_dir.iterdir())))
    return deb


def fields(deb):
    text = run(["dpkg-deb", "--field", str(deb)]).stdout
    out, key = {}, None
    for line in text.splitlines():
        if line.startswith(" ") and key:
            out[key] += "\n" + line
        else:
            key, _, value = line.partition(":")
            out[key] = value.strip()
    return out


def owning_packages(program):
    """The packages that own the libraries the program links directly."""
    dump = run(["objdump", "-p", str(program)]).stdout
    needed = re.findall(r"^\s*NEEDED\s+(\S+)", dump, re.M)
    check(needed, "the program links no shared library?")
    resolved = dict(re.findall(r"^\s*(\S+) => (/\S+)", run(["ldd", str(program)]).stdout, re.M))
    owners = set()
    for library in needed:
        check(library in resolved, "ldd does not resolve " + library)
        path = Path(resolved[library])
        candidates = {str(path), os.path.realpath(path)}
        candidates |= {c[len("/usr"):] for c in list(candidates) if c.startswith("/usr/")}
        for candidate in candidates:
            found = run(["dpkg", "-S", candidate])
            if found.returncode == 0:
                owners.add(found.stdout.split(":")[0].split(",")[0].strip())
                break
        else:
            raise Failure("no Debian package owns " + str(path))
    return owners


def build_id(program):
    notes = run(["readelf", "-n", str(program)]).stdout
    match = re.search(r"Build ID: ([0-9a-f]+)", notes)
    check(match is not None, "%s has no build ID" % program)
    return match.group(1)


def check_fields(deb, maintainer, program):
    f = fields(deb)
    for key, wanted in [("Package", "kestrova"), ("Version", "0.1.0"),
                        ("Architecture", "amd64"), ("Maintainer", maintainer)]:
        check(f.get(key) == wanted, "%s is %r, not %r" % (key, f.get(key), wanted))
    check(f.get("Description", "").split("\n")[0] == "Kestrova Desktop App",
          "the description's first line is %r" % f.get("Description"))
    depends = {d.split("(")[0].strip() for d in f.get("Depends", "").split(",") if d.strip()}
    missing = owning_packages(program) - depends
    check(not missing, "Depends %r lacks %r" % (f.get("Depends"), sorted(missing)))
    # The sound server's client library: the capture reading links it.
    check("libpulse0" in depends, "Depends %r lacks libpulse0" % f.get("Depends"))


def png_size(path):
    data = path.read_bytes()
    check(data.startswith(b"\x89PNG\r\n\x1a\n") and data[12:16] == b"IHDR", "%s is no PNG" % path)
    return struct.unpack(">II", data[16:24])


def desktop_entry(path):
    entry, group = {}, None
    for line in path.read_text(encoding="utf-8").splitlines():
        if line.startswith("["):
            group = line.strip()
        elif "=" in line and group == "[Desktop Entry]":
            key, _, value = line.partition("=")
            entry[key.strip()] = value.strip()
    return entry


def check_files(root):
    program = root / "usr/bin/vantrel"
    check(program.is_file() and os.access(program, os.X_OK), "no executable usr/bin/vantrel")
    desktop = root / "usr/share/applications" / (APP_ID + ".desktop")
    metainfo = root / "usr/share/metainfo" / (APP_ID + ".metainfo.xml")
    check(desktop.is_file(), "no desktop entry " + desktop.name)
    check(metainfo.is_file(), "no metainfo " + metainfo.name)
    entry = desktop_entry(desktop)
    for key, wanted in [("Type", "Application"), ("Name", "Kestrova"), ("Icon", APP_ID),
                        ("Exec", "vantrel"), ("StartupWMClass", APP_ID)]:
        check(entry.get(key) == wanted, "desktop entry %s=%r, not %r" % (key, entry.get(key), wanted))
    categories = set(filter(None, entry.get("Categories", "").split(";")))
    check(categories & {"Network", "Office"} and "VideoConference" in categories,
          "desktop entry categories %r" % categories)
    for directory, pixels in ICON_SIZES.items():
        icon = root / "usr/share/icons/hicolor" / directory / "apps" / (entry["Icon"] + ".png")
        check(icon.is_file(), "no hicolor icon " + str(icon.relative_to(root)))
        check(png_size(icon) == (pixels, pixels), "%s is %r pixels" % (icon, png_size(icon)))
    check("<launchable type=\"desktop-id\">%s</launchable>" % desktop.name in metainfo.read_text(),
          "the metainfo does not launch " + desktop.name)
    for command in (["desktop-file-validate", str(desktop)],
                    ["appstreamcli", "validate", "--no-net", str(metainfo)]):
        result = run(command)
        check(result.returncode == 0 and "E:" not in result.stdout and "W:" not in result.stdout,
              " ".join(command[:2]) + " failed:\n" + result.stdout + result.stderr)
    return program, entry


def check_lintian(deb, notes):
    result = run(["lintian", "--fail-on", "error", "--tag-display-limit", "0", str(deb)])
    lines = result.stdout.splitlines()
    errors = [l for l in lines if l.startswith("E:")]
    check(result.returncode == 0 and not errors,
          "lintian errors:\n" + "\n".join(errors) + result.stderr)
    # The tags named in the notes' section on lintian, up to its next heading.
    section = re.search(r"^#+ What lintian says\n(.*?)^#", notes.read_text(encoding="utf-8"),
                        re.M | re.S)
    check(section is not None, "%s has no section \"What lintian says\"" % notes)
    explained = set(re.findall(r"`([a-z0-9-]+)`", section.group(1)))
    unexplained = {l.split()[2] for l in lines if l.startswith("W:")} - explained
    check(not unexplained,
          "lintian warnings that %s does not explain: %s" % (notes, sorted(unexplained)))


def top_level_windows(x, title):
    from Xlib import X
    net_name, utf8 = x.intern_atom("_NET_WM_NAME"), x.intern_atom("UTF8_STRING")
    found = []
    for window in x.screen().root.query_tree().children:
        try:
            if window.get_attributes().map_state != X.IsViewable:
                continue
            name = window.get_full_text_property(net_name, utf8) or window.get_wm_name()
        except Exception:  # the window went away meanwhile
            continue
        if name == title:
            found.append(window)
    return found


def close_window(x, window):
    from Xlib import X, protocol
    protocols, delete = x.intern_atom("WM_PROTOCOLS"), x.intern_atom("WM_DELETE_WINDOW")
    check(delete in (window.get_wm_protocols() or []), "the window does not take WM_DELETE_WINDOW")
    window.send_event(protocol.event.ClientMessage(
        window=window, client_type=protocols, data=(32, [delete, X.CurrentTime, 0, 0, 0])),
        event_mask=X.NoEventMask)
    x.flush()


def check_window(program, entry, scratch):
    from Xlib import display
    home = scratch / "home"
    shutil.rmtree(home, ignore_errors=True)
    home.mkdir(parents=True)
    server = Xvfb()
    app, log = None, open(scratch / "vantrel.log", "w")
    try:
        # Nothing of the caller's desktop session: its own display, HOME and folders.
        env = {k: v for k, v in os.environ.items()
               if k not in ("WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS")}
        env.update(DISPLAY=server.display, HOME=str(home), XDG_CONFIG_HOME=str(home / "config"),
                   XDG_DATA_HOME=str(home / "data"), XDG_CACHE_HOME=str(home / "cache"),
                   XDG_RUNTIME_DIR=str(home / "run"))
        (home / "run").mkdir(mode=0o700)
        # unshare execs the program, so the pid and exit status are the program's.
        app = subprocess.Popen(NO_NETWORK + [str(program)], env=env, stdout=log,
                               stderr=subprocess.STDOUT)
        x = display.Display(server.display)
        deadline, windows = time.monotonic() + 60, []
        while not windows:
            check(app.poll() is None, "vantrel ended with %s before its window showed; see %s"
                  % (app.returncode, scratch / "vantrel.log"))
            check(time.monotonic() < deadline, "no window titled %r within 60 s" % TITLE)
            time.sleep(0.3)
            windows = top_level_windows(x, TITLE)
        check(len(windows) == 1, "%d windows titled %r" % (len(windows), TITLE))
        window = windows[0]
        wm_class = window.get_wm_class()
        check(wm_class is not None and entry["StartupWMClass"] in wm_class,
              "WM_CLASS %r does not hold StartupWMClass %r" % (wm_class, entry["StartupWMClass"]))
        close_window(x, window)
        try:
            status = app.wait(30)
        except subprocess.TimeoutExpired:
            raise Failure("vantrel did not end within 30 s of WM_DELETE_WINDOW")
        check(status == 0, "vantrel ended with %s after WM_DELETE_WINDOW; see %s"
              % (status, scratch / "vantrel.log"))
        x.close()
    finally:
        if app is not None and app.poll() is None:
            app.send_signal(signal.SIGKILL)
            app.wait()
        log.close()
        server.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", type=Path, required=True)
    parser.add_argument("--program", type=Path, required=True, help="the build's vantrel")
    parser.add_argument("--scratch", type=Path, required=True)
    parser.add_argument("--maintainer", required=True)
    parser.add_argument("--lintian-notes", type=Path, required=True,
                        help="the document whose section on lintian explains each warning")
    args = parser.parse_args()
    args.build_dir, args.scratch = args.build_dir.resolve(), args.scratch.resolve()
    missing = [tool for tool in TOOLS if shutil.which(tool) is None]
    try:
        import Xlib  # noqa: F401
    except ImportError:
        missing.append("python3-xlib")
    if missing:
        print("skipped: missing " + ", ".join(missing) + " (scripts/setup.sh package)")
        return 77
    if subprocess.run(NO_NETWORK + ["true"], capture_output=True).returncode != 0:
        print("skipped: no network namespace for the program (unshare --net needs root)")
        return 77
    try:
        args.scratch.mkdir(parents=True, exist_ok=True)
        deb = build_deb(args.build_dir, args.scratch / "out")
        root = args.scratch / "root"
        shutil.rmtree(root, ignore_errors=True)
        result = run(["dpkg", "-x", str(deb), str(root)])
        check(result.returncode == 0, "dpkg -x failed: " + result.stderr)
        program, entry = check_files(root)
        # Stripped, but the same link as the build's program.
        check(build_id(program) == build_id(args.program),
              "usr/bin/vantrel is not the build's %s" % args.program)
        check_fields(deb, args.maintainer, program)
        check_lintian(deb, args.lintian_notes)
        check_window(program, entry, args.scratch)
    except Failure as failure:
        print("FAILED: %s" % failure)
        return 1
    print("passed: %s builds, checks clean, and its program opens and closes its window" % DEB_NAME)
    return 0


if __name__ == "__main__":
    sys.exit(main())
