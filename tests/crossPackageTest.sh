#!/usr/bin/env bash
# Builds the Debian package of a cross build and checks that it is one for
# that architecture, holds every program and man page, and that lintian
# passes it.
#   crossPackageTest.sh BUILD ARCHITECTURE
set -euo pipefail
build=$1
architecture=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >/dev/null)
package=$(echo "$work"/package/points2ilda_*_"$architecture".deb)
test -f "$package" || { echo "no package for $architecture: $(ls "$work/package")"; exit 1; }
test "$(dpkg-deb -f "$package" Architecture)" = "$architecture"
contents=$(dpkg-deb -c "$package")
for program in points2ilda ilda2svg pointlist-check ildafix ilda2html ildaopt; do
  grep -q " ./usr/bin/$program\$" <<<"$contents" || { echo "the package lacks $program"; exit 1; }
  grep -q " ./usr/share/man/man1/$program.1.gz\$" <<<"$contents" || { echo "the package lacks $program.1.gz"; exit 1; }
done
if command -v lintian >/dev/null; then
  lintian --fail-on error,warning "$package" 2> >(grep -v 'root privileges' >&2)
  echo "lintian: no error and no warning for $architecture"
elif [ -n "${CI:-}" ]; then
  echo "CI checks the package with lintian, which is missing"
  exit 1
fi
echo "packaged for $architecture: every program and man page"
