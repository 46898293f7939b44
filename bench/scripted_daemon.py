#!/usr/bin/env python3
"""A scripted Docker daemon for the benchmarks, on 127.0.0.1 only, HTTP/1.1 with kept-alive connections:
  GET /v1.40/images/json       COUNT images (the text of bench/image_list_json.hpp)
  POST /v1.40/images/create    a pull of PULL_RECORDS progress records (10 layers), streamed in steps of
                               100 records 10 ms apart: far more records a second than a display shows
  /_ping                       OK; anything else 404.

    usage: scripted_daemon.py PORT COUNT [PULL_RECORDS]   (until SIGTERM; prints "ready" once listening)
"""

import http.server
import json
import sys
import time

MASK = (1 << 64) - 1


def digest(index, salt):
    return "".join(
        "%016x" % (((index * 0x9E3779B97F4A7C15) & MASK) ^ (((salt * 4 + part) * 0xBF58476D1CE4E5B9) & MASK))
        for part in range(4))


def image_list_json(count):
    records = []
    for i in range(count):
        name = "bench/image-%06d" % i
        size = 100_000_000 + i * 4096
        records.append(
            '{"Containers":-1,"Created":%d,"Id":"sha256:%s","Labels":null,"ParentId":"","RepoDigests":["%s@sha256:%s"],'
            '"RepoTags":["%s:latest"],"SharedSize":-1,"Size":%d,"VirtualSize":%d}'
            % (1_700_000_000 + i, digest(i, 1), name, digest(i, 2), name, size, size))
    return ("[" + ",".join(records) + "]\n").encode()


LAYERS = 10
LAYER_SIZE = 50_000_000


def pull_records(count):
    """The records of a pull: every layer announced, Downloading records spread over the layers, then
    each layer complete; `count` records in all."""
    layer = lambda l: "%012x" % (0xA1B2C300 + l)
    records = [{"status": "Pulling from library/nextcloud", "id": "latest"}]
    records += [{"status": "Pulling fs layer", "progressDetail": {}, "id": layer(l)} for l in range(LAYERS)]
    downloading = max(0, count - len(records) - 2 * LAYERS - 1)
    for i in range(downloading):
        current = LAYER_SIZE * (i // LAYERS + 1) // (downloading // LAYERS + 1)
        records.append({"status": "Downloading", "progressDetail": {"current": current, "total": LAYER_SIZE},
                        "id": layer(i % LAYERS)})
    records += [{"status": "Download complete", "progressDetail": {}, "id": layer(l)} for l in range(LAYERS)]
    records += [{"status": "Pull complete", "progressDetail": {}, "id": layer(l)} for l in range(LAYERS)]
    records.append({"status": "Status: Downloaded newer image for nextcloud:latest"})
    return [(json.dumps(r, separators=(",", ":")) + "\r\n").encode() for r in records]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    images = b"[]\n"
    pull = []

    def answer(self, status, body, kind="application/json"):
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Api-Version", "1.41")
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        path = self.path.split("?", 1)[0]
        if path == "/v1.40/images/json":
            self.answer(200, self.images)
        elif path.endswith("/_ping"):
            self.answer(200, b"OK", "text/plain")
        else:
            self.answer(404, b'{"message":"page not found"}\n')

    def do_POST(self):
        path = self.path.split("?", 1)[0]
        if path != "/v1.40/images/create":
            self.answer(404, b'{"message":"page not found"}\n')
            return
        self.rfile.read(int(self.headers.get("Content-Length", "0")))
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        for start in range(0, len(self.pull), 100):
            piece = b"".join(self.pull[start:start + 100])
            self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
            self.wfile.flush()
            time.sleep(0.01)
        self.wfile.write(b"0\r\n\r\n")

    def log_message(self, *args):
        pass


def main():
    port, count = int(sys.argv[1]), int(sys.argv[2])
    Handler.images = image_list_json(count)
    Handler.pull = pull_records(int(sys.argv[3]) if len(sys.argv) > 3 else 10_000)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
    print("ready", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
