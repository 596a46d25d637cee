#!/usr/bin/env bash
# Installs the build into a temporary prefix and runs the installed program;
# then builds the Debian package and looks inside it.
set -euo pipefail
build=$1
examples=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
test -x "$work/prefix/bin/points2ilda"
test -f "$work/prefix/share/man/man1/points2ilda.1"
cp "$examples/square.txt" "$work/"
(cd "$work" && echo "square.txt square.ild" | "$work/prefix/bin/points2ilda" >/dev/null)
cmp "$work/square.ild" "$examples/square.ild"

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >/dev/null)
contents=$(dpkg-deb -c "$work"/package/points2ilda_*.deb)
grep -q ' ./usr/bin/points2ilda$' <<<"$contents"
grep -q ' ./usr/share/man/man1/points2ilda.1$' <<<"$contents"
echo "installed and packaged: bin/points2ilda, share/man/man1/points2ilda.1"
