#!/usr/bin/env bash
# Runs a command with a Wine of its own: a new prefix in a temporary folder,
# and one Wine server kept running for the whole command, stopped at its end.
#
#   tests/wineSession.sh cmake --workflow --preset windows
#
# Wine's server and its services are started here, with their output sent to
# a log, so that none of them holds the pipes of a test open once the program
# it ran has ended.
set -euo pipefail
WINEPREFIX=$(mktemp -d)
export WINEPREFIX
export WINEDEBUG=${WINEDEBUG:--all}
stop() {
  wineserver -k </dev/null >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX"
}
trap stop EXIT
wineserver -p </dev/null >>"$WINEPREFIX.log" 2>&1
wineboot -i </dev/null >>"$WINEPREFIX.log" 2>&1
rm -f "$WINEPREFIX.log"
"$@"
