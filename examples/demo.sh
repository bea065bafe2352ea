#!/bin/sh
# Runs the bundled example script on a scratch copy of the sample files, so
# that nothing in the checkout changes, and shows what the script changed.
set -e
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/varnek-demo.XXXXXX")
cp -R "$here/demo/." "$scratch/"
cd "$scratch"
echo "== script demo.vk:"
cat demo.vk
echo "== running: varnek demo.vk"
"$bin" demo.vk
echo "== what changed:"
diff -ru "$here/demo" "$scratch" || true
echo "== scratch copy left in $scratch"
