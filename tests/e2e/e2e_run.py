"""One end-to-end case run: its X server, web site, HOME and hosts, and the
command line that runs one case of a table of them."""

import argparse
import os
import shutil
import sys

from e2e_display import SessionBus, Xvfb
from e2e_host import SKIP, Failure, Home, Host
from e2e_pages import Site, serve

# The address that the development build of the program loads.
DEV_PORT = 3000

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

    def start_dev_server(self):
        """Serves the site on http://localhost:3000/, for the program itself."""
        try:
            return self.start_server(port=DEV_PORT)
        except OSError:
            raise Failure("port %d is taken; the development page cannot be served" % DEV_PORT)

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
