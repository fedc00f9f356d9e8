#!/usr/bin/python3
"""Prints what a CSV run produced: the output file's first lines, a summary per
tag (the tag field, which carries ":statistic" with "CSV\\CSV_OUT_SCADA_STAT")
and the session statistics of the run's log.

    summarise.py [--csv OUTPUT.csv] --log RUN.log [--lines N]
"""

import argparse
import csv
import statistics


def print_output(path, lines):
    with open(path, newline="", encoding="utf-8") as f:
        text = f.read()
    rows = text.split("\r\n")
    print(f"== {path}: {len([r for r in rows[1:] if r])} lines after the header; the first {lines}:")
    for row in rows[: lines + 1]:
        print("   " + row)


def print_summary(path):
    per_tag = {}
    with open(path, newline="", encoding="utf-8") as f:
        for row in csv.DictReader(f):
            per_tag.setdefault(row["Tag"], []).append(row)
    print("== per tag:")
    print(f"   {'tag':24} {'lines':>5}  {'first slot':16}  {'last slot':16}  {'min':>10} {'mean':>10} {'max':>10}")
    for tag, rows in per_tag.items():
        values = [float(r["Value"]) for r in rows]
        print(f"   {tag:24} {len(rows):5}  {rows[0]['StartTime']:16}  {rows[-1]['StartTime']:16}  "
              f"{min(values):10.2f} {statistics.fmean(values):10.2f} {max(values):10.2f}")


def print_statistics(log_path):
    with open(log_path, encoding="utf-8", errors="replace") as f:
        lines = [line.rstrip("\r\n") for line in f]
    # Log lines are "hh:mm:ss : text".
    texts = [line[11:] if len(line) > 11 and line[8:11] == " : " else line for line in lines]
    print("== session statistics:")
    for i, text in enumerate(texts):
        if text == "Session Statistics :":
            for stat in texts[i + 1:i + 12]:
                print("   " + stat.strip().replace("\t", " "))
    for text in texts:
        if text.startswith(("Import was successful.", "Import terminated with error(s).", "File upload")):
            print("   " + text)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--csv")
    parser.add_argument("--log", required=True)
    parser.add_argument("--lines", type=int, default=10)
    args = parser.parse_args()
    if args.csv:
        print_output(args.csv, args.lines)
        print_summary(args.csv)
    print_statistics(args.log)


if __name__ == "__main__":
    main()
