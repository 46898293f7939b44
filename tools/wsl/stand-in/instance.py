#!/usr/bin/python3
"""The running instance of a distribution of the wsl stand-in (tools/wsl/stand-in/wsl).

  instance.py hold --name NAME --root ROOT --state FILE --sessions DIR --lock FILE
                   --host-net-fd FD [--inward PORT,...]
      Runs as the instance's first process, in the mount and network namespaces that the
      stand-in made for it (the machine's network namespace open as FD). It starts the
      instance's root process: in a mount namespace of its own, made from the instance's,
      its root pivoted to ROOT and the machine's file systems unmounted, it holds that
      namespace, where every later `wsl -d` runs (so that a process entering a container's
      namespaces from there, as `docker exec` does, gets the container's root and not the
      machine's). It holds the network namespace, forwards loopback ports both ways, writes
      FILE ("PID START_TIME MNT_NS NET_NS ROOT_PID ROOT_MNT_NS", then ROOT on a line of its
      own) once it is ready, and ends the instance when told to (SIGTERM, SIGINT, SIGHUP),
      when its root process ends, or once no session (a process that `wsl -d` became, one
      file per process id in DIR) has run for a while, as WSL does.

  instance.py end --root ROOT --mnt MNT_NS --root-mnt ROOT_MNT_NS --net NET_NS
      Ends what is left of an instance whose first process is gone: every process in its
      namespaces or with its root at or in ROOT, and their descendants.

Forwarding, as WSL 2's localhost forwarding: while a process of the instance listens on a
TCP port on 0.0.0.0, :: or 127.0.0.1, the same port on the machine's 127.0.0.1 reaches it.
Listeners are asked of the kernel (sock_diag; this process lives in the instance's network
namespace) once a second. The other way, the machine's 127.0.0.1:PORT for each
--inward PORT is reachable at the same address inside the instance.
"""

import argparse
import asyncio
import ctypes
import fcntl
import os
import select
import signal
import socket
import struct
import sys
import time

# How often the instance's listeners and sessions are read: a new listener is forwarded,
# and a closed one given up, within this time.
SCAN_INTERVAL_S = 1.0
# WSL stops a distribution about 8 s after its last command ended (its "8 second rule").
IDLE_STOP_S = 8.0
# Connecting on loopback succeeds or is refused at once; room for a busy machine.
CONNECT_LIMIT_S = 10.0
# Bytes read at a time from one side of a forwarded connection, and held for the other:
# the bound of what one connection buffers per direction.
COPY_CHUNK = 64 * 1024
# Processes sent SIGKILL are gone within moments; room for one in an uninterruptible wait.
KILL_LIMIT_S = 10.0
# Rounds of stopping what appears meanwhile before the instance's processes are killed:
# stopped processes fork no more, so two rounds settle it; more only on a pathological race.
FREEZE_ROUNDS = 20
# Backlog of each listening socket on the machine's side.
LISTEN_BACKLOG = 128

CLONE_NEWNET = 0x40000000
CLONE_NEWNS = 0x00020000
MS_REC = 0x4000
MS_PRIVATE = 1 << 18
MNT_DETACH = 2
# pivot_root has no C library wrapper: the system call by its number.
SYS_PIVOT_ROOT = {"x86_64": 155, "aarch64": 41}
# The root process pivots and unmounts at once; room for a busy machine.
ROOT_READY_LIMIT_S = 10.0

_libc = ctypes.CDLL(None, use_errno=True)


def log(name, message):
    stamp = time.strftime("%Y-%m-%d %H:%M:%S")
    print(f"{stamp} wsl instance {name}: {message}", file=sys.stderr, flush=True)


def setns(fd):
    if _libc.setns(fd, CLONE_NEWNET) != 0:
        err = ctypes.get_errno()
        raise OSError(err, os.strerror(err))


def check_call(result, what):
    if result != 0:
        err = ctypes.get_errno()
        raise OSError(err, f"{what}: {os.strerror(err)}")


def pivot_into(root):
    """This process into a mount namespace of its own whose root is ROOT, with the
    machine's file systems unmounted: what is mounted in and below ROOT stays."""
    check_call(_libc.unshare(CLONE_NEWNS), "unshare")
    # Nothing this namespace mounts or unmounts reaches the instance's.
    check_call(_libc.mount(None, b"/", None, MS_REC | MS_PRIVATE, None), "making the mounts private")
    os.chdir(root)
    number = SYS_PIVOT_ROOT.get(os.uname().machine)
    if number is None:
        raise OSError(f"pivot_root: no system call number known for {os.uname().machine}")
    # The old root is stacked on the new one, then taken off (pivot_root(2)'s own example).
    check_call(_libc.syscall(ctypes.c_long(number), b".", b"."), "pivot_root")
    check_call(_libc.umount2(b".", MNT_DETACH), "unmounting the machine's root")
    os.chdir("/")


def start_root_process(root):
    """Forks the instance's root process (pivot_into ROOT), which then waits until this
    process ends. Returns its process id once it is ready; raises when it failed."""
    ready_r, ready_w = os.pipe()
    life_r, life_w = os.pipe()
    pid = os.fork()
    if pid == 0:
        try:
            os.close(ready_r)
            os.close(life_w)
            # The standard streams (the instance's log), and the two pipes alone.
            os.closerange(3, ready_w)
            os.closerange(ready_w + 1, life_r)
            os.closerange(life_r + 1, os.sysconf("SC_OPEN_MAX"))
            pivot_into(root)
            os.write(ready_w, b"ok")
            os.close(ready_w)
            # Until the first process ends (its end of the pipe closes): then this one.
            os.read(life_r, 1)
        except BaseException as e:  # noqa: BLE001 - the child must never return into the parent's code
            try:
                os.write(ready_w, f"{e}".encode(errors="replace")[:512])
            except OSError:
                pass
            os._exit(70)
        os._exit(0)
    os.close(ready_w)
    os.close(life_r)
    os.set_inheritable(life_w, False)
    answer = b""
    deadline = time.monotonic() + ROOT_READY_LIMIT_S
    while len(answer) < 2 and time.monotonic() < deadline:
        ready, _, _ = select.select([ready_r], [], [], max(0.0, deadline - time.monotonic()))
        if not ready:
            break
        chunk = os.read(ready_r, 512)
        if not chunk:
            break
        answer += chunk
    os.close(ready_r)
    if answer != b"ok":
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        os.waitpid(pid, 0)
        raise SystemExit(f"the root process did not pivot into {root}: {answer.decode(errors='replace') or 'no answer'}")
    return pid, life_w


def socket_in(net_fd, home_fd, family):
    """A TCP socket of the network namespace NET_FD; this thread returns to HOME_FD."""
    setns(net_fd)
    try:
        return socket.socket(family, socket.SOCK_STREAM)
    finally:
        try:
            setns(home_fd)
        except OSError:
            # Every later socket would land in the wrong namespace: end at once.
            os._exit(70)


def proc_stat(pid):
    """(state, ppid, start time) of PID, or None when it names no process."""
    try:
        with open(f"/proc/{pid}/stat", "rb") as f:
            data = f.read()
    except OSError:
        return None
    # The command name runs to the last ")" and may hold anything; the fields after are fixed.
    fields = data[data.rindex(b")") + 2:].split()
    return fields[0].decode(), int(fields[1]), fields[19].decode()


def ns_id(pid, kind):
    try:
        return os.stat(f"/proc/{pid}/ns/{kind}").st_ino
    except OSError:
        return None


def mounts_root(pid, root):
    """True when ROOT is a mount point in PID's mount namespace (an instance's own bind mount)."""
    escaped = root.replace("\\", "\\134").replace(" ", "\\040").replace("\t", "\\011").replace("\n", "\\012")
    try:
        with open(f"/proc/{pid}/mountinfo", "r", encoding="utf-8", errors="replace") as f:
            return any(line.split(" ")[4] == escaped for line in f)
    except OSError:
        return False


def root_of(pid):
    try:
        return os.readlink(f"/proc/{pid}/root")
    except OSError:
        return None


def same_file(pid, identity):
    """True when PID's root directory is the directory IDENTITY (device, inode) names."""
    try:
        st = os.stat(f"/proc/{pid}/root")
    except OSError:
        return False
    return identity is not None and (st.st_dev, st.st_ino) == identity


def members(mnts, net, root, exclude, verify_namespaces):
    """Process ids of the instance: those in one of its mount namespaces MNTS or in its
    network namespace, those whose root directory is ROOT itself (seen from another mount
    namespace a pivoted root reads as "/": the directory is compared, not its name) or
    below it by name (a process that made namespaces of its own, as a container does, and
    whose parent is gone), and the descendants of all these. With VERIFY_NAMESPACES, the
    namespaces count only while a process in them has ROOT mounted or as its root: the
    namespace ids of an instance that is gone may have been given to others."""
    parents = {}
    matched = set()
    in_namespaces = set()
    verified = not verify_namespaces
    try:
        st = os.stat(root)
        identity = (st.st_dev, st.st_ino)
    except OSError:
        identity = None
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        pid = int(entry)
        stat = proc_stat(pid)
        if stat is None or stat[0] == "Z":
            continue
        parents[pid] = stat[1]
        in_mnt = ns_id(pid, "mnt") in mnts
        rooted = same_file(pid, identity)
        if in_mnt or ns_id(pid, "net") == net:
            in_namespaces.add(pid)
            if in_mnt and not verified and (rooted or mounts_root(pid, root)):
                verified = True
        pid_root = root_of(pid)
        if rooted or (pid_root is not None and (pid_root == root or pid_root.startswith(root + "/"))):
            matched.add(pid)
    if verified:
        matched |= in_namespaces
    children = {}
    for pid, ppid in parents.items():
        children.setdefault(ppid, []).append(pid)
    found = set()
    todo = list(matched)
    while todo:
        pid = todo.pop()
        if pid in found:
            continue
        found.add(pid)
        todo.extend(children.get(pid, ()))
    return found - set(exclude)


def end_processes(mnts, net, root, exclude, verify_namespaces=False):
    """SIGKILL for every process of the instance, each by its id; returns those left."""
    stopped = set()
    # Stopped first, so that none forks, or leaves the tree by its parent's end, unseen.
    for _ in range(FREEZE_ROUNDS):
        new = members(mnts, net, root, exclude, verify_namespaces) - stopped
        if not new:
            break
        for pid in new:
            try:
                os.kill(pid, signal.SIGSTOP)
            except ProcessLookupError:
                pass
        stopped |= new
    for pid in stopped | members(mnts, net, root, exclude, verify_namespaces):
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    deadline = time.monotonic() + KILL_LIMIT_S
    while True:
        left = members(mnts, net, root, exclude, verify_namespaces)
        if not left or time.monotonic() >= deadline:
            return left
        for pid in left:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        time.sleep(0.05)


class Listeners:
    """The TCP listeners of this process's network namespace, asked of the kernel through
    sock_diag with the listening state alone: the kernel then walks its table of listening
    sockets only (reading /proc/net/tcp walks every bucket of the established table, some
    3 ms a time here)."""

    NETLINK_SOCK_DIAG = 4
    SOCK_DIAG_BY_FAMILY = 20
    NLMSG_ERROR = 2
    NLMSG_DONE = 3
    NLM_F_REQUEST = 0x1
    NLM_F_DUMP = 0x300
    TCPF_LISTEN = 1 << 10
    HEADER = struct.Struct("=IHHII")
    # inet_diag_req_v2: family, protocol, ext, pad, states, then the socket id (48 bytes).
    REQUEST = struct.Struct("=BBBBI48s")
    # inet_diag_msg: family, state, timer, retrans, then the id: sport, dport (big-endian),
    # source and destination address (16 bytes each), interface, cookie.
    MESSAGE = struct.Struct("=BBBB2s2s16s16s")
    # One datagram of the answer: the kernel fills at most this much at a time.
    RECEIVE_BYTES = 64 * 1024
    # The kernel answers a dump at once; this only ends a wait that cannot happen.
    ANSWER_LIMIT_S = 5.0

    def __init__(self):
        self.sock = socket.socket(socket.AF_NETLINK, socket.SOCK_DGRAM | socket.SOCK_CLOEXEC, self.NETLINK_SOCK_DIAG)
        self.sock.settimeout(self.ANSWER_LIMIT_S)
        self.seq = 0

    def dump(self, family):
        """(address, port) of each listener of FAMILY."""
        self.seq += 1
        body = self.REQUEST.pack(family, socket.IPPROTO_TCP, 0, 0, self.TCPF_LISTEN, bytes(48))
        self.sock.send(self.HEADER.pack(self.HEADER.size + len(body), self.SOCK_DIAG_BY_FAMILY,
                                        self.NLM_F_REQUEST | self.NLM_F_DUMP, self.seq, 0) + body)
        found = []
        width = 4 if family == socket.AF_INET else 16
        while True:
            data = self.sock.recv(self.RECEIVE_BYTES)
            offset = 0
            while offset + self.HEADER.size <= len(data):
                length, kind, _, seq, _ = self.HEADER.unpack_from(data, offset)
                if length < self.HEADER.size:
                    return found
                if seq == self.seq:
                    if kind == self.NLMSG_DONE:
                        return found
                    if kind == self.NLMSG_ERROR:
                        raise OSError(f"sock_diag refused the dump of family {family}")
                    if kind == self.SOCK_DIAG_BY_FAMILY:
                        _, _, _, _, sport, _, source, _ = self.MESSAGE.unpack_from(data, offset + self.HEADER.size)
                        found.append((socket.inet_ntop(family, source[:width]), int.from_bytes(sport, "big")))
                offset += (length + 3) & ~3

    def ports(self, skip):
        """{port: address to reach it at} for the listeners on 0.0.0.0, ::, 127.0.0.1."""
        ports = {}
        for family in (socket.AF_INET, socket.AF_INET6):
            for address, port in self.dump(family):
                if port in skip:
                    continue
                if address in ("0.0.0.0", "127.0.0.1", "::ffff:0.0.0.0", "::ffff:127.0.0.1"):
                    ports[port] = "127.0.0.1"
                elif address == "::":
                    ports.setdefault(port, "::1")
        return ports


async def pipe(reader, writer):
    """Copies READER to WRITER; the end of READER's data becomes WRITER's half-close."""
    try:
        while data := await reader.read(COPY_CHUNK):
            writer.write(data)
            await writer.drain()
        if writer.can_write_eof():
            writer.write_eof()
    except (ConnectionError, OSError):
        # A reset or a failed write ends both directions.
        writer.transport.abort()
        raise


async def relay(client_reader, client_writer, make_socket, address, name):
    """Connects to ADDRESS through a socket from MAKE_SOCKET and copies both ways."""
    family = socket.AF_INET6 if ":" in address[0] else socket.AF_INET
    try:
        sock = make_socket(family)
    except OSError as e:
        log(name, f"no socket for {address[0]}:{address[1]}: {e.strerror}")
        client_writer.transport.abort()
        return
    try:
        sock.setblocking(False)
        loop = asyncio.get_running_loop()
        await asyncio.wait_for(loop.sock_connect(sock, address), CONNECT_LIMIT_S)
        reader, writer = await asyncio.open_connection(sock=sock)
    except (OSError, asyncio.TimeoutError):
        sock.close()
        client_writer.transport.abort()
        return
    try:
        # Each direction to its end: a reset or a failed write in one aborts the other's writer.
        await asyncio.gather(pipe(client_reader, writer), pipe(reader, client_writer), return_exceptions=True)
    finally:
        for w in (writer, client_writer):
            w.close()


class Forwarder:
    """The machine's 127.0.0.1:PORT for each port listened on in the instance."""

    def __init__(self, name, host_net, home_net):
        self.name = name
        self.host_net = host_net
        self.home_net = home_net
        self.servers = {}
        self.targets = {}
        self.skipped = set()

    def instance_socket(self, family):
        # This process lives in the instance's network namespace.
        return socket.socket(family, socket.SOCK_STREAM)

    async def update(self, wanted):
        for port in [p for p in self.servers if p not in wanted]:
            self.servers.pop(port).close()
            self.targets.pop(port, None)
            log(self.name, f"port {port}: no longer listened on in the instance; forward ended")
        for port, target in wanted.items():
            self.targets[port] = target
            if port in self.servers:
                continue
            try:
                sock = self.machine_listener(port)
            except OSError as e:
                if port not in self.skipped:
                    log(self.name, f"port {port} is not forwarded: 127.0.0.1:{port} on this machine: {e.strerror}")
                    self.skipped.add(port)
                continue
            self.skipped.discard(port)
            self.servers[port] = await asyncio.start_server(
                lambda r, w, port=port: relay(r, w, self.instance_socket, (self.targets.get(port, target), port),
                                              self.name),
                sock=sock, limit=COPY_CHUNK)
            log(self.name, f"port {port}: 127.0.0.1:{port} on this machine forwards to {target}:{port} in the instance")
        self.skipped &= wanted.keys()

    def machine_listener(self, port):
        sock = socket_in(self.host_net, self.home_net, socket.AF_INET)
        try:
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            sock.bind(("127.0.0.1", port))
            sock.listen(LISTEN_BACKLOG)
            sock.setblocking(False)
        except OSError:
            sock.close()
            raise
        return sock

    def close(self):
        for server in self.servers.values():
            server.close()
        self.servers.clear()


class Sessions:
    """The processes that `wsl -d` became: files DIR/PID holding the process's start time."""

    def __init__(self, directory):
        self.directory = directory

    def any_running(self):
        running = False
        try:
            entries = os.listdir(self.directory)
        except FileNotFoundError:
            return False
        for entry in entries:
            path = os.path.join(self.directory, entry)
            try:
                with open(path, encoding="ascii") as f:
                    start = f.read().strip()
            except OSError:
                continue
            stat = proc_stat(entry) if entry.isdigit() else None
            # A process id reused by another process, or a session that ended.
            if stat is None or stat[0] == "Z" or stat[2] != start:
                try:
                    os.unlink(path)
                except OSError:
                    pass
                continue
            running = True
        return running


def write_state(path, content):
    temporary = f"{path}.new"
    with open(temporary, "w", encoding="ascii") as f:
        f.write(content)
    os.replace(temporary, path)


def remove_state_if_ours(path, content):
    try:
        with open(path, encoding="ascii") as f:
            if f.read() != content:
                return
        os.unlink(path)
    except OSError:
        pass


async def hold(args, root_process):
    name = args.name
    loop = asyncio.get_running_loop()
    host_net = args.host_net_fd
    os.set_inheritable(host_net, False)
    home_net = os.open("/proc/self/ns/net", os.O_RDONLY | os.O_CLOEXEC)
    me = os.getpid()
    mnt, net = ns_id(me, "mnt"), ns_id(me, "net")
    if ns_id(me, "net") == os.fstat(host_net).st_ino:
        raise SystemExit("hold: runs in the machine's own network namespace, not an instance's")

    # The wait between two looks: a bare future and a timer (asyncio.wait_for costs a task a time).
    stop = False
    pause = loop.create_future()

    def on_signal():
        nonlocal stop
        stop = True
        if not pause.done():
            pause.set_result(None)

    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        loop.add_signal_handler(sig, on_signal)

    forwarder = Forwarder(name, host_net, home_net)
    inward_servers = []

    def machine_socket(family):
        return socket_in(host_net, home_net, family)

    for port in args.inward:
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        sock.bind(("127.0.0.1", port))
        sock.listen(LISTEN_BACKLOG)
        sock.setblocking(False)
        inward_servers.append(await asyncio.start_server(
            lambda r, w, port=port: relay(r, w, machine_socket, ("127.0.0.1", port), name),
            sock=sock, limit=COPY_CHUNK))

    listeners = Listeners()
    sessions = Sessions(args.sessions)
    lock = os.open(args.lock, os.O_RDWR | os.O_CREAT | os.O_CLOEXEC, 0o644)
    root_pid, lifeline = root_process
    root_mnt = ns_id(root_pid, "mnt")
    state = f"{me} {proc_stat(me)[2]} {mnt} {net} {root_pid} {root_mnt}\n{args.root}\n"
    write_state(args.state, state)
    log(name, f"running (process {me}, the distribution's root in process {root_pid}); {args.root}")

    idle_since = None
    locked = False
    while not stop:
        ended, _ = os.waitpid(root_pid, os.WNOHANG)
        if ended == root_pid:
            log(name, f"the distribution's root process ({root_pid}) ended; stopping")
            break
        try:
            wanted = listeners.ports(set(args.inward))
        except OSError as e:
            # The forwards stay as they are until the next look.
            log(name, f"the instance's listeners could not be read: {e}")
        else:
            await forwarder.update(wanted)
        if sessions.any_running():
            idle_since = None
        elif idle_since is None:
            idle_since = time.monotonic()
        elif time.monotonic() - idle_since >= IDLE_STOP_S:
            # The stand-in holds the lock from a look at the instance to the session it
            # registers: under it, no session can be on its way in.
            try:
                fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
                locked = True
            except BlockingIOError:
                pass
            if locked and not sessions.any_running():
                log(name, f"no command has run for {IDLE_STOP_S:.0f} s; stopping")
                break
            if locked:
                fcntl.flock(lock, fcntl.LOCK_UN)
                locked = False
                idle_since = None
        if stop:
            break
        pause = loop.create_future()
        timer = loop.call_later(SCAN_INTERVAL_S, lambda waiting=pause: waiting.done() or waiting.set_result(None))
        await pause
        timer.cancel()

    forwarder.close()
    for server in inward_servers:
        server.close()
    left = end_processes({mnt, root_mnt}, net, args.root, [me])
    os.close(lifeline)
    if left:
        log(name, f"still running after SIGKILL: {sorted(left)}")
    remove_state_if_ours(args.state, state)
    log(name, "stopped")
    # The lock, if held, goes with this process.


def end(args):
    left = end_processes({args.mnt, args.root_mnt}, args.net, args.root, [os.getpid()], verify_namespaces=True)
    if left:
        print(f"still running after SIGKILL: {' '.join(map(str, sorted(left)))}", file=sys.stderr)
        return 1
    return 0


def ports(text):
    values = [int(p) for p in text.split(",") if p]
    if any(not 0 < p < 65536 for p in values):
        raise argparse.ArgumentTypeError(f"not a port list: {text}")
    return values


def main():
    parser = argparse.ArgumentParser(prog="instance.py")
    commands = parser.add_subparsers(dest="command", required=True)
    h = commands.add_parser("hold")
    h.add_argument("--name", required=True)
    h.add_argument("--root", required=True)
    h.add_argument("--state", required=True)
    h.add_argument("--sessions", required=True)
    h.add_argument("--lock", required=True)
    h.add_argument("--host-net-fd", type=int, required=True)
    h.add_argument("--inward", type=ports, default=[])
    e = commands.add_parser("end")
    e.add_argument("--root", required=True)
    e.add_argument("--mnt", type=int, required=True)
    e.add_argument("--root-mnt", type=int, required=True)
    e.add_argument("--net", type=int, required=True)
    args = parser.parse_args()
    if args.command == "hold":
        # Before the event loop and its threads: a fork of a bare process.
        root_process = start_root_process(args.root)
        asyncio.run(hold(args, root_process))
        return 0
    return end(args)


if __name__ == "__main__":
    sys.exit(main())
