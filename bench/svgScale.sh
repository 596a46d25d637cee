#!/usr/bin/env bash
# Times svg2ilda --no-optimise on generated drawings, with its peak resident
# memory: 10,000 paths; a 5 MB drawing in Inkscape's way of writing that
# fits one frame; and drawings that must end within seconds in memory of a
# few times their size, converted or refused by a limit: 100 MB of lines,
# 100 MB of one path, and 100,000 nested groups. Median of RUNS runs.
#
#   bench/svgScale.sh PATH/TO/svg2ilda [RUNS]
set -euo pipefail
program=$(realpath "$1")
runs=${2:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

head='<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1000 1000">'

# 10,000 paths, a closed square of five points each, on a grid (fixed seed).
awk -v head="$head" 'BEGIN { srand(1); print head;
  for (i = 0; i < 10000; i++)
    printf "<path d=\"M%.2f,%.2f h%.2f v%.2f h%.2f z\" stroke=\"#ff0000\" fill=\"none\"/>\n",
      (i % 100) * 10, int(i / 100) * 10, 2 + rand() * 6, 2 + rand() * 6, -(2 + rand() * 6)
  print "</svg>" }' > paths.svg

# 5 MB of two-point paths as Inkscape writes them: 49,668 points, one frame.
inkscapeHead='<svg xmlns="http://www.w3.org/2000/svg" xmlns:sodipodi="http://sodipodi.sourceforge.net/DTD/sodipodi-0.dtd" viewBox="0 0 1000 1000">'
awk -v head="$inkscapeHead" 'BEGIN { srand(2); print head; bytes = length(head) + 1;
  for (i = 0; bytes < 5000000; i++) {
    line = sprintf("<path style=\"fill:none;stroke:#00ff00;stroke-width:0.264583px;stroke-linecap:butt;" \
      "stroke-linejoin:miter;stroke-opacity:1\" d=\"m %.4f,%.4f %.4f,%.4f\" id=\"path%d\" " \
      "sodipodi:nodetypes=\"cc\" />", rand() * 1000, rand() * 1000, rand() * 9, rand() * 9, i)
    print line; bytes += length(line) + 1 }
  print "</svg>" }' > inkscape.svg

# 100 MB of short lines: more elements than are read.
awk -v head="$head" 'BEGIN { print head; bytes = length(head) + 1;
  for (i = 0; bytes < 100000000; i++) {
    line = sprintf("<line x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\" stroke=\"red\"/>", i % 1000, (i * 7) % 1000, (i * 13) % 1000, (i * 3) % 1000)
    print line; bytes += length(line) + 1 }
  print "</svg>" }' > lines100.svg

# 100 MB of one path: far more points than a frame holds.
awk -v head="$head" 'BEGIN { printf "%s<path stroke=\"red\" fill=\"none\" d=\"M0,0", head; bytes = length(head) + 40;
  for (i = 0; bytes < 100000000; i++) { step = sprintf(" l%d,%d", (i % 7) - 3, (i % 5) - 2); printf "%s", step; bytes += length(step) }
  print "\"/></svg>" }' > path100.svg

# 100,000 nested groups, a line at the bottom.
awk -v head="$head" 'BEGIN { printf "%s", head;
  for (i = 0; i < 100000; i++) printf "<g>"; printf "<line x2=\"10\" stroke=\"red\"/>";
  for (i = 0; i < 100000; i++) printf "</g>"; print "</svg>" }' > nested.svg

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
measure() {
  local what=$1 file=$2
  local times=() peaks=() status=0
  for _ in $(seq "$runs"); do
    status=0
    /usr/bin/time -f '%e %M' -o timing "$program" --no-optimise "$file" -o out.ild 2>said || status=$?
    read -r seconds kib < <(tail -n 1 timing)
    times+=("$seconds")
    peaks+=("$kib")
  done
  printf '%s (%s MB): %s s, peak %s KiB (median of %d), status %d: %s\n' "$what" \
    "$(awk -v b="$(stat -c %s "$file")" 'BEGIN { printf "%.1f", b / 1e6 }')" \
    "$(printf '%s\n' "${times[@]}" | median)" "$(printf '%s\n' "${peaks[@]}" | median)" "$runs" \
    "$status" "$(grep -v '^Command exited' said | head -c 200 | tr '\n' ' ')"
}
measure "10,000 paths" paths.svg
measure "5 MB drawing in one frame" inkscape.svg
measure "100 MB of lines" lines100.svg
measure "100 MB of one path" path100.svg
measure "100,000 nested groups" nested.svg
