#!/bin/sh
# Cross-builds the Windows layers' tests with mingw-w64 into BUILD_DIR and runs each under Wine,
# in a Wine prefix of its own inside BUILD_DIR (made once: its first start is the slow part).
# Usage: run-under-wine.sh BUILD_DIR
set -eu
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../../.." && pwd)
build=$1
launcher=
command -v ccache >/dev/null 2>&1 && launcher=-DCMAKE_CXX_COMPILER_LAUNCHER=ccache
cmake -S "$here/layers" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release $launcher >/dev/null
cmake --build "$build" --parallel "${TALVENNE_JOBS:-2}"

# Debian keeps the 64-bit loader out of PATH.
wine=$(command -v wine64 || true)
[ -n "$wine" ] || wine=/usr/lib/wine/wine64
wineserver=$(command -v wineserver || true)
[ -n "$wineserver" ] || wineserver=/usr/lib/wine/wineserver
export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$WINEPREFIX"
trap '"$wineserver" -k 2>/dev/null || true' EXIT
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  # Its status says nothing useful (a 64-bit-only Wine misses its 32-bit helpers); the prefix does.
  "$wine" wineboot --init >"$build/wineboot.log" 2>&1 || true
  "$wineserver" -w  # the registry files are written when the first server ends
  [ -f "$WINEPREFIX/system.reg" ] || { echo "wineboot made no prefix:" >&2; cat "$build/wineboot.log" >&2; exit 1; }
fi
# One server for the whole run, gone with it.
"$wineserver" -p

status=0
for test in vault_test start_at_login_test instance_lock_test; do
  echo "== $test"
  "$wine" "$build/$test.exe" || status=1
done
exit $status
