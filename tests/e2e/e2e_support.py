#!/usr/bin/env python3
"""What the end-to-end runs share: waiting for a condition, and a time server on loopback with
this machine's clock (the notifier checks mail only with the network's date).
Imported: start_clock() serves on a thread and returns the port. Run: prints the port and serves
until killed."""
import json
import socket
import struct
import subprocess
import threading
import time


def _serve(sock):
    while True:
        try:
            request, peer = sock.recvfrom(512)
        except OSError:
            return
        if len(request) < 48:
            continue
        now = time.time() + 2208988800  # seconds from 1900 on
        answer = bytearray(48)
        answer[0], answer[1] = 4 << 3 | 4, 2  # version 4, a server, stratum 2
        answer[24:32] = request[40:48]
        answer[40:48] = struct.pack("!II", int(now), int(now % 1 * 2**32))
        sock.sendto(bytes(answer), peer)


def _bound():
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind(("127.0.0.1", 0))
    return sock


def start_clock():
    sock = _bound()
    threading.Thread(target=_serve, args=(sock,), daemon=True).start()
    return sock.getsockname()[1]


def wait_for(what, predicate, log, give_up, timeout=20.0, while_waiting=None):
    """The predicate's first true value, asked every 0.2 s; give_up(text) when none came in
    `timeout` seconds. A long wait is logged."""
    start = time.monotonic()
    while time.monotonic() < start + timeout:
        if while_waiting:
            while_waiting()
        value = predicate()
        if value:
            if time.monotonic() - start > 3:
                log(f"waited {time.monotonic() - start:.1f} s for {what}")
            return value
        time.sleep(0.2)
    return give_up(f"timed out waiting for {what}")


def read_report(path):
    """A program's read-only automation report, or None while there is none (or half of one)."""
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


def window_in(report, name):
    for w in (report or {}).get("windows", []):
        if w["name"] == name:
            return w
    return None


def widget_in(report, name, window=None):
    for w in (report or {}).get("windows", []):
        if window and w["name"] != window:
            continue
        for child in w["widgets"]:
            if child["name"] == name:
                return child
    return None


def end_process(p):
    """Asks a process to end, then makes it."""
    if p.poll() is None:
        p.terminate()
        try:
            p.wait(timeout=10)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()


if __name__ == "__main__":
    sock = _bound()
    print(sock.getsockname()[1], flush=True)
    _serve(sock)
