"""Test hosts for the network bench: network namespaces of the bench's own, joined by a bridge,
with a link whose delay, jitter and loss the bench sets.

    host ns  h0 ---- hNp  [br0]  tB ==wirefilter== vde_switch(hub) tA  [brg]  gNp ---- g0  guest ns
                             \________________ the network's ns ____________________/

The host's namespace runs the game and its watchers (on its own loopback, which nothing else on
the machine shares); the guest's namespace reaches it over the bridge. The guest's link goes
through Debian's vde_switch and wirefilter, which delay both directions (this kernel has no
netem); nftables drops packets on the host's port of the bridge for loss. The addresses are in
198.18.0.0/15, the range set aside for benchmarks (RFC 2544), and live only inside these
namespaces, which have no route anywhere else. Everything is made by up() and removed by down(),
which is safe to call at any point and more than once.

Needs root, `ip netns`, vde_switch, wirefilter, nft and ping; available() says what is missing.
"""

import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

HOST_ADDR = "198.18.0.1"
GUEST_ADDR = "198.18.0.2"
PREFIX = 24
TOOLS = ("ip", "vde_switch", "wirefilter", "nft", "ping")


def available():
    """None when the test hosts can be made here, or the reason they cannot."""
    if os.geteuid() != 0:
        return "not root (network namespaces need CAP_SYS_ADMIN)"
    missing = [t for t in TOOLS if shutil.which(t) is None]
    if missing:
        return "missing " + ", ".join(missing) + " (tools/setup-deps.sh bench installs them)"
    probe = f"tvbench-probe-{os.getpid()}"
    made = subprocess.run(["ip", "netns", "add", probe], capture_output=True, text=True)
    if made.returncode != 0:
        return "`ip netns add` fails: " + made.stderr.strip()
    subprocess.run(["ip", "netns", "del", probe], capture_output=True)
    return None


def run(*argv, ns=None, check=True, capture=False):
    cmd = (["ip", "netns", "exec", ns] if ns else []) + list(argv)
    done = subprocess.run(cmd, capture_output=True, text=True)
    if check and done.returncode != 0:
        raise RuntimeError(f"testnet: {' '.join(cmd)}: {done.stderr.strip() or done.returncode}")
    return done.stdout if capture else None


class TestNet:
    def __init__(self):
        tag = os.getpid()
        # Names of our own, with this process's id, so that two benches never meet.
        self.net = f"tvbench-net-{tag}"
        self.host = f"tvbench-host-{tag}"
        self.guest = f"tvbench-guest-{tag}"
        self.dir = None
        self.pids = []  # vde_switch and wirefilter, from their pid files
        self.made = []  # namespaces made, removed in down()
        self.delay = (0, 0)
        self.loss_pct = 0.0

    def __enter__(self):
        self.up()
        return self

    def __exit__(self, *exc):
        self.down()

    def up(self):
        self.dir = tempfile.mkdtemp(prefix="tvbench-net-")
        for ns in (self.net, self.host, self.guest):
            run("ip", "netns", "add", ns)
            self.made.append(ns)
            run("ip", "-n", ns, "link", "set", "lo", "up")
        n = self.net
        run("ip", "-n", n, "link", "add", "br0", "type", "bridge")
        run("ip", "-n", n, "link", "add", "brg", "type", "bridge")
        run("ip", "link", "add", "h0", "netns", self.host, "type", "veth", "peer", "name", "hNp",
            "netns", n)
        run("ip", "link", "add", "g0", "netns", self.guest, "type", "veth", "peer", "name", "gNp",
            "netns", n)
        run("ip", "-n", n, "tuntap", "add", "dev", "tA", "mode", "tap")
        run("ip", "-n", n, "tuntap", "add", "dev", "tB", "mode", "tap")
        for dev, bridge in (("hNp", "br0"), ("tB", "br0"), ("gNp", "brg"), ("tA", "brg")):
            run("ip", "-n", n, "link", "set", dev, "master", bridge)
        for dev in ("br0", "brg", "hNp", "gNp", "tA", "tB"):
            run("ip", "-n", n, "link", "set", dev, "up")
        for ns, dev, addr in ((self.host, "h0", HOST_ADDR), (self.guest, "g0", GUEST_ADDR)):
            run("ip", "-n", ns, "addr", "add", f"{addr}/{PREFIX}", "dev", dev)
            run("ip", "-n", ns, "link", "set", dev, "up")
        # Static neighbours: no ARP exchange is ever timed.
        hmac, gmac = self.mac(self.host, "h0"), self.mac(self.guest, "g0")
        run("ip", "-n", self.host, "neigh", "replace", GUEST_ADDR, "lladdr", gmac, "dev", "h0",
            "nud", "permanent")
        run("ip", "-n", self.guest, "neigh", "replace", HOST_ADDR, "lladdr", hmac, "dev", "g0",
            "nud", "permanent")
        # The delayed link: a hub on tap A, and wirefilter between the hub and tap B.
        sw, swpid = os.path.join(self.dir, "switch"), os.path.join(self.dir, "switch.pid")
        with open(os.path.join(self.dir, "switch.log"), "w") as log:
            subprocess.run(["ip", "netns", "exec", n, "vde_switch", "--daemon", "--hub", "--tap",
                            "tA", "--sock", sw, "--pidfile", swpid], stdin=subprocess.DEVNULL,
                           stdout=log, stderr=log, check=True)
        self.pids.append(self.wait_pid(swpid))
        self.wait_path(sw)
        self.mgmt = os.path.join(self.dir, "wirefilter.mgmt")
        wfpid = os.path.join(self.dir, "wirefilter.pid")
        with open(os.path.join(self.dir, "wirefilter.log"), "w") as log:
            subprocess.run(["ip", "netns", "exec", n, "wirefilter", "--daemon", "--pidfile", wfpid,
                            "-M", self.mgmt, "-v", f"{sw}:tap://tB"], stdin=subprocess.DEVNULL,
                           stdout=log, stderr=log, check=True)
        self.pids.append(self.wait_pid(wfpid))
        self.wait_path(self.mgmt)
        # Loss: packets that enter or leave the bridge through the host's port, both directions.
        run("nft", "add", "table", "bridge", "tvbench", ns=n)
        run("nft", "add", "chain", "bridge", "tvbench", "loss",
            "{ type filter hook forward priority 0; policy accept; }", ns=n)

    @staticmethod
    def mac(ns, dev):
        info = json.loads(run("ip", "-n", ns, "-j", "link", "show", dev, capture=True))
        return info[0]["address"]

    @staticmethod
    def wait_pid(path, timeout_s=3.0):
        end = time.monotonic() + timeout_s
        while time.monotonic() < end:
            try:
                with open(path) as f:
                    text = f.read().strip()
                if text:
                    return int(text)
            except FileNotFoundError:
                pass
            time.sleep(0.02)
        raise RuntimeError(f"testnet: no pid file {path}")

    @staticmethod
    def wait_path(path, timeout_s=3.0):
        end = time.monotonic() + timeout_s
        while not os.path.exists(path):
            if time.monotonic() > end:
                raise RuntimeError(f"testnet: {path} never appeared")
            time.sleep(0.02)

    def wirefilter(self, command):
        """One command on wirefilter's management socket; returns its answer."""
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            s.settimeout(2.0)
            s.connect(self.mgmt)
            s.sendall(command.encode() + b"\n")
            answer = b""
            end = time.monotonic() + 2.0
            # After its banner and prompt it answers "1000 Success" (or another number and what
            # went wrong) and prompts again.
            while not re.search(rb"\$ (\d{4}) [^\n]*\n", answer) and time.monotonic() < end:
                try:
                    data = s.recv(4096)
                except socket.timeout:
                    break
                if not data:
                    break
                answer += data
        text = answer.decode(errors="replace")
        if not re.search(r"\$ 1000 ", text):
            raise RuntimeError(f"testnet: wirefilter {command!r}: {text.strip()}")
        return text

    def set_link(self, one_way_ms, jitter_ms=0, loss_pct=0.0):
        """Each direction of the guest's link delayed by one_way_ms ± jitter_ms (uniform), and
        loss_pct of the packets dropped each way."""
        setting = f"{one_way_ms}+{jitter_ms}U" if jitter_ms else f"{one_way_ms}"
        self.wirefilter(f"delay {setting}")
        self.delay = (one_way_ms, jitter_ms)
        n = self.net
        run("nft", "flush", "chain", "bridge", "tvbench", "loss", ns=n)
        if loss_pct > 0:
            per_mille = int(round(loss_pct * 10))
            for side in ("iifname", "oifname"):
                run("nft", "add", "rule", "bridge", "tvbench", "loss", side, "hNp", "ether", "type",
                    "ip", "numgen", "random", "mod", "1000", "<", str(per_mille), "counter", "drop",
                    ns=n)
        self.loss_pct = loss_pct

    def ping_command(self, count, interval_s=0.2):
        """The argv of a ping from the guest to the host (run beside the game: the round trip
        under the game's load)."""
        return ["ip", "netns", "exec", self.guest, "ping", "-n", "-c", str(count), "-i",
                str(interval_s), "-W", "2", HOST_ADDR]

    def link_bytes(self):
        """Bytes and packets through the guest's end of its link, both directions, with their
        Ethernet, IP and TCP headers: (bytes, packets)."""
        info = json.loads(run("ip", "-n", self.guest, "-s", "-j", "link", "show", "g0",
                              capture=True))[0]["stats64"]
        return (info["rx"]["bytes"] + info["tx"]["bytes"],
                info["rx"]["packets"] + info["tx"]["packets"])

    def down(self):
        for pid in self.pids:
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        for pid in self.pids:
            end = time.monotonic() + 2.0
            while time.monotonic() < end:
                try:
                    os.kill(pid, 0)
                except ProcessLookupError:
                    break
                time.sleep(0.02)
            else:
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
        self.pids = []
        # Removing a namespace removes its devices with it: veths, taps, bridges, nft's table.
        for ns in reversed(self.made):
            subprocess.run(["ip", "netns", "del", ns], capture_output=True)
        self.made = []
        if self.dir:
            shutil.rmtree(self.dir, ignore_errors=True)
            self.dir = None


def parse_ping(text):
    """The round trips a ping printed, ms."""
    return [float(m) for m in re.findall(r"time=([\d.]+) ms", text)]


def main():
    """By itself: makes the test hosts, measures the round trip at each setting, removes them."""
    reason = available()
    if reason:
        print(f"testnet: skipped: {reason}")
        return 0
    import statistics

    net = TestNet()
    try:
        net.up()
        for one_way, jitter, loss in ((0, 0, 0), (25, 3, 0), (75, 8, 0), (25, 3, 5)):
            net.set_link(one_way, jitter, loss)
            done = subprocess.run(net.ping_command(20, 0.05), capture_output=True, text=True)
            rtts = parse_ping(done.stdout)
            med = statistics.median(rtts) if rtts else float("nan")
            print(f"one way {one_way}±{jitter} ms, loss {loss}%: {len(rtts)}/20 answered, "
                  f"round trip median {med:.2f} ms, min {min(rtts, default=0):.2f}, "
                  f"max {max(rtts, default=0):.2f}")
    finally:
        net.down()
    return 0


if __name__ == "__main__":
    sys.exit(main())
