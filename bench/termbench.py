#!/usr/bin/env python3
"""Terminal bench: Tavoline side by side with two terminal snake games.

Each program runs in a pseudo-terminal of 80x25 and is played with keys. The bench reads every
byte the program writes, stamped with the time it was read, and the CPU time and memory of the
process from /proc. It steers every worm round a square (a right turn every SIDE moves) so that
it lives through the whole window of play. Afterwards the recorded bytes are replayed through a
terminal emulator (pyte) to know what was on the screen when; the emulator never runs while
bytes are being timed.

Why Python: pty, select and /proc are all the bench needs, and its read latency (tens of
microseconds, measured and printed) is far below the 2 ms it must resolve. The costly part, the
terminal emulation, runs after the recording.

How a move is seen: a program writes each move as one burst of bytes; a burst is a run of reads
with no gap longer than BURST_GAP_S between them. The move's time is its burst's first byte.

Usage: termbench.py --tavoline PATH [--bareloop PATH] [--runs 3] [--play-seconds 30]
                    [--markdown FILE] [--json FILE] [--figures FILE]
       termbench.py --from-json FILE [--markdown FILE] [--figures FILE]
"""

import argparse
import fcntl
import os
import select
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time

DELAY_UNITS_PER_S = 490000.0
NOMINAL_MOVE_S = 50000 / DELAY_UNITS_PER_S  # the play loop's wait with one worm
INTRO_TUNE_S = 746000 / DELAY_UNITS_PER_S  # the intro tune with its hook, sliced waits included
BURST_GAP_S = 0.030  # well under a third of a move period, well over one display frame
TUNE_CPU_FROM_S = 0.1  # the tune's CPU is taken from this long after the first screen
TUNE_CPU_UNTIL_END_S = 0.05  # to this long before the tune's end
STALL_FACTOR = 1.5  # a period longer than this many nominal periods is a stall (a tune, a box)
SIDE = 8  # moves per side of the square the worms are steered round
COLS, ROWS = 80, 25

CSI_ARROWS = {"up": b"\x1b[A", "down": b"\x1b[B", "right": b"\x1b[C", "left": b"\x1b[D"}
SS3_ARROWS = {"up": b"\x1bOA", "down": b"\x1bOB", "right": b"\x1bOC", "left": b"\x1bOD"}
VI_KEYS = {"up": b"k", "down": b"j", "right": b"l", "left": b"h"}
RIGHT_TURNS = {"right": "down", "down": "left", "left": "up", "up": "right"}


def now():
    return time.monotonic()


class Session:
    """One program in a pseudo-terminal, with every read recorded as (time, bytes)."""

    def __init__(self, argv, env):
        master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLS, 0, 0))
        self.t0 = now()
        self.proc = subprocess.Popen(
            argv, stdin=slave, stdout=slave, stderr=slave, env=env, start_new_session=True,
            preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
        os.close(slave)
        self.fd = master
        self.chunks = []  # (seconds since start, bytes)
        self.lateness = []  # how late select woke for a timed key, seconds
        self.eof = False

    def elapsed(self):
        return now() - self.t0

    def send(self, data):
        os.write(self.fd, data)

    def pump_until(self, deadline, on_chunk=None):
        """Reads until `deadline` (seconds since start); on_chunk(t, data) may return a new
        deadline for an earlier wake-up (used for timed keys)."""
        wake = (on_chunk(self.elapsed(), None) if on_chunk else None) or deadline
        while not self.eof:
            t = self.elapsed()
            if t >= deadline:
                return
            timeout = max(0.0, min(deadline, wake) - t)
            ready, _, _ = select.select([self.fd], [], [], timeout)
            t = self.elapsed()
            if ready:
                try:
                    data = os.read(self.fd, 65536)
                except OSError:
                    data = b""
                if not data:
                    self.eof = True
                    return
                self.chunks.append((t, data))
                if on_chunk:
                    wake = on_chunk(t, data) or deadline
            elif on_chunk and t >= wake:
                wake = on_chunk(t, None) or deadline

    def cpu_seconds(self):
        """CPU time of every thread of the process, from the scheduler's nanosecond counters."""
        total = 0
        base = f"/proc/{self.proc.pid}/task"
        try:
            for task in os.listdir(base):
                try:
                    with open(f"{base}/{task}/schedstat") as f:
                        total += int(f.read().split()[0])
                except (FileNotFoundError, ProcessLookupError):
                    pass
        except FileNotFoundError:
            return float("nan")
        return total / 1e9

    def writes(self):
        """Write system calls the process has made (/proc/PID/io syscw), every thread's."""
        try:
            with open(f"/proc/{self.proc.pid}/io") as f:
                for line in f:
                    key, _, value = line.partition(":")
                    if key == "syscw":
                        return int(value)
        except (FileNotFoundError, PermissionError):
            pass
        return None

    def memory_kib(self):
        fields = {}
        try:
            with open(f"/proc/{self.proc.pid}/status") as f:
                for line in f:
                    key, _, value = line.partition(":")
                    if key in ("VmRSS", "VmHWM"):
                        fields[key] = int(value.split()[0])
        except FileNotFoundError:
            pass
        return fields

    def close(self, quit_keys=()):
        for delay_s, data in quit_keys:
            self.pump_until(self.elapsed() + delay_s)
            try:
                self.send(data)
            except OSError:
                break
        try:
            self.proc.wait(timeout=1.5)
        except subprocess.TimeoutExpired:
            os.killpg(self.proc.pid, signal.SIGTERM)
            try:
                self.proc.wait(timeout=1.5)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait()
        os.close(self.fd)


def bursts(chunks, start, end):
    """Groups the reads between start and end into bursts: [first time, last time, bytes]."""
    out = []
    for t, data in chunks:
        if t < start or t > end:
            continue
        if out and t - out[-1][1] <= BURST_GAP_S:
            out[-1][1] = t
            out[-1][2] += len(data)
        else:
            out.append([t, t, len(data)])
    return out


def percentile(values, p):
    if not values:
        return float("nan")
    ordered = sorted(values)
    k = (len(ordered) - 1) * p / 100.0
    lo = int(k)
    hi = min(lo + 1, len(ordered) - 1)
    return ordered[lo] + (ordered[hi] - ordered[lo]) * (k - lo)


class Steering:
    """Counts moves live and turns the worm right every SIDE moves. For a program that moves
    only on keys (key_paced), it also presses the current direction once every nominal period,
    on absolute deadlines."""

    def __init__(self, session, keys, start_direction, key_paced=False, period_s=NOMINAL_MOVE_S):
        self.s = session
        self.keys = keys
        self.direction = start_direction
        self.key_paced = key_paced
        self.period_s = period_s
        self.moves = 0
        self.last_chunk_t = None
        self.next_key_t = None
        self.armed = False  # counting starts with the first burst after arm()

    def arm(self):
        self.armed = True
        self.moves = 0
        if self.key_paced:
            self.next_key_t = self.s.elapsed()

    def __call__(self, t, data):
        if data is not None:
            new_burst = self.last_chunk_t is None or t - self.last_chunk_t > BURST_GAP_S
            self.last_chunk_t = t
            if self.armed and new_burst and not self.key_paced:
                self.moves += 1
                if self.moves % SIDE == 0:
                    self.direction = RIGHT_TURNS[self.direction]
                    self.s.send(self.keys[self.direction])
        if self.key_paced and self.armed:
            if t >= self.next_key_t:
                self.s.lateness.append(t - self.next_key_t)
                self.moves += 1
                if self.moves % SIDE == 0:
                    self.direction = RIGHT_TURNS[self.direction]
                self.s.send(self.keys[self.direction])
                self.next_key_t += self.period_s
            return self.next_key_t
        return None


def screen_replay(chunks):
    """Yields (time, screen) after each read, replayed through the pyte emulator."""
    import pyte  # imported here so that --help works without it

    screen = pyte.Screen(COLS, ROWS)
    stream = pyte.ByteStream(screen)
    for t, data in chunks:
        stream.feed(data)
        yield t, screen


def first_time(chunks, predicate, after=0.0):
    for t, screen in screen_replay(chunks):
        if t >= after and predicate(screen):
            return t
    return None


def has_colour(screen):
    for row in range(1, ROWS - 1):
        line = screen.buffer[row]
        for col in range(COLS):
            cell = line[col]
            if cell.data.strip() and (cell.fg != "default" or cell.bg != "default"):
                return True
    return False


def play_figures(session, steering, window_start, window_end, nominal_s):
    moves = bursts(session.chunks, window_start, window_end)
    times = [b[0] for b in moves]
    periods = [b - a for a, b in zip(times, times[1:])]
    limit = STALL_FACTOR * (nominal_s or statistics.median(periods))
    stalled = [p > limit for p in periods]
    # The burst that ends a stall need not start at a move: the stall's own last frame may open
    # it. A tune's last rest shorter than a frame (the digit's, 15.6 ms) is run ahead of the wall
    # clock, so the score and the new digit are shown that much before the move, and the move's
    # frame, held to one a frame, joins their burst. The period from that burst is no move's,
    # and no run of moves starts at it.
    moved = [not s and (i == 0 or not stalled[i - 1]) for i, s in enumerate(stalled)]
    steady = [p for p, m in zip(periods, moved) if m]
    reference = nominal_s or statistics.median(steady)
    # Drift: how far the last move is from where the clock of the first puts it, over the
    # longest run of moves without a stall.
    best, start = (0, 0), 0
    for i, p in enumerate(periods):
        if not moved[i]:
            start = i + 1
        elif i + 1 - start > best[1] - best[0]:
            best = (start, i + 1)
    drift = float("nan")
    span = 0.0
    if best[1] > best[0]:
        span = times[best[1]] - times[best[0]]
        drift = span - (best[1] - best[0]) * reference
    sizes = [b[2] for b in moves]
    window = window_end - window_start
    return {
        "moves": len(moves),
        "mean_period_ms": 1000 * statistics.mean(steady) if steady else float("nan"),
        "drift_ms": 1000 * drift,
        "drift_span_s": span,
        "p99_dev_ms": 1000 * percentile([abs(p - reference) for p in steady], 99),
        "stalls": sum(stalled),
        "bytes_median": statistics.median(sizes) if sizes else float("nan"),
        "bytes_p95": percentile(sizes, 95),
        "bytes_per_s": sum(sizes) / window if window > 0 else float("nan"),
    }


def pump_for(session, seconds, handler=None):
    session.pump_until(session.elapsed() + seconds, handler)


def env_for(home, term="xterm-256color"):
    env = {k: v for k, v in os.environ.items() if not k.startswith(("TMUX", "SDL_"))}
    env.update(TERM=term, HOME=home, LANG=os.environ.get("LANG", "C.UTF-8"),
               COLUMNS=str(COLS), LINES=str(ROWS))
    env.setdefault("LC_ALL", "C.UTF-8")
    return env


def play_measured(s, steer, play_s, nominal_move_s, fig):
    """Steers for a second without timing (the first moves settle), then plays play_s seconds and
    adds the CPU and move figures of that stretch to fig. Returns the memory read at its end."""
    steer.arm()
    pump_for(s, 1.0, steer)
    c0, w0, n0 = s.cpu_seconds(), s.elapsed(), s.writes()
    pump_for(s, play_s, steer)
    w1, n1 = s.elapsed(), s.writes()
    fig["cpu_play"] = (s.cpu_seconds() - c0) * 10.0 / (w1 - w0)
    mem = s.memory_kib()
    fig.update(play_figures(s, steer, w0, w1, nominal_move_s))
    moves = fig.get("moves") or 0
    fig["writes_per_move"] = (n1 - n0) / moves if n0 is not None and n1 is not None and moves else None
    return mem


def screen_figures(s, fig, mem, drawn):
    """The figures read once the program has ended: peak memory, the time to its first complete
    screen (the first on which drawn holds) and whether it played in colour."""
    fig["rss_peak_kib"] = mem.get("VmHWM")
    fig["first_screen_ms"] = 1000 * (first_time(s.chunks, drawn) or float("nan"))
    fig["colour"] = any(has_colour(scr) for _, scr in last_screen(s.chunks))


def run_tavoline(path, home, play_s, idle_s):
    """One full run: the intro left alone for idle_s after its tune (CPU at the ring), then a
    level played for play_s with the worm steered round a square."""
    # Muted: the memory figure is the program's own, without an audio library.
    s = Session([path, "--mute"], env_for(home))
    fig = {}
    steer = Steering(s, CSI_ARROWS, "right")
    # The intro tune starts with the first screen, which comes in one write: its CPU is taken
    # from a little after that write (the start's own work done) to a little before the tune's
    # end.
    while not s.chunks and not s.eof and s.elapsed() < 5.0:
        pump_for(s, 0.001)
    first = s.chunks[0][0] if s.chunks else s.elapsed()
    s.pump_until(first + TUNE_CPU_FROM_S)
    c0, t0 = s.cpu_seconds(), s.elapsed()
    s.pump_until(first + INTRO_TUNE_S - TUNE_CPU_UNTIL_END_S)
    fig["cpu_tune"] = (s.cpu_seconds() - c0) * 10.0 / (s.elapsed() - t0)
    s.pump_until(first + INTRO_TUNE_S + 0.6)
    c0, t0 = s.cpu_seconds(), s.elapsed()
    pump_for(s, idle_s)
    fig["cpu_title"] = (s.cpu_seconds() - c0) * 10.0 / (s.elapsed() - t0)
    # A space leaves the intro, a second closes the level's start message; the level tune
    # plays with nothing on the screen changing, and then the moves begin. The second is typed
    # once the first has been read: a key equal to the one still waiting is taken for a repeat.
    s.send(b" ")
    pump_for(s, 0.5)
    s.send(b" ")
    keys_t = s.elapsed()
    while s.elapsed() - keys_t < 5.0:
        pump_for(s, 0.02)
        last = s.chunks[-1][0] if s.chunks else 0.0
        if last > keys_t and s.elapsed() - last > 0.3:
            break
    mem = play_measured(s, steer, play_s, NOMINAL_MOVE_S, fig)
    s.close(quit_keys=[(0.05, b"\x1b"), (0.2, b"y")])
    fig["exit"] = s.proc.returncode
    screen_figures(s, fig, mem, tavoline_intro_drawn)
    fig["lateness_p99_ms"] = 1000 * percentile(s.lateness, 99) if s.lateness else float("nan")
    return fig


def last_screen(chunks):
    final = None
    for t, screen in screen_replay(chunks):
        final = (t, screen)
    return [final] if final else []


def tavoline_intro_drawn(screen):
    return ("Press any key to continue" in screen.display[22]
            and "T a v o l i n e" in screen.display[3])


def tavoline_ring_shown(screen):
    return "*" in screen.display[0] and "*" in screen.display[21]


def tavoline_level_shown(screen):
    return "Push Space bar to start!" in screen.display[12]


def run_tavoline_tune(path, home):
    """The intro tune from the terminal: the ring appears at its first note, and a key pressed
    during the tune ends the intro the moment the tune is over, when the level's first screen
    is drawn. Returns (tune seconds, first screen seconds)."""
    s = Session([path], env_for(home))
    pump_for(s, 0.3)
    s.send(b" ")
    pump_for(s, INTRO_TUNE_S + 0.7)
    s.close(quit_keys=[(0.0, b" "), (1.2, b"\x1b"), (0.2, b"y")])
    start = first_time(s.chunks, tavoline_ring_shown)
    end = first_time(s.chunks, tavoline_level_shown)
    first = first_time(s.chunks, tavoline_intro_drawn)
    if start is None or end is None:
        return float("nan"), first
    return end - start, first


def sound_runs(samples, gap_min):
    """The notes and gaps of a recording: runs of sound, and silences of at least gap_min
    samples between them, as (is_note, first sample, length)."""
    runs = []
    i, n = 0, len(samples)
    while i < n and samples[i] == 0:
        i += 1
    while i < n:
        j = i
        zeros = 0
        while j < n:
            if samples[j] == 0:
                zeros += 1
                if zeros >= gap_min:
                    break
            else:
                zeros = 0
            j += 1
        end = j - zeros + 1 if j < n else n
        runs.append((True, i, end - i))
        k = end
        while k < n and samples[k] == 0:
            k += 1
        if k >= n:
            break
        runs.append((False, end, k - end))
        i = k
    return runs


def run_tavoline_disk_tune(path, home):
    """The intro tune through SDL's disk driver: every note and gap measured in samples, against
    the delay clock's 57000 and 17600 units. Returns (notes ms, gaps ms), or None without SDL."""
    raw = os.path.join(home, "tune.raw")
    env = env_for(home)
    env.update(SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=raw)
    s = Session([path], env)
    pump_for(s, INTRO_TUNE_S + 1.5)
    s.close(quit_keys=[(0.0, b" "), (1.2, b"\x1b"), (0.2, b"y")])
    try:
        with open(raw, "rb") as f:
            data = f.read()
    except FileNotFoundError:
        return None
    import array

    samples = array.array("h")
    samples.frombytes(data[: len(data) - len(data) % 2])
    rate = 48000.0
    runs = sound_runs(samples, gap_min=int(rate * 0.002))
    notes = [1000 * length / rate for note, _, length in runs if note]
    gaps = [1000 * length / rate for note, _, length in runs if not note]
    return notes, gaps


def nsnake_menu_drawn(screen):
    text = "\n".join(screen.display)
    return "Arcade Mode" in text and "Quit" in text


def run_nsnake(home, play_s, idle_s):
    # Speed 8 is nsnake's 100 ms step, the nearest to Tavoline's 102 ms; teleporting walls so
    # that a steering slip cannot end the game.
    conf = os.path.join(home, ".local/share/nsnake")
    os.makedirs(conf, exist_ok=True)
    with open(os.path.join(conf, "settings.ini"), "w") as f:
        f.write("[game]\nstarting_speed=8\nteleport=1\nfruits_at_once=1\nrandom_walls=0\n")
    s = Session(["/usr/games/nsnake"], env_for(home))
    fig = {}
    pump_for(s, 1.0)
    c0, t0 = s.cpu_seconds(), s.elapsed()
    pump_for(s, idle_s)
    fig["cpu_title"] = (s.cpu_seconds() - c0) * 10.0 / (s.elapsed() - t0)
    steer = Steering(s, SS3_ARROWS, "right")
    s.send(b"\r")
    pump_for(s, 0.5)
    mem = play_measured(s, steer, play_s, None, fig)
    s.close(quit_keys=[(0.05, b"q")])
    screen_figures(s, fig, mem, nsnake_menu_drawn)
    return fig


# The start is a few milliseconds, and one start in three runs swings with whatever else the
# machine does: it is measured apart, in rounds of one start of each program, interleaved.
START_ROUNDS = 15


def start_ms(argv, drawn, home):
    """One start: from the program's start to its first complete screen; then it is ended."""
    s = Session(argv, env_for(home))
    t = None
    while t is None and not s.eof and s.elapsed() < 5.0:
        pump_for(s, 0.002)
        t = first_time(s.chunks, drawn)
    try:
        os.killpg(s.proc.pid, signal.SIGTERM)
    except ProcessLookupError:
        pass
    s.close()
    return None if t is None else 1000 * t


def run_starts(path, home, rounds):
    starts = {"tavoline": [], "nsnake": [], "worm": []}
    for _ in range(rounds):
        starts["tavoline"].append(start_ms([path, "--mute"], tavoline_intro_drawn, home))
        starts["nsnake"].append(start_ms(["/usr/games/nsnake"], nsnake_menu_drawn, home))
        starts["worm"].append(start_ms(["/usr/games/worm"], worm_drawn, home))
    return starts


def worm_drawn(screen):
    return any("@" in line for line in screen.display) and screen.display[ROWS - 1].strip() != ""


def run_worm(home, play_s):
    # bsdgames' worm moves once for each key; the bench presses keys at Tavoline's pace so that
    # both programs draw the same number of moves.
    s = Session(["/usr/games/worm"], env_for(home))
    fig = {}
    pump_for(s, 0.5)
    steer = Steering(s, VI_KEYS, "right", key_paced=True)
    mem = play_measured(s, steer, play_s, NOMINAL_MOVE_S, fig)
    s.close()
    screen_figures(s, fig, mem, worm_drawn)
    fig["lateness_p99_ms"] = 1000 * percentile(s.lateness, 99)
    return fig


def run_bareloop(path, home, play_s):
    """The floor of a move: the bare loop of one timed poll and one 10-byte write, run and driven
    as the games are (steered round a square with the arrows, which it reads and ignores)."""
    s = Session([path], env_for(home))
    fig = {}
    pump_for(s, 0.5)
    steer = Steering(s, CSI_ARROWS, "right")
    mem = play_measured(s, steer, play_s, NOMINAL_MOVE_S, fig)
    s.close(quit_keys=[(0.05, b"q")])
    fig["rss_peak_kib"] = mem.get("VmHWM")
    return fig


def fmt(value, digits=2):
    if value is None:
        return "n/a"
    if isinstance(value, bool):
        return "yes" if value else "no"
    if isinstance(value, float) and value != value:
        return "n/a"
    if isinstance(value, (int, str)):
        return str(value)
    return f"{value:.{digits}f}"


def ratio(ours, theirs):
    try:
        if theirs == 0 or ours != ours or theirs != theirs:
            return "n/a"
        return f"{ours / theirs:.2f}x"
    except TypeError:
        return "n/a"


def verdict(ok):
    return "met" if ok else "MISSED"


def percent(p):
    """A spread in per cent: whole ones, or tenths below one."""
    if p >= 1:
        return f"{p:.0f}%"
    return f"{p:.1f}%" if p >= 0.05 else "<0.1%"


class Figure:
    """One figure over the runs: its median and how far the runs spread round it."""

    def __init__(self, values):
        self.values = [v for v in values if isinstance(v, (int, float)) and v == v]
        self.median = statistics.median(self.values) if self.values else float("nan")

    def half_range(self):
        return (max(self.values) - min(self.values)) / 2 if self.values else float("nan")

    def cell(self, digits, absolute=False):
        """The median and, where the runs differ, half their range: as a percentage of the
        median, or in the figure's own unit for one that sits round zero (absolute)."""
        text = fmt(self.median, digits)
        if len(self.values) < 2 or self.half_range() == 0 or text == "n/a":
            return text
        if absolute or self.median <= 0:
            return f"{text} ±{self.half_range():.{digits}f}"
        return f"{text} ±{percent(100 * self.half_range() / self.median)}"


def over(runs, key):
    return Figure([r.get(key) for r in runs])


NOTE_MS = 57000 * 1000 / DELAY_UNITS_PER_S  # the intro tune's notes on the delay clock
GAP_MS = 17600 * 1000 / DELAY_UNITS_PER_S  # and the rests between them
LOOP_CPU_FACTOR = 1.3  # a move may cost this many times the bare loop's


def first_screens(tav_runs, tune_runs):
    """Tavoline's first complete screen, from every run that started it."""
    firsts = [1000 * f for _, f in tune_runs if f is not None]
    firsts += [r["first_screen_ms"] for r in tav_runs]
    return Figure(firsts)


def table(tav_runs, tune_runs, nsn_runs, wrm_runs, loop_runs, disk, starts=None):
    tunes = [t for t, _ in tune_runs if t == t]
    tune = statistics.mean(tunes) if tunes else float("nan")
    tune_err = 100 * (tune - INTRO_TUNE_S) / INTRO_TUNE_S
    programs = (tav_runs, nsn_runs, wrm_runs, loop_runs)
    rows = []

    def row(name, figures, digits, goal="", ok=None, compare=True, absolute=False):
        """figures: a key of the runs' figures, or one Figure (or None) per program."""
        if isinstance(figures, str):
            figures = [over(runs, figures) for runs in programs]
        cells = [f.cell(digits, absolute) if isinstance(f, Figure) else fmt(f, digits)
                 for f in figures]
        medians = [f.median if isinstance(f, Figure) else None for f in figures]
        ratios = [ratio(medians[0], m) if compare else "" for m in medians[1:]]
        rows.append([name] + cells + ratios + [goal, "" if ok is None else verdict(ok)])

    def median(runs, key):
        return over(runs, key).median

    nominal_ms = 1000 * NOMINAL_MOVE_S
    # worm moves on the bench's keys: its pacing figures would be the bench's own.
    wrm_pacing = [dict(r, mean_period_ms=None, drift_ms=None, p99_dev_ms=None) for r in wrm_runs]
    pacing = (tav_runs, nsn_runs, wrm_pacing, loop_runs)

    def paced(key):
        return [over(runs, key) for runs in pacing]

    mean_ok = abs(median(tav_runs, "mean_period_ms") - nominal_ms) <= nominal_ms * 0.001
    row("Mean move period, ms", paced("mean_period_ms"), 3, f"{nominal_ms:.2f} ±0.1%", mean_ok,
        False)
    span = median(tav_runs, "drift_span_s")
    row(f"Drift over {fmt(span, 1)} s of moves, ms", paced("drift_ms"), 3, "< 2",
        abs(median(tav_runs, "drift_ms")) < 2, False, absolute=True)
    row("p99 period deviation, ms", paced("p99_dev_ms"), 3, "< 1",
        median(tav_runs, "p99_dev_ms") < 1)
    row("Moves timed / stalls",
        [f"{fmt(median(r, 'moves'), 0)} / {fmt(median(r, 'stalls'), 0)}" for r in programs], 0,
        compare=False)
    cpu = [median(r, "cpu_play") for r in programs]
    cpu_ok = cpu[0] <= cpu[1] and cpu[0] <= cpu[2] and cpu[0] <= LOOP_CPU_FACTOR * cpu[3]
    row("CPU per 10 s of play, s", "cpu_play", 4,
        f"<= worm's, <= {LOOP_CPU_FACTOR}x the loop's", cpu_ok)
    row("CPU per 10 s at the title (intro after its tune), s",
        [over(tav_runs, "cpu_title"), over(nsn_runs, "cpu_title"), None, None], 4, "<= 0.05",
        median(tav_runs, "cpu_title") <= 0.05)
    row("CPU per 10 s while the intro tune plays, s",
        [over(tav_runs, "cpu_tune"), None, None, None], 4)
    row("Bytes per move, median", "bytes_median", 0, "<= worm's",
        median(tav_runs, "bytes_median") <= median(wrm_runs, "bytes_median"))
    row("Bytes per move, p95", "bytes_p95", 0)
    row("Bytes per second of play", "bytes_per_s", 0)
    wpm = median(tav_runs, "writes_per_move")
    row("Writes per move", "writes_per_move", 2, "1", wpm == wpm and wpm <= 1.0 + 1e-9)
    colours = [all(r["colour"] for r in runs) for runs in programs[:3]] + [None]
    row("Colour in play", colours, 0, "yes", bool(colours[0]), False)
    if starts:
        firsts = [Figure(starts["tavoline"]), Figure(starts["nsnake"]), Figure(starts["worm"]),
                  None]
        name = (f"Start to first complete screen, ms (median of {len(starts['tavoline'])} "
                "interleaved starts)")
    else:
        firsts = [first_screens(tav_runs, tune_runs), over(nsn_runs, "first_screen_ms"),
                  over(wrm_runs, "first_screen_ms"), None]
        name = "Start to first complete screen, ms"
    row(name, firsts, 1, "<= worm's", firsts[0].median <= firsts[2].median)
    mems = [Figure([r["rss_peak_kib"] / 1024 for r in runs if r.get("rss_peak_kib")])
            for runs in programs]
    row("Peak resident memory (Tavoline --mute), MiB", mems, 1, "<= nsnake's",
        mems[0].median <= mems[1].median)
    row(f"Intro tune, s (mean of {len(tunes)}, {tune_err:+.2f}%)", [tune, None, None, None], 3,
        f"{INTRO_TUNE_S:.3f} ±1%", abs(tune_err) <= 1.0, False)
    if disk is None:
        row("Intro tune from SDL's disk driver", ["no SDL", None, None, None], 0, compare=False)
    else:
        notes, gaps = disk
        # The first note starts and the last ends at the tune's edges: every note is counted,
        # every gap between two notes.
        worst_note = max((abs(n - NOTE_MS) for n in notes), default=float("nan"))
        worst_gap = max((abs(g - GAP_MS) for g in gaps), default=float("nan"))
        row(f"Intro tune's {len(notes)} notes from the disk driver, worst error, ms",
            [worst_note, None, None, None], 3, f"{NOTE_MS:.2f} within 1", worst_note <= 1.0,
            False)
        row(f"Its {len(gaps)} gaps, worst error, ms", [worst_gap, None, None, None], 3,
            f"{GAP_MS:.2f} within 1", worst_gap <= 1.0, False)

    head = ["Figure", "Tavoline", "nsnake", "worm", "bare loop", "vs nsnake", "vs worm",
            "vs loop", "Goal", ""]
    lines = ["| " + " | ".join(head) + " |", "|" + "---|" * len(head)]
    lines += ["| " + " | ".join(r) + " |" for r in rows]
    return "\n".join(lines)


def runs_table(tav_runs, tune_runs, nsn_runs, wrm_runs, loop_runs):
    """The noisiest figures run by run, in the order the runs were made."""
    def values(runs, key, digits):
        return ", ".join(fmt(r.get(key), digits) for r in runs) if runs else "n/a"

    firsts = [1000 * f for _, f in tune_runs if f is not None]
    rows = [
        ("CPU per 10 s of play, s", [values(r, "cpu_play", 4)
                                     for r in (tav_runs, nsn_runs, wrm_runs, loop_runs)]),
        ("CPU per 10 s at the title, s", [values(tav_runs, "cpu_title", 4),
                                          values(nsn_runs, "cpu_title", 4), "n/a", "n/a"]),
        ("CPU per 10 s while the intro tune plays, s",
         [values(tav_runs, "cpu_tune", 4), "n/a", "n/a", "n/a"]),
        ("Start to first complete screen, ms",
         [values(tav_runs, "first_screen_ms", 1) + " (tune runs: " +
          ", ".join(fmt(f, 1) for f in firsts) + ")",
          values(nsn_runs, "first_screen_ms", 1), values(wrm_runs, "first_screen_ms", 1), "n/a"]),
    ]
    head = ["Run by run", "Tavoline", "nsnake", "worm", "bare loop"]
    lines = ["| " + " | ".join(head) + " |", "|" + "---|" * len(head)]
    lines += ["| " + " | ".join([name] + cells) + " |" for name, cells in rows]
    return "\n".join(lines)


def how_measured(play_s, idle_s, runs, wrm_runs):
    lateness = Figure([r.get("lateness_p99_ms") for r in wrm_runs]).median
    return (
        f"Each program ran {runs} times, the runs interleaved (Tavoline's tune, Tavoline, nsnake, "
        "worm, the bare loop, then again); each figure is the median of the runs, followed by half the range "
        "of the runs (the largest less the smallest, halved) as a percentage of the median, or "
        "in the figure's own unit for the drift, which sits round zero; no spread is shown where "
        "the runs agree. The ratios are of medians. "
        f"Each program ran in an {COLS}x{ROWS} pseudo-terminal (TERM=xterm-256color), steered "
        f"round a square, a right turn every {SIDE} moves; {play_s:.0f} s of play were timed after "
        f"1 s of settling. A move is a burst of output (reads less than {BURST_GAP_S * 1000:.0f} ms "
        f"apart), timed at its first byte; a period over {STALL_FACTOR}x the nominal one is a "
        "stall (a tune or a box) and is left out of the period figures, as is the period after "
        "it, whose burst may open with the stall's own last frame. Deviation and drift are "
        f"against {NOMINAL_MOVE_S * 1000:.2f} ms (50000 delay units) for Tavoline and the bare "
        "loop, against its own median period for nsnake (speed 8, 100 ms steps); bsdgames' worm "
        "moves once per key and the bench pressed its keys on Tavoline's period (so its pacing "
        f"is the bench's: keys late by p99 {fmt(lateness, 3)} ms). The bare loop "
        "(bench/bareloop.c) is a C program that only keeps that pace: one ppoll of the terminal "
        "until the move's deadline and one 10-byte write a move, the floor of a move on this "
        "kernel. CPU is the sum of the scheduler's "
        "counters of every thread (/proc/PID/task/*/schedstat); memory is VmHWM; writes are the "
        "write system calls of the process over the play window (/proc/PID/io syscw) divided by "
        "its moves. Tavoline's play run is muted. The title-screen "
        f"CPU is taken over {idle_s:.0f} s from 0.6 s after the intro tune's end (nsnake: its "
        f"menu); the tune's CPU from {TUNE_CPU_FROM_S} s after the first screen to "
        f"{TUNE_CPU_UNTIL_END_S} s before the tune's end. The intro tune runs from the first frame "
        "with the ring to the first frame of the level (a key pressed during the tune ends the "
        "intro when the tune ends). Screens were read back through the pyte terminal emulator "
        "after each run. The start to the first complete screen is measured apart, after the "
        "runs: rounds of one start each of Tavoline (muted), nsnake and worm, each ended by "
        "SIGTERM once its first screen is whole (Tavoline's title, nsnake's menu, worm's board); "
        "the run-by-run table gives the starts of the runs themselves."
    )


def figures_for_window(tav_runs, tune_runs):
    """The terminal mode's figures that the window bench sets beside its own: a name, the
    median and the cell as the tables show it, one to a line."""
    lines = []
    for key, figure, digits in (
            ("first_screen_ms", first_screens(tav_runs, tune_runs), 1),
            ("cpu_tune", over(tav_runs, "cpu_tune"), 4),
            ("cpu_title", over(tav_runs, "cpu_title"), 4),
            ("cpu_play", over(tav_runs, "cpu_play"), 4),
            ("rss_peak_mib", Figure([r["rss_peak_kib"] / 1024 for r in tav_runs
                                     if r.get("rss_peak_kib")]), 1)):
        lines.append(f"{key}\t{figure.median!r}\t{figure.cell(digits)}")
    return "\n".join(lines) + "\n"


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--tavoline", help="path of the tavoline program")
    ap.add_argument("--bareloop", help="path of the bare loop (tavoline_bareloop)")
    ap.add_argument("--play-seconds", type=float, default=30.0)
    ap.add_argument("--idle-seconds", type=float, default=10.0)
    ap.add_argument("--runs", type=int, default=3, help="runs of each program, interleaved")
    ap.add_argument("--start-rounds", type=int, default=START_ROUNDS,
                    help="interleaved starts of each program for the first screen's figure")
    ap.add_argument("--markdown", help="also write the tables and the method to this file")
    ap.add_argument("--json", help="also write every raw figure to this file")
    ap.add_argument("--figures", help="also write the terminal mode's figures for the window "
                    "bench to this file")
    ap.add_argument("--from-json", help="make the tables again from the raw figures that "
                    "--json wrote, without running anything")
    args = ap.parse_args()
    if args.from_json:
        import json

        with open(args.from_json) as f:
            raw = json.load(f)
        report(args, raw["tavoline"], [tuple(t) for t in raw["tune_runs"]], raw["nsnake"],
               raw["worm"], raw["bareloop"], raw["disk"], raw.get("starts"))
        return

    if not args.tavoline:
        ap.error("--tavoline is needed to run the bench")
    for peer in ("/usr/games/nsnake", "/usr/games/worm"):
        if not os.access(peer, os.X_OK):
            sys.exit(f"termbench: {peer} is missing (tools/setup-deps.sh bench installs it)")
    bareloop = args.bareloop or os.path.join(os.path.dirname(args.tavoline), "bench",
                                             "tavoline_bareloop")
    if not os.access(bareloop, os.X_OK):
        sys.exit(f"termbench: {bareloop} is missing (make bench builds it)")

    tav_runs, tune_runs, nsn_runs, wrm_runs, loop_runs = [], [], [], [], []
    with tempfile.TemporaryDirectory(prefix="termbench-") as home:
        for run in range(1, args.runs + 1):
            print(f"termbench: run {run} of {args.runs}: tavoline intro tune, tavoline "
                  f"({args.idle_seconds:.0f} s intro + {args.play_seconds:.0f} s play), nsnake, "
                  "worm, bare loop ...", file=sys.stderr)
            tune_runs.append(run_tavoline_tune(args.tavoline, home))
            tav_runs.append(run_tavoline(args.tavoline, home, args.play_seconds,
                                         args.idle_seconds))
            nsn_runs.append(run_nsnake(home, args.play_seconds, args.idle_seconds))
            wrm_runs.append(run_worm(home, args.play_seconds))
            loop_runs.append(run_bareloop(bareloop, home, args.play_seconds))
        print("termbench: tavoline intro tune through SDL's disk driver ...", file=sys.stderr)
        disk = run_tavoline_disk_tune(args.tavoline, home)
        print(f"termbench: {args.start_rounds} interleaved starts of tavoline, nsnake and worm ...",
              file=sys.stderr)
        starts = run_starts(args.tavoline, home, args.start_rounds)
    report(args, tav_runs, tune_runs, nsn_runs, wrm_runs, loop_runs, disk, starts)


def report(args, tav_runs, tune_runs, nsn_runs, wrm_runs, loop_runs, disk, starts=None):
    out = table(tav_runs, tune_runs, nsn_runs, wrm_runs, loop_runs, disk, starts)
    by_run = runs_table(tav_runs, tune_runs, nsn_runs, wrm_runs, loop_runs)
    method = how_measured(args.play_seconds, args.idle_seconds, len(tav_runs), wrm_runs)
    print(out)
    print()
    print(by_run)
    print()
    print(method)
    for i, tav in enumerate(tav_runs):
        if tav.get("exit") not in (0, None):
            print(f"\nNote: tavoline exited with status {tav['exit']} after Esc, Y (run {i + 1}).")
    if args.json and not args.from_json:
        import json

        with open(args.json, "w") as f:
            json.dump({"tavoline": tav_runs, "tune_runs": tune_runs, "nsnake": nsn_runs,
                       "worm": wrm_runs, "bareloop": loop_runs, "disk": disk,
                       "starts": starts}, f, indent=1)
    if args.markdown:
        with open(args.markdown, "w") as f:
            f.write(out + "\n\n" + by_run + "\n\n" + method + "\n")
    if args.figures:
        with open(args.figures, "w") as f:
            f.write(figures_for_window(tav_runs, tune_runs))


if __name__ == "__main__":
    main()
