#!/bin/sh
# Runs the Windows build's tests under Wine:
#
#   tools/test_windows.sh WINBUILD HOSTBUILD
#
# WINBUILD holds varnek.exe (and varnek_windows_tests.exe, the unit tests
# built for Windows); HOSTBUILD the native end-to-end runner that starts
# varnek.exe through wine64.  Wine keeps its state in WINBUILD/wine, made
# at the first run (its first start is slow), and every Wine message is
# silenced, so that a case sees only what varnek.exe wrote.  Every example
# of examples/ then runs through varnek.exe and must give the very bytes
# of its expected/ folder, the files the Linux build gives.
set -u
winbuild=$1
hostbuild=$2
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64) || {
  echo "test_windows: wine64 not found: sh tools/deps.sh install windows" >&2
  exit 2
}
server=$(dirname "$wine")/wineserver
[ -x "$server" ] || server=wineserver
WINEPREFIX=$(cd "$winbuild" && pwd)/wine
WINEDEBUG=-all
export WINEPREFIX WINEDEBUG
"$wine" wineboot -i >/dev/null 2>&1
# One server for the whole run, not one started per case.
"$server" -p
status=0
if [ -f "$winbuild/varnek_windows_tests.exe" ]; then
  "$wine" "$winbuild/varnek_windows_tests.exe" || status=1
fi
"$hostbuild/varnek_e2e_windows" || status=1
passed=0 failed=0
for script in examples/*/task.vk; do
  example=$(dirname "$script")
  if sh examples/check.sh "$hostbuild/varnek-wine" "$example"; then
    passed=$((passed + 1))
  else
    echo "test_windows: example $example FAILED under Wine"
    failed=$((failed + 1))
    status=1
  fi
done
echo "examples under Wine: $passed passed, $failed failed"
"$server" -k
exit $status
