#!/usr/bin/python3
"""docker-py (Debian's python3-docker) through the guard.

    docker-py-check.py BASE_URL

Ping, version and lists; a container run, exec with output and with stdin and its end;
logs; events; stop and remove. Uses the image zarured-guard-test:latest.
"""

import socket
import sys
import time

import docker

IMAGE = "zarured-guard-test:latest"
# Each call here answers within seconds; a minute means it hangs.
TIMEOUT_S = 60


def main():
    client = docker.DockerClient(base_url=sys.argv[1], timeout=TIMEOUT_S)
    assert client.ping(), "ping"
    assert client.version()["ApiVersion"], "version"
    assert any(IMAGE in image.tags for image in client.images.list()), "images.list"

    since = int(time.time())
    container = client.containers.run(IMAGE, detach=True)
    try:
        assert container.id in [c.id for c in client.containers.list()], "containers.list"
        code, output = container.exec_run("echo py-exec")
        assert (code, output) == (0, b"py-exec\n"), (code, output)

        # stdin over the upgraded connection, then its end: cat ends and its output comes back.
        api = client.api
        exec_id = api.exec_create(container.id, "cat", stdin=True)["Id"]
        stream = api.exec_start(exec_id, socket=True)
        raw = stream._sock
        raw.settimeout(TIMEOUT_S)
        raw.sendall(b"py-stdin\n")
        raw.shutdown(socket.SHUT_WR)
        received = b""
        while chunk := raw.recv(65536):
            received += chunk
        stream.close()
        assert received.endswith(b"py-stdin\n"), received

        printer = client.containers.run(IMAGE, ["sh", "-c", "echo a; echo b"], detach=True)
        printer.wait(timeout=TIMEOUT_S)
        assert printer.logs() == b"a\nb\n", printer.logs()
        printer.remove()

        events = client.events(since=since, until=int(time.time()) + 1, decode=True,
                               filters={"type": "container", "image": IMAGE})
        actions = {event["Action"] for event in events}
        assert {"create", "start", "die"} <= actions, actions
    finally:
        container.stop(timeout=1)
        container.remove()
    print("docker-py through", sys.argv[1], "worked")


if __name__ == "__main__":
    main()
