#!/usr/bin/env bash
# Makes the Windows zip and checks that it holds what a user needs.
#   windowsZipTest.sh BUILD NAME
set -euo pipefail
build=$1
name=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && cpack -G ZIP --config "$build/CPackConfig.cmake" -B "$work" >/dev/null)
zip="$work/$name.zip"
test -f "$zip" || { echo "no $name.zip"; exit 1; }
contents=$(cd "$work" && cmake -E tar tf "$zip")
files=()
# The drawing converter is in the zip where it was built.
if [ -f "$build/bin/svg2ilda.exe" ]; then
  files+=(svg2ilda.exe svg2ilda.txt)
fi
for file in "${files[@]}" points2ilda.exe ilda2svg.exe pointlist-check.exe ildafix.exe ilda2html.exe ildaopt.exe README.md LICENSE \
            points2ilda.txt ilda2svg.txt pointlist-check.txt ildafix.txt ilda2html.txt ildaopt.txt \
            examples/square.txt examples/square.ild examples/square.svg; do
  grep -qx "$name/$file" <<<"$contents" || { echo "the zip lacks $file"; exit 1; }
done
for page in "$(dirname "$0")"/../doc/*.md; do
  grep -qx "$name/doc/$(basename "$page")" <<<"$contents" || { echo "the zip lacks doc/$(basename "$page")"; exit 1; }
done
echo "$name.zip holds the programs, README, licence, man pages, doc/ and examples"
