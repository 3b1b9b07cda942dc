#!/usr/bin/env python3
"""Writes the seed corpus: real frames cut into receive events, in fuzz_receive's input format
(each piece: one byte b, then the b + 1 bytes of the chunk)."""
import os

HERE = os.path.dirname(os.path.abspath(__file__))


def crlf(lines):
    return "".join(line + "\r\n" for line in lines)


KKK = [
    "12:30:45", "kkk", "000123", "U I P Q", "S A B C", "line 6", "line 7",
    "220.1,221.4,219.8", "5.02,4.98,5.10", "1.105,1.102,1.121", "1.05,1.04,1.06",
    "0.34,0.35,0.37", "0.00,-120.15,119.85", "-24.5,95.3,190.25", "wiring scheme 4", "kkkend",
]
TECH = [
    "###", "12345", "15.04.19 10:20:30", "220.1,221.2,219.8,50.01 0.5 1.5 100000,REC", "+",
    "ABC", "DEF", "5.01,5.02,4.99,0.12 N", "*", "1100.5,1110.2,1095.3",
    "1050.1,1060.7,1040.2", "330.1,340.2,320.3", "y", "0.0,-120.0,120.0",
    "-25.8,-145.5,95.3", "t 4", "25.8,25.5,24.7", "techend",
]


def tech(lines):
    return lines[0] + "\n" + lines[1] + "\n" + crlf(lines[2:-1]) + lines[-1]


def kkk(**changes):
    lines = list(KKK)
    for n, text in changes.items():
        lines[int(n[1:]) - 1] = text
    return crlf(lines)


def techv(**changes):
    lines = list(TECH)
    for n, text in changes.items():
        lines[int(n[1:]) - 1] = text
    return tech(lines)


def pieces(*chunks):
    out = bytearray()
    for c in chunks:
        data = c.encode("latin-1")
        while data:
            part, data = data[:256], data[256:]
            out.append(len(part) - 1)
            out += part
    return bytes(out)


def cut(text, n):
    return [text[i:i + n] for i in range(0, len(text), n)]


SEEDS = {
    "kkk_one_chunk": pieces(kkk()),
    "kkk_16_byte_reads": pieces(*cut(kkk(), 16)),
    "kkk_wiring_3": pieces(kkk(l15="wiring scheme 3")),
    "kkk_rejected_angle": pieces(kkk(l13="0.00,abc,119.85")),
    "kkk_edge_angles": pieces(kkk(l13="-0.00,-180,190.25", l14="120,,4")),
    "kkk_four_fields": pieces(kkk(l8="1,2,3,4")),
    "kkk_cut_off": pieces(kkk()[:120] + "kkkend"),
    "tech_one_chunk": pieces(techv()),
    "tech_40_byte_reads": pieces(*cut(techv(), 40)),
    "tech_wiring_3": pieces(techv(l16="t 3")),
    "tech_counter_grouped": pieces(techv(l4="220.1,221.2,219.8,50.01 0.5 1.5 1 .5,R")),
    "tech_counter_empty": pieces(techv(l4="220.1,221.2,219.8,50.01 0.5 1.5 ,R")),
    "tech_bad_vector_angle": pieces(techv(l14="0.0,x,120.0")),
    "tech_cosines": pieces(techv(l17="90.05,180,60")),
    "status_then_frames": pieces("12:30:45 ok\r\n", kkk(), *cut(techv(), 100)),
    "kkk_end_holds_tech_start": pieces(kkk() + "###\n", techv()[4:]),
}

if __name__ == "__main__":
    out = os.path.join(HERE, "corpus")
    os.makedirs(out, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
