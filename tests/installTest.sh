#!/usr/bin/env bash
# Installs the build into a temporary prefix and runs the installed program;
# then builds the Debian package and looks inside it.
set -euo pipefail
build=$1
examples=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
for program in points2ilda ilda2svg; do
  test -x "$work/prefix/bin/$program"
  test -f "$work/prefix/share/man/man1/$program.1"
done
cp "$examples/square.txt" "$work/"
(cd "$work" && echo "square.txt square.ild" | "$work/prefix/bin/points2ilda" >/dev/null)
cmp "$work/square.ild" "$examples/square.ild"
"$work/prefix/bin/ilda2svg" "$work/square.ild" 2>/dev/null | cmp - "$examples/square.svg"

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >/dev/null)
contents=$(dpkg-deb -c "$work"/package/points2ilda_*.deb)
for program in points2ilda ilda2svg; do
  grep -q " ./usr/bin/$program\$" <<<"$contents"
  grep -q " ./usr/share/man/man1/$program.1" <<<"$contents"
done
echo "installed and packaged: points2ilda and ilda2svg, with their man pages"
