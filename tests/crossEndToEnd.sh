#!/usr/bin/env bash
# Runs every program of a cross build under its emulator beside the same
# program built for this host, on the same files, and compares what each
# wrote and said, and its exit status, byte for byte.
#
#   crossEndToEnd.sh HOST_BIN CROSS_BIN EMULATOR EXAMPLES
set -uo pipefail
host=$(realpath "$1")
cross=$(realpath "$2")
emulator=$3
examples=$(realpath "$4")
for program in points2ilda ilda2svg pointlist-check ildafix ilda2html ildaopt; do
  [ -x "$host/$program" ] || { echo "no host build of $program in $host: build the default preset first"; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
cases=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# The files every case starts from.
mkdir "$work/files"
cp "$examples"/*.txt "$examples"/*.ild "$work/files/"
awk 'BEGIN { printf "65535\r\n"; for (i = 0; i < 65535; i++) printf "%d %d %d\r\n", i - 32768, 32767 - i, (7 * i) % 65536 - 32768 }' > "$work/files/big.txt"
printf '3\r0 0 0\r100 -200 50\r' > "$work/files/mac.txt"
printf '4\n1.5 2 3\n40000 -40000 99999999999 5\n- 7 8\x1a9' > "$work/files/odd.txt"
printf '\xef\xbb\xbf2\r\n1 2 3\r\n' > "$work/files/bom.txt"
(cd "$work/files" && printf 'big.txt big.ild\n' | "$host/points2ilda" > /dev/null) || fail "the host build can't make the large frame"

# same NAME INPUT PROGRAM ARGS...: runs the program on both builds, each in a
# copy of the files, with INPUT on standard input.
same() {
  local name=$1 input=$2 program=$3
  shift 3
  cases=$((cases + 1))
  rm -rf "$work/host" "$work/cross"
  cp -r "$work/files" "$work/host"
  cp -r "$work/files" "$work/cross"
  (cd "$work/host" && printf '%s' "$input" | "$host/$program" "$@" > ../host.out 2> ../host.err)
  local hostStatus=$?
  (cd "$work/cross" && printf '%s' "$input" | $emulator "$cross/$program" "$@" > ../cross.out 2> ../cross.err)
  local crossStatus=$?
  [ "$hostStatus" -eq "$crossStatus" ] || fail "$name: exit status $crossStatus, not $hostStatus"
  cmp -s "$work/host.out" "$work/cross.out" || fail "$name: standard output differs"
  cmp -s "$work/host.err" "$work/cross.err" || fail "$name: standard error differs: $(head -c 300 "$work/cross.err")"
  diff -r "$work/host" "$work/cross" > /dev/null || fail "$name: the files differ: $(diff -rq "$work/host" "$work/cross" | head -3)"
}

for list in "$work"/files/*.txt; do
  name=$(basename "$list")
  same "points2ilda $name" "$name out.ild
" points2ilda
  same "pointlist-check $name" "" pointlist-check --points "$name"
done
same "points2ilda with no list" "missing.txt out.ild
" points2ilda
for frame in "$work"/files/*.ild; do
  name=$(basename "$frame")
  same "ilda2svg $name" "" ilda2svg --points "$name"
  same "ilda2svg $name, frame 2" "" ilda2svg --frame 2 "$name"
  # The view's turn rounds alike where the hardware could fuse a multiply-add.
  same "ilda2svg $name from 30,20" "" ilda2svg --points --view 30,20 "$name"
  same "ilda2svg $name from -71.3,12.9" "" ilda2svg --points --view -71.3,12.9 "$name"
  for format in 0 1 4 5; do
    same "ildafix --format $format $name" "" ildafix --format "$format" "$name" fixed.ild
  done
  same "ildafix --projector 3 $name" "" ildafix --projector 3 "$name" fixed.ild
  same "ilda2html $name" "" ilda2html --scan-rate 12000 -o page.html "$name"
  same "ilda2html $name from the side" "" ilda2html --view side -o page.html "$name"
  same "ildaopt $name" "" ildaopt "$name" -
done
# A show of several formats and a palette, made by the host's ildafix from
# the examples, read back by both.
cat "$work"/files/square.ild "$work"/files/star.ild "$work"/files/cube.ild > "$work/files/show.ild"
same "ildafix on a show of three frames" "" ildafix show.ild - 
same "ilda2html on a show from standard input" "$(cat "$work/files/square.ild")" ilda2html -
same "ilda2svg usage" "" ilda2svg --frame 0 x.ild
# The drawing converter, where the cross build has it: its curves, the
# optimiser's frames and its messages come out alike.
if [ -x "$cross/svg2ilda" ]; then
  [ -x "$host/svg2ilda" ] || { echo "no host build of svg2ilda in $host"; exit 1; }
  cat > "$work/files/drawing.svg" <<'SVG'
<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100">
<style>.a{stroke:#e30613;fill:none}</style>
<g transform="rotate(15 50 50)"><rect class="a" x="10" y="10" width="40" height="30" rx="6"/>
<circle cx="70" cy="60" r="20" fill="green"/><path d="M10 90 A 1 1 0 0 1 50 90 q10 -20 20 0 t20 0"/></g>
<text>x</text>
</svg>
SVG
  printf '<svg xmlns="http://www.w3.org/2000/svg">\n<g>\n</svg>\n' > "$work/files/broken.svg"
  same "svg2ilda" "" svg2ilda drawing.svg -o -
  same "svg2ilda --no-optimise --format 0" "" svg2ilda --no-optimise --format 0 drawing.svg -o out.ild
  same "svg2ilda --scanner 20000, two frames" "" svg2ilda --scanner 20000 drawing.svg drawing.svg -o -
  same "svg2ilda on broken XML" "" svg2ilda drawing.svg broken.svg -o out.ild
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures of $cases cases failed"
  exit 1
fi
echo "$cases cases: the cross build's programs wrote and said what the host's do, byte for byte"
