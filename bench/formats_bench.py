#!/usr/bin/env python3
"""Melodies typed in by other hands (bench/tunes/: the tuning set and the
held-out set, typed for the transcription bench) through MuseScore 3 and
tbconv's MusicXML and MIDI, compared as music.

Each tune is written as plain MusicXML by this script (one part, its key,
metre and pickup, lengths as written values, tied where one value does not
write them); MuseScore 3 opens it and writes its own MusicXML and MIDI. Then
  musescore-xml  tbconv reads MuseScore's MusicXML
  musescore-mid  tbconv reads MuseScore's MIDI file
  our-xml        tbconv's MusicXML of the first, read back by tbconv
  our-mid        tbconv's MIDI file of the first, read back by tbconv
and each is compared with the tune: every note's pitch, onset and length
(ties joined), the key signature, the metre and the pickup. A tune is exact
on a path when all of them agree. What tbconv read is taken from its own
MusicXML of it (which writes every note of the model as it is).

Usage: bench/formats_bench.py [TBCONV]   (default build/apps/tbconv)
Needs mscore3 (QT_QPA_PLATFORM=offscreen is set here).
"""
import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
from fractions import Fraction as F

HERE = os.path.dirname(os.path.abspath(__file__))
FIFTHS = {"C": 0, "G": 1, "D": 2, "A": 3, "E": 4, "B": 5, "F#": 6, "#F": 6, "F": -1, "Bb": -2, "bB": -2,
          "Eb": -3, "bE": -3, "Ab": -4, "bA": -4, "Db": -5, "bD": -5, "Gb": -6, "bG": -6}
NATURAL = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}
VALUES = [(F(4), "whole", 0), (F(3), "half", 1), (F(2), "half", 0), (F(3, 2), "quarter", 1), (F(1), "quarter", 0),
          (F(3, 4), "eighth", 1), (F(1, 2), "eighth", 0), (F(3, 8), "16th", 1), (F(1, 4), "16th", 0), (F(1, 8), "32nd", 0)]


def read_tunes(path):
    tunes, cur = [], None
    for line in open(path, encoding="utf-8"):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        if line.startswith("= "):
            cur = {"title": line[2:], "bars": [], "mode": "major"}
            tunes.append(cur)
        elif line.startswith("key:"):
            m = re.fullmatch(r"key:\s*1=(\S+)\s+(\w+)(?:\s+(\S+))?", line)
            cur["fifths"], cur["mode"] = FIFTHS[m.group(1)], m.group(2)
        elif line.startswith("metre:"):
            cur["metre"] = tuple(int(x) for x in line.split(":", 1)[1].strip().split("/"))
        elif line.startswith("pickup:"):
            cur["pickup"] = F(line.split(":", 1)[1].strip())
        else:
            for bar in line.split("|"):
                if bar.strip():
                    notes = []
                    for tok in bar.split():
                        name, _, ln = tok.partition(":")
                        notes.append((None if name == "r" else name, F(ln) if ln else F(1)))
                    cur["bars"].append(notes)
    return tunes


def midi_of(name):
    m = re.fullmatch(r"([A-G])(#|b)?(-?\d)", name)
    return NATURAL[m.group(1)] + {"#": 1, "b": -1, None: 0}[m.group(2)] + 12 * (int(m.group(3)) + 1)


def expected(t):
    """(onset, length, pitch) of every note in quarters; key; metre; pickup."""
    notes, now = [], F(0)
    for bar in t["bars"]:
        for name, ln in bar:
            if name:
                notes.append((now, ln, midi_of(name)))
            now += ln
    return notes, t["fifths"], t["metre"], t.get("pickup", F(0))


def tune_xml(t):
    """The tune as plain MusicXML, written here (not by tbconv)."""
    div = 24
    out = ['<?xml version="1.0" encoding="UTF-8"?>', '<score-partwise version="3.1">',
           f'<work><work-title>{t["title"]}</work-title></work>',
           '<part-list><score-part id="P1"><part-name>Voice</part-name></score-part></part-list><part id="P1">']
    for i, bar in enumerate(t["bars"]):
        implicit = ' implicit="yes"' if i == 0 and t.get("pickup") else ""
        out.append(f'<measure number="{i if t.get("pickup") else i + 1}"{implicit}>')
        if i == 0:
            mode = "minor" if t["mode"] == "minor" else "major"
            out.append(f'<attributes><divisions>{div}</divisions><key><fifths>{t["fifths"]}</fifths><mode>{mode}</mode></key>'
                       f'<time><beats>{t["metre"][0]}</beats><beat-type>{t["metre"][1]}</beat-type></time>'
                       '<clef><sign>G</sign><line>2</line></clef></attributes>')
        for name, ln in bar:
            parts, left = [], ln
            while left > 0:
                v = next(v for v in VALUES if v[0] <= left)
                parts.append(v)
                left -= v[0]
            for k, (vl, typ, dots) in enumerate(parts):
                x = "<note>"
                if name:
                    m = re.fullmatch(r"([A-G])(#|b)?(-?\d)", name)
                    alter = {"#": 1, "b": -1, None: 0}[m.group(2)]
                    x += f"<pitch><step>{m.group(1)}</step>" + (f"<alter>{alter}</alter>" if alter else "") + \
                         f"<octave>{m.group(3)}</octave></pitch>"
                else:
                    x += "<rest/>"
                x += f"<duration>{int(vl * div)}</duration>"
                ties = ([] if k == 0 else ["stop"]) + ([] if k == len(parts) - 1 else ["start"]) if name else []
                x += "".join(f'<tie type="{s}"/>' for s in ties)
                x += f"<voice>1</voice><type>{typ}</type>" + "<dot/>" * dots
                if ties:
                    x += "<notations>" + "".join(f'<tied type="{s}"/>' for s in ties) + "</notations>"
                out.append(x + "</note>")
        out.append("</measure>")
    out.append("</part></score-partwise>")
    return "\n".join(out)


def heard(path):
    """What a MusicXML file of tbconv's says, as expected() does."""
    root = ET.parse(path).getroot()
    notes, now, div, fifths, metre, pickup = [], F(0), 1, None, None, F(0)
    tied = False
    for i, m in enumerate(root.find("part").findall("measure")):
        start = now
        for c in m:
            if c.tag == "attributes":
                if c.find("divisions") is not None:
                    div = int(c.find("divisions").text)
                if c.find("key") is not None and fifths is None:
                    fifths = int(c.find("key/fifths").text)
                if c.find("time") is not None and metre is None:
                    metre = (int(c.find("time/beats").text), int(c.find("time/beat-type").text))
            elif c.tag == "note":
                if c.find("grace") is not None:
                    continue
                ln = F(int(c.find("duration").text), div)
                p = c.find("pitch")
                if p is not None:
                    pitch = NATURAL[p.find("step").text] + int(p.findtext("alter", "0")) + 12 * (int(p.find("octave").text) + 1)
                    if tied and notes and notes[-1][2] == pitch:
                        notes[-1] = (notes[-1][0], notes[-1][1] + ln, pitch)
                    else:
                        notes.append((now, ln, pitch))
                    tied = any(t.get("type") == "start" for t in c.findall("tie"))
                else:
                    tied = False
                now += ln
        if i == 0 and m.get("implicit") == "yes":
            pickup = now - start
    return notes, fifths, metre, pickup


def main():
    tbconv = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build", "apps", "tbconv"))
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    paths = ["musescore-xml", "musescore-mid", "our-xml", "our-mid"]
    rows = []
    with tempfile.TemporaryDirectory() as work:
        for set_name in ["tuning", "heldout"]:
            exact = {p: 0 for p in paths}
            tunes = read_tunes(os.path.join(HERE, "tunes", set_name + ".txt"))
            for n, t in enumerate(tunes):
                b = os.path.join(work, f"{set_name}{n}")
                open(b + ".musicxml", "w", encoding="utf-8").write(tune_xml(t))

                def run(*args):
                    return subprocess.run(list(args), env=env, capture_output=True, text=True, timeout=120)

                run("mscore3", "-o", b + "-ms.musicxml", b + ".musicxml")
                run("mscore3", "-o", b + "-ms.mid", b + ".musicxml")
                run(tbconv, b + "-ms.musicxml", "-o", b + "-a.musicxml")
                run(tbconv, b + "-ms.mid", "-o", b + "-b.musicxml")
                run(tbconv, b + "-a.musicxml", "-o", b + "-c.musicxml")
                run(tbconv, b + "-a.musicxml", "-o", b + "-d.mid")
                run(tbconv, b + "-d.mid", "-o", b + "-d.musicxml")
                want = expected(t)
                for p, f in zip(paths, ["-a", "-b", "-c", "-d"]):
                    try:
                        got = heard(b + f + ".musicxml")
                    except (OSError, ET.ParseError, AttributeError):
                        got = None
                    ok = got == want
                    # MIDI has no pickup mark: a short first bar says it.
                    exact[p] += ok
                    if not ok and os.environ.get("FORMATS_BENCH_VERBOSE"):
                        print(f"  {set_name} {t['title']} {p}: differs", file=sys.stderr)
            rows.append((set_name, len(tunes), exact))
    print("| set | tunes | " + " | ".join(paths) + " |")
    print("|---|---|" + "---|" * len(paths))
    for set_name, count, exact in rows:
        print(f"| {set_name} | {count} | " + " | ".join(f"{exact[p]}/{count}" for p in paths) + " |")


if __name__ == "__main__":
    main()
