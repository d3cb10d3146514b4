#!/bin/sh
# Runs a Windows program under Wine in a throw-away Wine prefix, on a virtual X screen of
# its own when there is no display, and prints its output with Unix line ends. The exit
# status is the program's.
#     run_under_wine.sh PROGRAM.exe [ARGUMENTS...]
set -eu
program=${1:?usage: run_under_wine.sh PROGRAM.exe [ARGUMENTS...]}
shift
WINE=${WINE:-$(command -v wine64 || echo /usr/lib/wine/wine64)}
WINESERVER=${WINESERVER:-$(command -v wineserver || echo /usr/lib/wine/wineserver)}
WINEPREFIX=$(mktemp -d /tmp/kiru-wine.XXXXXX)
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
log="$program.wine.log"
output="$program.output.txt"
trap '"$WINESERVER" -k >/dev/null 2>&1 || true; rm -rf "$WINEPREFIX"' EXIT

status=0
if [ -n "${DISPLAY:-}" ]; then
    "$WINE" "$program" "$@" >"$output" 2>"$log" || status=$?
else
    xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" \
        "$WINE" "$program" "$@" >"$output" 2>"$log" || status=$?
fi
tr -d '\r' <"$output"
if [ "$status" != 0 ]; then
    echo "$program exited with status $status; Wine's messages are in $log" >&2
fi
exit "$status"
