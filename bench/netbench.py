#!/usr/bin/env python3
"""Network bench: a hosted game, its guest and its watchers, over loopback and over delayed links.

Every program runs as it is played: the host (`tavoline --host`), the guest (`--join`) and the
watchers (`--watch`) each in an 80x25 pseudo-terminal of their own, all muted. The bench steers
Diroz with the host's keys and Ruva with the guest's, reads every byte each one writes, stamped
with the time it was read, and the host's CPU time from the scheduler's counters of every thread
(as the terminal bench does). One watcher is the bench's own client of the protocol, which
stamps every message as it arrives and counts its bytes.

Four figures, each the median of --runs runs:
- bytes a move on the wire to one remote, against the bytes the host's own terminal is sent for
  the same moves;
- the host's CPU per 10 s with one guest and 16 watchers, against the host alone;
- the time from the guest's key to Ruva's turn on the guest's screen, against the round trip, at
  round trips of about 0, 50 and 150 ms (and once with loss);
- the host's pace over at least 30 s while one watcher is stopped (SIGSTOP).

The first, second and fourth run on the loopback of a network namespace of the bench's own (the
second once more with the crowd on the other test host); the third between two namespaces, over
a link that Debian's vde_switch and wirefilter delay and nftables thins (testnet.py). Without
root or `ip netns`, everything runs on the machine's loopback and the delayed links are skipped
with a message.

How a turn is seen: the screens are read through the pyte terminal emulator; a half-cell that
turns Ruva's colour is its new head, and a turn is the first head that steps the new way. The
guest's screen is followed live (only its changed rows), so that the bench can always press a
right turn from the way Ruva goes; the times are taken as the bytes are read, before pyte.

Usage: netbench.py --tavoline PATH [--runs 3] [--markdown FILE] [--json FILE]
       netbench.py --from-json FILE (the table again from a run's raw figures)
"""

import argparse
import heapq
import os
import re
import select
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import termbench as tb  # noqa: E402
import testnet  # noqa: E402

DELAY_UNITS_PER_S = tb.DELAY_UNITS_PER_S
MOVE_S = 40000 / DELAY_UNITS_PER_S  # with two worms, each worm's move is followed by this wait
TICK_S = 2 * MOVE_S  # a key is read once a tick, after both worms have moved
FRAME_S = 0.016667  # the machine shows at most one frame every 16.667 ms
BURST_GAP_S = tb.BURST_GAP_S
SIDE = 8  # moves per side of the square each worm is steered round
# Of every SIDE ticks, the one in which Diroz turns and the one in which Ruva's key is pressed:
# apart, so that the two keys never wait in the buffer together.
DIROZ_TICK, RUVA_TICK = 0, SIDE // 2
WATCHERS = 16  # the host's cap
STOP_S = 30.0  # how long one watcher stays stopped while the host's pace is timed
CPU_S = 10.0
SEGMENT_S = 10.0  # keys timed at each setting of the guest's link
PING_COUNT = 10
PORT_BASE = 7345
# The guest's link: (label, one way ms, jitter ms, loss %). wirefilter delays each direction, so
# the round trip is about twice the one-way delay.
LINKS = [("RTT 0 ms", 0, 0, 0.0), ("RTT 50 ms", 25, 3, 0.0), ("RTT 150 ms", 75, 8, 0.0),
         ("RTT 50 ms, 2% loss each way", 25, 3, 2.0)]
GOAL_LINKS = 3  # the first three have a goal; the lossy one is shown for what it costs

STEPS = {(0, -1): "up", (0, 1): "down", (-1, 0): "left", (1, 0): "right"}

T0 = time.monotonic()


def clock():
    return time.monotonic() - T0


# ---------------------------------------------------------------------------------------------
# What runs: programs in ptys and the bench's own watcher, read side by side.


class Pty(tb.Session):
    """A program in an 80x25 pty (termbench's Session), its reads stamped on the bench's clock;
    `ns` runs it in a network namespace. on_chunk(t, data) sees every read."""

    def __init__(self, argv, env, ns=None, on_chunk=None, name=""):
        prefix = ["ip", "netns", "exec", ns] if ns else []
        super().__init__(prefix + argv, env)
        self.t0 = T0  # `ip netns exec` execs the program: the pid is the program's own
        self.on_chunk = on_chunk
        self.name = name

    def fileno(self):
        return self.fd

    def readable(self, t):
        try:
            data = os.read(self.fd, 65536)
        except OSError:
            data = b""
        if not data:
            self.eof = True
            return False
        self.chunks.append((t, data))
        if self.on_chunk:
            self.on_chunk(t, data)
        return True

    def text(self):
        return b"".join(d for _, d in self.chunks)


def connect_in(ns, addr, port, timeout_s=5.0):
    """A TCP connection made inside namespace ns (a helper there connects and hands the socket
    back over a Unix socket: a socket stays in the namespace it was made in)."""
    if ns is None:
        return socket.create_connection((addr, port), timeout=timeout_s)
    parent, child = socket.socketpair(socket.AF_UNIX, socket.SOCK_STREAM)
    helper = ("import socket, sys\n"
              "c = socket.socket(fileno=int(sys.argv[1]))\n"
              "s = socket.create_connection((sys.argv[2], int(sys.argv[3])), timeout=5)\n"
              "socket.send_fds(c, [b'x'], [s.fileno()])\n")
    proc = subprocess.Popen(["ip", "netns", "exec", ns, sys.executable, "-c", helper,
                             str(child.fileno()), addr, str(port)], pass_fds=(child.fileno(),))
    child.close()
    parent.settimeout(timeout_s + 2)
    try:
        _, fds, _, _ = socket.recv_fds(parent, 1, 1)
    finally:
        parent.close()
        proc.wait()
    if not fds:
        raise RuntimeError(f"netbench: could not connect to {addr}:{port} in {ns}")
    return socket.socket(fileno=fds[0])


class RawWatcher:
    """The bench's own watcher: says hello with the watch code, then reads, stamping each message
    of the host's as it arrives (protocol.h: TYPE, LENGTH (2, big-endian), PAYLOAD), and says it
    is alive once a second with how many of the host's bytes it has read, as a remote must, or the
    host drops it."""

    HELLO, WELCOME, ALIVE, BYE = 0x01, 0x02, 0x14, 0x1F
    ALIVE_INTERVAL_S = 1.0

    def __init__(self, sock, code, version=2):
        self.sock = sock
        self.sock.setblocking(True)
        self.sock.settimeout(None)
        payload = b"tavoline" + version.to_bytes(2, "big") + bytes([2]) + code.encode()
        self.sock.sendall(bytes([self.HELLO]) + len(payload).to_bytes(2, "big") + payload)
        self.buffer = b""
        self.messages = []  # (t, type, bytes with the header)
        self.bytes = 0
        self.eof = False
        self.welcomed = False
        self.bye = None
        self.lastalive = clock()

    def fileno(self):
        return self.sock.fileno()

    def readable(self, t):
        try:
            data = self.sock.recv(65536)
        except OSError:
            data = b""
        if not data:
            self.eof = True
            return False
        self.bytes += len(data)
        self.buffer += data
        if t - self.lastalive >= self.ALIVE_INTERVAL_S:
            self.lastalive = t
            try:
                self.sock.sendall(bytes([self.ALIVE, 0, 8]) + self.bytes.to_bytes(8, "big"))
            except OSError:
                pass
        while len(self.buffer) >= 3:
            length = int.from_bytes(self.buffer[1:3], "big")
            if len(self.buffer) < 3 + length:
                break
            kind = self.buffer[0]
            if kind == self.WELCOME:
                self.welcomed = True
            elif kind == self.BYE and length == 1:
                self.bye = self.buffer[3]
            self.messages.append((t, kind, 3 + length))
            self.buffer = self.buffer[3 + length:]
        return True

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass


class Pump:
    """Reads every source as its bytes come, and runs timed actions on the bench's clock."""

    def __init__(self):
        self.sources = []
        self.timers = []  # heap of (time, sequence, action)
        self.seq = 0

    def add(self, source):
        self.sources.append(source)
        return source

    def at(self, t, action):
        heapq.heappush(self.timers, (t, self.seq, action))
        self.seq += 1

    def run(self, seconds=None, until=None, stop=None):
        """Runs for `seconds`, or up to time `until`; returns early once stop() is true."""
        end = until if until is not None else clock() + seconds
        while True:
            t = clock()
            if stop and stop():
                return True
            while self.timers and self.timers[0][0] <= t:
                _, _, action = heapq.heappop(self.timers)
                action()
                t = clock()
            if t >= end:
                return False
            wake = min(end, self.timers[0][0]) if self.timers else end
            live = [s for s in self.sources if not s.eof]
            if not live:
                time.sleep(max(0.0, wake - t))
                continue
            ready, _, _ = select.select(live, [], [], max(0.0, wake - t))
            t = clock()
            for s in ready:
                s.readable(t)


# ---------------------------------------------------------------------------------------------
# Reading the screens.


def halves(cell):
    """The colours of a text cell's upper and lower halves, as the half-block glyphs paint them;
    None for a cell that shows a character."""
    if cell.data == "\u2580":
        return cell.fg, cell.bg
    if cell.data == "\u2584":
        return cell.bg, cell.fg
    if cell.data == "\u2588":
        return cell.fg, cell.fg
    if cell.data == " ":
        return cell.bg, cell.bg
    return None


def is_ruva(colour):
    """Whether a colour as pyte gives it is Ruva's: its light magenta (PC colour 13: 255, 85,
    255), or the magenta (5: 170, 0, 170) that stands for its half of a cell it shares with
    Diroz; in the 256 colours of xterm-256color, or as the 16 colours' names."""
    if colour in ("brightmagenta", "magenta"):
        return True
    if len(colour) != 6:
        return False
    try:
        r, g, b = (int(colour[i:i + 2], 16) for i in (0, 2, 4))
    except ValueError:
        return False
    return r >= 0x80 and b >= 0x80 and g <= 0x60


class RuvaTracker:
    """Follows Ruva on a screen fed with a program's bytes: its half-cells, its head, each step
    of its head as (time, direction). Reads only the rows that changed."""

    def __init__(self):
        import pyte

        self.screen = pyte.Screen(tb.COLS, tb.ROWS)
        self.stream = pyte.ByteStream(self.screen)
        self.rows = {}  # text row -> set of Ruva's half-cells on it
        self.head = None
        self.direction = None
        self.steps = []  # (time, direction)

    def row_halves(self, row):
        out = set()
        line = self.screen.buffer[row]
        for col in range(tb.COLS):
            h = halves(line[col])
            if h is None:
                continue
            if is_ruva(h[0]):
                out.add((col, 2 * row))
            if is_ruva(h[1]):
                out.add((col, 2 * row + 1))
        return out

    def feed(self, t, data):
        self.stream.feed(data)
        dirty = sorted(r for r in self.screen.dirty if 1 <= r < tb.ROWS)
        self.screen.dirty.clear()
        added = set()
        for row in dirty:
            now = self.row_halves(row)
            added |= now - self.rows.get(row, set())
            self.rows[row] = now
        if len(added) == 1:
            head = added.pop()
            if self.head is not None:
                step = (head[0] - self.head[0], head[1] - self.head[1])
                if step in STEPS:
                    self.direction = STEPS[step]
                    self.steps.append((t, self.direction))
            self.head = head
        elif added:
            self.head = None  # a level drawn again, or two worms' halves at once


def replay_steps(chunks):
    tracker = RuvaTracker()
    for t, data in chunks:
        tracker.feed(t, data)
    return tracker.steps


# ---------------------------------------------------------------------------------------------
# Driving a game.


class Host:
    """The host in a pty: finds its two codes on the title screen, presses Space for every box
    that asks for it, steers Diroz round a square."""

    def __init__(self, pump, argv, env, ns=None, also=None):
        import pyte

        self.pump = pump
        self.also = also  # another reader of the host's screen
        self.screen = pyte.Screen(tb.COLS, tb.ROWS)
        self.stream = pyte.ByteStream(self.screen)
        self.join_code = self.watch_code = None
        self.tail = b""
        self.space_at = -1.0
        self.last_chunk = None
        self.bursts = 0
        self.burst_t = 0.0  # when the latest move began to come
        self.anchor = None  # a move of the host's, from which the ticks of the keys are counted
        self.direction = "right"
        self.pty = pump.add(Pty(argv, env, ns, self.on_chunk, "host"))

    def on_chunk(self, t, data):
        if self.also:
            self.also(t, data)
        if self.join_code is None or self.watch_code is None:
            self.stream.feed(data)
            text = "\n".join(self.screen.display)
            j = re.search(r"--join\s+\S+\s+--code\s+([0-9A-Za-z]{5}-?[0-9A-Za-z]{5})", text)
            w = re.search(r"--watch\s+\S+\s+--code\s+([0-9A-Za-z]{5}-?[0-9A-Za-z]{5})", text)
            if j and w:
                self.join_code = j.group(1).replace("-", "").upper()
                self.watch_code = w.group(1).replace("-", "").upper()
        seen = self.tail + data
        self.tail = data[-24:]
        # A box that waits for Space (the level's start, a worm's death): Space, once it is drawn.
        if b"Push Space" in seen and t - self.space_at > 1.0:
            self.space_at = t
            self.pump.at(t + 0.3, lambda: self.send(b" "))
        new_burst = self.last_chunk is None or t - self.last_chunk > BURST_GAP_S
        self.last_chunk = t
        if new_burst:
            self.bursts += 1
            self.burst_t = t

    def send(self, data):
        try:
            self.pty.send(data)
        except OSError:
            pass

    def wait_codes(self, timeout_s=8.0):
        self.pump.run(timeout_s, stop=lambda: self.watch_code is not None or self.pty.eof)
        if self.watch_code is None:
            screen = "\n".join(self.screen.display).rstrip()
            raise RuntimeError("netbench: the host showed no join and watch codes:\n" + screen)

    def start_play(self, timeout_s=12.0):
        """Leaves the title; Space for the level's box comes by itself. Returns once the moves
        have come steadily for a second."""
        self.send(b" ")
        begin = clock()

        def steady():
            recent = tb.bursts(self.pty.chunks, clock() - 1.0, clock())
            times = [b[0] for b in recent]
            gaps = [b - a for a, b in zip(times, times[1:])]
            return len(times) >= 10 and max(gaps) < 1.5 * MOVE_S and clock() - begin > 1.5

        if not self.pump.run(timeout_s, stop=steady):
            raise RuntimeError("netbench: the host's game did not start")
        self.anchor = self.burst_t
        self.turn(self.anchor + (DIROZ_TICK + SIDE + 0.25) * TICK_S)

    def turn(self, at):
        """Diroz turns right every SIDE ticks, in ticks of its own: a key of Ruva's that shared
        the buffer with it would wait a tick behind it (the game reads one key a tick)."""
        def press():
            self.direction = tb.RIGHT_TURNS[self.direction]
            self.send(tb.CSI_ARROWS[self.direction])
            if not self.pty.eof:
                self.turn(at + SIDE * TICK_S)

        self.pump.at(at, press)


class RuvaSteering:
    """Ruva followed on a screen, and turned right from the way it goes when told, with the keys
    that a player presses there."""

    def __init__(self, send, keymap):
        self.tracker = RuvaTracker()
        self.send = send
        self.keymap = keymap
        self.keys = []  # (time sent, direction)
        self.gone = False  # its terminal is closed

    def turn(self):
        now = self.tracker.direction
        if now is None or self.gone:
            return
        want = tb.RIGHT_TURNS[now]
        try:
            self.send(self.keymap[want])
        except OSError:
            self.gone = True
            return
        self.keys.append((clock(), want))

    def turns(self, pump, anchor, start, end, phases):
        """Right turns from start to end, one every SIDE ticks of the host, each at the next of
        `phases` (fractions of a tick after the host's tick that began at `anchor`), so that the
        keys meet the host's reads evenly at every point of its tick. Each turn sets the next."""
        # The first of Ruva's ticks (RUVA_TICK of every SIDE) at or after start.
        n = max(0, int((start - anchor) / TICK_S) + 1)
        n += (RUVA_TICK - n) % SIDE
        tick = anchor + TICK_S * n

        def press(tick_t):
            self.turn()
            later = tick_t + SIDE * TICK_S
            key_t = later + phases.next() * TICK_S
            if key_t < end:
                pump.at(key_t, lambda: press(later))

        first = tick + phases.next() * TICK_S
        if first < end:
            pump.at(first, lambda: press(tick))


class Phases:
    """Points spread evenly over [0, 1) however many are taken: the golden ratio's sequence."""

    STEP = 0.6180339887498949

    def __init__(self, start=0.0):
        self.x = start % 1.0

    def next(self):
        self.x = (self.x + self.STEP) % 1.0
        return self.x


WASD = {"up": b"w", "down": b"s", "left": b"a", "right": b"d"}


def remote(pump, cfg, ns, address, code, role, follow=False):
    """A remote in a pty: `--join` or `--watch`; with follow, Ruva followed on its screen and
    steered with its arrows (returned as the pty's `steering`)."""
    argv = [cfg.tavoline, f"--{role}", address, "--code", code, "--mute"]
    steering = None
    if follow:
        steering = RuvaSteering(None, tb.CSI_ARROWS)
    pty = pump.add(Pty(argv, cfg.env, ns, steering.tracker.feed if follow else None, role))
    if follow:
        steering.send = pty.send
    pty.steering = steering
    return pty


def latencies(keys, steps, stalls, limit_s):
    """For each key, the time to the first step of Ruva's head the key's way, on a screen whose
    steps are given. Keys whose wait held a stall of the game (a tune, a box), or with no step
    seen within limit_s, are counted apart. Returns (seconds list, stalled, unseen)."""
    out, stalled, unseen = [], 0, 0
    for t_key, want in keys:
        seen = next((t for t, d in steps if t > t_key and d == want), None)
        if seen is None or seen - t_key > limit_s:
            unseen += 1
            continue
        if any(a < seen and b > t_key - TICK_S for a, b in stalls):
            stalled += 1
            continue
        out.append(seen - t_key)
    return out, stalled, unseen


def stalls_of(chunks):
    """The host's stalls: gaps between its moves longer than 1.5 moves, as (start, end)."""
    times = [b[0] for b in tb.bursts(chunks, 0.0, float("inf"))]
    return [(a, b) for a, b in zip(times, times[1:]) if b - a > 1.5 * MOVE_S]


def close_all(pump, host, others):
    """The host asked to quit (Esc, Y), then every program given a moment to end by itself;
    what is left is ended by its own process group."""
    if host is not None and not host.pty.eof:
        host.send(b"\x1b")
        pump.run(0.2)
        host.send(b"y")
    everyone = others + ([host.pty] if host is not None else [])
    pump.run(1.5, stop=lambda: all(p.proc.poll() is not None for p in everyone))
    for p in ([host.pty] if host else []) + others:
        end_pty(p)


def end_pty(p):
    if p.proc.poll() is None:
        for sig in (signal.SIGCONT, signal.SIGTERM):
            try:
                os.killpg(p.proc.pid, sig)
            except ProcessLookupError:
                pass
        try:
            p.proc.wait(timeout=1.5)
        except subprocess.TimeoutExpired:
            try:
                os.killpg(p.proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            p.proc.wait()
    try:
        os.close(p.fd)
    except OSError:
        pass


# ---------------------------------------------------------------------------------------------
# One run of each stage.


class Stage:
    """What one stage runs, so that it is all ended however the stage ends."""

    def __init__(self):
        self.pump = Pump()
        self.host = None
        self.ptys = []
        self.raws = []

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        close_all(self.pump, self.host, self.ptys)
        for r in self.raws:
            r.close()


def move_bytes(times_sizes, start, end):
    """Groups (time, bytes) into moves, a burst of reads or messages each: their sizes."""
    return [b[2] for b in tb.bursts([(t, b"\0" * n) for t, n in times_sizes], start, end)]


def host_argv(cfg, port):
    return [cfg.tavoline, "--host", cfg.listen(port), "--mute"]


def stage_local(cfg, phases):
    """Two players at one keyboard (--players 2), no network: Ruva's keys (W A S D) timed to its
    turn on the screen, the game's own part of a guest's wait."""
    with Stage() as st:
        steering = RuvaSteering(None, WASD)
        host = st.host = Host(st.pump, [cfg.tavoline, "--players", "2", "--mute"], cfg.env,
                              also=steering.tracker.feed)
        host.join_code = host.watch_code = ""  # nothing to find on its title
        steering.send = host.pty.send
        host.start_play()
        start = clock()
        steering.turns(st.pump, host.anchor, start, start + SEGMENT_S, phases)
        st.pump.run(until=start + SEGMENT_S + 1.0)
        lat, stalled, unseen = latencies(steering.keys, steering.tracker.steps,
                                         stalls_of(host.pty.chunks), 1.5)
        return {"latency_ms": [1000 * x for x in lat], "stalled": stalled, "unseen": unseen}


def cpu_window(st, host):
    """The host's CPU per 10 s over CPU_S of play."""
    c0, w0 = host.pty.cpu_seconds(), clock()
    st.pump.run(CPU_S)
    return (host.pty.cpu_seconds() - c0) * 10.0 / (clock() - w0), w0, clock()


def leave(st, ptys):
    """Remotes ended (each by its own process group); the host sees their connections close."""
    for p in ptys:
        if p.steering:
            p.steering.gone = True
        end_pty(p)
        st.ptys.remove(p)
        st.pump.sources.remove(p)
    st.pump.run(1.0)


def join(st, cfg, ns, address, host, watchers, guest=True, phases=None):
    """A guest steered round a square (if asked) and `watchers` tavoline --watch, connected in
    namespace ns; waits until they show the game."""
    out = []
    if guest:
        g = remote(st.pump, cfg, ns, address, host.join_code, "join", follow=True)
        if phases is not None:
            g.steering.turns(st.pump, host.anchor, clock() + 1.0, float("inf"), phases)
        out.append(g)
    out += [remote(st.pump, cfg, ns, address, host.watch_code, "watch") for _ in range(watchers)]
    st.ptys += out
    st.pump.run(1.5)
    gone = [p for p in out if p.proc.poll() is not None]
    if gone:
        why = gone[0].text().decode(errors="replace").strip().splitlines()[-1:]
        raise RuntimeError(f"netbench: a {gone[0].name} ended at once: {why}")
    return out


def stage_hosted(cfg, net, port, phases):
    """One hosted game, in turn: the host alone (the computer steers Ruva); a guest and 16
    watchers on loopback, one of them the bench's own; the same crowd on the other test host;
    then the guest there alone with one watcher on loopback stopped, while the guest's link
    is set to each of LINKS."""
    out = {}
    with Stage() as st:
        host = st.host = Host(st.pump, host_argv(cfg, port), cfg.env, cfg.host_ns)
        host.wait_codes()
        if net:
            net.set_link(0, 0, 0.0)
        host.start_play()
        st.pump.run(1.0)
        out["alone"] = {"cpu": cpu_window(st, host)[0]}

        # A guest and 16 watchers on loopback: the host's CPU, and the bytes a move.
        local = f"127.0.0.1:{port}"
        crowd = join(st, cfg, cfg.host_ns, local, host, WATCHERS - 1, phases=phases["crowd"])
        raw = RawWatcher(connect_in(cfg.host_ns, "127.0.0.1", port), host.watch_code)
        st.raws.append(raw)
        st.pump.add(raw)
        st.pump.run(1.0)
        if not raw.welcomed:
            raise RuntimeError(f"netbench: the host did not welcome a watcher (bye {raw.bye})")
        cpu, w0, w1 = cpu_window(st, host)
        full = out["full"] = {"cpu": cpu}
        net_moves = move_bytes([(t, n) for t, _, n in raw.messages], w0, w1)
        term = move_bytes([(t, len(d)) for t, d in host.pty.chunks], w0, w1)
        full["net_bytes_median"] = statistics.median(net_moves) if net_moves else float("nan")
        full["net_bytes_p95"] = tb.percentile(net_moves, 95)
        full["net_bytes_per_s"] = sum(net_moves) / (w1 - w0)
        full["net_moves"] = len(net_moves)
        full["term_bytes_median"] = statistics.median(term) if term else float("nan")
        full["term_bytes_per_s"] = sum(term) / (w1 - w0)
        full["term_moves"] = len(term)
        leave(st, crowd)
        raw.close()
        st.pump.sources.remove(raw)
        st.raws.remove(raw)

        far = f"{cfg.guest_target}:{port}"
        if net:
            # The same crowd on the other test host: the host's sends end at a network device,
            # as they do with remotes on other machines (on loopback the host's CPU also
            # carries each remote's receiving and waking).
            crowd = join(st, cfg, cfg.guest_ns, far, host, WATCHERS, phases=phases["crowd"])
            out["far"] = {"cpu": cpu_window(st, host)[0]}
            leave(st, crowd)

        # The guest on the other test host, and one watcher on loopback that is stopped: the
        # guest's keys at each setting of its link, the host's pace all along.
        guest = join(st, cfg, cfg.guest_ns, far, host, 0)[0]
        stopped = join(st, cfg, cfg.host_ns, local, host, 1, guest=False)[0]
        os.kill(stopped.proc.pid, signal.SIGSTOP)
        s0 = clock()
        out["links"] = stage_links(st, cfg, net, host, guest, phases)
        st.pump.run(until=s0 + STOP_S)
        s1 = clock()
        pace = tb.play_figures(host.pty, None, s0, s1, MOVE_S)
        out["stop"] = dict(pace, seconds=s1 - s0)
        os.kill(stopped.proc.pid, signal.SIGCONT)
        st.pump.run(1.0, stop=lambda: stopped.proc.poll() is not None)
        out["stop"]["dropped"] = stopped.proc.poll() is not None
    return out


def stage_links(st, cfg, net, host, guest, phases):
    """At each setting of the guest's link: the round trip by ping under the game's load, then
    the guest's right turns timed to its screen and to the host's."""
    segments = []
    guest.steering.keys = []
    for label, one_way, jitter, loss in LINKS if net else LINKS[:1]:
        if net:
            net.set_link(one_way, jitter, loss)
        st.pump.run(0.3)
        seg = {"label": label if net else "Loopback", "start": clock()}
        ping = None
        if net:
            ping = subprocess.Popen(net.ping_command(PING_COUNT), stdout=subprocess.PIPE,
                                    stderr=subprocess.DEVNULL, text=True)
        # The last key a second before the next setting, so that its turn comes back over
        # this one.
        guest.steering.turns(st.pump, host.anchor, seg["start"], seg["start"] + SEGMENT_S - 1.0,
                             phases[label])
        if ping is not None:
            st.pump.run(10.0, stop=lambda: ping.poll() is not None)
            if ping.poll() is None:
                ping.kill()
            seg["rtts_ms"] = testnet.parse_ping(ping.communicate()[0])
        b0 = net.link_bytes() if net else None
        l0 = clock()
        st.pump.run(until=seg["start"] + SEGMENT_S)
        seg["end"] = clock()
        if net and loss == 0 and one_way == 0:
            b1 = net.link_bytes()
            moves = len(tb.bursts(host.pty.chunks, l0, seg["end"]))
            seg["link_bytes_per_s"] = (b1[0] - b0[0]) / (seg["end"] - l0)
            seg["link_bytes_per_move"] = (b1[0] - b0[0]) / moves if moves else float("nan")
            seg["link_packets_per_move"] = (b1[1] - b0[1]) / moves if moves else float("nan")
        segments.append(seg)
    # The last turn's effect may still be on its way.
    st.pump.run(1.0)
    stalls = stalls_of(host.pty.chunks)
    host_steps = replay_steps(host.pty.chunks)
    for seg in segments:
        keys = [k for k in guest.steering.keys if seg["start"] <= k[0] < seg["end"]]
        lat, stalled, unseen = latencies(keys, guest.steering.tracker.steps, stalls, 1.5)
        at_host, _, _ = latencies(keys, host_steps, stalls, 1.5)
        seg.update({"latency_ms": [1000 * x for x in lat], "stalled": stalled,
                    "unseen": unseen, "host_latency_ms": [1000 * x for x in at_host]})
    return {"links": segments}


# What the system alone charges for the same sends: a bare send loop that sends each remote a
# 13-byte message every move, to readers that sleep until it comes, and does nothing else.
FLOOR_SENDER = r"""
import os, socket, subprocess, sys, time
port, n = int(sys.argv[1]), int(sys.argv[2])
seconds, move_s = float(sys.argv[3]), float(sys.argv[4])
reader = sys.argv[5:]
def cpu():
    base = "/proc/self/task"
    return sum(int(open(f"{base}/{t}/schedstat").read().split()[0]) for t in os.listdir(base)) / 1e9
listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("0.0.0.0", port))
listener.listen(64)
kids = [subprocess.Popen(reader + [str(port)]) for _ in range(n)]
conns = [listener.accept()[0] for _ in range(n)]
for c in conns:
    c.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
message = bytes([0x11, 0, 10]) + bytes(10)
t0 = time.monotonic()
c0 = cpu()
k = 0
while True:
    k += 1
    due = t0 + k * move_s
    if due > t0 + seconds:
        break
    time.sleep(max(0.0, due - time.monotonic()))
    for c in conns:
        c.send(message)
print((cpu() - c0) * 10.0 / (time.monotonic() - t0))
for c in conns:
    c.close()
for p in kids:
    p.wait()
"""
FLOOR_READER = ("import socket, sys\n"
                "s = socket.create_connection((sys.argv[1], int(sys.argv[2])))\n"
                "while s.recv(65536):\n"
                "    pass\n")
FLOOR_S = 8.0
# The host's CPU for a guest and its watchers, beyond the host alone, against what the bare send
# loop pays for the same sends in the same run: the system's part of a send is the floor, and the
# host's own work for each remote may add at most this much to it.
CROWD_GOAL = 1.3


def floor(cfg, net, port):
    """The bare send loop's CPU per 10 s: sending to no one, to 17 readers on loopback and, with the
    test hosts, to 17 readers on the other test host."""
    def run(n, reader_ns, addr):
        inside = ["ip", "netns", "exec", cfg.host_ns] if cfg.host_ns else []
        reader = (["ip", "netns", "exec", reader_ns] if reader_ns else []) + \
            [sys.executable, "-c", FLOOR_READER, addr]
        done = subprocess.run(inside + [sys.executable, "-c", FLOOR_SENDER, str(port), str(n),
                                        str(FLOOR_S), str(MOVE_S)] + reader,
                              capture_output=True, text=True, timeout=FLOOR_S + 30)
        return float(done.stdout.strip().splitlines()[-1])

    out = {"none": run(0, None, "127.0.0.1")}
    port += 1
    out["loopback"] = run(WATCHERS + 1, cfg.host_ns, "127.0.0.1")
    if net:
        port += 1
        out["far"] = run(WATCHERS + 1, cfg.guest_ns, testnet.HOST_ADDR)
    return out


# ---------------------------------------------------------------------------------------------
# The table.


def med(values):
    values = [v for v in values if v is not None and v == v]
    return statistics.median(values) if values else float("nan")


def runs_text(values, digits):
    return " / ".join(tb.fmt(v, digits) for v in values)


def table(runs, base, net_note):
    rows = []

    def row(name, values, digits, goal="", judge=None):
        """A figure over the runs: its median, each run's, the goal and, with judge, whether
        the median meets it."""
        value = med(values)
        ok = "" if judge is None else tb.verdict(judge(value))
        rows.append([name, tb.fmt(value, digits), runs_text(values, digits), goal, ok])
        return value

    def pair(name, a, b, digits):
        rows.append([name, f"{tb.fmt(med(a), digits)} / {tb.fmt(med(b), digits)}",
                     " / ".join(f"{tb.fmt(x, digits)}, {tb.fmt(y, digits)}" for x, y in zip(a, b)),
                     "", ""])

    full = [r["full"] for r in runs]
    alone = [r["alone"] for r in runs]
    far = [r["far"] for r in runs if r.get("far")]

    term = med([f["term_bytes_median"] for f in full])
    row("Bytes per move to the host's own terminal (the same moves), median",
        [f["term_bytes_median"] for f in full], 0)
    row("Bytes per move on the wire to one remote (its messages), median",
        [f["net_bytes_median"] for f in full], 0, f"<= 2x the terminal's ({2 * term:.0f})",
        lambda v: v <= 2 * term)
    row("The same, p95", [f["net_bytes_p95"] for f in full], 0)
    row("Bytes per second to one remote", [f["net_bytes_per_s"] for f in full], 0, "< 1024",
        lambda v: v < 1024)
    links0 = [r["links"]["links"][0] for r in runs
              if r.get("links") and "link_bytes_per_s" in r["links"]["links"][0]]
    if links0:
        row("On the guest's link, both ways with its ACKs and every header, bytes per second",
            [x["link_bytes_per_s"] for x in links0], 0)
        pair("On the guest's link, bytes / packets per move",
             [x["link_bytes_per_move"] for x in links0],
             [x["link_packets_per_move"] for x in links0], 1)

    row("Host CPU per 10 s of play, alone (the computer steers Ruva), s",
        [x["cpu"] for x in alone], 4)
    row(f"Host CPU per 10 s, one guest and {WATCHERS} watchers on loopback, s",
        [x["cpu"] for x in full], 4)
    row("Its ratio to alone", [x["cpu"] / y["cpu"] for x, y in zip(full, alone)], 2)
    farruns = [r for r in runs if r.get("far")]
    if far:
        row(f"Host CPU per 10 s, the guest and {WATCHERS} watchers on the other test host, s",
            [x["cpu"] for x in far], 4)
        row("Its ratio to alone", [r["far"]["cpu"] / r["alone"]["cpu"] for r in farruns], 2)

    # The crowd's cost against the system's own for the same sends, measured in the same run (a
    # run of an older bench has one bare loop for all).
    def bare(r, where):
        b = r.get("floor", base)
        return b[where] - b["none"]

    goal = f"<= {CROWD_GOAL}x the bare loop's"
    added = [r["full"]["cpu"] - r["alone"]["cpu"] for r in runs]
    row("CPU the crowd added on loopback, s", added, 4)
    row(f"A bare send loop's for the same sends ({WATCHERS + 1} sleeping readers, 13 bytes each a "
        "move), on loopback, s", [bare(r, "loopback") for r in runs], 4)
    row("The crowd's against the bare loop's, on loopback",
        [a / bare(r, "loopback") for a, r in zip(added, runs)], 2, goal,
        lambda v: v <= CROWD_GOAL)
    if far:
        addedfar = [r["far"]["cpu"] - r["alone"]["cpu"] for r in farruns]
        row("CPU the crowd added on the other test host, s", addedfar, 4)
        row("The bare send loop's for the same sends to the other test host, s",
            [bare(r, "far") for r in farruns], 4)
        row("The crowd's against the bare loop's, on the other test host",
            [a / bare(r, "far") for a, r in zip(addedfar, farruns)], 2, goal,
            lambda v: v <= CROWD_GOAL)

    budget_ms = 1000 * (TICK_S + FRAME_S)
    behind_ms = 1000 * MOVE_S

    def worst(name, pooled, goal_ms=None):
        p95 = tb.percentile(pooled, 95)
        top = max(pooled) if pooled else float("nan")
        rows.append([f"{name}p95 / worst of {len(pooled)} keys (all runs), ms",
                     f"{tb.fmt(p95, 1)} / {tb.fmt(top, 1)}", "", "", ""])
        if goal_ms is not None:
            rows.append([f"{name}worst less the {behind_ms:.2f} ms Ruva waits behind Diroz's "
                         "move (the key's wait for a read, the way there and back, a frame), ms",
                         tb.fmt(top - behind_ms, 1), "", f"<= {goal_ms:.1f}",
                         tb.verdict(top - behind_ms <= goal_ms)])

    local = [r["local"] for r in runs]
    row("One keyboard (--players 2, no network): W A S D to Ruva's turn, median, ms",
        [med(x["latency_ms"]) for x in local], 1,
        f"(a tick and a frame: {budget_ms:.1f})")
    worst("One keyboard: ", [x for s in local for x in s["latency_ms"]])
    for i, (label, _, _, _) in enumerate(LINKS):
        segs = [r["links"]["links"][i] for r in runs
                if r.get("links") and len(r["links"]["links"]) > i]
        if not segs:
            rows.append([f"{label}: key to the guest's screen", "skipped", net_note, "", ""])
            continue
        label = segs[0]["label"]
        rtt = [med(x.get("rtts_ms", [])) for x in segs]
        rtt_m = med(rtt)
        if rtt_m != rtt_m:
            rtt_m = 0.0  # loopback alone: no ping between test hosts
        goal_ms = rtt_m + budget_ms if i < GOAL_LINKS else None
        if segs[0].get("rtts_ms"):
            row(f"{label}: round trip (ping, under the game's load), ms", rtt, 2)
        row(f"{label}: guest's key to Ruva's turn on the guest's screen, median, ms",
            [med(x["latency_ms"]) for x in segs], 1,
            "" if goal_ms is None else f"<= {goal_ms:.1f}",
            None if goal_ms is None else (lambda v, g=goal_ms: v <= g))
        worst(f"{label}: ", [x for s in segs for x in s["latency_ms"]], goal_ms)
        row(f"{label}: the same key to the turn on the host's screen, median, ms",
            [med(x["host_latency_ms"]) for x in segs], 1)
        left = sum(x["stalled"] + x["unseen"] for x in segs)
        if left:
            rows.append([f"{label}: keys left out (a tune or a box in their wait, or no turn "
                         "seen)", str(left), "", "", ""])

    stop = [r["stop"] for r in runs]
    span = med([x["drift_span_s"] for x in stop])
    row(f"Host's drift with a watcher stopped, over {tb.fmt(span, 1)} s of moves, ms",
        [x["drift_ms"] for x in stop], 3, "< 2", lambda v: abs(v) < 2)
    row("Its p99 period deviation, ms", [x["p99_dev_ms"] for x in stop], 3)
    rows.append(["Its moves timed / stalls", f"{tb.fmt(med([x['moves'] for x in stop]), 0)} / "
                 f"{sum(x['stalls'] for x in stop)}",
                 " / ".join(f"{x['moves']}, {x['stalls']}" for x in stop), "", ""])
    dropped = [x["dropped"] for x in stop]
    rows.append(["The stopped watcher dropped by the host", tb.fmt(all(dropped)),
                 runs_text(dropped, 0), "", ""])
    head = ["Figure", "Median", "Runs", "Goal", ""]
    lines = ["| " + " | ".join(head) + " |", "|" + "---|" * len(head)]
    lines += ["| " + " | ".join(r) + " |" for r in rows]
    return "\n".join(lines)


def how_measured(cfg, runs):
    where = ("in network namespaces of the bench's own: the host and its watchers on the host "
             "namespace's loopback, the guest of the timed keys (and the second crowd) in a "
             "second namespace whose link to the host goes through vde_switch and wirefilter "
             "(each direction delayed by half the round trip, with uniform jitter of about a "
             "tenth of it: " + ", ".join(f"{o}+{j} ms" for _, o, j, _ in LINKS[1:3])
             + ") and, for loss, nftables dropping packets on the host's port of the bridge"
             if cfg.net_ok else f"on this machine's loopback ({cfg.net_note}: no delayed links)")
    return (
        f"{len(runs)} runs; each figure is the median of the runs' figures (the Runs column), "
        f"all programs muted in 80x25 pseudo-terminals (TERM=xterm-256color), {where}. Each run "
        "is one hosted game: the host alone (the computer steers Ruva), then a guest and "
        f"{WATCHERS} watchers on loopback, then the same crowd on the other test host, then the "
        "guest there alone while one more watcher on loopback is stopped with SIGSTOP and the "
        "guest's link is set in turn to each round trip; two players at one keyboard "
        "(--players 2) run apart, with no network. Diroz is steered with the host's arrows round "
        f"a square ({SIDE} moves a side), Ruva with the guest's (W A S D at one keyboard): a "
        f"right turn every {SIDE} ticks, each at the next point of the golden ratio's sequence "
        "within its tick of the host, so that the keys meet the host's reads evenly at every "
        "point of the tick. A move is one worm's step: with two worms the host shows a frame "
        f"after each, every {1000 * MOVE_S:.2f} ms (40000 delay units), and reads a key once a "
        f"tick, after both have moved ({1000 * TICK_S:.2f} ms). Bytes per move: the bench's own "
        f"watcher (one of the {WATCHERS}) stamps each message as it comes; a move is a burst of "
        f"messages (less than {1000 * BURST_GAP_S:.0f} ms apart), counted with their 3-byte "
        "headers, against the bytes of the same moves on the host's own terminal; the link's "
        "figures are the guest interface's counters (frames both ways, ACKs included) over the "
        "0 ms stretch. CPU: the host's threads' scheduler counters over 10 s of play; the bare "
        f"send loop (in each run after its game, {FLOOR_S:.0f} s each, in Python) sends the same 13-byte message every "
        "move to "
        f"{WATCHERS + 1} connections whose readers sleep until it comes, and does nothing else. "
        f"Keys: {SEGMENT_S:.0f} s at each setting of the link; the round trip is the median of "
        f"{PING_COUNT} pings from the guest's namespace while the game runs; a key's time is from "
        "its bytes written to the guest's terminal to the first read of the guest's (or the "
        "host's) screen on which Ruva's head steps the new way (a half-cell turning Ruva's "
        "colour, read through pyte); keys whose wait held a stall of the host (a digit's tune, a "
        "box) are left out. The goal is the round trip plus one tick "
        f"({1000 * TICK_S:.2f} ms) plus one frame ({1000 * FRAME_S:.2f} ms). Pace: drift is how "
        "far the host's last move is from where the first move's clock puts it, over the longest "
        "run of moves without a stall while the watcher is stopped (at least "
        f"{STOP_S:.0f} s), as in the terminal bench: a run starts at the move after a stall's "
        "burst, which may open with the stall's own last frame (a digit's tune ends in a rest "
        "of 15.6 ms, shorter than a frame, which the game runs ahead through, so that the score "
        "and the new digit show that much before the move)."
    )


class Config:
    def __init__(self, args, home, net):
        self.tavoline = os.path.abspath(args.tavoline)
        self.env = tb.env_for(home)
        self.env.pop("COLORTERM", None)  # the same 256 colours on every machine
        self.net = net
        self.net_ok = net is not None
        self.net_note = ""
        self.host_ns = net.host if net else None
        self.guest_ns = net.guest if net else None
        self.guest_target = testnet.HOST_ADDR if net else "127.0.0.1"

    def listen(self, port):
        # In the host's namespace the host listens on every address (its loopback for the
        # watchers, the test network for the guest); without namespaces, on loopback alone.
        return str(port) if self.net_ok else f"127.0.0.1:{port}"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def hosts_networks(tavoline):
    try:
        done = subprocess.run([tavoline, "--help"], capture_output=True, text=True, timeout=5)
    except (OSError, subprocess.TimeoutExpired):
        return False
    return "--host" in done.stdout + done.stderr


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--tavoline", help="path of the tavoline program")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--markdown", help="also write the table and the method to this file")
    ap.add_argument("--json", help="also write every raw figure to this file")
    ap.add_argument("--from-json", help="make the table again from the raw figures of --json")
    args = ap.parse_args()

    if args.from_json:
        import json

        with open(args.from_json) as f:
            data = json.load(f)
        setup = argparse.Namespace(net_ok=data["net_ok"], net_note=data["net_note"])
        print(table(data["runs"], data["bare_loop"], data["net_note"]))
        print()
        print(how_measured(setup, data["runs"]))
        return 0
    if not args.tavoline:
        ap.error("--tavoline is needed (or --from-json)")
    if not hosts_networks(args.tavoline):
        print(f"netbench: skipped: {args.tavoline} has no --host")
        return 0
    # Whatever ends the bench, the finally below removes the test hosts and the programs.
    for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
        signal.signal(sig, lambda signum, frame: sys.exit(128 + signum))

    reason = testnet.available()
    net = None
    runs = []
    try:
        if reason is None:
            net = testnet.TestNet()
            net.up()
        else:
            print(f"netbench: no test hosts ({reason}): loopback only, the delayed links "
                  "skipped", file=sys.stderr)
        with tempfile.TemporaryDirectory(prefix="netbench-") as home:
            cfg = Config(args, home, net)
            cfg.net_note = reason or ""
            for i in range(args.runs):
                # Each run's keys start elsewhere in the tick, and the runs together still
                # spread over it evenly.
                phases = {label: Phases(i / args.runs) for label, *_ in LINKS}
                phases["crowd"] = Phases()
                # A port of its own for each game: the last one's connections may linger.
                port = PORT_BASE + i if net else free_port()
                print(f"netbench: run {i + 1}/{args.runs}: two players at one keyboard ...",
                      file=sys.stderr)
                local = stage_local(cfg, Phases(i / args.runs))
                print(f"netbench: run {i + 1}/{args.runs}: a hosted game: alone, with a guest and "
                      f"{WATCHERS} watchers, then the guest's keys over "
                      f"{'the test hosts' if net else 'loopback'} ...", file=sys.stderr)
                run = stage_hosted(cfg, net, port, phases)
                run["local"] = local
                print(f"netbench: run {i + 1}/{args.runs}: the same sends from a bare send loop, "
                      f"{FLOOR_S:.0f} s each ...", file=sys.stderr)
                run["floor"] = floor(cfg, net, PORT_BASE + 100 + 3 * i if net else free_port())
                runs.append(run)
            base = runs[-1]["floor"]
    finally:
        if net is not None:
            net.down()

    out = table(runs, base, cfg.net_note)
    method = how_measured(cfg, runs)
    print(out)
    print()
    print(method)
    if args.json:
        import json

        with open(args.json, "w") as f:
            json.dump({"runs": runs, "bare_loop": base, "net_ok": cfg.net_ok,
                       "net_note": cfg.net_note}, f, indent=1, default=str)
    if args.markdown:
        with open(args.markdown, "w") as f:
            f.write(out + "\n\n" + method + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
