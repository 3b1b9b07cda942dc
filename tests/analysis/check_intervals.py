#!/usr/bin/python3
"""The library's 10-minute and 10-second RMS values against numpy's from the same CSV.

Reads each log with Python's own csv module, takes PcTime with datetime, groups the readings on
the UTC clock's ticks (floor of the epoch milliseconds), and computes the RMS, the count, the
validity (at least two thirds of length / the median spacing) and, for the unbalance, u2 from the
phasors with a = e^(j120°). A +05:45 log proves the ticks are UTC's, not the PC's.
usage: check_intervals.py ANALYSIS_INTERVALS FOLDER
"""
import csv
import datetime
import json
import subprocess
import sys

import numpy as np


def readings(path):
    with open(path, newline="", encoding="utf-8") as f:
        rows = list(csv.DictReader(f))
    t = np.array([int(datetime.datetime.fromisoformat(r["PcTime"]).timestamp() * 1000 + 0.5)
                  for r in rows], dtype=np.int64)
    tech = np.array([r["Kind"] == "tech" for r in rows])

    def col(name):
        return np.array([float(r[name]) if r[name] else np.nan for r in rows])

    return t, tech, col


def lower_median_spacing(t):
    d = np.diff(t)
    d = np.sort(d[d > 0])
    return float(d[(len(d) - 1) // 2])


def intervals(t, v, length):
    keep = ~np.isnan(v)
    t, v = t[keep], v[keep]
    spacing = lower_median_spacing(t)
    ticks = t // length * length
    first, last = ticks.min(), ticks.max()
    out = []
    for start in range(first, last + 1, length):
        sel = ticks == start
        n = int(sel.sum())
        rms = float(np.sqrt(np.mean(v[sel] ** 2))) if n else -1.0
        invalid = 3 * n < 2 * (length / spacing)
        out.append((start, rms, n, invalid))
    return spacing, out


def main():
    program, folder = sys.argv[1], sys.argv[2]
    subprocess.run([program, "write", folder], check=True)
    failures = 0
    for name in ("plus0300.csv", "plus0545.csv"):
        path = f"{folder}/{name}"
        ours = json.loads(subprocess.run([program, "print", path], check=True,
                                         capture_output=True, text=True).stdout)
        t, tech, col = readings(path)
        rad = np.pi / 180
        a = np.exp(1j * 120 * rad)
        va, vb, vc = (col(f"Voltage{p}") * np.exp(1j * col(f"AngleU{p}") * rad) for p in "ABC")
        u2 = np.abs(va + a * a * vb + a * vc) / np.abs(va + a * vb + a * a * vc) * 100
        freq = np.where(tech, col("Frequency"), np.nan)
        expected = {
            "VoltageA": intervals(t, col("VoltageA"), 600_000),
            "VoltageB": intervals(t, col("VoltageB"), 600_000),
            "VoltageC": intervals(t, col("VoltageC"), 600_000),
            "Unbalance": intervals(t, u2, 600_000),
            "Frequency": intervals(t, freq, 10_000),
        }
        for series, (spacing, values) in expected.items():
            got = ours[series]
            if got["spacing"] != spacing:
                print(f"{name} {series}: spacing {got['spacing']} != {spacing}")
                failures += 1
            if len(got["values"]) != len(values):
                print(f"{name} {series}: {len(got['values'])} intervals != {len(values)}")
                failures += 1
                continue
            for g, e in zip(got["values"], values):
                same = (g[0] == e[0] and g[2] == e[2] and g[3] == e[3]
                        and abs(g[1] - e[1]) <= 1e-5 * max(1.0, abs(e[1])))
                if not same:
                    print(f"{name} {series}: library {g} != numpy {list(e)}")
                    failures += 1
        # The ticks are UTC's: every 10-minute start is a multiple of 600 000 ms since the epoch,
        # which the +05:45 log's local clock is not.
        if any(v[0] % 600_000 for v in ours["VoltageA"]["values"]):
            print(f"{name}: an interval off the UTC tick")
            failures += 1
        invalid = sum(1 for v in ours["VoltageA"]["values"] if v[3])
        print(f"{name}: {len(ours['VoltageA']['values'])} 10-minute values ({invalid} invalid), "
              f"{len(ours['Frequency']['values'])} 10-second values")
    print(f"{failures} values disagree" if failures else "all values agree")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
