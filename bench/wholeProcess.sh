#!/usr/bin/env bash
# Times the whole conversion of a 65,535-point list through the dialogue,
# beside cp of the same list as the floor; reports peak resident memory for
# 1,000 and 65,535 points, and instructions per point under callgrind.
#
#   bench/wholeProcess.sh PATH/TO/points2ilda [RUNS]
set -euo pipefail
program=$(realpath "$1")
runs=${2:-21}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# count, then one random triple a line; the same list every time (fixed seed)
makeList() {
  awk -v n="$1" 'BEGIN { srand(1); print n;
    for (i = 0; i < n; i++) printf "%d %d %d\n", int(rand()*65536)-32768, int(rand()*65536)-32768, int(rand()*65536)-32768 }'
}
makeList 65535 > big.txt
makeList 1000 > small.txt

# median, then the quartiles as the spread: "median (q1 to q3)"
spread() { sort -n | awk '{ v[NR] = $1 } END { printf "%d (%d to %d)", v[int((NR + 1) / 2)], v[int((NR + 3) / 4)], v[int((3 * NR + 1) / 4)] }'; }
median() { spread | awk '{ print $1 }'; }
elapsed() { # command...: its wall time in microseconds
  local start=${EPOCHREALTIME/[.,]/}
  "$@" >/dev/null
  local end=${EPOCHREALTIME/[.,]/}
  echo $((end - start))
}
convert() { echo "$1 out.ild" | "$program"; }

convert big.txt >/dev/null # warm the cache
# Side by side, run by run, so that a change in the machine's load falls on both.
: > conversion.times
: > copy.times
for _ in $(seq "$runs"); do
  elapsed convert big.txt >> conversion.times
  elapsed cp big.txt copy.txt >> copy.times
done
echo "list: $(wc -c < big.txt) bytes, 65535 points; output $(wc -c < out.ild) bytes; median of $runs runs"
echo "conversion: $(spread < conversion.times) us, median (quartiles)"
echo "cp:         $(spread < copy.times) us"
paste conversion.times copy.times | awk '{ print $1 / $2 * 1000 }' > ratio.times
echo "ratio, run by run: $(spread < ratio.times | awk '{ gsub(/[()]/, ""); printf "%.2f (%.2f to %.2f) x cp", $1 / 1000, $2 / 1000, $4 / 1000 }')"

peak() { # points file: peak resident set in KiB, the largest of five runs
  echo "$1 out.ild" > answers
  for _ in 1 2 3 4 5; do
    /usr/bin/time -v "$program" < answers 2>&1 >/dev/null | awk -F': ' '/Maximum resident/ { print $2 }'
  done | sort -n | tail -1
}
small=$(peak small.txt)
large=$(peak big.txt)
echo "peak resident memory: ${small} KiB for 1000 points, ${large} KiB for 65535 points (difference $((large - small)) KiB)"

if command -v valgrind >/dev/null; then
  echo "big.txt out.ild" > answers
  instructions=$(valgrind --tool=callgrind --callgrind-out-file=callgrind.out "$program" < answers 2>&1 >/dev/null |
    awk '/Collected/ { print $4 }')
  awk -v i="$instructions" 'BEGIN { printf "callgrind: %d instructions, %.0f per point\n", i, i / 65535 }'
fi
