#!/usr/bin/python3
"""How well tbconv hears a melody, beside aubio's own note tracker.

Tunes written as note lists (bench/tunes/), each rendered by FluidSynth
(FluidR3_GM) for instruments of different kinds at three tempos, and at the
middle tempo with white noise 20 dB under the melody. Each rendering goes
through `tbconv --report` and through `aubionotes` (default options); both
are scored note by note with mir_eval (onset within 50 ms, pitch within 50
cents, offsets ignored) after the best constant delay of 0..100 ms for that
file and that system. The 1= (key) and the metre tbconv reports are scored
against the tunes'. Then the speed of both on one 3-minute file and tbconv's
peak memory on it, on 30 minutes of it and on 4 hours as an Ogg Vorbis.

The held-out tunes (bench/tunes/heldout.txt) are never looked at while
tuning; their figures are the ones that count.

Usage: bench/transcribe_bench.py [--tbconv PATH] [--set heldout|tuning|all]
                                 [--jobs N] [--quick] [--no-speed|--speed-only] [--details FILE]
Prints Markdown tables.
"""
import argparse
import concurrent.futures as cf
import hashlib
import json
import os
import re
import struct
import subprocess
import sys
import tempfile
import time
import wave

import numpy as np
import mir_eval

HERE = os.path.dirname(os.path.abspath(__file__))
SOUNDFONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
RATE = 44100

# (name, General MIDI program, octave shift of the tunes)
INSTRUMENTS = [
    ("piano", 0, 0),            # keyboard
    ("violin", 40, 0),          # bowed string
    ("clarinet", 71, 0),        # reed
    ("oboe", 68, 0),            # double reed
    ("flute", 73, 1),           # flute, an octave up where it sounds
    ("nylon guitar", 24, 0),    # plucked string
    ("shamisen", 106, 0),       # plucked string
    ("choir aahs", 52, 0),      # voice-like
    ("voice oohs", 53, 0),      # voice-like
    ("square lead", 80, 0),     # the voice of tbconv's own MIDI: two detuned squares that beat
]
TEMPOS = [72, 100, 132]         # quarters a minute
LONG_HOURS = 4                  # the long file of the memory figure
NOISE_TEMPO = 100
NOISE_DB = 20

# ---- the tunes ----

NAMES = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}
FIFTHS = {"C": 0, "G": 1, "D": 2, "A": 3, "E": 4, "B": 5, "F#": 6, "#F": 6,
          "F": -1, "Bb": -2, "bB": -2, "Eb": -3, "bE": -3, "Ab": -4, "bA": -4,
          "Db": -5, "bD": -5, "Gb": -6, "bG": -6}


def pitch_of(name):
    m = re.fullmatch(r"([A-G])(#|b)?(-?\d)", name)
    if not m:
        raise ValueError(f"not a note: {name}")
    p = NAMES[m.group(1)] + {"#": 1, "b": -1, None: 0}[m.group(2)]
    return p + 12 * (int(m.group(3)) + 1)


class Tune:
    def __init__(self, title):
        self.title = title
        self.key = None          # the 1= as fifths
        self.mode = "major"
        self.metre = None        # (beats, beat_type)
        self.pickup = 0.0
        self.notes = []          # (start in quarters, length in quarters, MIDI pitch or None)


def read_tunes(path):
    tunes, cur, body = [], None, []

    def finish():
        if not cur:
            return
        text = " ".join(body)
        bars = [b.split() for b in text.split("|") if b.strip()]
        bar_len = cur.metre[0] * 4.0 / cur.metre[1]
        t = 0.0
        for i, bar in enumerate(bars):
            length = 0.0
            for tok in bar:
                name, _, ln = tok.partition(":")
                ln = float(ln) if ln else 1.0
                cur.notes.append((t, ln, None if name == "r" else pitch_of(name)))
                t += ln
                length += ln
            if 0 < i < len(bars) - 1 and abs(length - bar_len) > 1e-9:
                raise ValueError(f"{cur.title}: bar {i + 1} holds {length} quarters")
            if i == 0 and cur.pickup and abs(length - cur.pickup) > 1e-9:
                raise ValueError(f"{cur.title}: the pickup holds {length} quarters")
        last = sum(ln for tok in bars[-1] for ln in [float(tok.partition(":")[2] or 1)])
        if abs(last + cur.pickup - bar_len) > 1e-9 and not (cur.pickup == 0 and abs(last - bar_len) < 1e-9):
            raise ValueError(f"{cur.title}: the last bar and the pickup hold {last + cur.pickup} quarters")
        tunes.append(cur)

    for line in open(path, encoding="utf-8"):
        line = line.split("#", 1)[0].strip() if line.lstrip().startswith("#") else line.strip()
        if not line:
            continue
        if line.startswith("= "):
            finish()
            cur, body = Tune(line[2:].strip()), []
        elif line.startswith("key:"):
            m = re.fullmatch(r"key:\s*1=(\S+)\s+(\w+)(?:\s+(\S+))?", line)
            cur.key = FIFTHS[m.group(1)]
            cur.mode = m.group(2)
        elif line.startswith("metre:"):
            b, t = line.split(":", 1)[1].strip().split("/")
            cur.metre = (int(b), int(t))
        elif line.startswith("pickup:"):
            cur.pickup = float(line.split(":", 1)[1])
        else:
            body.append(line)
    finish()
    return tunes


# ---- rendering ----

def vlq(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.append(0x80 | (n & 0x7F))
        n >>= 7
    return bytes(reversed(out))


def write_midi(path, tune, program, tempo, shift):
    """A type-0 file: the tune at `tempo` quarters a minute, each note
    sounding 90 % of its length. Returns the reference notes as
    (onset s, offset s, Hz)."""
    div = 480
    events = []  # (tick, order, bytes)
    ref = []
    for start, ln, p in tune.notes:
        if p is None:
            continue
        p += 12 * shift
        on = int(round(start * div))
        off = int(round((start + 0.9 * ln) * div))
        events.append((on, 1, bytes([0x90, p, 90])))
        events.append((off, 0, bytes([0x80, p, 0])))
        sec = 60.0 / tempo
        ref.append((start * sec, (start + 0.9 * ln) * sec, 440.0 * 2 ** ((p - 69) / 12)))
    events.sort()
    trk = bytearray()
    trk += b"\x00\xff\x51\x03" + int(60e6 / tempo).to_bytes(3, "big")
    trk += b"\x00" + bytes([0xC0, program])
    last = 0
    for tick, _, ev in events:
        trk += vlq(tick - last) + ev
        last = tick
    trk += vlq(div) + b"\xff\x2f\x00"
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, div))
        f.write(b"MTrk" + struct.pack(">I", len(trk)) + trk)
    return ref


def read_wav(path):
    with wave.open(path, "rb") as w:
        ch, n = w.getnchannels(), w.getnframes()
        x = np.frombuffer(w.readframes(n), dtype="<i2").astype(np.float64) / 32768.0
    return x.reshape(-1, ch).mean(axis=1)


def write_wav(path, x):
    x = np.clip(x, -1, 1)
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes((x * 32767).astype("<i2").tobytes())


def render(tune, inst, tempo, noise, out_wav, work):
    name, program, shift = inst
    mid = out_wav[:-4] + ".mid"
    raw = out_wav[:-4] + ".raw.wav"
    ref = write_midi(mid, tune, program, tempo, shift)
    subprocess.run(["fluidsynth", "-ni", "-q", "-F", raw, "-r", str(RATE), SOUNDFONT, mid],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    x = read_wav(raw)
    os.remove(raw)
    os.remove(mid)
    peak = np.max(np.abs(x)) or 1.0
    x = x * (0.5 / peak)
    if noise:
        # The melody's level where it sounds (the loudest half of 20 ms blocks).
        blocks = x[: len(x) // 882 * 882].reshape(-1, 882)
        e = np.sort((blocks ** 2).mean(axis=1))
        level = e[len(e) // 2:].mean()
        rng = np.random.default_rng(abs(hash((tune.title, name, tempo))) % 2 ** 32)
        x = x + rng.normal(0, np.sqrt(level) * 10 ** (-NOISE_DB / 20), len(x))
        x *= 0.5 / np.max(np.abs(x))
    write_wav(out_wav, x)
    return ref


# ---- the two listeners ----

# A length as tbconv's report words it ("a dotted quarter", "3/16 of a
# whole"), in quarters.
WORD_QUARTERS = {"whole": 4.0, "half": 2.0, "quarter": 1.0, "eighth": 0.5, "sixteenth": 0.25, "32nd": 0.125}


def quarters_of(words):
    m = re.fullmatch(r"(\d+)/(\d+) of a whole", words)
    if m:
        return 4.0 * int(m.group(1)) / int(m.group(2))
    m = re.fullmatch(r"an? (dotted |double-dotted |triplet )?(\w+)", words)
    if not m or m.group(2) not in WORD_QUARTERS:
        return None
    return WORD_QUARTERS[m.group(2)] * {None: 1.0, "dotted ": 1.5, "double-dotted ": 1.75, "triplet ": 2 / 3}[m.group(1)]


def run_tbconv(tbconv, wav, work):
    out = wav[:-4] + ".txt"
    p = subprocess.run([tbconv, wav, "-o", out, "--report"], capture_output=True, text=True)
    notes, key, metre, pickup = [], None, None, None
    for line in p.stdout.splitlines():
        if line.startswith("#"):
            m = re.search(r"\bkey:?\s*1=(\S+)", line)
            if m and key is None:
                key = FIFTHS.get(m.group(1))
            m = re.search(r"\bmetre:?\s*(\d+)/(\d+)", line)
            if m and metre is None:
                metre = (int(m.group(1)), int(m.group(2)))
                m = re.search(r", a pickup of (.+?) \(", line)
                pickup = quarters_of(m.group(1)) if m else 0.0
            continue
        f = line.split("\t")
        if len(f) < 5:
            continue
        try:
            onset, length = float(f[0]), float(f[1])
            midi = int(f[4]) if f[4].lstrip("-").isdigit() else pitch_of(f[4])
        except ValueError:
            continue
        notes.append((onset, onset + max(length, 0.01), 440.0 * 2 ** ((midi - 69) / 12)))
    if os.path.exists(out):
        os.remove(out)
    # A refused take writes nothing; its report is not a transcription.
    if p.returncode:
        notes, key, metre, pickup = [], None, None, None
    # Today's grid has no key (its digits are C degrees) and no metre.
    if key is None and notes:
        key = 0
    return notes, key, metre, pickup, p.returncode, p.stderr.strip().splitlines()[-1:] if p.returncode else []


def run_aubionotes(wav):
    p = subprocess.run(["aubionotes", "-i", wav], capture_output=True, text=True)
    notes = []
    for line in p.stdout.splitlines():
        f = line.split()
        if len(f) == 3:
            midi, on, off = map(float, f)
            notes.append((on, max(off, on + 0.01), 440.0 * 2 ** ((midi - 69) / 12)))
    return notes


def score(ref, est):
    """(P, R, F) with the best constant delay of 0..100 ms."""
    ri = np.array([[a, b] for a, b, _ in ref])
    rp = np.array([h for _, _, h in ref])
    if not est:
        return 0.0, 0.0, 0.0
    best = (0.0, 0.0, -1.0)
    for d in range(0, 101, 5):
        ei = np.array([[max(0.0, a - d / 1000), max(0.0, a - d / 1000) + (b - a)] for a, b, _ in est])
        ep = np.array([h for _, _, h in est])
        p, r, f, _ = mir_eval.transcription.precision_recall_f1_overlap(
            ri, rp, ei, ep, onset_tolerance=0.05, pitch_tolerance=50.0, offset_ratio=None)
        if f > best[2]:
            best = (p, r, f)
    return best


# Renderings and aubionotes' answers depend only on the tune, the instrument,
# the tempo and the noise, so they are kept between runs (--cache DIR; "" to
# keep nothing). Each entry is written beside and renamed into place, so
# runs at the same time share the folder safely.
CACHE = os.environ.get("TBTR_CACHE", os.path.join(os.path.expanduser("~"), ".cache", "tbtr-bench"))


_FLUIDSYNTH = []


def case_key(tune, inst, tempo, noise):
    if not _FLUIDSYNTH:
        out = subprocess.run(["fluidsynth", "--version"], capture_output=True, text=True).stdout
        _FLUIDSYNTH.append(out.splitlines()[:1])
    text = repr((tune.title, tune.key, tune.metre, tune.pickup, tune.notes, inst, tempo, noise,
                 NOISE_DB, RATE, _FLUIDSYNTH[0], os.path.getsize(SOUNDFONT)))
    return hashlib.sha1(text.encode()).hexdigest()[:20]


def rendered(tune, inst, tempo, noise, wav, work):
    """Renders into wav; returns (reference notes, aubionotes' notes)."""
    if not CACHE:
        ref = render(tune, inst, tempo, noise, wav, work)
        return ref, run_aubionotes(wav)
    os.makedirs(CACHE, exist_ok=True)
    base = os.path.join(CACHE, case_key(tune, inst, tempo, noise))
    if os.path.exists(base + ".json") and os.path.exists(base + ".wav"):
        with open(base + ".json") as f:
            d = json.load(f)
        os.link(base + ".wav", wav) if os.stat(base + ".wav").st_dev == os.stat(work).st_dev \
            else subprocess.run(["cp", base + ".wav", wav], check=True)
        return [tuple(n) for n in d["ref"]], [tuple(n) for n in d["aubionotes"]]
    ref = render(tune, inst, tempo, noise, wav, work)
    au = run_aubionotes(wav)
    tmp = f"{base}.{os.getpid()}"
    subprocess.run(["cp", wav, tmp + ".wav"], check=True)
    os.replace(tmp + ".wav", base + ".wav")
    with open(tmp + ".json", "w") as f:
        json.dump({"ref": ref, "aubionotes": au}, f)
    os.replace(tmp + ".json", base + ".json")
    return ref, au


def one_case(args):
    tbconv, tune, inst, tempo, noise, work, idx = args
    wav = os.path.join(work, f"c{idx}.wav")
    ref, a_notes = rendered(tune, inst, tempo, noise, wav, work)
    t_notes, t_key, t_metre, t_pickup, rc, err = run_tbconv(tbconv, wav, work)
    os.remove(wav)
    return dict(tune=tune.title, inst=inst[0], tempo=tempo, noise=noise,
                tb=score(ref, t_notes), au=score(ref, a_notes),
                key_ok=t_key == tune.key, metre_ok=t_metre == tune.metre,
                pickup_ok=t_metre == tune.metre and t_pickup is not None and abs(t_pickup - tune.pickup) < 1e-6,
                key=t_key, metre=t_metre, pickup=t_pickup, rc=rc, err=err, n_ref=len(ref),
                n_tb=len(t_notes), n_au=len(a_notes))


# ---- speed and memory ----

def timed(cmd):
    """Wall time of one run."""
    t0 = time.perf_counter()
    subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - t0


def peak_mb(cmd, work):
    """Peak RSS (MB) of one run, as GNU time sees it (its own process is
    small; a child forked from this one would start with our memory)."""
    out = os.path.join(work, "rss.txt")
    p = subprocess.run(["/usr/bin/time", "-o", out, "-f", "%M"] + cmd,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return int(open(out).read().split()[-1]) / 1024.0, p.returncode


def speed_and_memory(tbconv, tunes, work):
    pieces = []
    for tune in tunes:
        wav = os.path.join(work, "s.wav")
        render(tune, INSTRUMENTS[0], 100, False, wav, work)
        pieces.append(read_wav(wav))
        pieces.append(np.zeros(RATE // 2))
    one = np.concatenate(pieces)
    three = np.tile(one, int(np.ceil(180 * RATE / len(one))))[: 180 * RATE]
    f3 = os.path.join(work, "three.wav")
    write_wav(f3, three)
    out = os.path.join(work, "three.txt")
    tb = min(timed([tbconv, f3, "-o", out]) for _ in range(3))
    au = min(timed(["aubionotes", "-i", f3]) for _ in range(3))
    f30 = os.path.join(work, "thirty.wav")
    write_wav(f30, np.tile(three, 10))
    del one, three, pieces
    rss3, _ = peak_mb([tbconv, f3, "-o", out], work)
    rss30, rc30 = peak_mb([tbconv, f30, "-o", out, "--truncate"], work)
    # Four hours as an Ogg Vorbis at 22.05 kHz and sox's lowest quality
    # (some 18 kbit/s): the kind of file that is long for its size (the
    # input limit for Ogg, 64 MiB, holds some 8 hours of it).
    flong = os.path.join(work, "hours.ogg")
    subprocess.run(["sox", f30, "-r", "22050", "-C", "-1", flong, "repeat", str(LONG_HOURS * 2 - 1)],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    long_mb = os.path.getsize(flong) / 1e6
    os.remove(f30)
    rss_long, rc_long = peak_mb([tbconv, flong, "-o", out, "--truncate"], work)
    return dict(tb=tb, au=au, rss3=rss3, rss30=rss30, rc30=rc30, rss_long=rss_long, rc_long=rc_long,
                long_mb=long_mb)


# ---- the tables ----

def mean(v):
    return sum(v) / len(v) if v else float("nan")


def tables(results, label):
    out = []
    out.append(f"Note F ({label}; {len({r['tune'] for r in results})} tunes, tempos "
               f"{'/'.join(map(str, TEMPOS))} and {NOISE_TEMPO} with noise {NOISE_DB} dB under; "
               "mean over renderings):\n")
    out.append("| instrument (GM program) | tbconv P | tbconv R | tbconv F | aubionotes F | tbconv F with noise | aubionotes F with noise |")
    out.append("|---|---|---|---|---|---|---|")
    for name, prog, _ in INSTRUMENTS:
        rs = [r for r in results if r["inst"] == name]
        if not rs:
            continue
        clean = [r for r in rs if not r["noise"]]
        noisy = [r for r in rs if r["noise"]]
        out.append(f"| {name} ({prog}) | {mean([r['tb'][0] for r in rs]):.2f} | {mean([r['tb'][1] for r in rs]):.2f} | "
                   f"**{mean([r['tb'][2] for r in rs]):.2f}** | **{mean([r['au'][2] for r in rs]):.2f}** | "
                   f"{mean([r['tb'][2] for r in noisy]):.2f} | {mean([r['au'][2] for r in noisy]):.2f} |")
    out.append(f"| all | {mean([r['tb'][0] for r in results]):.2f} | {mean([r['tb'][1] for r in results]):.2f} | "
               f"**{mean([r['tb'][2] for r in results]):.2f}** | **{mean([r['au'][2] for r in results]):.2f}** | "
               f"{mean([r['tb'][2] for r in results if r['noise']]):.2f} | "
               f"{mean([r['au'][2] for r in results if r['noise']]):.2f} |")
    out.append("")
    out.append(f"1= right in {100 * mean([r['key_ok'] for r in results]):.0f} % of renderings, "
               f"metre right in {100 * mean([r['metre_ok'] for r in results]):.0f} % "
               f"(with its pickup in {100 * mean([r['pickup_ok'] for r in results]):.0f} %); "
               f"tbconv wrote nothing for {sum(r['rc'] != 0 for r in results)} of {len(results)}.")
    by_tune = []
    for t in sorted({r["tune"] for r in results}):
        rs = [r for r in results if r["tune"] == t]
        by_tune.append(f"{t} {100 * mean([r['key_ok'] for r in rs]):.0f}/{100 * mean([r['metre_ok'] for r in rs]):.0f}")
    out.append("Per tune, % key/metre right: " + "; ".join(by_tune) + ".")
    return "\n".join(out)


def main():
    global CACHE
    ap = argparse.ArgumentParser()
    ap.add_argument("--tbconv", default=os.path.join(HERE, "..", "build-bench", "apps", "tbconv"))
    ap.add_argument("--set", default="heldout", choices=["heldout", "tuning", "all"])
    ap.add_argument("--jobs", type=int, default=6)
    ap.add_argument("--quick", action="store_true", help="the middle tempo only, no noise")
    ap.add_argument("--no-speed", action="store_true")
    ap.add_argument("--speed-only", action="store_true")
    ap.add_argument("--details", help="write one line per rendering here")
    ap.add_argument("--cache", default=CACHE,
                    help="keep renderings and aubionotes' answers here between runs (\"\": none)")
    a = ap.parse_args()
    CACHE = a.cache
    tuning = read_tunes(os.path.join(HERE, "tunes", "tuning.txt"))
    heldout = read_tunes(os.path.join(HERE, "tunes", "heldout.txt"))
    sets = {"heldout": [("held out", heldout)], "tuning": [("tuning", tuning)],
            "all": [("held out", heldout), ("tuning", tuning)]}[a.set]
    with tempfile.TemporaryDirectory(prefix="tbtr-bench-") as work:
        for label, tunes in ([] if a.speed_only else sets):
            cases = []
            for tune in tunes:
                for inst in INSTRUMENTS:
                    for tempo in ([100] if a.quick else TEMPOS):
                        cases.append((tune, inst, tempo, False))
                    if not a.quick:
                        cases.append((tune, inst, NOISE_TEMPO, True))
            jobs = [(a.tbconv, t, i, tp, n, work, k) for k, (t, i, tp, n) in enumerate(cases)]
            with cf.ProcessPoolExecutor(a.jobs) as ex:
                results = list(ex.map(one_case, jobs))
            if a.details:
                with open(a.details + ("" if len(sets) == 1 else "." + label.replace(" ", "")), "w") as f:
                    for r in results:
                        f.write(f"{r['tune']}\t{r['inst']}\t{r['tempo']}\t{'noise' if r['noise'] else 'clean'}\t"
                                f"tb F {r['tb'][2]:.2f} ({r['n_tb']}/{r['n_ref']})\tau F {r['au'][2]:.2f} ({r['n_au']})\t"
                                f"key {r['key']} {'ok' if r['key_ok'] else 'WRONG'}\tmetre {r['metre']} "
                                f"{'ok' if r['metre_ok'] else 'WRONG'}\tpickup {r['pickup']} "
                                f"{'ok' if r['pickup_ok'] else 'WRONG'}\t{' '.join(r['err'])}\n")
            print(tables(results, label))
            print()
        if not a.no_speed:
            s = speed_and_memory(a.tbconv, tuning + heldout, work)
            print("| 3-minute piano file | tbconv | aubionotes | ratio (goal ≤ 1.0) |")
            print("|---|---|---|---|")
            print(f"| wall time, best of 3 | {s['tb']:.3f} s | {s['au']:.3f} s | {s['tb'] / s['au']:.2f} |")
            print()
            print(f"tbconv's peak memory: {s['rss3']:.0f} MB for 3 minutes, {s['rss30']:.0f} MB for 30 minutes, "
                  f"{s['rss_long']:.0f} MB for {LONG_HOURS} hours (an Ogg Vorbis of {s['long_mb']:.0f} MB) "
                  f"(goal < 50 MB; exit status {s['rc30']}, {s['rc_long']}).")


if __name__ == "__main__":
    main()
