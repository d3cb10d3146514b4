#!/bin/sh
# Cross-compiles the controller's native Windows calls with MinGW-w64 together with a test
# program and two stand-in windowed programs, and runs the test under Wine on a virtual X
# screen in a throw-away Wine prefix. Its last line is "N passed, M failed".
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
out="${BUILD_DIR:-$root/build}/wine-test"
mkdir -p "$out"
case "$out" in /*) ;; *) out="$root/$out" ;; esac

CXX=${MINGW_CXX:-x86_64-w64-mingw32-g++-posix}
flags="-std=c++17 -O1 -Wall -Wextra -static -I$root/kiru_spotify"
$CXX $flags -o "$out/native_api_test.exe" "$here/wine_test/native_api_test.cpp" \
    "$here/native_windows_api.cpp" "$root/kiru_spotify/core/spotify_window.cpp" \
    "$root/kiru_spotify/core/utf8_text.cpp" -lole32 -lshell32 -luser32
$CXX $flags -municode -mwindows -o "$out/Spotify.exe" "$here/wine_test/stand_in_app.cpp"
cp "$out/Spotify.exe" "$out/Browser.exe"
cp "$out/Spotify.exe" "$out/SpotifyLauncher.exe"

WINE=${WINE:-$(command -v wine64 || echo /usr/lib/wine/wine64)}
WINESERVER=${WINESERVER:-$(command -v wineserver || echo /usr/lib/wine/wineserver)}
WINEPREFIX=$(mktemp -d /tmp/kiru-wine.XXXXXX)
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
trap '"$WINESERVER" -k >/dev/null 2>&1 || true; rm -rf "$WINEPREFIX"' EXIT

launch=""
[ -n "${DISPLAY:-}" ] || launch="xvfb-run -a -s \"-screen 0 1280x800x24 -nolisten tcp\""
status=0
eval "$launch \"\$WINE\" \"\$out/native_api_test.exe\"" >"$out/output.txt" 2>"$out/wine.log" || status=$?
# Wine writes the program's lines with Windows line ends.
tr -d '\r' <"$out/output.txt"
if [ "$status" != 0 ]; then
    echo "native_api_test.exe exited with status $status; Wine's messages are in $out/wine.log" >&2
fi
exit "$status"
