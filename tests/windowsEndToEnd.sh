#!/usr/bin/env bash
# Runs the Windows programs under Wine through their real dialogue over
# pipes, with real files in a temporary folder, and checks every byte.
#
#   windowsEndToEnd.sh points2ilda.exe ilda2svg.exe pointlist-check.exe ildafix.exe ilda2html.exe ildaopt.exe EXAMPLES WINE
#
# Left out here, as they can't hold on Windows or under Wine: the
# pseudo-terminal, symbolic links (a privilege on Windows), /dev/full and
# /proc/self/mem, resource limits, and the POSIX signals SIGPIPE and SIGXFSZ.
# The Linux build tests those.
set -uo pipefail
points2ilda=$(realpath "$1")
ilda2svg=$(realpath "$2")
pointlistCheck=$(realpath "$3")
ildafix=$(realpath "$4")
ilda2html=$(realpath "$5")
ildaopt=$(realpath "$6")
examples=$(realpath "$7")
wine=$8
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
export WINEDEBUG=-all
# Wine maps file names through the Unix locale; Windows, through the manifest.
export LANG=C.UTF-8

failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# converse INPUT: runs points2ilda with INPUT on standard input; leaves its
# output in said, its exit status in status.
converse() {
  printf '%s' "$1" | "$wine" "$points2ilda" > said 2> errors
  status=$?
}

expectRun() { # name, status wanted, what it must have said (printf format)
  local name=$1 want=$2 wantSaid
  wantSaid=$(printf "$3" | od -An -v -tx1)
  [ "$status" -eq "$want" ] || fail "$name: exit status $status, not $want"
  [ "$(od -An -v -tx1 < said)" = "$wantSaid" ] || fail "$name: said $(od -c < said | head -5)"
  [ ! -s errors ] || fail "$name: wrote to standard error: $(head -c 200 errors)"
}

prompts='Enter input (text) File Name: Enter output (ILDA) File Name: '

# The frames are the same bytes as the Linux build's: the shipped ones.
for list in "$examples"/*.txt; do
  name=$(basename "$list" .txt)
  cp "$list" "$name.txt"
  converse "$name.txt $name.ild
"
  expectRun "example $name" 0 "$prompts"
  cmp -s "$name.ild" "$examples/$name.ild" || fail "example $name: the frame differs"
done

# The largest frame, from a list with CR LF line ends, against its bytes made
# here independently: header, then x = i - 32768, y = 32767 - i, z = 3i.
awk 'BEGIN { printf "65535\r\n"; for (i = 0; i < 65535; i++) { z = (3 * i) % 65536; if (z > 32767) z -= 65536;
             printf "%d %d %d\r\n", i - 32768, 32767 - i, z } }' > big.txt
awk 'function word(v) { if (v < 0) v += 65536; printf "%02x\n%02x\n", int(v / 256), v % 256 }
     BEGIN { split("49 4c 44 41 00 00 00 00 20 20 20 20 20 20 20 20 51 75 6f 72 76 65 78 20", h, " ");
             for (k = 1; k <= 24; k++) print h[k]; word(65535); print "00\n01\n00\n01\n01\n00";
             for (i = 0; i < 65535; i++) { z = (3 * i) % 65536; if (z > 32767) z -= 65536;
               word(i - 32768); word(32767 - i); word(z); print "00\n01" } }' > big.want
converse "big.txt big.ild
"
expectRun "65,535 points" 0 "$prompts"
[ "$(wc -c < big.ild)" -eq 524312 ] || fail "65,535 points: $(wc -c < big.ild) bytes, not 524,312"
od -An -v -tx1 big.ild | tr -s ' \n' '\n' | grep -v '^$' > big.got
cmp -s big.got big.want || fail "65,535 points: the frame differs from its bytes"

printf '0\n' > none.txt
converse "none.txt none.ild"
expectRun "no points" 0 "$prompts"
cmp -s <(head -c 32 "$examples/square.ild" | head -c 24; printf '\0\0\0\1\0\1\1\0') none.ild ||
  fail "no points: the frame is not the header alone"

# Every line break on the console is CR LF.
converse "missing.txt out.ild
"
expectRun "a missing point list" 1 'Enter input (text) File Name: Unable to open file \r\nmissing.txt for reading.\r\n'
[ ! -e out.ild ] || fail "a missing point list: an output file was made"
converse "square.txt nofolder\\out.ild
"
expectRun "a missing output folder" 1 "${prompts}ERR: Unable to open file nofolder\\\\out.ild for writing\\r\\n"

# The point list is never the output, by whatever name it is reached: its
# own, another path, other letter case, a hard link, or its short 8.3 name.
mkdir sub
cp square.txt a-long-point-list.txt
ln a-long-point-list.txt hard.txt
short=$("$wine" cmd /c dir /x 2>/dev/null | tr -d '\r' | awk '$NF == "a-long-point-list.txt" { print $(NF - 1) }')
case "$short" in *"~"*) ;; *) fail "no short name found for the point list: '$short'" ;; esac
for output in a-long-point-list.txt 'sub\..\a-long-point-list.txt' SUB/../A-LONG-POINT-LIST.TXT hard.txt "$short"; do
  converse "a-long-point-list.txt
$output
"
  expectRun "output $output as the point list" 1 "${prompts}ERR: Unable to open file ${output//\\/\\\\} for writing\r\n"
  cmp -s a-long-point-list.txt square.txt || fail "output $output: the point list changed"
done

# Names are UTF-8.
cp square.txt "été.txt"
converse "été.txt sortie-ü.ild
"
expectRun "UTF-8 names" 0 "$prompts"
cmp -s "sortie-ü.ild" "$examples/square.ild" || fail "UTF-8 names: the frame differs"

# An existing output file is emptied and written anew.
printf 'an older, longer file than the frame will be, by far: %0100d' 0 > old.ild
converse "three-points.txt old.ild
"
expectRun "an existing output" 0 "$prompts"
cmp -s old.ild "$examples/three-points.ild" || fail "an existing output: not replaced"

# ilda2svg: the same pictures, byte for byte; findings and errors on the console.
for frame in "$examples"/*.ild; do
  name=$(basename "$frame" .ild)
  [ -e "$examples/$name.txt" ] || continue # the converter's frames, in the classic layout
  "$wine" "$ilda2svg" "$frame" > "$name.svg" 2> findings
  [ $? -eq 0 ] || fail "ilda2svg $name: failed"
  cmp -s "$name.svg" "$examples/$name.svg" || fail "ilda2svg $name: the picture differs"
  grep -q $'closing header.*\r$' findings || fail "ilda2svg $name: no closing-header finding in CR LF"
done
# A turned picture, its turn and rounding as on Linux.
"$wine" "$ilda2svg" --view 30,20 "$examples/cube.ild" > cube-30-20.svg 2> findings
cmp -s cube-30-20.svg "$examples/cube-30-20.svg" || fail "ilda2svg --view 30,20 cube: the picture differs"
# The scanner model: the same picture as on Linux, and its findings.
"$wine" "$ilda2svg" --scanner 30000 "$examples/square.ild" > square-30k.svg 2> findings
[ $? -eq 0 ] || fail "ilda2svg --scanner: failed"
cmp -s square-30k.svg "$examples/square-30k.svg" || fail "ilda2svg --scanner: the picture differs"
grep -q $'a 30K scanner cuts 4 corners.*\r$' findings || fail "ilda2svg --scanner: $(cat findings)"
head -c 45 "$examples/square.ild" > cut.ild
"$wine" "$ilda2svg" cut.ild > picture 2> findings
status=$?
[ "$status" -eq 1 ] || fail "ilda2svg on a cut file: exit status $status"
[ ! -s picture ] || fail "ilda2svg on a cut file: wrote a picture"
grep -q '^ilda2svg: cut.ild: error: cut inside a record' findings || fail "ilda2svg on a cut file: $(cat findings)"
"$wine" "$ilda2svg" > picture 2> findings
[ $? -eq 2 ] || fail "ilda2svg without a file: not a usage error"

# pointlist-check: the same findings, in CR LF on the console, and the same
# points; the list as read converts to the same frame.
printf '3\r\n1.5 2.5 3\r\n' > decimals.txt
"$wine" "$pointlistCheck" decimals.txt > points 2> findings
status=$?
[ "$status" -eq 1 ] || fail "pointlist-check on decimals: exit status $status"
want=$'decimals.txt:2:2: warning: \'.\' can\'t begin a number, and every later read stops here: point 1 is (1, 0, 0), and points 2 to 3 repeat it; the list takes whole numbers only, with no decimal point\r\ndecimals.txt:2:1: warning: all the frame\'s light falls on one spot, within 64 units of (1, 0), on every scan\r'
[ "$(cat findings)" = "$want" ] || fail "pointlist-check on decimals: $(cat findings)"
# A unit a point: the beam crawls, and is held still every 65 points.
"$wine" "$pointlistCheck" --points - < big.txt > big-read.txt 2> findings
[ $? -eq 1 ] || fail "pointlist-check on 65,535 points: $(cat findings)"
want=$'-:2:1: warning: the beam is held still for 2.17 ms of every scan (0.1% of it) at (-32768, 32767), points 1 to 65, at 30000 points a second; 1008 runs in the frame are held 1 ms or more, and this is the longest\r'
[ "$(cat findings)" = "$want" ] || fail "pointlist-check on 65,535 points: $(cat findings)"
converse "big-read.txt big-read.ild
"
cmp -s big-read.ild big.ild || fail "pointlist-check: the points as read convert to another frame"
"$wine" "$pointlistCheck" missing.txt > points 2> findings
[ $? -eq 2 ] || fail "pointlist-check on a missing file: not status 2"

# ildafix: every example comes out standard (ilda2svg warns of nothing),
# the same picture, the same bytes through standard input and output, and
# again the same bytes when fixed twice; an existing OUT is replaced whole.
for frame in "$examples"/*.ild; do
  name=$(basename "$frame" .ild)
  [ -e "$examples/$name.txt" ] || continue # the converter's frames, in the classic layout
  printf 'an older file' > "$name-fixed.ild"
  "$wine" "$ildafix" "$frame" "$name-fixed.ild" 2> changes
  [ $? -eq 0 ] || fail "ildafix $name: $(cat changes)"
  grep -q $'note: added the closing header\r$' changes || fail "ildafix $name: said $(cat changes)"
  "$wine" "$ilda2svg" "$name-fixed.ild" > fixed.svg 2> findings
  ! grep -q warning findings || fail "ildafix $name: ilda2svg still warns: $(cat findings)"
  cmp -s fixed.svg "$examples/$name.svg" || fail "ildafix $name: the picture differs"
  "$wine" "$ildafix" - - < "$frame" > piped.ild 2> changes
  cmp -s piped.ild "$name-fixed.ild" || fail "ildafix $name: standard input and output differ"
  "$wine" "$ildafix" "$name-fixed.ild" again.ild 2> changes
  cmp -s again.ild "$name-fixed.ild" && [ ! -s changes ] || fail "ildafix $name: not idempotent"
done
# OUT that is IN, by any name, is refused and IN stays as it was.
cp square-fixed.ild a-long-frame-file.ild
ln a-long-frame-file.ild hard.ild
short=$("$wine" cmd /c dir /x 2>/dev/null | tr -d '\r' | awk '$NF == "a-long-frame-file.ild" { print $(NF - 1) }')
for output in a-long-frame-file.ild 'sub\..\a-long-frame-file.ild' A-LONG-FRAME-FILE.ILD hard.ild "$short"; do
  "$wine" "$ildafix" a-long-frame-file.ild "$output" 2> changes
  [ $? -eq 1 ] || fail "ildafix to $output: not refused"
  grep -q 'is IN itself: refused' changes || fail "ildafix to $output: said $(cat changes)"
  cmp -s a-long-frame-file.ild square-fixed.ild || fail "ildafix to $output: IN changed"
done
for output in a-long-frame-file.ild hard.ild; do
  "$wine" "$ilda2html" -o "$output" a-long-frame-file.ild 2> changes
  [ $? -eq 1 ] || fail "ilda2html -o $output: not refused"
  grep -q 'is IN itself: refused' changes || fail "ilda2html -o $output: said $(cat changes)"
  cmp -s a-long-frame-file.ild square-fixed.ild || fail "ilda2html -o $output: IN changed"
done
# The devices every folder has are written into, never replaced (CON too,
# which needs a console that these runs under Wine have none of).
for output in NUL nul; do
  "$wine" "$ildafix" a-long-frame-file.ild "$output" > /dev/null 2> changes
  [ $? -eq 0 ] || fail "ildafix to $output: $(cat changes)"
  "$wine" "$ilda2html" -o "$output" a-long-frame-file.ild > /dev/null 2> changes
  [ $? -eq 0 ] || fail "ilda2html -o $output: $(cat changes)"
done
ls ./*.tmp-* >/dev/null 2>&1 && fail "ildafix or ilda2html left a temporary file"

# ilda2html: the page is the same bytes through a file and standard output,
# and holds the frame; a file with no frame gives no page.
"$wine" "$ilda2html" -o square.html square-fixed.ild 2> findings
[ $? -eq 0 ] && [ ! -s findings ] || fail "ilda2html: $(cat findings)"
"$wine" "$ilda2html" - < square-fixed.ild > piped.html 2> findings
sed 's/square-fixed\.ild/-/g' square.html | cmp -s - piped.html || fail "ilda2html: the piped page differs"
# The index's packed entry of the square's frame is the one the Linux build
# writes for it (its 5 points, its runs and its longest still run).
grep -q '"frames":1,' square.html && grep -q 'id="index-0">HvwIBQAFAAEAAzACAIDBgMECAAUAAQIAAQABAAMA<' square.html &&
  grep -q 'id="data-0" data-coding="words">' square.html || fail "ilda2html: the page lacks the frame"
head -c 32 "$examples/square.ild" | head -c 24 > nothing.ild; printf '\0\0\0\0\0\0\0\0' >> nothing.ild
"$wine" "$ilda2html" -o nothing.html nothing.ild 2> findings
[ $? -eq 1 ] && [ ! -e nothing.html ] || fail "ilda2html on a file with no frame made a page"

# ildaopt: every example comes out so that ilda2svg's scanner finds no cut
# corner and no streak in it; the same bytes through pipes; OUT as IN refused.
for frame in "$examples"/*.ild; do
  name=$(basename "$frame" .ild)
  [ -e "$examples/$name.txt" ] || continue # the converter's frames, in the classic layout
  "$wine" "$ildaopt" "$frame" "$name-opt.ild" 2> said
  [ $? -eq 0 ] || fail "ildaopt $name: $(cat said)"
  grep -q $'note: 1 frame: .* now .* points' said || fail "ildaopt $name: said $(cat said)"
  "$wine" "$ilda2svg" --scanner 30000 --tolerance 256 "$name-opt.ild" > /dev/null 2> findings
  ! grep -q warning findings || fail "ildaopt $name: ilda2svg still warns: $(cat findings)"
  "$wine" "$ildaopt" - - < "$frame" > piped.ild 2> said
  cmp -s piped.ild "$name-opt.ild" || fail "ildaopt $name: standard input and output differ"
done
"$wine" "$ildaopt" square-opt.ild square-opt.ild 2> said
[ $? -eq 1 ] && grep -q 'is IN itself: refused' said || fail "ildaopt to its IN: $(cat said)"
"$wine" "$ildaopt" --tolerance 0 square-opt.ild x.ild 2> said
[ $? -eq 2 ] && [ ! -e x.ild ] || fail "ildaopt --tolerance 0: $(cat said)"
ls ./*.tmp-* >/dev/null 2>&1 && fail "ildaopt left a temporary file"

# Every program carries the manifest that makes its names UTF-8.
for program in "$points2ilda" "$ilda2svg" "$pointlistCheck" "$ildafix" "$ilda2html" "$ildaopt"; do
  grep -q 'activeCodePage.*UTF-8' "$program" || fail "$(basename "$program") has no UTF-8 manifest"
done

if [ "$failures" -gt 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "every case passed"
