#!/usr/bin/python3
"""Reads orvek-report's spreadsheet back with openpyxl (Debian's python3-openpyxl) and holds it to
the JSON of the same logs: every figure in a number cell, every time in a date cell, each sheet's
header row frozen, and the sheets' figures the JSON's.

    check_xlsx.py REPORT.xlsx REPORT.json

Prints each difference and exits 1 if there is any."""
import datetime
import json
import sys
import zipfile

import openpyxl

problems = []


def expect(condition, what):
    if not condition:
        problems.append(what)


def local_time(iso):
    # "2026-01-05T01:00:00.400+03:00": the spreadsheet holds the PC's local time it names.
    return datetime.datetime.fromisoformat(iso).replace(tzinfo=None)


def near(a, b, tolerance):
    return a is not None and b is not None and abs(a - b) <= tolerance


def main(xlsx_path, json_path):
    report = json.load(open(json_path, encoding="utf-8"))
    book = openpyxl.load_workbook(xlsx_path)
    expect(book.sheetnames == ["Сводка", "10 минут", "События", "Качество данных", "Сведения"],
           f"sheets {book.sheetnames}")
    for sheet in book.worksheets:
        expect(sheet.freeze_panes == "A2", f"{sheet.title}: frozen at {sheet.freeze_panes}")

    # The frozen pane as the file itself says it, not only as openpyxl reads it.
    with zipfile.ZipFile(xlsx_path) as z:
        sheet1 = z.read("xl/worksheets/sheet1.xml").decode("utf-8")
        expect('state="frozen"' in sheet1 and 'topLeftCell="A2"' in sheet1,
               "sheet1.xml has no frozen pane at A2")

    intervals = book["10 минут"]
    rows = list(intervals.iter_rows(min_row=2))
    expect(len(rows) == len(report["intervals"]),
           f"{len(rows)} 10-minute rows, the JSON has {len(report['intervals'])}")
    for row, want in zip(rows, report["intervals"]):
        start, ua, ub, uc, u2, readings, flagged, invalid = row[:8]
        expect(start.is_date and isinstance(start.value, datetime.datetime),
               f"{start.coordinate} is no date: {start.value!r}")
        expect(abs((start.value - local_time(want["start"])).total_seconds()) < 0.001,
               f"{start.coordinate}: {start.value} for {want['start']}")
        for cell, key in ((ua, "VoltageA"), (ub, "VoltageB"), (uc, "VoltageC"),
                          (u2, "Unbalance")):
            expect(cell.data_type == "n" and type(cell.value) in (int, float),
                   f"{cell.coordinate} is no number: {cell.value!r}")
            expect(near(cell.value, want[key], 1e-3),
                   f"{cell.coordinate}: {cell.value} for {key} {want[key]}")
        expect(readings.value == want["readings"], f"{readings.coordinate}: {readings.value}")
        expect(flagged.value is want["flagged"], f"{flagged.coordinate}: {flagged.value!r}")
        expect(invalid.value is want["invalid"], f"{invalid.coordinate}: {invalid.value!r}")

    events = list(book["События"].iter_rows(min_row=2, values_only=True))
    expect(len(events) == len(report["events"]), f"{len(events)} events")
    for got, want in zip(events, report["events"]):
        expect(got[1] == want["kind"] and got[2] == want["phases"], f"event {got}")
        expect(isinstance(got[3], datetime.datetime) and
               abs((got[3] - local_time(want["start"])).total_seconds()) < 0.002,
               f"event start {got[3]!r} for {want['start']}")
        expect(near(got[5], want["duration_s"], 1e-6), f"duration {got[5]}")
        expect(near(got[6], want["extreme_percent"], 0.01), f"extreme {got[6]}")

    summary = book["Сводка"]
    whole = [r for r in summary.iter_rows(min_row=2) if r[0].value == "весь период"]
    expect(len(whole) == len(report["criteria"]),
           f"{len(whole)} summary rows of the whole span, the JSON has {len(report['criteria'])}")
    for row, want in zip(whole, report["criteria"]):
        expect(row[4].value == want["quantity"], f"{row[4].coordinate}: {row[4].value}")
        expect(row[1].is_date, f"{row[1].coordinate} is no date")
        for cell, key in ((row[10], "n"), (row[11], "n1"), (row[12], "n2"), (row[13], "flagged"),
                          (row[14], "invalid")):
            expect(cell.data_type == "n" and cell.value == want[key],
                   f"{cell.coordinate}: {cell.value!r} for {key} {want[key]}")
        if want["within_percent"] is not None:
            expect(near(row[9].value, want["within_percent"], 1e-3),
                   f"{row[9].coordinate}: {row[9].value} for {want['within_percent']}")
        word = {True: "соответствует", False: "не соответствует", None: "нет данных"}
        expect(row[18].value == word[want["pass"]], f"{row[18].coordinate}: {row[18].value}")
        expect(row[19].value == word[report["verdicts"][want["quantity"]]],
               f"{row[19].coordinate}: {row[19].value}")

    days = list(book["Качество данных"].iter_rows(min_row=2))
    expect(len(days) == len(report["quality"]["days"]), f"{len(days)} days")
    for row, want in zip(days, report["quality"]["days"]):
        expect(row[0].is_date and row[0].value.date().isoformat() == want["date"],
               f"{row[0].coordinate}: {row[0].value!r} for {want['date']}")
        expect(row[1].data_type == "n" and row[1].value == want["received"],
               f"{row[1].coordinate}: {row[1].value!r}")

    for p in problems[:40]:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
