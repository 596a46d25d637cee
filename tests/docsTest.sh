#!/usr/bin/env bash
# Checks the README and the pages of doc/: every link leads to a file that
# exists and, where it names a heading, to a heading that exists; and the
# README's test packages and test command are those that .ci/run installs
# and runs.
#   docsTest.sh SOURCE
set -euo pipefail
source=$1
cd "$source"
failed=0
fail() {
  echo "$*"
  failed=1
}

# A heading's anchor as Markdown renderers make it: lower case, punctuation
# but hyphens dropped, blanks made hyphens.
anchors() {
  grep '^#' "$1" | sed -e 's/^#* *//' -e 's/./\L&/g' -e 's/[^a-z0-9 _-]//g' -e 's/ /-/g'
}

for page in README.md doc/*.md; do
  folder=$(dirname "$page")
  for link in $(grep -o '](\([^)]*\))' "$page" | sed -e 's/^](//' -e 's/)$//'); do
    case $link in
    http://* | https://* | mailto:*) continue ;;
    esac
    file=${link%%#*}
    anchor=
    [[ $link == *#* ]] && anchor=${link#*#}
    target=$page
    if [ -n "$file" ]; then
      target=$folder/$file
      [ -e "$target" ] || {
        fail "$page links $link: $target is missing"
        continue
      }
    fi
    if [ -n "$anchor" ] && ! anchors "$target" | grep -qx -- "$anchor"; then
      fail "$page links $link: $target has no such heading"
    fi
  done
done

# The packages of the README's line that installs every test's tools, and
# those of .ci/run, are one set.
readmePackages=$(grep -m1 '^    apt-get update && apt-get install -y .*qemu' README.md |
  sed -e 's/^    apt-get update && apt-get install -y //' -e 's/ &&.*$//' | tr ' ' '\n' | sort)
ciPackages=$(sed -n '/^packages=(/,/)/p' .ci/run | sed -e 's/^packages=(//' -e 's/)$//' | tr ' ' '\n' |
  sed '/^$/d' | sort)
[ -n "$readmePackages" ] || fail "README.md has no line that installs every test's packages"
[ "$readmePackages" = "$ciPackages" ] ||
  fail "README.md and .ci/run install different packages:" "$(diff <(echo "$readmePackages") <(echo "$ciPackages"))"

# The README's test command is the command .ci/run ends with.
readmeCommand=$(grep -m1 '^    cmake --workflow --preset default' README.md | sed 's/^    //')
ciCommand=$(grep -v '^\s*$' .ci/run | tail -n 1)
[ -n "$readmeCommand" ] || fail "README.md has no test command"
[ "$readmeCommand" = "$ciCommand" ] || fail "README.md's test command is not the one .ci/run runs: $ciCommand"

[ "$failed" -eq 0 ] && echo "README.md and doc/: every link leads somewhere; the test packages and command are .ci/run's"
exit "$failed"
