#!/usr/bin/env python3
"""Clicks with a virtual pointer on a wlroots compositor (sway), as a mouse would.

A headless sway has no input device, so its seat offers no pointer and no client gets clicks;
the compositor's virtual pointer protocol adds one. Spoken on the Wayland socket directly, so no
tool beyond Python is needed.
  wayland_pointer.py WIDTH HEIGHT X Y [CLICKS [GAP_MS]]
moves to X,Y of a WIDTH x HEIGHT layout and clicks the left button CLICKS times (default 1),
GAP_MS apart (default 100). Needs XDG_RUNTIME_DIR and WAYLAND_DISPLAY.
"""
import os
import socket
import struct
import sys
import time

BUTTON_LEFT = 0x110  # BTN_LEFT of linux/input-event-codes.h


class Connection:
    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(path)
        self.buffer = b""
        self.next_id = 2

    def new_id(self):
        self.next_id += 1
        return self.next_id - 1

    def send(self, obj, opcode, *args):
        body = b""
        for arg in args:
            if isinstance(arg, str):
                data = arg.encode() + b"\0"
                body += struct.pack("<I", len(data)) + data + b"\0" * (-len(data) % 4)
            else:
                body += struct.pack("<I", arg & 0xFFFFFFFF)
        self.sock.sendall(struct.pack("<II", obj, (8 + len(body)) << 16 | opcode) + body)

    def events(self):
        while True:
            while len(self.buffer) >= 8:
                obj, word = struct.unpack("<II", self.buffer[:8])
                size = word >> 16
                if len(self.buffer) < size:
                    break
                body, self.buffer = self.buffer[8:size], self.buffer[size:]
                yield obj, word & 0xFFFF, body
            data = self.sock.recv(65536)
            if not data:
                raise SystemExit("wayland_pointer: the compositor closed the connection")
            self.buffer += data

    def roundtrip(self, on_event=lambda obj, opcode, body: None):
        callback = self.new_id()
        self.send(1, 0, callback)  # wl_display.sync
        for obj, opcode, body in self.events():
            if obj == callback:
                return
            if obj == 1 and opcode == 0:  # wl_display.error
                raise SystemExit("wayland_pointer: protocol error " + body[8:].decode(errors="replace"))
            on_event(obj, opcode, body)


def main():
    width, height, x, y = (int(a) for a in sys.argv[1:5])
    clicks = int(sys.argv[5]) if len(sys.argv) > 5 else 1
    gap = int(sys.argv[6]) / 1000 if len(sys.argv) > 6 else 0.1
    wl = Connection(os.path.join(os.environ["XDG_RUNTIME_DIR"], os.environ["WAYLAND_DISPLAY"]))
    registry = wl.new_id()
    wl.send(1, 1, registry)  # wl_display.get_registry
    found = {}

    def global_event(obj, opcode, body):
        if obj == registry and opcode == 0:
            name, length = struct.unpack("<II", body[:8])
            found[body[8:8 + length - 1].decode()] = name

    wl.roundtrip(global_event)
    interface = "zwlr_virtual_pointer_manager_v1"
    if interface not in found:
        raise SystemExit("wayland_pointer: the compositor has no virtual pointer")
    manager = wl.new_id()
    wl.send(registry, 0, found[interface], interface, 1, manager)  # wl_registry.bind
    pointer = wl.new_id()
    wl.send(manager, 0, 0, pointer)  # create_virtual_pointer on the default seat
    wl.roundtrip()
    # Clients learn of the seat's new pointer by an event of their own: let them take it.
    time.sleep(0.5)

    def now():
        return int(time.monotonic() * 1000)

    wl.send(pointer, 1, now(), x, y, width, height)  # motion_absolute
    wl.send(pointer, 4)  # frame
    wl.roundtrip()
    time.sleep(0.2)
    for i in range(clicks):
        if i:
            time.sleep(gap)
        for state in (1, 0):
            wl.send(pointer, 2, now(), BUTTON_LEFT, state)  # button
            wl.send(pointer, 4)
            wl.roundtrip()
    time.sleep(0.2)  # the clicks reach the clients before the pointer goes away


if __name__ == "__main__":
    main()
