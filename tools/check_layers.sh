#!/bin/sh
# Checks what the build's per-layer include paths cannot see by themselves:
#
#   tools/check_layers.sh [SOURCE_DIR]
#
# - no file of the tool's folders includes another by a path that starts
#   with "../" (which would get round the layers: a folder's library only
#   sees its own folder and those below it);
# - every .cpp of the tool's folders and of tests/ is listed in
#   CMakeLists.txt, since a file left out of its list would simply not be
#   built, and its tests not run.
set -u
src=${1:-$(dirname "$0")/..}
cd "$src" || exit 2
status=0
folders="platform edited_file command_file output cipher driver"

for f in $(find $folders -name '*.cpp' -o -name '*.h' | sort); do
  if grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"\.\./' "$f"; then
    echo "check_layers: $f includes through ../"
    status=1
  fi
done

for f in $(find $folders tests -name '*.cpp' | sort); do
  if ! grep -q "^[[:space:]]*$f\$\|[[:space:](]$f[[:space:])]" CMakeLists.txt; then
    echo "check_layers: $f is not listed in CMakeLists.txt"
    status=1
  fi
done

[ "$status" = 0 ] && echo "check_layers: no include gets round a layer, every source is listed"
exit $status
