#!/usr/bin/env bash
# Times ildafix on a file of 10 million one-point frames (400 MB), from the
# file and from a pipe, with its peak resident memory: memory must stay
# under 32 MB whatever the file. Median of RUNS runs.
#
#   bench/fixScale.sh PATH/TO/ildafix [RUNS]
set -euo pipefail
program=$(realpath "$1")
runs=${2:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# One frame of one point, header and record, then ten times as many at each step.
printf 'ILDA\0\0\0\0frame   bench   \0\1\0\0\0\1\0\0\0\1\0\2\0\3\200\1' > frames1.ild
frames=1
while [ "$frames" -lt 10000000 ]; do
  for _ in 1 2 3 4 5 6 7 8 9 10; do cat "frames$frames.ild"; done > "frames$((frames * 10)).ild"
  rm "frames$frames.ild"
  frames=$((frames * 10))
done
show=frames10000000.ild
test "$(stat -c %s "$show")" -eq 400000000

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
measure() {
  local what=$1
  shift
  local times=() peaks=()
  for _ in $(seq "$runs"); do
    /usr/bin/time -f '%e %M' -o timing "$@" 2>/dev/null
    read -r seconds kib < timing
    times+=("$seconds")
    peaks+=("$kib")
  done
  printf '%s: %s s, peak %s KiB (median of %d)\n' "$what" \
    "$(printf '%s\n' "${times[@]}" | median)" "$(printf '%s\n' "${peaks[@]}" | median)" "$runs"
}
measure "ildafix, 10 million frames from a file" "$program" "$show" fixed.ild
measure "ildafix, 10 million frames from a pipe" sh -c "cat $show | '$program' - fixed.ild"
