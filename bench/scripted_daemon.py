#!/usr/bin/env python3
"""A scripted Docker daemon for the benchmarks, on 127.0.0.1 only, HTTP/1.1 with kept-alive connections:
  GET /v1.40/images/json       COUNT images (the text of bench/image_list_json.hpp)
  POST /v1.40/images/create    a pull of PULL_RECORDS progress records (10 layers), streamed in steps of
                               100 records 10 ms apart: far more records a second than a display shows
  GET /v1.40/events             an event storm: RATE image events a second for SECONDS (then the stream
                               stays open, silent), each retagging one image of the list ("tag"), so
                               that the list always says what the events did; none with RATE 0
  GET /v1.40/containers/json   [];  GET /v1.40/system/df  the images' disk usage;  GET /v1.40/version
  /_ping                       OK; anything else 404.

    usage: scripted_daemon.py PORT COUNT [PULL_RECORDS [RATE [SECONDS]]]
           (until SIGTERM; prints "ready" once listening, and "storm ended" once the storm's last event
           has been sent)
"""

import http.server
import json
import sys
import threading
import time

MASK = (1 << 64) - 1


def digest(index, salt):
    return "".join(
        "%016x" % (((index * 0x9E3779B97F4A7C15) & MASK) ^ (((salt * 4 + part) * 0xBF58476D1CE4E5B9) & MASK))
        for part in range(4))


def image_record(i, tag="latest"):
    name = "bench/image-%06d" % i
    size = 100_000_000 + i * 4096
    return ('{"Containers":-1,"Created":%d,"Id":"sha256:%s","Labels":null,"ParentId":"","RepoDigests":["%s@sha256:%s"],'
            '"RepoTags":["%s:%s"],"SharedSize":-1,"Size":%d,"VirtualSize":%d}'
            % (1_700_000_000 + i, digest(i, 1), name, digest(i, 2), name, tag, size, size))


def image_list_json(count):
    return ("[" + ",".join(image_record(i) for i in range(count)) + "]\n").encode()


class Images:
    """The list the storm changes: one record text per image, joined on each request."""
    def __init__(self, count):
        self.lock = threading.Lock()
        self.records = [image_record(i) for i in range(count)]
        self.changes = 0

    def retag(self, n):
        i = n % len(self.records)
        with self.lock:
            self.records[i] = image_record(i, "v%d" % n)
            self.changes += 1
        return "sha256:" + digest(i, 1)

    def body(self):
        with self.lock:
            return ("[" + ",".join(self.records) + "]\n").encode()

    def disk_usage(self):
        with self.lock:
            images = ",".join(self.records)
            size = sum(100_000_000 + i * 4096 for i in range(len(self.records)))
        return ('{"LayersSize":%d,"Images":[%s],"Containers":[],"Volumes":[],"BuildCache":[]}\n'
                % (size, images)).encode()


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
    listed = None
    rate = 0
    seconds = 0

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
            self.answer(200, self.listed.body() if self.listed else self.images)
        elif path == "/v1.40/events":
            self.storm()
        elif path == "/v1.40/containers/json":
            self.answer(200, b"[]\n")
        elif path == "/v1.40/system/df":
            self.answer(200, self.listed.disk_usage() if self.listed else
                        b'{"LayersSize":0,"Images":[],"Containers":[],"Volumes":[],"BuildCache":[]}\n')
        elif path == "/v1.40/version":
            self.answer(200, b'{"Version":"20.10.24+dfsg1","ApiVersion":"1.41","MinAPIVersion":"1.12"}\n')
        elif path.endswith("/_ping"):
            self.answer(200, b"OK", "text/plain")
        else:
            self.answer(404, b'{"message":"page not found"}\n')

    def storm(self):
        try:
            self.stream_storm()
        except (BrokenPipeError, ConnectionResetError):
            pass  # the client closed the stream

    def stream_storm(self):
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        self.wfile.flush()
        if self.rate > 0 and self.listed:
            # Events in batches every 10 ms, at the rate on average.
            start, sent, total = time.monotonic(), 0, int(self.rate * self.seconds)
            while sent < total:
                due = min(total, int((time.monotonic() - start) * self.rate) + 1)
                lines = b"".join(
                    b'{"Type":"image","Action":"tag","Actor":{"ID":"%s"},"time":%d}\n'
                    % (self.listed.retag(n).encode(), int(time.time())) for n in range(sent, due))
                sent = due
                self.wfile.write(b"%x\r\n%s\r\n" % (len(lines), lines))
                self.wfile.flush()
                time.sleep(0.01)
            print("storm ended", flush=True)
        # Open and silent, as a daemon's stream is when nothing happens.
        while True:
            time.sleep(3600)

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
    Handler.rate = int(sys.argv[4]) if len(sys.argv) > 4 else 0
    Handler.seconds = float(sys.argv[5]) if len(sys.argv) > 5 else 10
    if Handler.rate > 0:
        Handler.listed = Images(count)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
    server.daemon_threads = True
    print("ready", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
