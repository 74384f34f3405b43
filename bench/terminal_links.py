#!/usr/bin/env python3
"""The terminal view over slow links: brisken-intro on a pseudo-terminal
whose other end is read at a link's rate (as a serial line or a thin SSH
link carries it), answering as a terminal does (the start-up queries, the
frames' status queries), for each output and link: the writes that reach
the terminal each second (each ends with a status query: a frame, or over
a slow link a part of one), their bytes, and the time from a key to the
way back to the text screen. Then the peers a user would pick to watch the
same run in a terminal, on the same links: mpv (--vo=sixel, --vo=tct)
playing the run's lossless Matroska export, chafa (kitty, sixels,
symbols) its GIF export; their frames a second as the link delivers them
(counted by each one's own frame start), their bytes a frame, and the time
from the break (Ctrl-C, which both take to end) to the last of their
output.
    terminal_links.py BUILD_DIR [SECONDS]"""
import fcntl
import os
import pty
import re
import shutil
import subprocess
import select
import struct
import sys
import tempfile
import termios
import time

build = sys.argv[1]
seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 6
COLS, ROWS, CELL_W, CELL_H = 80, 24, 8, 16
OUTPUTS = {  # what the terminal says of itself, and the format asked for
    "quadrants": (b"\033[?62;22c", "quadrants"),
    "sixel": (b"\033[?62;4;22c", "sixel"),
    "kitty": (b"\033_Gi=31;OK\033\\\033[?62;22c", "kitty"),
}
LINKS = {"unlimited": 0, "1 Mbit/s": 125_000, "256 kbit/s": 32_000}


def start(argv):
    """The command on a pseudo-terminal of COLS x ROWS cells of CELL_W x
    CELL_H pixels, with no display."""
    pid, fd = pty.fork()
    if pid == 0:
        env = dict(os.environ, TERM="xterm-256color", COLORTERM="truecolor", LANG="C.UTF-8")
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        os.execvpe(argv[0], argv, env)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLS, COLS * CELL_W, ROWS * CELL_H))
    return pid, fd


def carry(pid, fd, rate, key, take):
    """Reads the terminal's side at the link's rate (0: as fast as it can)
    until take(data, key_at) says the run is over or it ends, sending key
    after the given seconds. The link carries as a serial line or a
    throttled relay does: at its rate, and what it could have carried while
    idle is not saved up for a burst later (no more than 5 ms of it).
    Returns when it began, the bytes carried and when the key went."""
    begun = time.monotonic()
    credit, credit_at = 0.0, begun
    taken = 0
    key_at = None
    while True:
        now = time.monotonic()
        if key_at is None and now - begun >= seconds:
            os.write(fd, key)
            key_at = now
        if key_at is not None and now - key_at > 30:
            break
        if rate:
            credit = min(credit + (now - credit_at) * rate, rate * 0.005)
            credit_at = now
        room = 65536 if rate == 0 else int(credit)
        if room <= 0:
            time.sleep(0.001)
            continue
        r, _, _ = select.select([fd], [], [], 0.01)
        if not r:
            continue
        try:
            data = os.read(fd, min(room, 65536))
        except OSError:
            data = b""
        taken += len(data)
        credit -= len(data)
        if take(data, key_at):
            break
    try:
        os.kill(pid, 9)
    except ProcessLookupError:
        pass
    os.waitpid(pid, 0)
    return begun, taken, key_at


def ms(seconds_taken):
    return "over 30 s" if seconds_taken != seconds_taken else f"{seconds_taken * 1000:6.0f} ms"


def rates(begun, taken, key_at, frames_at, end_at):
    """Frames (or writes) a second once settled, bytes each, and the time
    from the key to the end."""
    settled = [t for t in frames_at if t - begun > 2 and (key_at is None or t < key_at)]
    span = (key_at or time.monotonic()) - begun - 2
    fps = len(settled) / span if span > 0 else 0
    per_frame = taken / max(1, len(frames_at))
    latency = (end_at - key_at) if end_at and key_at else float("nan")
    return fps, per_frame, latency


def run(answer, output, rate):
    """The intro, answering as a terminal does; the end is the way back to
    the text screen."""
    pid, fd = start([f"{build}/brisken-intro", "--terminal", f"--format={output}"])
    state = {"tail": b"", "answered": False, "end": None}
    frames_at = []

    def take(data, key_at):
        if not data:
            return True
        seen = state["tail"] + data
        if not state["answered"] and b"\033[c" in seen:
            os.write(fd, answer)
            state["answered"] = True
        n = seen.count(b"\033[5n") - state["tail"].count(b"\033[5n")
        for _ in range(n):
            os.write(fd, b"\033[0n")
            frames_at.append(time.monotonic())
        state["tail"] = seen[-8:]
        if key_at is not None and b"\033[?1049l" in seen:
            state["end"] = time.monotonic()
            return True
        return False

    begun, taken, key_at = carry(pid, fd, rate, b"a", take)
    return rates(begun, taken, key_at, frames_at, state["end"])


def run_peer(argv, marker, rate):
    """A peer on the link, ended by the break; the end is the last of its
    output carried."""
    pid, fd = start(argv)
    state = {"tail": b"", "end": None}
    frames_at = []

    def take(data, key_at):
        if not data:  # the peer has ended and all it wrote has been carried
            state["end"] = time.monotonic()
            return True
        seen = state["tail"] + data
        n = len(marker.findall(seen)) - len(marker.findall(state["tail"]))
        frames_at.extend([time.monotonic()] * n)
        state["tail"] = seen[-16:]
        return False

    begun, taken, key_at = carry(pid, fd, rate, b"\003", take)
    return rates(begun, taken, key_at, frames_at, state["end"])


print(f"{COLS} x {ROWS} cells of {CELL_W} x {CELL_H} pixels, {seconds:.0f} s each:")
for name, (answer, output) in OUTPUTS.items():
    for link, rate in LINKS.items():
        fps, per_frame, latency = run(answer, output, rate)
        print(f"  {name:10} {link:11} {fps:5.1f} writes a second, {per_frame:8.0f} bytes a write, "
              f"key to the text screen {ms(latency)}")

tmp = tempfile.mkdtemp()
try:
    clip = int(seconds) + 4
    subprocess.run([f"{build}/brisken-capture", "--seconds", str(clip), "--video", f"{tmp}/run.mkv"],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run([f"{build}/brisken-capture", "--seconds", str(clip), "--aspect", "--video", f"{tmp}/run.gif"],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    mpv = ["mpv", "--no-config", "--really-quiet", "--no-audio", "--loop-file=inf"]
    w, h = COLS * CELL_W, ROWS * CELL_H
    chafa = ["chafa", "--size", f"{COLS}x{ROWS}", "--animate", "on", "--duration", str(clip)]
    PEERS = {  # the command, and what begins each of its frames
        "mpv --vo=sixel": (mpv + ["--vo=sixel", f"--vo-sixel-width={w}", f"--vo-sixel-height={h}",
                                  f"--vo-sixel-cols={COLS}", f"--vo-sixel-rows={ROWS}", f"{tmp}/run.mkv"], rb"\033P"),
        "mpv --vo=tct": (mpv + ["--vo=tct", f"--vo-tct-width={COLS}", f"--vo-tct-height={ROWS}", f"{tmp}/run.mkv"],
                         rb"\033\[0;\d+f"),
        "chafa kitty": (chafa + ["--format", "kitty", f"{tmp}/run.gif"], rb"a=T"),
        "chafa sixels": (chafa + ["--format", "sixels", f"{tmp}/run.gif"], rb"\033P"),
        "chafa symbols": (chafa + ["--format", "symbols", f"{tmp}/run.gif"], rb"\033\[\d*A"),
    }
    print("peers, the same links:")
    for name, (argv, marker) in PEERS.items():
        if shutil.which(argv[0]) is None:
            print(f"  {name:14} (not installed)")
            continue
        for link, rate in LINKS.items():
            fps, per_frame, latency = run_peer(argv, re.compile(marker), rate)
            print(f"  {name:14} {link:11} {fps:5.1f} frames a second, {per_frame:8.0f} bytes a frame, "
                  f"break to the end of its output {ms(latency)}")
finally:
    shutil.rmtree(tmp, ignore_errors=True)
