#!/usr/bin/env bash
# Runs a Windows test program under Wine, given as the command after this
# script's name, and runs it once more where Wine ended it having written
# nothing at all.
#
#   tests/wineTestRun.sh /usr/bin/wine points2ilda_unit_tests.exe --gtest_filter=...
#
# Now and then, on a busy machine, a test program run under Wine ends at
# once with a failing status and no word on either stream, before the test
# framework has printed its first line. Such a run is made once more: a
# program that fails again, or fails with any word, fails the test.
set -uo pipefail
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
"$@" >"$out" 2>"$err"
status=$?
if ((status != 0)) && [[ ! -s $out && ! -s $err ]]; then
  echo "wineTestRun.sh: Wine ended the program with status $status and no output; running it once more" >&2
  "$@"
  exit
fi
cat "$out"
cat "$err" >&2
exit "$status"
