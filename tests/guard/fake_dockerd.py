#!/usr/bin/env python3
"""A stand-in for dockerd in the guard's start tests: a tiny HTTP API on a unix socket.

    fake_dockerd.py -H unix://PATH [--delay S] [--pidfile FILE] [--started FILE]

Waits S seconds before it listens (a slow start), then answers GET /_ping with "OK" and
every other request with {"fake":true}, keeping connections alive. Writes its process id
to FILE at start, and creates --started's FILE as soon as it runs.
"""

import argparse
import http.server
import os
import socketserver
import time


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def answer(self):
        length = int(self.headers.get("Content-Length") or 0)
        self.rfile.read(length)
        body = b"OK" if self.path.endswith("/_ping") else b'{"fake":true}'
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    do_GET = answer
    do_POST = answer

    def log_message(self, *args):
        pass

    def address_string(self):
        return "unix"


class Server(socketserver.ThreadingMixIn, socketserver.UnixStreamServer):
    daemon_threads = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("-H", dest="host", required=True)
    parser.add_argument("--delay", type=float, default=0)
    parser.add_argument("--pidfile")
    parser.add_argument("--started")
    options = parser.parse_args()
    if options.started:
        open(options.started, "w").close()
    if options.pidfile:
        with open(options.pidfile, "w") as out:
            out.write(f"{os.getpid()}\n")
    time.sleep(options.delay)
    path = options.host.removeprefix("unix://")
    if os.path.exists(path):
        os.unlink(path)
    with Server(path, Handler) as server:
        server.serve_forever()


if __name__ == "__main__":
    main()
