#!/usr/bin/python3
"""Checks what ./demo/run left in its folder against the generated readings.

    check_demo.py WORK_FOLDER

The output file must hold the expected number of lines per variable, and the
values must follow from the readings of data/readings.db: each slot reads the
rows from its start + 1 h - 1 s up to its end + 1 h - 1 s, and only rows with
the status GOOD count. Exits non-zero with a message on the first mismatch.
"""

import csv
import datetime
import glob
import os
import sqlite3
import sys

FAILURES = []


def fail(message):
    FAILURES.append(message)


def close(actual, expected, decimals):
    return abs(actual - expected) <= 0.5 * 10 ** -decimals + 1e-9


def parse_stamp(text):
    return datetime.datetime.strptime(text, "%Y/%m/%d %H:%M")


def window(db, tag, start, minutes, good_only=True):
    """The rows the source reads for a slot of `minutes` from `start`: (ts, val) by date."""
    lo = start + datetime.timedelta(seconds=3599)
    hi = start + datetime.timedelta(minutes=minutes, seconds=3599)
    sql = "SELECT ts, val FROM readings WHERE tag = ? AND ts >= ? AND ts < ?"
    if good_only:
        sql += " AND q = 'GOOD'"
    rows = db.execute(sql + " ORDER BY ts", (tag, lo.strftime("%Y-%m-%d %H:%M:%S"),
                                            hi.strftime("%Y-%m-%d %H:%M:%S"))).fetchall()
    return [(datetime.datetime.strptime(ts, "%Y-%m-%d %H:%M:%S"), val) for ts, val in rows]


def consumption(db, first, last):
    """The totaliser's increments from minute `first` (exclusive) to `last`, from the inflow:
    round(L/s x 6) hundredths of a m3 per minute, the last good reading standing in for a spike."""
    rows = db.execute("SELECT ts, val, q FROM readings WHERE tag = 'FT-101' AND ts <= ? ORDER BY ts",
                      (last.strftime("%Y-%m-%d %H:%M:%S"),)).fetchall()
    good = None
    total = 0
    for ts, val, q in rows:
        if q == "GOOD":
            good = val
        if datetime.datetime.strptime(ts, "%Y-%m-%d %H:%M:%S") > first:
            total += round(good * 6)
    return total / 100


def main():
    work = sys.argv[1]
    outputs = glob.glob(os.path.join(work, "data", "out", "*.csv"))
    if len(outputs) != 1:
        sys.exit(f"expected one output file, found {outputs}")
    with open(outputs[0], "rb") as f:
        raw = f.read()
    if not raw.startswith(b'"StartTime","StopTime","Tag","Value"\r\n') or raw.count(b"StartTime") != 1:
        fail("the file does not start with the one header line")
    if raw.replace(b"\r\n", b"").count(b"\n") != 0:
        fail("a line does not end in CR LF")

    per_tag = {}
    with open(outputs[0], newline="", encoding="utf-8") as f:
        for row in csv.DictReader(f):
            per_tag.setdefault(row["Tag"], []).append(row)

    expected_lines = {"FT-101:AVERAGE": 168, "FT-101:MAXIMUM": 7, "FT-101:TOTAL": 7, "LT-201:TWA": 7,
                      "LT-201:INVENTORY": 7, "P-401:TIMEGT(0.5)": 7, "FQ-301:DIFF": 7}
    counts = {tag: len(rows) for tag, rows in per_tag.items()}
    if counts != expected_lines:
        sys.exit(f"lines per variable: {counts}, expected {expected_lines}")

    db = sqlite3.connect(os.path.join(work, "data", "readings.db"))
    rolled_over = False
    for tag, rows in per_tag.items():
        name, stat = tag.split(":", 1)
        for row in rows:
            start = parse_stamp(row["StartTime"])
            stop = parse_stamp(row["StopTime"])
            value = float(row["Value"])
            minutes = 60 if stat == "AVERAGE" else 1440
            if stop != start + datetime.timedelta(minutes=minutes - 1):
                fail(f"{tag} {row['StartTime']}: stop {row['StopTime']}")
            rows_in = window(db, name, start, minutes)
            values = [v for _, v in rows_in]
            where = f"{tag} at {row['StartTime']}: {value}"
            if stat == "AVERAGE":
                if not close(value, sum(values) / len(values), 2):
                    fail(f"{where}, expected the mean {sum(values) / len(values)}")
            elif stat == "MAXIMUM":
                if not close(value, max(values), 2) or value > 1000:
                    fail(f"{where}, expected {max(values)} (the BAD spikes do not count)")
            elif stat == "TOTAL":
                if not close(value, sum(values) * 0.06, 1):
                    fail(f"{where}, expected {sum(values) * 0.06}")
            elif stat == "INVENTORY":
                drawdown = sum(b - a for a, b in zip(values[1:], values) if a < b)
                if not close(value, drawdown, 3):
                    fail(f"{where}, expected the drawdown {drawdown}")
            elif stat == "TWA":
                if not min(values) <= value <= max(values):
                    fail(f"{where} outside the day's levels {min(values)}..{max(values)}")
            elif stat == "TIMEGT(0.5)":
                running = sum(1 for v in values if v > 0.5)
                if not 0 <= value <= 1440 or abs(value - running) > 60:
                    fail(f"{where}, the pump ran about {running} minutes")
            elif stat == "DIFF":
                first, last = rows_in[0], rows_in[-1]
                rolled_over |= last[1] < first[1]
                expected = consumption(db, first[0], last[0])
                if not close(value, expected, 2):
                    fail(f"{where}, expected the consumption {expected} "
                         f"(totaliser {first[1]} -> {last[1]})")
    if not rolled_over:
        fail("the totaliser did not roll over in any day of the week")

    logs = glob.glob(os.path.join(work, "program", "log", "*_runonce.log"))
    log = open(logs[0], encoding="utf-8").read() if len(logs) == 1 else ""
    for needed in ("Reading variables to process from csv file.",
                   "Found 7 variable(s) in 1 facility(s)",
                   "# of Logical Write Transactions   : \t210",
                   "# of Attempted Variables          : \t7",
                   "# of Variables to Fail Validation : \t0",
                   "Import was successful."):
        if needed not in log:
            fail(f"the run's log lacks '{needed}'")

    if FAILURES:
        sys.exit("\n".join(FAILURES[:20]))
    print(f"demo output checked: {sum(counts.values())} lines of {len(counts)} variables")


if __name__ == "__main__":
    main()
