#!/usr/bin/env python3
"""Relay bench: a game through a cluster of three NATS relays on loopback ports, one host, one
guest and a crowd of 1,000 watchers, each watcher with a connection of its own.

The host (`tavoline --host --relay`) and the guest (`--join --relay`) run as they are played,
each in an 80x25 pseudo-terminal of its own (netbench's), the host on node 1, the guest on node
2; the bench steers Diroz round a square and answers the boxes. The watchers are
tavoline_relaywatchers processes (bench/relaywatchers.cpp), 250 relay links each, half on node 2
and half on node 3: each link has its own connection, sender and keys and keeps the host's
picture as a remote does.

Figures, in one run:
- the host's CPU per 10 s of play with one watcher, then with 1,000 (goal: at most 1.1x);
- every watcher's picture converged to the same picture as the first watcher's (and how long the
  crowd took to have one at all), the host paused;
- bytes a move on the wire to one watcher (NATS's lines, the seal, the subject) against the bytes
  of the game's protocol the same watcher was handed, which is what a direct connection carries
  (goal: at most 1.3x), with and without TCP/IP's 52 bytes a segment (one a message, both ways).

Each figure is the median of --runs runs (3), each run's beside it; the keys' times and the bytes
are pooled over the runs.

Usage: relaybench.py --tavoline PATH --watchers PATH [--crowd 1000] [--runs 3] [--markdown FILE]
"""

import argparse
import os
import re
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import netbench as nb  # noqa: E402
import termbench as tb  # noqa: E402

CPU_S = 10.0
PER_PROCESS = 250
TCPIP_BYTES = 52  # IPv4 and TCP headers with timestamps
CODE = r"([0-9A-Z]{4}-[0-9A-Z]{4}-[0-9A-Z]{4}-[0-9A-Z]{4})"


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def listening(port):
    try:
        socket.create_connection(("127.0.0.1", port), timeout=0.2).close()
        return True
    except OSError:
        return False


def nats_server():
    for p in ("/usr/sbin/nats-server", "/usr/bin/nats-server", shutil.which("nats-server")):
        if p and os.access(p, os.X_OK):
            return p
    raise SystemExit("relaybench: no nats-server (tools/setup-deps.sh bench installs it)")


class Cluster:
    """Three nats-server nodes on loopback, routed to each other."""

    def __init__(self, folder):
        self.ports = [free_port() for _ in range(3)]
        routes = [free_port() for _ in range(3)]
        self.procs = []
        for i in range(3):
            conf = os.path.join(folder, f"node{i + 1}.conf")
            others = "\n".join(f"  nats-route://127.0.0.1:{routes[j]}" for j in range(3) if j != i)
            with open(conf, "w") as f:
                f.write(f"listen: 127.0.0.1:{self.ports[i]}\nmax_payload: 8192\n"
                        f"max_connections: 5000\n"
                        f"cluster {{ name: bench\n listen: 127.0.0.1:{routes[i]}\n routes: [\n"
                        f"{others}\n ] }}\n")
            self.procs.append(subprocess.Popen([nats_server(), "-c", conf],
                                               stdout=subprocess.DEVNULL,
                                               stderr=subprocess.DEVNULL))
        end = time.monotonic() + 10
        while not all(listening(p) for p in self.ports):
            if time.monotonic() > end:
                raise SystemExit("relaybench: the cluster did not start")
            time.sleep(0.05)
        time.sleep(2.0)  # the routes made

    def url(self, i):
        return f"nats://127.0.0.1:{self.ports[i]}"

    def cpu_seconds(self):
        total = 0
        for p in self.procs:
            with open(f"/proc/{p.pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
        return total

    def close(self):
        for p in self.procs:
            p.kill()
            p.wait()


class RelayHost(nb.Host):
    """netbench's host, its codes read as a relay's."""

    def __init__(self, pump, argv, env):
        import pyte

        self.codescreen = pyte.Screen(tb.COLS, tb.ROWS)
        self.codestream = pyte.ByteStream(self.codescreen)
        super().__init__(pump, argv, env)

    def on_chunk(self, t, data):
        if self.watch_code is None:
            self.codestream.feed(data)
            text = "\n".join(self.codescreen.display)
            j = re.search(r"--join --relay \S+ --code " + CODE, text)
            w = re.search(r"--watch --relay \S+ --code " + CODE, text)
            if j and w:
                self.join_code, self.watch_code = j.group(1), w.group(1)
        super().on_chunk(t, data)


class Crowd:
    """One tavoline_relaywatchers process: `n` watchers."""

    def __init__(self, program, n, url, code):
        self.n = n
        self.proc = subprocess.Popen([program, str(n), url, code], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True, bufsize=1)
        line = self.proc.stdout.readline().strip()
        if line != "ready":
            raise SystemExit(f"relaybench: the watchers did not start ({line!r})")

    def ask(self, command):
        self.proc.stdin.write(command + "\n")
        self.proc.stdin.flush()
        return self.proc.stdout.readline().split()

    def close(self):
        try:
            self.ask("quit")
        except (BrokenPipeError, OSError):
            pass
        self.proc.wait(timeout=10)


def window(pump, host):
    c0, w0 = host.pty.cpu_seconds(), nb.clock()
    moves0 = host.bursts
    pump.run(CPU_S)
    seconds = nb.clock() - w0
    return (host.pty.cpu_seconds() - c0) * 10.0 / seconds, host.bursts - moves0


def run_once(args):
    """One run: the figures of both windows."""
    folder = tempfile.mkdtemp(prefix="tavoline-relaybench-")
    env = tb.env_for(folder)
    env.pop("COLORTERM", None)
    cluster = Cluster(folder)
    pump = nb.Pump()
    crowds = []
    guest = None
    host = None
    try:
        host = RelayHost(pump, [args.tavoline, "--mute", "--host", "--relay", cluster.url(0)], env)
        host.wait_codes()
        # The guest follows Ruva on its own screen and turns it right now and then (netbench's).
        steering = nb.RuvaSteering(None, tb.CSI_ARROWS)
        guest = pump.add(nb.Pty([args.tavoline, "--mute", "--join", "--relay", cluster.url(1),
                                 "--code", host.join_code], env, None, steering.tracker.feed,
                                "guest"))
        steering.send = guest.send
        first = Crowd(args.watchers, 1, cluster.url(1), host.watch_code)
        crowds.append(first)
        host.start_play()
        before = [int(x) for x in first.ask("count")[1:]]
        steering.turns(pump, host.anchor, nb.clock(), nb.clock() + CPU_S - 1.0, nb.Phases())
        alone = (nb.clock(), nb.clock() + CPU_S)
        one, moves = window(pump, host)
        after = [int(x) for x in first.ask("count")[1:]]
        wire, plain, msgs, small, smallwire, smallplain = (b - a for a, b in zip(before, after))

        relay_cpu0 = cluster.cpu_seconds()
        started = time.monotonic()
        left = args.crowd - 1
        node = 1
        while left > 0:
            n = min(PER_PROCESS, left)
            crowds.append(Crowd(args.watchers, n, cluster.url(node), host.watch_code))
            node = 2 if node == 1 else 1
            left -= n
            pump.run(0.05)
        while sum(int(c.ask("count")[0]) for c in crowds) < args.crowd:
            pump.run(0.2)
            if time.monotonic() - started > 120:
                raise SystemExit("relaybench: the crowd never had its pictures")
        joined_s = time.monotonic() - started
        steering.turns(pump, host.anchor, nb.clock(), nb.clock() + CPU_S - 1.0, nb.Phases(0.5))
        crowded = (nb.clock(), nb.clock() + CPU_S)
        many, _ = window(pump, host)
        pump.run(1.0)  # the last turn's effect on its way
        stalls = nb.stalls_of(host.pty.chunks)
        lat = {}
        for name, (a, b) in (("alone", alone), ("crowd", crowded)):
            keys = [k for k in steering.keys if a <= k[0] < b]
            got, _, unseen = nb.latencies(keys, steering.tracker.steps, stalls, 1.5)
            lat[name] = (sorted(got), unseen)
        relay_cpu = (cluster.cpu_seconds() - relay_cpu0) * 10.0 / (time.monotonic() - started)

        # Converged: the host paused (its own P), a whole picture's interval and more later.
        host.send(b"p")
        pump.run(4.0)
        hashes = []
        for c in crowds:
            hashes += c.ask("hashes")
        converged = sum(1 for h in hashes if h == hashes[0] and h != "0" * 16)
    finally:
        for c in crowds:
            c.close()
        for p in [guest, host.pty if host else None]:
            if p is not None:
                nb.end_pty(p)
        cluster.close()
        shutil.rmtree(folder, ignore_errors=True)

    return {"one": one, "many": many, "relay_cpu": relay_cpu, "joined_s": joined_s,
            "converged": converged, "watchers": len(hashes), "moves": moves, "wire": wire,
            "msgs": msgs, "small": small, "smallwire": smallwire, "smallplain": smallplain,
            "lat": lat}


def med(values):
    return statistics.median(values)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tavoline", required=True)
    ap.add_argument("--watchers", required=True)
    ap.add_argument("--crowd", type=int, default=1000)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--markdown")
    args = ap.parse_args()
    runs = [run_once(args) for _ in range(args.runs)]
    each = lambda f: " / ".join(f(r) for r in runs)  # noqa: E731
    ratio = [r["many"] / r["one"] for r in runs]
    small = sum(r["small"] for r in runs)
    smallwire = sum(r["smallwire"] for r in runs)
    smallplain = sum(r["smallplain"] for r in runs)
    wire = sum(r["wire"] for r in runs)
    moves = sum(r["moves"] for r in runs)
    per_small = lambda b: b / max(small, 1)  # noqa: E731
    rows = [
        ("host's CPU per 10 s, 1 watcher", f"{med([r['one'] for r in runs]):.3f} s",
         each(lambda r: f"{r['one']:.3f}"), ""),
        (f"host's CPU per 10 s, {args.crowd} watchers", f"{med([r['many'] for r in runs]):.3f} s",
         each(lambda r: f"{r['many']:.3f}"), ""),
        (f"the ratio, {args.crowd} watchers to 1", f"{med(ratio):.2f}x",
         " / ".join(f"{x:.2f}" for x in ratio), "<= 1.1x"),
        ("relays' CPU per 10 s with the crowd (3 nodes)",
         f"{med([r['relay_cpu'] for r in runs]):.2f} s", each(lambda r: f"{r['relay_cpu']:.2f}"), ""),
        ("seconds until every watcher had a picture", f"{med([r['joined_s'] for r in runs]):.1f}",
         each(lambda r: f"{r['joined_s']:.1f}"), ""),
        ("watchers converged to the same picture, the host paused",
         f"{min(r['converged'] for r in runs)} of {args.crowd}",
         each(lambda r: str(r["converged"])), "all"),
        ("bytes of a move's message: the game's protocol (what a direct connection carries)",
         f"{per_small(smallplain):.1f}", "", ""),
        ("bytes of a move's message through the relay (MSG line, seal, payload)",
         f"{per_small(smallwire):.1f}", f"{smallwire / max(smallplain, 1):.2f}x", "<= 1.3x"),
        ("the same with TCP/IP's 52 bytes a segment, one a message",
         f"{per_small(smallwire + TCPIP_BYTES * small):.1f} vs "
         f"{per_small(smallplain + TCPIP_BYTES * small):.1f}",
         f"{(smallwire + TCPIP_BYTES * small) / max(smallplain + TCPIP_BYTES * small, 1):.2f}x", ""),
        ("bytes a move in all through the relay, a whole picture every 2 s included",
         f"{wire / max(moves, 1):.1f}", f"{wire / max(moves, 1) / per_small(smallplain):.2f}x", ""),
    ]
    goal_ms = 1000 * (nb.TICK_S + nb.FRAME_S)  # the round trip on loopback is some 0.1 ms
    for name, label in (("alone", "1 watcher"), ("crowd", f"{args.crowd} watchers")):
        got = sorted(x for r in runs for x in r["lat"][name][0])
        unseen = sum(r["lat"][name][1] for r in runs)
        if got:
            p50 = 1000 * got[len(got) // 2]
            p95 = 1000 * got[min(len(got) - 1, int(0.95 * len(got)))]
            rows.append((f"guest's key to Ruva's turn on its screen, {label}: median / p95 ms",
                         f"{p50:.0f} / {p95:.0f}", f"{len(got)} keys, {unseen} unseen",
                         f"<= {goal_ms:.0f} (a tick and a frame)"))
    text = ("| Relay bench | median (or all runs') | runs / ratio | goal |\n|---|---|---|---|\n" +
            "".join(f"| {a} | {b} | {c} | {d} |\n" for a, b, c, d in rows))
    text += (f"\n{args.runs} runs; {moves} moves in their one-watcher windows, {small} of the "
             f"stream's messages without a whole picture.\n")
    print(text)
    if args.markdown:
        with open(args.markdown, "w") as f:
            f.write(text)


if __name__ == "__main__":
    main()
