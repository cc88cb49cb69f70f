#!/usr/bin/env python3
"""Where the time goes: runs `tavoline --mute --demo` (in an 80x25 pseudo-terminal, or with
--window on a virtual X display of its own) and attaches a tool to it over each of its phases in
turn: the intro tune, the title after it, and the computer's play (the demo starts after five
seconds of the title). The tool's command line names the process as {pid} and its output file as
{out} (the phase's name in OUTDIR). With no keys to send, every run plays the same way.

    bench/phases.py terminal OUTDIR perf stat -e task-clock,context-switches -p {pid} -o {out}
    bench/phases.py window OUTDIR perf trace -s -p {pid} -o {out}
    bench/phases.py terminal OUTDIR strace -c -f -p {pid} -o {out}

The tool is stopped with SIGINT at the phase's end (perf and strace then write their summary).
Each phase's CPU time (from the scheduler's counters, as the benches take it) is printed too.
Usage: phases.py terminal|window OUTDIR TOOL... (TAVOLINE=PATH, else build/bench/tavoline)
"""

import os
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import termbench  # noqa: E402

# Seconds from the start: the tune (it begins with the first frame), the title after the tune,
# and play, which begins with the demo five seconds into the title and the level's start.
PHASES = [("tune", 0.1, 1.45), ("title", 2.2, 6.2), ("play", 9.0, 19.0)]


def cpu_seconds(pid):
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{task}/schedstat") as f:
            total += int(f.read().split()[0])
    return total / 1e9


def start_xvfb():
    """A virtual X display of its own: the server picks a free number and writes it on a pipe."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                               "1280x800x24", "-nolisten", "tcp"], pass_fds=(write_end,),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_end, 16)
        if not chunk:
            break
        number += chunk
    os.close(read_end)
    return server, ":" + number.decode().strip()


def main():
    if len(sys.argv) < 4 or sys.argv[1] not in ("terminal", "window"):
        sys.exit(__doc__.strip().splitlines()[-1])
    mode, outdir, tool = sys.argv[1], sys.argv[2], sys.argv[3:]
    here = os.path.dirname(os.path.abspath(__file__))
    program = os.environ.get("TAVOLINE", os.path.join(here, "..", "build", "bench", "tavoline"))
    os.makedirs(outdir, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="phases-") as home:
        server = session = proc = None
        if mode == "terminal":
            session = termbench.Session([program, "--mute", "--demo"], termbench.env_for(home))
            pid = session.proc.pid

            def wait_until(t):
                session.pump_until(t)
        else:
            server, display = start_xvfb()
            env = dict(termbench.env_for(home), DISPLAY=display, SDL_AUDIODRIVER="dummy")
            started = time.monotonic()
            proc = subprocess.Popen([program, "--window", "--mute", "--demo"], env=env,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            pid = proc.pid

            def wait_until(t):
                time.sleep(max(0.0, t - (time.monotonic() - started)))
        try:
            for phase, start, end in PHASES:
                wait_until(start)
                c0, t0 = cpu_seconds(pid), time.monotonic()
                argv = [a.format(pid=pid, out=os.path.join(outdir, phase)) for a in tool]
                attached = subprocess.Popen(argv, stdout=subprocess.DEVNULL)
                wait_until(end)
                attached.send_signal(signal.SIGINT)
                attached.wait()
                seconds = time.monotonic() - t0
                print(f"{phase}: {cpu_seconds(pid) - c0:.4f} s of CPU over {seconds:.2f} s",
                      flush=True)
        finally:
            if session is not None:
                session.close(quit_keys=[(0.05, b"\x1b"), (0.2, b"y")])
            if proc is not None:
                proc.kill()
                proc.wait()
            if server is not None:
                server.terminate()
                server.wait()


if __name__ == "__main__":
    main()
