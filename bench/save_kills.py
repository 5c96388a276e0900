#!/usr/bin/python3
"""Random SIGKILLs of tonebook while it saves over a score, counting the
score names lost and the files left behind.

Each run saves SONG.MUS twenty times in a row (headless, a change of the
score and F2 "SONG" Enter each time) over a score already there, and is
killed at a moment drawn uniformly over the time a whole run takes (measured
first), so most kills fall inside a save. After each kill SONG.MUS must be
there and whole (3458 bytes, the marker CD AB): else the name is lost. Then
the next run over the folder (tonebook --keys Esc) must leave nothing but the
folder's own files and SONG.MUS; what it said it removed is counted.

Usage: bench/save_kills.py TONEBOOK [KILLS] [FILES] [SEED]
  (default 500 kills in a folder of 0 other files; FILES=3000 for a big one)
Prints one line: kills, names lost, whole but not a score, leftovers the
next run removed, leftovers it did not remove.
"""
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

TB = sys.argv[1]
KILLS = int(sys.argv[2]) if len(sys.argv) > 2 else 500
FILES = int(sys.argv[3]) if len(sys.argv) > 3 else 0
SEED = int(sys.argv[4]) if len(sys.argv) > 4 else 1
SAVES = " ".join(f'Tab {i % 9 + 1} F2 "SONG" Enter' for i in range(20))
ENV = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")


def run(d, keys, kill_after=None):
    p = subprocess.Popen([TB, "--headless", "--dir", d, "--keys", keys], stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, env=ENV)
    if kill_after is not None:
        time.sleep(kill_after)
        p.send_signal(signal.SIGKILL)
    _, err = p.communicate()
    return err.decode("utf-8", "replace")


def whole(path):
    try:
        with open(path, "rb") as f:
            b = f.read()
    except FileNotFoundError:
        return None
    return len(b) == 3458 and b[:2] == b"\xcd\xab"


def main():
    rng = random.Random(SEED)
    work = tempfile.mkdtemp()
    d = os.path.join(work, "D")
    os.mkdir(d)
    try:
        for i in range(FILES):
            with open(os.path.join(d, f"F{i}.TXT"), "w") as f:
                f.write(str(i))
        run(d, "Enter Tab 5 F2 \"SONG\" Enter")
        own = set(os.listdir(d))
        t0 = time.monotonic()
        run(d, "Enter " + SAVES)
        whole_run = time.monotonic() - t0
        lost = torn = removed = stayed = 0
        for _ in range(KILLS):
            run(d, "Enter " + SAVES, kill_after=rng.uniform(0, whole_run))
            w = whole(os.path.join(d, "SONG.MUS"))
            if w is None:
                lost += 1
                # As a user would: the score back under its name by hand.
                for n in set(os.listdir(d)) - own:
                    if whole(os.path.join(d, n)):
                        os.rename(os.path.join(d, n), os.path.join(d, "SONG.MUS"))
                        break
            elif not w:
                torn += 1
            said = run(d, "Esc")
            removed += said.count("removed")
            extra = set(os.listdir(d)) - own
            stayed += len(extra)
            for n in extra:
                os.unlink(os.path.join(d, n))
        print(f"{KILLS} kills in a folder of {FILES} files (a run of 20 saves takes {whole_run * 1000:.0f} ms): "
              f"names lost {lost}, SONG.MUS not whole {torn}, leftovers the next run removed {removed}, "
              f"left behind after it {stayed}")
    finally:
        shutil.rmtree(work)


main()
