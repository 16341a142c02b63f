#!/usr/bin/python3
"""Serves a folder on http://localhost:PORT/ for the development build.

Listens on the loopback addresses only, IPv4 and IPv6, because "localhost"
resolves to both and the window may pick either.
Usage: serve_demo.py FOLDER [PORT]
"""
import functools
import http.server
import socket
import sys
import threading


class LoopbackServer(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, address, family, handler):
        self.address_family = family
        super().__init__(address, handler)

    def server_bind(self):
        if self.address_family == socket.AF_INET6:
            self.socket.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
        super().server_bind()


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, format, *args):
        pass

    def end_headers(self):
        self.send_header("Cache-Control", "no-store")
        super().end_headers()


def main():
    folder = sys.argv[1]
    port = int(sys.argv[2]) if len(sys.argv) > 2 else 3000
    handler = functools.partial(QuietHandler, directory=folder)
    servers = [LoopbackServer(("127.0.0.1", port), socket.AF_INET, handler),
               LoopbackServer(("::1", port), socket.AF_INET6, handler)]
    for server in servers[1:]:
        threading.Thread(target=server.serve_forever, daemon=True).start()
    print(f"serving {folder} on http://localhost:{port}/", flush=True)
    servers[0].serve_forever()


if __name__ == "__main__":
    main()
