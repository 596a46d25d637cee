#!/usr/bin/env bash
# Installs the build into a temporary prefix and runs the installed programs;
# then builds the Debian package, looks inside it, and has lintian check it
# where lintian is installed.
set -euo pipefail
build=$1
examples=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
programs=(points2ilda ilda2svg pointlist-check ildafix ilda2html ildaopt)
# The drawing converter is built where the SVG library's headers are.
if [ -x "$build/bin/svg2ilda" ]; then
  programs+=(svg2ilda)
fi
for program in "${programs[@]}"; do
  test -x "$work/prefix/bin/$program"
  ls "$work/prefix/share/man/man1/$program.1"* >/dev/null
done
test -f "$work/prefix/share/doc/points2ilda/copyright"
# Every picture the installed README shows, and every page it links, is
# installed beside it.
doc="$work/prefix/share/doc/points2ilda"
for picture in $(grep -o '](\(examples\|doc\)/[^)#]*' "$doc/README.md" | sed 's/^](//'); do
  test -f "$doc/$picture" || { echo "the README shows $picture, which is not installed"; exit 1; }
done
# Every page of doc/ is installed, and so are the pictures it shows.
pages=$(cd "$examples/../doc" && ls ./*.md | sed 's|^\./||')
for page in $pages; do
  test -f "$doc/doc/$page" || { echo "doc/$page is not installed"; exit 1; }
  for picture in $(grep -o '](\.\./examples/[^)#]*' "$doc/doc/$page" | sed 's|^](\.\./||'); do
    test -f "$doc/$picture" || { echo "doc/$page shows $picture, which is not installed"; exit 1; }
  done
done
cp "$examples/square.txt" "$work/"
(cd "$work" && echo "square.txt square.ild" | "$work/prefix/bin/points2ilda" >/dev/null)
cmp "$work/square.ild" "$examples/square.ild"
"$work/prefix/bin/ilda2svg" "$work/square.ild" 2>/dev/null | cmp - "$examples/square.svg"
"$work/prefix/bin/pointlist-check" --points "$work/square.txt" | cmp - "$examples/square.txt"
"$work/prefix/bin/ildafix" "$work/square.ild" "$work/fixed.ild" 2>/dev/null
test "$("$work/prefix/bin/ilda2svg" "$work/fixed.ild" 2>&1 >/dev/null | grep -c warning)" -eq 0
"$work/prefix/bin/ilda2html" -o "$work/square.html" "$work/fixed.ild"
grep -q '<canvas id="picture"' "$work/square.html"
"$work/prefix/bin/ildaopt" "$work/square.ild" "$work/optimised.ild" 2>/dev/null
test "$("$work/prefix/bin/ilda2svg" --scanner 30000 --tolerance 256 "$work/optimised.ild" 2>&1 >/dev/null | grep -c warning)" -eq 0
if [ -x "$build/bin/svg2ilda" ]; then
  echo '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10"><circle cx="5" cy="5" r="4" stroke="red"/></svg>' > "$work/dot.svg"
  "$work/prefix/bin/svg2ilda" "$work/dot.svg" -o "$work/dot.ild"
  test "$("$work/prefix/bin/ilda2svg" --scanner 30000 "$work/dot.ild" 2>&1 >/dev/null | grep -c warning)" -eq 0
fi

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >/dev/null)
package=$(echo "$work"/package/points2ilda_*.deb)
contents=$(dpkg-deb -c "$package")
packaged=(bin/points2ilda bin/ilda2svg bin/pointlist-check bin/ildafix bin/ilda2html bin/ildaopt)
if [ -x "$build/bin/svg2ilda" ]; then
  packaged+=(bin/svg2ilda share/man/man1/svg2ilda.1.gz)
fi
for file in "${packaged[@]}" \
            share/man/man1/points2ilda.1.gz share/man/man1/ilda2svg.1.gz share/man/man1/pointlist-check.1.gz \
            share/man/man1/ildafix.1.gz share/man/man1/ilda2html.1.gz share/man/man1/ildaopt.1.gz \
            share/doc/points2ilda/copyright share/doc/points2ilda/changelog.gz \
            share/doc/points2ilda/examples/square.svg share/doc/points2ilda/examples/player.png; do
  grep -q " ./usr/$file\$" <<<"$contents" || { echo "the package lacks /usr/$file"; exit 1; }
done
for page in $pages; do
  grep -q " ./usr/share/doc/points2ilda/doc/$page\$" <<<"$contents" ||
    { echo "the package lacks /usr/share/doc/points2ilda/doc/$page"; exit 1; }
done
echo "installed and packaged: ${programs[*]}, with their man pages and doc/"

if command -v lintian >/dev/null; then
  # Any error or warning fails; lintian's remark on running as root is not one.
  lintian --fail-on error,warning "$package" 2> >(grep -v 'root privileges' >&2)
  echo "lintian: no error and no warning"
elif [ -n "${CI:-}" ]; then
  echo "CI checks the package with lintian, which is missing"
  exit 1
else
  echo "lintian is not installed: the package is not checked"
fi
