#!/usr/bin/python3
"""Power off the harmonics in the speaker's sound.

For every tone of a run (the --audio-trace TSV) between 131 and 988 Hz that
lasts at least 8192 samples, the 8192 samples in its middle (from the --wav
file) are windowed (4-term Blackman-Harris) and transformed; the power
outside +-4 bins of every multiple of the tone's frequency, over the whole
power, is that tone's figure in dB. The median over the tones is printed.

  bench/aliasing.py RUN.wav RUN.tsv [--reference] [--each]

--reference measures, in the same way, a band-limited square wave at each
tone's pitch (its harmonics added up to half the rate) instead of the file.
"""
import sys
import wave

import numpy as np

N = 8192
BINS = 4
TIMER_HZ = 1193180


def blackman_harris(n):
    k = np.arange(n) * 2 * np.pi / (n - 1)
    return 0.35875 - 0.48829 * np.cos(k) + 0.14128 * np.cos(2 * k) - 0.01168 * np.cos(3 * k)


def off_harmonics_db(x, f0, rate):
    spec = np.abs(np.fft.rfft(x * blackman_harris(len(x)))) ** 2
    bin_hz = rate / len(x)
    near = np.zeros(len(spec), bool)
    near[: BINS + 1] = True  # the constant level
    k = 1
    while k * f0 < rate / 2:
        c = k * f0 / bin_hz
        near[max(0, int(np.floor(c - BINS))) : int(np.ceil(c + BINS)) + 1] = True
        k += 1
    total = spec.sum()
    return 10 * np.log10(spec[~near].sum() / total)


def reference(f0, rate, t0):
    t = (np.arange(N) + t0) / rate
    x = np.zeros(N)
    k = 1
    while k * f0 < rate / 2:
        x += np.sin(2 * np.pi * k * f0 * t) / k
        k += 2
    return x


def main(argv):
    args = [a for a in argv if not a.startswith("--")]
    if len(args) != 2:
        sys.exit(__doc__)
    with wave.open(args[0]) as w:
        if w.getsampwidth() != 2 or w.getnchannels() != 1:
            sys.exit("need a 16-bit mono WAV")
        rate = w.getframerate()
        s = np.frombuffer(w.readframes(w.getnframes()), "<i2").astype(float)
    figures = []
    with open(args[1]) as f:
        next(f)
        for line in f:
            start, dur, div, _ = line.split("\t")
            f0 = TIMER_HZ / int(div)
            a = (int(start) * rate + 500000) // 1000000
            b = ((int(start) + int(dur)) * rate + 500000) // 1000000
            if not 130 <= f0 <= 990 or b - a < N:
                continue
            m = (a + b) // 2 - N // 2
            x = reference(f0, rate, m - a) if "--reference" in argv else s[m : m + N]
            if len(x) < N:
                continue
            figures.append(off_harmonics_db(x, f0, rate))
            if "--each" in argv:
                print(f"{f0:8.2f} Hz {figures[-1]:7.1f} dB")
    if not figures:
        sys.exit("no tone of 131-988 Hz lasts 8192 samples")
    print(f"{np.median(figures):.1f} dB median over {len(figures)} tones")


if __name__ == "__main__":
    main(sys.argv[1:])
