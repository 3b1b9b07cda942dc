#!/usr/bin/python3
"""The truth orvek-sim writes beside a scripted recording against numpy's reading of its logs.

Runs orvek-sim on a scenario of every kind of event over a few hours across midnight, with +05:45
as the PC's offset (so that the 10-minute ticks must be UTC's), reads every log with Python's own csv module, takes
PcTime with datetime, and computes with numpy each 10-minute interval's count and RMS of each
phase voltage over both frames' readings, and each event's readings and extreme from the rows it
covers: the truth must say the same.
usage: check_truth.py ORVEK_SIM FOLDER
"""
import csv
import datetime
import glob
import json
import os
import shutil
import subprocess
import sys

import numpy as np


def main():
    sim, folder = sys.argv[1], sys.argv[2]
    logs = os.path.join(folder, "truth-logs")
    shutil.rmtree(logs, ignore_errors=True)
    os.makedirs(logs)
    truth_file = os.path.join(folder, "truth.json")
    scenario = os.path.join(folder, "every-kind.scenario")
    with open(scenario, "w", encoding="utf-8") as f:
        f.write("at 22:12:05 dip B 70% 4s\n"
                "daily at 23:30 dip AC 80% 2500ms\n"
                "at 22:40 swell ABC 115% 25min\n"
                "at day 2 00:20 interruption 90s\n"
                "at day 2 01:00 unbalance C 93% 40min\n"
                "from 23:50 to day 2 00:10 frequency 49.6\n"
                "from day 2 01:10 to day 2 01:30 frequency 50.4\n"
                "reversed-ct B\n"
                "clock-drift 2s/day\n")
    subprocess.run([sim, "--scenario", scenario, "--span", "4h", "--start",
                    "2026-12-01T22:00+05:45", "--log-readings", logs, "--truth", truth_file,
                    "--seed", "9", "--replace"], check=True, stdout=subprocess.DEVNULL)
    rows = []
    for path in sorted(glob.glob(os.path.join(logs, "*.csv"))):
        with open(path, newline="", encoding="utf-8") as f:
            rows += list(csv.DictReader(f))
    t = np.array([round(datetime.datetime.fromisoformat(r["PcTime"]).timestamp() * 1000)
                  for r in rows], dtype=np.int64)
    u = np.array([[float(r["VoltageA"]), float(r["VoltageB"]), float(r["VoltageC"])]
                  for r in rows])
    hz = np.array([float(r["Frequency"]) if r["Kind"] == "tech" else np.nan for r in rows])
    with open(truth_file, encoding="utf-8") as f:
        truth = json.load(f)

    failures = []
    if truth["readings"] != len(rows):
        failures.append(f"readings {truth['readings']} != {len(rows)} rows")
    tick = t // 600000
    for i, interval in enumerate(truth["ten_minute"]):
        start = datetime.datetime.fromisoformat(interval["start"])
        k = round(start.timestamp() * 1000) // 600000
        sel = tick == k
        n = int(sel.sum())
        rms = np.sqrt(np.mean(u[sel] ** 2, axis=0))
        if interval["readings"] != n or not np.allclose(interval["u"], rms, rtol=1e-12, atol=0):
            failures.append(f"interval {interval['start']}: {interval} != {n}, {rms}")
    if len(truth["ten_minute"]) != len(np.unique(tick)):
        failures.append("the intervals are not those the rows fall in")

    phase_index = {"A": 0, "B": 1, "C": 2}
    for e in truth["events"]:
        start = round(datetime.datetime.fromisoformat(e["start"]).timestamp() * 1000)
        sel = (t >= start) & (t < start + round(e["duration_s"] * 1000))
        if e["readings"] != int(sel.sum()):
            failures.append(f"event {e}: {int(sel.sum())} readings")
            continue
        if e["kind"] == "frequency":
            values = hz[sel][~np.isnan(hz[sel])]
            want = values.min() if e["level"] < 50 else values.max()
        else:
            values = u[sel][:, [phase_index[p] for p in e["phases"]]]
            lowest = e["kind"] in ("dip", "interruption") or (
                e["kind"] == "unbalance" and e["level"] < 100)
            want = values.min() if lowest else values.max()
        if e["extreme"] != want:
            failures.append(f"event {e}: extreme {want}")
    # The daily dip falls in the span once.
    if len(truth["events"]) != 7:
        failures.append(f"{len(truth['events'])} events, not the span's 7")

    for f in failures:
        print(f)
    print(f"{len(truth['ten_minute']) + len(truth['events']) - len(failures)} passed, "
          f"{len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
