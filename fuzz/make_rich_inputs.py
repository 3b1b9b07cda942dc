#!/usr/bin/env python3
"""Writes COUNT frame-rich inputs of exactly 4 KiB for fuzz_receive into DIR (default 3000 into
build-fuzz/rich): KkkFrames and TechFrames with varying values, three in ten garbled on the way
(a byte changed, dropped or doubled), mostly in busy reads that the receive path puts back
together, in fuzz_receive's input format. They are inputs grown to -max_len=4096 at their
heaviest, where the decoders and the reading check do most of the work (what a long run
breeds holds fewer whole frames). The same seed writes the same files, so runs before and after
a change time the same inputs (bench/fuzz_receive_speed.sh).

usage: fuzz/make_rich_inputs.py [DIR] [COUNT] [SEED]"""
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_corpus  # noqa: E402

SIZE = 4096


def number(rng, low, high, places):
    return f"{rng.uniform(low, high):.{places}f}"


def row(rng, low, high, places):
    return ",".join(number(rng, low, high, places) for _ in range(3))


def kkk(rng):
    lines = list(make_corpus.KKK)
    lines[0] = f"{rng.randrange(24):02}:{rng.randrange(60):02}:{rng.randrange(60):02}"
    lines[7] = row(rng, 200, 240, 1)
    lines[8] = row(rng, 0, 10, 2)
    lines[9] = row(rng, 0, 2, 3)
    lines[10] = row(rng, 0, 2, 2)
    lines[11] = row(rng, -1, 1, 2)
    lines[12] = row(rng, -200, 200, 2)
    lines[13] = row(rng, -200, 200, 2)
    lines[14] = "wiring scheme " + rng.choice("34")
    return make_corpus.crlf(lines)


def tech(rng):
    lines = list(make_corpus.TECH)
    lines[2] = f"{rng.randrange(1, 29):02}.{rng.randrange(1, 13):02}.19 " \
               f"{rng.randrange(24):02}:{rng.randrange(60):02}:{rng.randrange(60):02}"
    lines[3] = f"{row(rng, 200, 240, 1)},{number(rng, 49, 51, 2)} 0.5 1.5 {rng.randrange(100000)},REC"
    lines[7] = f"{row(rng, 0, 10, 2)},{number(rng, 0, 1, 2)} N"
    lines[9] = row(rng, 0, 2000, 1)
    lines[10] = row(rng, 0, 2000, 1)
    lines[11] = row(rng, -500, 500, 1)
    lines[13] = row(rng, -180, 180, 1)
    lines[14] = row(rng, -180, 180, 1)
    lines[15] = "t " + rng.choice("34")
    lines[16] = row(rng, -90, 90, 1)
    return make_corpus.tech(lines)


def garbled(rng, text):
    """Three frames in ten meet the line's noise: a byte changed, dropped or doubled."""
    if rng.random() >= 0.3:
        return text
    i = rng.randrange(len(text))
    how = rng.randrange(3)
    if how == 0:
        return text[:i] + chr(rng.randrange(256)) + text[i + 1:]
    if how == 1:
        return text[:i] + text[i + 1:]
    return text[:i] + text[i] + text[i:]


def reads(rng, data):
    """The frame's bytes as pieces: the length byte b says b + 1 bytes follow, and its lowest bit
    says the line was still busy at that read. Mostly the frame comes in busy reads of even
    length, which the receive path puts back together; one frame in four is cut by reads of any
    length wherever they fall."""
    out = bytearray()
    together = rng.random() < 0.75
    while data:
        b = rng.randrange(256)
        if together:
            b |= 1
        part, data = data[:b + 1], data[b + 1:]
        out.append(len(part) - 1)
        out += part
    return out


def one_input(rng):
    out = bytearray()
    while len(out) < SIZE:
        frame = kkk(rng) if rng.random() < 0.5 else tech(rng)
        out += reads(rng, garbled(rng, frame).encode("latin-1"))
    return bytes(out[:SIZE])


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "build-fuzz", "rich")
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 3000
    rng = random.Random(int(sys.argv[3]) if len(sys.argv) > 3 else 1)
    os.makedirs(out, exist_ok=True)
    for n in range(count):
        with open(os.path.join(out, f"rich_{n:05}"), "wb") as f:
            f.write(one_input(rng))


if __name__ == "__main__":
    main()
