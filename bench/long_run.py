#!/usr/bin/python3
"""Hours of machine time of typing, playing, saving and loading in one
headless tonebook run with the sound captured (--wav) and the speaker's
timeline traced (--audio-trace), and the resident memory of the process over
machine time.

The run: the title, then a full score loaded (F3), then cycles of typing a
page of notes (a key every 150 ms), playing the whole score (Space, about
15 minutes), saving it under one of four names (F2) and loading one of the
files (F3), until the machine time asked for. While it runs, the process's
VmRSS is read every 10 ms beside the machine time it has reached, which is
the length of the WAV written so far (the capture writes in chunks of 65536
samples, 1.4 s). /usr/bin/time gives the largest resident size.

Usage: bench/long_run.py TONEBOOK [HOURS]   (default 8 h of machine time)
Prints one line of figures (MB): rss at 1 min, 1 h, 2 h, 4 h, 8 h, ...,
the largest, and what the run did.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import wave

RATE = 48000
TB = sys.argv[1]
HOURS = float(sys.argv[2]) if len(sys.argv) > 2 else 8.0


def full_score(path):
    # Quarter notes over every page (the cells the editor types: 0x21..0x27 and a few others).
    notes = [0x21, 0x23, 0x25, 0x31, 0x26, 0x24, 0x22, 0x17, 0x15, 0xA1, 0x32, 0x11]
    cells = (notes * (1728 // len(notes) + 1))[:1728]
    with open(path, "wb") as f:
        f.write(struct.pack("<H", 0xABCD) + b"".join(struct.pack("<h", c) for c in cells))


def key_script(hours):
    """The keys of the session, and the number of cycles."""
    k = ["wait:100", "Space", "wait:3000", "F3", "Enter", "Enter", "wait:500", "Tab"]
    per_cycle_ms = 72 * 2 * 150 + 900000 + 3000
    cycles = max(1, -int(-hours * 3600000 // per_cycle_ms))
    for n in range(cycles):
        # A page of notes typed over the page on show, then the next page.
        for i in range(72):
            k += [str(1 + (i + n) % 7), "wait:150", "Right", "wait:150"]
        k += ["PgDn"] if n % 24 < 23 else ["PgUp"] * 23
        k += ["wait:500"]
        # The whole score played (a key during playback would pause it).
        k += ["Space", "wait:900000"]
        # Saved under one of four names, then one of the files loaded.
        k += ["F2", f'"LONG{n % 4}"', "Enter", "wait:1000"]
        k += ["F3", "Enter", "wait:200"] + ["Down"] * (n % 3) + ["Enter", "wait:1000"]
    return " ".join(k), cycles


def main(work):
    drive = os.path.join(work, "c")
    os.mkdir(drive)
    full_score(os.path.join(drive, "FULL.MUS"))
    keys, cycles = key_script(HOURS)
    keyfile = os.path.join(work, "keys.txt")
    with open(keyfile, "w") as f:
        f.write(keys)
    wav, tsv, maxrss = (os.path.join(work, n) for n in ("run.wav", "run.tsv", "time.txt"))
    cmd = ["/usr/bin/time", "-o", maxrss, "-f", "%M", TB, "--headless", "--dir", drive, "--keys-file", keyfile,
           "--max-time", f"{int(HOURS * 60 + 60)}m", "--wav", wav, "--audio-trace", tsv]
    t0 = time.time()
    p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    # The tonebook process is /usr/bin/time's child.
    pid = None
    while pid is None and p.poll() is None:
        try:
            with open(f"/proc/{p.pid}/task/{p.pid}/children") as f:
                c = f.read().split()
                pid = int(c[0]) if c else None
        except OSError:
            pass
        time.sleep(0.001)
    samples = []  # (machine seconds, rss KB)
    while p.poll() is None:
        try:
            with open(f"/proc/{pid}/status") as f:
                rss = next(int(l.split()[1]) for l in f if l.startswith("VmRSS:"))
            size = os.path.getsize(wav)
            samples.append((max(size - 44, 0) / 2 / RATE, rss))
        except (OSError, StopIteration, TypeError):
            pass
        time.sleep(0.01)
    err = p.stderr.read().decode(errors="replace").strip()
    wall = time.time() - t0
    if p.returncode != 0:
        sys.exit(f"long run: tonebook ended with status {p.returncode}: {err}")
    with wave.open(wav) as w:
        machine_s = w.getnframes() / w.getframerate()
    with open(tsv) as f:
        tones = sum(1 for _ in f) - 1
    files = sorted(os.listdir(drive))
    peak = int(open(maxrss).read().split()[-1])

    def at(sec):
        got = [r for s, r in samples if s >= sec]
        return got[0] if got else None

    marks = [60] + [h * 3600 for h in (1, 2, 4, 8, 16, 24) if h * 3600 <= machine_s]
    figs = []
    for m in marks:
        r = at(m)
        if r is not None:
            figs.append(f"{r / 1024:.1f} MB at {m // 3600} h" if m >= 3600 else f"{r / 1024:.1f} MB at 1 min")
    last = samples[-1][1] if samples else 0
    print(f"{', '.join(figs)}; {last / 1024:.1f} MB at the end ({machine_s / 3600:.1f} h); "
          f"largest {peak / 1024:.1f} MB (/usr/bin/time)|{cycles} cycles of typing 72 notes, playing "
          f"the whole score, saving and loading; {tones} tones traced; files {' '.join(files)}; "
          f"WAV {os.path.getsize(wav) / 2**30:.2f} GiB; wall {wall:.1f} s; {len(samples)} samples")


work = tempfile.mkdtemp(prefix="tblong")
try:
    main(work)
finally:
    shutil.rmtree(work, ignore_errors=True)
