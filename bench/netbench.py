#!/usr/bin/env python3
"""Network bench: what a hosted game costs on loopback.

The host runs in an 80x25 pseudo-terminal as in the terminal bench (termbench.py, whose Session,
Steering and figures it uses), Diroz steered round a square. The remotes are played by this
script over loopback, speaking the protocol of src/platform/net/protocol.h: a watcher greets with
the watch code read off the host's title screen and then counts every byte it is sent; the guest
greets with the join code and steers Ruva round a square of its own with W A S D; a stopped
remote greets and then never reads again, as a stopped process would not.

Figures, each over a stretch of play:
- bytes a move on the wire to one watcher, against the bytes a move the host's own terminal gets;
- the host's CPU per 10 s with the guest and 16 watchers, against alone (the computer steering
  Ruva, no remote);
- the host's pace (drift over the stretch, as the terminal bench takes it) with a stopped watcher.

- the time from the guest's key to its effect on the guest's own picture (its P to the pause box
  in the cells it is sent), at round trips of 0, 50 and 150 ms: the delay is a line of this
  script's own between the guest and the host, which holds each byte for half the round trip
  each way (a delay line in user space, as this machine's kernel has no netem).

Usage: netbench.py --tavoline PATH [--play-seconds 10] [--markdown FILE]
"""

import argparse
import os
import re
import select
import socket
import struct
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import termbench as tb  # noqa: E402

PROTOCOL_VERSION = 1
GUEST, WATCHER = 1, 2
TWO_WORMS_MOVE_S = 40000 / tb.DELAY_UNITS_PER_S  # each worm's move waits this long with two


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


class Remote:
    """One remote played by the bench: greets, then reads (or not) and may send keys."""

    def __init__(self, port, role, code, reading=True):
        self.sock = socket.create_connection(("127.0.0.1", port))
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.sock.setblocking(False)
        payload = b"tavoline" + struct.pack(">HB", PROTOCOL_VERSION, role) + code.encode()
        self.sock.sendall(struct.pack(">BH", 0x01, len(payload)) + payload)
        self.reading = reading
        self.bytes = 0

    def take(self):
        if not self.reading:
            return
        try:
            while True:
                data = self.sock.recv(65536)
                if not data:
                    return
                self.bytes += len(data)
        except BlockingIOError:
            pass

    def key(self, ch):
        self.sock.sendall(struct.pack(">BHH", 0x20, 2, ord(ch)))

    def close(self):
        self.sock.close()


class DelayLine:
    """A TCP relay between one client and the host that holds every byte for `one_way_s` in each
    direction before passing it on."""

    def __init__(self, host_port, one_way_s):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.port = self.listener.getsockname()[1]
        self.host_port = host_port
        self.one_way_s = one_way_s
        self.pairs = []  # (from, to, [(due, bytes)])

    def pump(self):
        ready, _, _ = select.select([self.listener] + [p[0] for p in self.pairs], [], [], 0)
        t = time.monotonic()
        for sock in ready:
            if sock is self.listener:
                client, _ = self.listener.accept()
                host = socket.create_connection(("127.0.0.1", self.host_port))
                for x in (client, host):
                    x.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                self.pairs += [(client, host, []), (host, client, [])]
                continue
            for src, dst, held in self.pairs:
                if src is sock:
                    data = src.recv(65536)
                    if data:
                        held.append((t + self.one_way_s, data))
        for _, dst, held in self.pairs:
            while held and held[0][0] <= t:
                dst.sendall(held.pop(0)[1])

    def next_due(self):
        dues = [held[0][0] for _, _, held in self.pairs if held]
        return min(dues) if dues else None


class Picture:
    """The cells a remote is sent, kept as the remote keeps them."""

    def __init__(self):
        self.cells = bytearray(4000)
        self.buffer = b""

    def feed(self, data):
        self.buffer += data
        while len(self.buffer) >= 3:
            kind, length = struct.unpack(">BH", self.buffer[:3])
            if len(self.buffer) < 3 + length:
                return
            body, self.buffer = self.buffer[3:3 + length], self.buffer[3 + length:]
            if kind == 0x10:
                self.cells[:] = body
            elif kind == 0x11:
                i = 0
                while i < len(body):
                    start, count = struct.unpack(">HB", body[i:i + 3])
                    self.cells[start * 2:(start + count) * 2] = body[i + 3:i + 3 + count * 2]
                    i += 3 + count * 2

    def text(self, col, row, n):
        return bytes(self.cells[(row * 80 + col) * 2:(row * 80 + col + n) * 2:2]).decode("latin-1")


def codes(session):
    """The join and watch codes from the host's title screen."""
    found = {}
    for _, screen in tb.screen_replay(session.chunks):
        text = "\n".join(screen.display)
        for kind in ("join", "watch"):
            m = re.search(r"--%s \S+ --code ([0-9A-Z]{5}-[0-9A-Z]{5})" % kind, text)
            if m:
                found[kind] = m.group(1).replace("-", "")
    return found.get("join"), found.get("watch")


class Pump:
    """Runs the host's session and the remotes together: every remote is read whenever the host's
    output is, and the guest steers Ruva round a square on its own clock."""

    def __init__(self, session, steer, remotes, guest=None):
        self.s = session
        self.steer = steer
        self.remotes = remotes
        self.guest = guest
        self.direction = "a"
        self.next_turn = None

    def __call__(self, t, data):
        for r in self.remotes:
            r.take()
        if self.guest is not None:
            if self.next_turn is None:
                self.next_turn = t + tb.SIDE * 2 * TWO_WORMS_MOVE_S
            elif t >= self.next_turn:
                self.direction = {"a": "w", "w": "d", "d": "s", "s": "a"}[self.direction]
                self.guest.key(self.direction)
                self.next_turn += tb.SIDE * 2 * TWO_WORMS_MOVE_S
        wake = self.steer(t, data)
        soon = t + 0.02 if self.remotes else None
        candidates = [x for x in (wake, soon, self.next_turn) if x is not None]
        return min(candidates) if candidates else None


def run(path, play_s, remotes_of):
    """One hosted game: the title, the level begun, one stretch of play measured with the remotes
    that remotes_of(port, join, watch) connects at the title."""
    port = free_port()
    home = tempfile.mkdtemp(prefix="tavoline-netbench-")
    s = tb.Session([path, "--mute", "--host", "127.0.0.1:%d" % port], tb.env_for(home))
    tb.pump_for(s, tb.INTRO_TUNE_S + 0.8)
    join, watch = codes(s)
    if not join or not watch:
        raise SystemExit("netbench: no codes on the host's title screen")
    remotes, guest = remotes_of(port, join, watch)
    steer = tb.Steering(s, tb.CSI_ARROWS, "right")
    pump = Pump(s, steer, remotes, guest)
    tb.pump_for(s, 0.5, pump)
    s.send(b" ")
    tb.pump_for(s, 0.5, pump)
    s.send(b" ")
    tb.pump_for(s, 2.5, pump)  # the level's tune
    steer.arm()
    tb.pump_for(s, 1.0, pump)
    for r in remotes:
        r.take()
    b0 = [r.bytes for r in remotes]
    c0, w0 = s.cpu_seconds(), s.elapsed()
    tb.pump_for(s, play_s, pump)
    w1 = s.elapsed()
    for r in remotes:
        r.take()
    fig = {"cpu_play": (s.cpu_seconds() - c0) * 10.0 / (w1 - w0)}
    fig.update(tb.play_figures(s, steer, w0, w1, TWO_WORMS_MOVE_S))
    fig["wire_bytes"] = [r.bytes - b for r, b in zip(remotes, b0)]
    fig["seconds"] = w1 - w0
    s.close(quit_keys=[(0.05, b"\x1b"), (0.2, b"y")])
    for r in remotes:
        r.close()
    return fig


PAUSEBOX = "Game Paused...Push Space!"


def key_to_screen(path, round_trip_s, samples):
    """The guest's P to the pause box in the guest's own picture, through a delay line."""
    port = free_port()
    home = tempfile.mkdtemp(prefix="tavoline-netbench-")
    s = tb.Session([path, "--mute", "--host", "127.0.0.1:%d" % port], tb.env_for(home))
    tb.pump_for(s, tb.INTRO_TUNE_S + 0.8)
    join, _ = codes(s)
    line = DelayLine(port, round_trip_s / 2)
    guest = Remote(line.port, GUEST, join)
    picture = Picture()

    def pump(seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            line.pump()
            try:
                data = guest.sock.recv(65536)
                if data:
                    picture.feed(data)
            except BlockingIOError:
                pass
            s.pump_until(s.elapsed() + 0.0005)

    pump(0.5 + round_trip_s)
    s.send(b" ")
    pump(0.5)
    s.send(b" ")
    pump(2.5)
    times = []
    i = 0
    while len(times) < samples and i < 3 * samples:
        i += 1
        pump(0.5 + 0.037 * i)  # a different point of the tick each time
        if "Push Space" in picture.text(27, 12, 25) or "dies" in picture.text(27, 12, 25):
            # A worm ran into the wall (neither is steered): the boxes answered, the level's tune
            # waited out, and the sample taken again.
            while "Push Space" in picture.text(27, 12, 25) or "dies" in picture.text(27, 12, 25):
                s.send(b" ")
                pump(0.6)
            pump(2.5)
            continue
        t0 = time.monotonic()
        guest.key("p")
        while picture.text(27, 12, 25) != PAUSEBOX and time.monotonic() - t0 < 3:
            pump(0.0005)
        if picture.text(27, 12, 25) == PAUSEBOX:
            times.append(time.monotonic() - t0)
            s.send(b" ")
            while picture.text(27, 12, 25) == PAUSEBOX and time.monotonic() - t0 < 6:
                pump(0.001)
    s.close(quit_keys=[(0.05, b"\x1b"), (0.2, b"y")])
    guest.close()
    return times


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tavoline", required=True)
    parser.add_argument("--play-seconds", type=float, default=10.0)
    parser.add_argument("--markdown")
    args = parser.parse_args()
    play_s = args.play_seconds

    alone = run(args.tavoline, play_s, lambda port, j, w: ([], None))

    def crowd(port, join, watch):
        guest = Remote(port, GUEST, join)
        watchers = [Remote(port, WATCHER, watch) for _ in range(16)]
        return [guest] + watchers, guest

    full = run(args.tavoline, play_s, crowd)
    stopped = run(args.tavoline, play_s,
                  lambda port, j, w: ([Remote(port, WATCHER, w, reading=False)], None))

    latency = {rtt: key_to_screen(args.tavoline, rtt / 1000.0, 8) for rtt in (0, 50, 150)}

    watcher_bytes = full["wire_bytes"][1]
    moves = full["moves"]
    wire_per_move = watcher_bytes / moves if moves else float("nan")
    terminal_per_move = full["bytes_per_s"] * full["seconds"] / moves if moves else float("nan")
    wire_per_s = watcher_bytes / full["seconds"]
    cpu_ratio = full["cpu_play"] / alone["cpu_play"] if alone["cpu_play"] else float("nan")
    rows = [
        ("Bytes per move to one watcher (mean)", "%.1f" % wire_per_move,
         "<= 2x the terminal's (%.1f)" % terminal_per_move,
         wire_per_move <= 2 * terminal_per_move),
        ("Bytes per second to one watcher", "%.0f" % wire_per_s, "< 1024", wire_per_s < 1024),
        ("Host CPU per 10 s, alone, s", "%.4f" % alone["cpu_play"], "", None),
        ("Host CPU per 10 s, a guest and 16 watchers, s", "%.4f" % full["cpu_play"],
         "<= 2x alone (%.2fx)" % cpu_ratio, cpu_ratio <= 2),
        ("Host drift over %.0f s with a stopped watcher, ms" % stopped["drift_span_s"],
         "%.3f" % stopped["drift_ms"], "< 2", abs(stopped["drift_ms"]) < 2),
        ("Host drift alone, ms", "%.3f" % alone["drift_ms"], "", None),
    ]
    tick_ms = 2 * TWO_WORMS_MOVE_S * 1000
    frame_ms = 1000 / 60
    for rtt, times in latency.items():
        worst = 1000 * max(times)
        rows.append(("Guest's key to its screen at %d ms round trip, median / worst of %d, ms"
                     % (rtt, len(times)),
                     "%.1f / %.1f" % (1000 * tb.statistics.median(times), worst),
                     "<= %d + %.0f + %.0f" % (rtt, tick_ms, frame_ms),
                     worst <= rtt + tick_ms + frame_ms))
    rows += [
        ("Moves timed (alone / crowd / stopped watcher)",
         "%d / %d / %d" % (alone["moves"], full["moves"], stopped["moves"]), "", None),
    ]
    out = ["| Figure | Tavoline | Goal |  |", "|---|---|---|---|"]
    for name, value, goal, ok in rows:
        out.append("| %s | %s | %s | %s |" % (name, value, goal,
                                              "" if ok is None else "met" if ok else "NOT met"))
    text = "\n".join(out)
    print(text)
    if args.markdown:
        with open(args.markdown, "w") as f:
            f.write(text + "\n")


if __name__ == "__main__":
    main()
