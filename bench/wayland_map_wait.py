#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Starts a program as a client of the sway at $SWAYSOCK and reports, in one line, the
# milliseconds from its start to sway mapping its first window (its first frame
# committed), then its resident, anonymous and shared-memory KiB once it has been idle
# for IDLE_MS; the same line as map_wait's.
# usage: wayland_map_wait.py IDLE_MS PROGRAM [ARGS...]
import json
import os
import signal
import socket
import struct
import sys
import time

MAGIC = b"i3-ipc"
SUBSCRIBE = 2


def send(sock, kind, payload):
    data = payload.encode()
    sock.sendall(MAGIC + struct.pack("=II", len(data), kind) + data)


def receive(sock):
    head = b""
    while len(head) < 14:
        chunk = sock.recv(14 - len(head))
        if not chunk:
            raise EOFError("sway went away")
        head += chunk
    length, kind = struct.unpack("=II", head[6:])
    body = b""
    while len(body) < length:
        body += sock.recv(length - len(body))
    return kind, json.loads(body)


def status_kib(pid, field):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return -1


def main():
    idle_ms = int(sys.argv[1])
    argv = sys.argv[2:]
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    sock.connect(os.environ["SWAYSOCK"])
    send(sock, SUBSCRIBE, '["window"]')
    receive(sock)  # {"success": true}
    null = os.open(os.devnull, os.O_RDWR)
    start = time.monotonic()
    pid = os.fork()
    if pid == 0:
        os.dup2(null, 1)
        os.dup2(null, 2)
        os.execvp(argv[0], argv)
    sock.settimeout(20)
    while True:
        _, event = receive(sock)
        if event.get("change") == "new" and event["container"].get("pid") == pid:
            break
    mapped = (time.monotonic() - start) * 1000
    time.sleep(idle_ms / 1000)
    figures = [status_kib(pid, f) for f in ("VmRSS", "RssAnon", "RssShmem")]
    os.kill(pid, signal.SIGTERM)
    for _ in range(100):
        if os.waitpid(pid, os.WNOHANG)[0]:
            break
        time.sleep(0.05)
    else:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
    print("%.2f %d %d %d" % (mapped, *figures))


main()
