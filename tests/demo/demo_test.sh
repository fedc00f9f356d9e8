#!/usr/bin/env bash
# Runs ./demo/run (or ./demo/run --target) in a temporary folder with an
# already-built program and without the package step, then checks its result.
#
#   demo_test.sh SOURCE_DIR PROGRAM [--target]
set -euo pipefail
src=$1
program=$2
mode=${3:-}
work=$(mktemp -d "${TMPDIR:-/tmp}/nt-demo-test.XXXXXX")
trap 'rm -rf "$work"' EXIT

status=0
NT_DEMO_NO_INSTALL=1 "$src/demo/run" --program "$program" --work "$work" $mode >"$work/demo.out" 2>&1 || status=$?
if [ "$status" != 0 ]; then
  cat "$work/demo.out"
  echo "demo_test: ./demo/run $mode exited with $status"
  exit 1
fi

if [ "$mode" != --target ]; then
  for text in "lines after the header" "per tag:" "FQ-301:DIFF" "session statistics:" "Import was successful."; do
    grep -qF "$text" "$work/demo.out" || { cat "$work/demo.out"; echo "demo_test: the output lacks '$text'"; exit 1; }
  done
  /usr/bin/python3 "$src/tests/demo/check_demo.py" "$work"
  exit 0
fi

# --target: every variable landed in full (the last slot printed is "n of n"),
# and each facility has its last-run row.
expect() {
  grep -qE "$1" "$work/demo.out" || { cat "$work/demo.out"; echo "demo_test: the output lacks /$1/"; exit 1; }
}
expect "North reservoir \(FAC1\)"
expect "Pump station \(FAC2\)"
expect "Inflow, hourly average +\| [0-9-]+ 23:00 \|.*\| +0 \| 168 of 168"
for variable in "Inflow, daily maximum" "Inflow, daily volume" "Totaliser, daily consumption"; do
  expect "$variable +\|.*\| +0 \| 7 of 7"
done
for variable in "Tank level, daily time-weighted average" "Tank drawdown, daily" "Pump run time, daily"; do
  expect "$variable +\|.*\| +100 \| 7 of 7"
done
expect "^ +1 \| FAC1 +\| [0-9-]+ [0-9:]+ \| DEMO"
expect "^ +1 \| FAC2 +\| [0-9-]+ [0-9:]+ \| DEMO"
expect "Import was successful."
echo "demo --target checked"
