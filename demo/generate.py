#!/usr/bin/python3
"""Writes the demo's source: a SQLite narrow table of one-minute readings.

    generate.py --db FILE --start YYYY-MM-DD [--days N]

Table readings(ts, tag, val, q): one row per reading, q is its status
("GOOD", or "BAD" for a few flow spikes). The values are a function of the
minute index only (the noise comes from a seeded generator), so every run
with the same --days gives the same values; --start only moves the dates.

Tags:
  FT-101  inflow, L/s: a daily curve with noise; five spikes of 9999 with status BAD
  LT-201  tank level, m: filled by the pump, drawn down by the inflow's demand
  P-401   pump, 1 (running) or 0: on below 2.2 m, off above 4.6 m
  FQ-301  totaliser, m3: counts the inflow (L/s x 60 s / 1000 per minute,
          rounded to 0.01 m3) and rolls over from 999999.99 to 0 during the week

The collector reads a slot's readings from one hour after its start, less a
second, so the table runs one hour past the last day: the last hourly and
daily slots of the week read that hour.
"""

import argparse
import datetime
import math
import os
import random
import sqlite3

FLOW, LEVEL, PUMP, TOTAL = "FT-101", "LT-201", "P-401", "FQ-301"
SEED = 52817
ROLLOVER_HUNDREDTHS = 100_000_000  # the totaliser shows 0.00 .. 999999.99 m3
TOTAL_START_HUNDREDTHS = 98_800_000  # 988000.00 m3: rolls over after 12000 m3
BAD_MINUTES = (1 * 1440 + 617, 2 * 1440 + 220, 3 * 1440 + 845, 4 * 1440 + 1371, 5 * 1440 + 513)


def series(days):
    """Yields (minute index, flow, flow status, level, pump, totaliser) per minute."""
    rng = random.Random(SEED)
    level = 3.0
    pump = 0
    good_flow = 42.0
    total = TOTAL_START_HUNDREDTHS
    for i in range(days * 1440 + 60):
        minute_of_day = i % 1440
        flow = 42.0 + 14.0 * math.sin(2 * math.pi * (minute_of_day - 420) / 1440) + rng.uniform(-1.5, 1.5)
        flow = round(flow, 2)
        status = "GOOD"
        if i in BAD_MINUTES:
            status = "BAD"
        else:
            good_flow = flow
        # The totaliser and the tank see the true flow, not the spike.
        total = (total + round(good_flow * 6)) % ROLLOVER_HUNDREDTHS
        if level < 2.2:
            pump = 1
        elif level > 4.6:
            pump = 0
        level = round(level + (0.02 if pump else 0.0) - 0.0002 * good_flow, 3)
        yield i, (9999.0 if status == "BAD" else flow), status, level, pump, total / 100


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--db", required=True)
    parser.add_argument("--start", required=True, help="the first day, YYYY-MM-DD (readings from its 00:00)")
    parser.add_argument("--days", type=int, default=7)
    args = parser.parse_args()

    day0 = datetime.datetime.strptime(args.start, "%Y-%m-%d")
    if os.path.exists(args.db):
        os.remove(args.db)
    db = sqlite3.connect(args.db)
    db.execute("CREATE TABLE readings (ts DATETIME NOT NULL, tag VARCHAR(32) NOT NULL, val DOUBLE, "
               "q VARCHAR(8) NOT NULL, PRIMARY KEY (tag, ts))")
    rows = []
    for i, flow, status, level, pump, total in series(args.days):
        ts = (day0 + datetime.timedelta(minutes=i)).strftime("%Y-%m-%d %H:%M:%S")
        rows += [(ts, FLOW, flow, status), (ts, LEVEL, level, "GOOD"), (ts, PUMP, pump, "GOOD"),
                 (ts, TOTAL, total, "GOOD")]
    db.executemany("INSERT INTO readings VALUES (?, ?, ?, ?)", rows)
    db.commit()
    db.close()
    print(f"{args.db}: {len(rows)} readings of 4 tags from {day0:%Y-%m-%d} 00:00, {args.days} days and one hour")


if __name__ == "__main__":
    main()
