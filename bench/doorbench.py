#!/usr/bin/env python3
"""The host's browser door against its native door, in one run on loopback.

A host plays in tmux (Diroz steered by nobody, Space pressed now and then, so that the game goes
on through its boxes); raw watchers of both kinds, in this process, read everything and send
their alives as the real remotes do. A browser watcher is a WebSocket client that speaks the
game's protocol in binary messages and answers the host's pings, as a page's network stack does.

- Bytes a move: one native and one browser watcher side by side for the same moves; the bytes on
  the wire to each (a browser's are the frames' too). Goal: at most 1.2x.
- The host's CPU (user and system time of its process) with 16 native watchers, then with 16
  browser watchers, for the same time each. Goal: at most 1.3x.
"""
import argparse
import json
import os
import re
import select
import socket
import struct
import subprocess
import sys
import time

PROTOCOL_VERSION = 2
MOVE_S = 0.10204  # the game's move period, 50 ticks of the PC's clock


def tmux(name, *args):
    return subprocess.run(["tmux", "-L", name, *args], check=True, capture_output=True,
                          text=True).stdout


def freeport():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Watcher:
    """A raw watcher: its hello, then everything read and counted, an alive every second."""

    def __init__(self, port, code, browser):
        self.sock = socket.create_connection(("127.0.0.1", port))
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.browser = browser
        self.wire = 0      # bytes read off the socket
        self.taken = 0     # bytes of the game's stream
        self.buffer = b""
        self.open = not browser
        self.lastalive = time.monotonic()
        hello = b"tavoline" + struct.pack(">HB", PROTOCOL_VERSION, 2) + code.encode()
        message = bytes([0x01]) + struct.pack(">H", len(hello)) + hello
        if browser:
            self.sock.sendall(("GET /tavoline HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n"
                               "Upgrade: websocket\r\nConnection: Upgrade\r\n"
                               "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                               "Sec-WebSocket-Version: 13\r\nOrigin: http://127.0.0.1:%d\r\n\r\n"
                               % (port, port)).encode())
            self.pending = message
        else:
            self.sock.sendall(message)

    def frame(self, opcode, payload):
        mask = os.urandom(4)
        head = bytes([0x80 | opcode])
        head += bytes([0x80 | len(payload)]) if len(payload) < 126 else \
            bytes([0x80 | 126]) + struct.pack(">H", len(payload))
        return head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload))

    def send(self, message):
        self.sock.sendall(self.frame(0x2, message) if self.browser else message)

    def fileno(self):
        return self.sock.fileno()

    def readable(self):
        data = self.sock.recv(65536)
        if not data:
            raise EOFError("the host closed a watcher")
        self.wire += len(data)
        if not self.browser:
            self.taken += len(data)
            return
        self.buffer += data
        if not self.open:
            end = self.buffer.find(b"\r\n\r\n")
            if end < 0:
                return
            self.buffer = self.buffer[end + 4:]
            self.open = True
            self.send(self.pending)
        while len(self.buffer) >= 2:
            length, head = self.buffer[1] & 0x7F, 2
            if length == 126:
                if len(self.buffer) < 4:
                    return
                length, head = struct.unpack(">H", self.buffer[2:4])[0], 4
            if len(self.buffer) < head + length:
                return
            opcode, payload = self.buffer[0] & 0x0F, self.buffer[head:head + length]
            self.buffer = self.buffer[head + length:]
            if opcode == 0x2:
                self.taken += len(payload)
            elif opcode == 0x9:
                self.sock.sendall(self.frame(0xA, payload))

    def tick(self, now):
        if self.open and now - self.lastalive >= 1.0:
            self.lastalive = now
            self.send(bytes([0x14]) + struct.pack(">HQ", 8, self.taken))


def pump(watchers, seconds, name):
    end = time.monotonic() + seconds
    nextspace = time.monotonic() + 1.0
    while time.monotonic() < end:
        ready, _, _ = select.select(watchers, [], [], 0.05)
        for w in ready:
            w.readable()
        now = time.monotonic()
        for w in watchers:
            w.tick(now)
        if now >= nextspace:  # through the boxes of a death or a level
            tmux(name, "send-keys", "Space")
            nextspace = now + 1.0


def cputime(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tavoline", required=True)
    parser.add_argument("--seconds", type=float, default=15.0)
    parser.add_argument("--markdown")
    parser.add_argument("--json")
    args = parser.parse_args()
    name = "tavoline-doorbench-%d" % os.getpid()
    port = freeport()
    tmux(name, "-f", "/dev/null", "new-session", "-d", "-x", "80", "-y", "25",
         "TERM=xterm-256color exec %s --host 127.0.0.1:%d --mute" % (args.tavoline, port))
    try:
        tmux(name, "set", "-g", "status", "off")
        deadline = time.monotonic() + 10
        code = None
        while code is None and time.monotonic() < deadline:
            m = re.search(r"--watch \S+ --code ([0-9A-Z]{5})-([0-9A-Z]{5})",
                          tmux(name, "capture-pane", "-p"))
            code = m.group(1) + m.group(2) if m else None
            time.sleep(0.05)
        if code is None:
            sys.exit("doorbench: the host showed no watch code")
        pid = int(tmux(name, "display-message", "-p", "#{pane_pid}").strip())
        tmux(name, "send-keys", "Enter")
        time.sleep(0.5)
        tmux(name, "send-keys", "Space")

        pair = [Watcher(port, code, False), Watcher(port, code, True)]
        pump(pair, 1.0, name)  # both greeted, the first picture sent
        before = [w.wire for w in pair]
        pump(pair, args.seconds, name)
        moves = args.seconds / MOVE_S
        native, browser = [(w.wire - b) / moves for w, b in zip(pair, before)]
        for w in pair:
            w.sock.close()

        cpu = {}
        for kind, isbrowser in (("native", False), ("browser", True)):
            watchers = []
            for _ in range(4):  # a few at a time: the host lets 8 greet at once
                watchers += [Watcher(port, code, isbrowser) for _ in range(4)]
                pump(watchers, 0.5, name)
            start = cputime(pid)
            pump(watchers, args.seconds, name)
            cpu[kind] = (cputime(pid) - start) / args.seconds
            for w in watchers:
                w.sock.close()
            pump([], 1.0, name)
    finally:
        subprocess.run(["tmux", "-L", name, "kill-server"], capture_output=True)

    results = {
        "bytes_per_move_native": round(native, 2),
        "bytes_per_move_browser": round(browser, 2),
        "bytes_ratio": round(browser / native, 3),
        "cpu_16_native": round(cpu["native"], 4),
        "cpu_16_browser": round(cpu["browser"], 4),
        "cpu_ratio": round(cpu["browser"] / cpu["native"], 3) if cpu["native"] > 0 else None,
    }
    lines = [
        "## The browser's door against the native door (loopback, one run)",
        "",
        "| | native watcher | browser watcher | ratio | goal |",
        "|---|---|---|---|---|",
        "| bytes a move on the wire | %.1f | %.1f | %.2fx | at most 1.2x |"
        % (native, browser, results["bytes_ratio"]),
        "| host CPU with 16 watchers (s/s) | %.4f | %.4f | %sx | at most 1.3x |"
        % (cpu["native"], cpu["browser"], results["cpu_ratio"]),
    ]
    print("\n".join(lines))
    if args.markdown:
        with open(args.markdown, "w") as f:
            f.write("\n".join(lines) + "\n")
    if args.json:
        with open(args.json, "w") as f:
            json.dump(results, f, indent=1)


if __name__ == "__main__":
    main()
