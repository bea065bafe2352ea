#!/bin/sh
# Runs one bundled example on a scratch copy of its sample files, so that
# nothing in the checkout changes, and shows what the script changed.
#
#   examples/demo.sh VARNEK_BINARY [EXAMPLE]     (default: php-hardening)
set -e
if [ $# -lt 1 ]; then
  echo "usage: $0 VARNEK_BINARY [EXAMPLE]" >&2
  exit 2
fi
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
here=$(cd "$(dirname "$0")" && pwd)
example=$here/${2:-php-hardening}
if [ ! -f "$example/task.vk" ]; then
  echo "demo: no example $example" >&2
  exit 2
fi
scratch=$(mktemp -d "${TMPDIR:-/tmp}/varnek-demo.XXXXXX")
cp -R "$example/." "$scratch/"
rm -rf "$scratch/expected" "$scratch/runs"
cd "$scratch"
echo "== script task.vk:"
cat task.vk
echo "== running: varnek task.vk -d"
"$bin" task.vk -d
echo "== what changed:"
diff -ru -x expected -x runs "$example" "$scratch" || true
echo "== scratch copy left in $scratch"
