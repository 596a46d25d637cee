#!/usr/bin/env bash
# Runs the Windows svg2ilda under Wine: a drawing becomes frames that the
# Windows ilda2svg's scanner model finds nothing in, standard output has the
# bytes of the file, and broken XML fails with nothing written.
#   windowsSvg2ilda.sh svg2ilda.exe ilda2svg.exe WINE
set -uo pipefail
svg2ilda=$(realpath "$1")
ilda2svg=$(realpath "$2")
wine=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
fail() {
  echo "FAILED: $*"
  exit 1
}
cat > drawing.svg <<'SVG'
<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100">
<style>.a{stroke:#e30613;fill:none}</style>
<rect class="a" x="10" y="10" width="40" height="30" rx="6"/><circle cx="70" cy="60" r="20" fill="green"/>
</svg>
SVG
printf '<svg xmlns="http://www.w3.org/2000/svg">\n<g>\n</svg>\n' > broken.svg
"$wine" "$svg2ilda" drawing.svg drawing.svg -o show.ild 2> said || fail "svg2ilda: $(cat said)"
"$wine" "$ilda2svg" --scanner 30000 --frame 2 -o seen.svg show.ild 2> findings || fail "ilda2svg: $(cat findings)"
! grep -q warning findings || fail "ilda2svg warns of svg2ilda's frame: $(cat findings)"
"$wine" "$svg2ilda" drawing.svg drawing.svg -o - > piped.ild 2> said
cmp -s piped.ild show.ild || fail "standard output differs from the file"
"$wine" "$svg2ilda" drawing.svg broken.svg -o out.ild 2> said
[ $? -eq 1 ] && [ ! -e out.ild ] && grep -q 'broken.svg: error: malformed XML at line 3' said ||
  fail "broken XML: $(cat said)"
echo "svg2ilda.exe converts, pipes and refuses as on Linux"
