#!/usr/bin/env python3
"""A local HTTPS server for tests, on port 443 of two loopback addresses.

  tls_peer.py start DIR   make a test CA and certificates under DIR, start the
                          server in the background, wait until it listens
  tls_peer.py stop DIR    stop the server started for DIR, by its process id
  tls_peer.py serve DIR   run the server in the foreground

127.0.0.1:443 shows a certificate for "localhost" issued by DIR/ca.pem; tests
trust that CA through SSL_CERT_FILE=DIR/trust.pem (the system roots plus the
test CA). 127.0.0.2:443 shows a certificate for 127.0.0.2 and "localhost"
issued by a second CA that nobody trusts.

Every request is answered by target: the raw bytes of
DIR/responses/<hex of the request target>.http are sent as they are, or a 404
when that file does not exist. The raw request head is kept in
DIR/requests/<hex of the request target>/, one file per request.
"""

import itertools
import os
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import threading
import time

LISTEN = [("127.0.0.1", "server"), ("127.0.0.2", "untrusted-server")]
PORT = 443
SYSTEM_ROOTS = "/etc/ssl/certs/ca-certificates.crt"
NOT_CONFIGURED = (b"HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\n"
                  b"Content-Length: 22\r\nConnection: close\r\n\r\nno response configured")


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


# RSA keys: Wine's crypt32 refuses an ECDSA signature whose r or s is shorter than the curve (a leading
# zero byte, one signature in about a hundred), and each start makes new certificates.
def make_ca(directory, name, subject):
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes",
            "-keyout", f"{name}.key", "-out", f"{name}.pem", "-days", "30", "-subj", subject,
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=directory)


def make_leaf(directory, name, ca, subject, alt_names):
    with open(os.path.join(directory, f"{name}.ext"), "w", encoding="ascii") as ext:
        ext.write(f"subjectAltName={alt_names}\nbasicConstraints=CA:FALSE\n"
                  "keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n")
    openssl("req", "-new", "-newkey", "rsa:2048", "-nodes",
            "-keyout", f"{name}.key", "-out", f"{name}.csr", "-subj", subject, cwd=directory)
    openssl("x509", "-req", "-in", f"{name}.csr", "-CA", f"{ca}.pem", "-CAkey", f"{ca}.key",
            "-CAcreateserial", "-days", "30", "-extfile", f"{name}.ext", "-out", f"{name}.pem",
            cwd=directory)


def make_certificates(directory):
    make_ca(directory, "ca", "/CN=Zarured test CA")
    make_leaf(directory, "server", "ca", "/CN=localhost", "DNS:localhost")
    make_ca(directory, "untrusted-ca", "/CN=Zarured untrusted test CA")
    make_leaf(directory, "untrusted-server", "untrusted-ca", "/CN=127.0.0.2",
              "IP:127.0.0.2,DNS:localhost")
    with open(os.path.join(directory, "trust.pem"), "wb") as trust:
        for part in (SYSTEM_ROOTS, os.path.join(directory, "ca.pem")):
            with open(part, "rb") as source:
                trust.write(source.read().rstrip(b"\n") + b"\n")


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat", encoding="ascii") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def stop(directory):
    pid_file = os.path.join(directory, "server.pid")
    try:
        with open(pid_file, encoding="ascii") as f:
            pid = int(f.read().strip())
    except (OSError, ValueError):
        return 0
    if alive(pid):
        os.kill(pid, signal.SIGTERM)
        for _ in range(100):
            if not alive(pid):
                break
            time.sleep(0.1)
        else:
            print(f"tls-peer: process {pid} did not stop", file=sys.stderr)
            return 1
    os.remove(pid_file)
    return 0


def start(directory):
    directory = os.path.abspath(directory)
    os.makedirs(directory, exist_ok=True)
    if stop(directory) != 0:
        return 1
    for sub in ("responses", "requests"):
        shutil.rmtree(os.path.join(directory, sub), ignore_errors=True)
        os.makedirs(os.path.join(directory, sub))
    ready = os.path.join(directory, "ready")
    if os.path.exists(ready):
        os.remove(ready)
    make_certificates(directory)

    log = open(os.path.join(directory, "server.log"), "wb")
    # Own session and no inherited pipes: the test runner does not wait for the server.
    server = subprocess.Popen([sys.executable, os.path.abspath(__file__), "serve", directory],
                              stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                              start_new_session=True)
    with open(os.path.join(directory, "server.pid"), "w", encoding="ascii") as f:
        f.write(f"{server.pid}\n")
    for _ in range(100):
        if os.path.exists(ready):
            print(f"tls-peer: listening on 127.0.0.1:{PORT} and 127.0.0.2:{PORT}, pid {server.pid}")
            return 0
        if server.poll() is not None:
            break
        time.sleep(0.1)
    with open(os.path.join(directory, "server.log"), encoding="utf-8", errors="replace") as f:
        sys.stderr.write(f.read())
    print("tls-peer: the server did not start", file=sys.stderr)
    stop(directory)
    return 1


class Server:
    def __init__(self, directory):
        self.directory = directory
        self.sequence = itertools.count()

    def record(self, key, head):
        folder = os.path.join(self.directory, "requests", key)
        os.makedirs(folder, exist_ok=True)
        name = f"{time.time_ns()}-{next(self.sequence)}"
        # Written aside and renamed: a reader never sees half a request.
        temporary = os.path.join(folder, f".{name}.tmp")
        with open(temporary, "wb") as f:
            f.write(head)
        os.rename(temporary, os.path.join(folder, f"{name}.txt"))

    def answer(self, key):
        try:
            with open(os.path.join(self.directory, "responses", f"{key}.http"), "rb") as f:
                return f.read()
        except OSError:
            return NOT_CONFIGURED

    def handle(self, connection, context):
        connection.settimeout(30)
        try:
            with context.wrap_socket(connection, server_side=True) as tls:
                head = b""
                while b"\r\n\r\n" not in head:
                    chunk = tls.recv(65536)
                    if not chunk:
                        return
                    head += chunk
                request_line = head.split(b"\r\n", 1)[0].split(b" ")
                target = request_line[1] if len(request_line) > 1 else b""
                key = target.hex()
                self.record(key, head)
                tls.sendall(self.answer(key))
                try:
                    tls.unwrap()
                except (ssl.SSLError, OSError):
                    pass
        except (ssl.SSLError, OSError) as e:
            print(f"tls-peer: {e}", file=sys.stderr, flush=True)
        finally:
            connection.close()

    def listen(self, address, name):
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(self.directory, f"{name}.pem"),
                                os.path.join(self.directory, f"{name}.key"))
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind((address, PORT))
        listener.listen(64)
        return listener, context

    def serve(self):
        listeners = [self.listen(address, name) for address, name in LISTEN]
        for listener, context in listeners:
            threading.Thread(target=self.accept, args=(listener, context), daemon=True).start()
        with open(os.path.join(self.directory, "ready"), "w", encoding="ascii") as f:
            f.write("ready\n")
        signal.sigwait({signal.SIGTERM, signal.SIGINT})

    def accept(self, listener, context):
        while True:
            connection, _ = listener.accept()
            threading.Thread(target=self.handle, args=(connection, context), daemon=True).start()


def main(argv):
    if len(argv) != 3 or argv[1] not in ("start", "stop", "serve"):
        print(__doc__, file=sys.stderr)
        return 2
    command, directory = argv[1], argv[2]
    if command == "start":
        return start(directory)
    if command == "stop":
        return stop(directory)
    signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM, signal.SIGINT})
    Server(os.path.abspath(directory)).serve()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
