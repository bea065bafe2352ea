#!/bin/sh
# Runs the snippets of examples/README.md as a reader would: every indented
# block, in order, in one shell (sh -e) started at the top of the checkout,
# with VARNEK_BINARY as `varnek` and `less` showing its file as cat does
# (no one reads it here).  The snippets end by comparing their copy with
# the example's expected/ files, so any difference, or any command that
# fails, fails the check.  Nothing is written outside a scratch folder.
#
#   examples/check_readme.sh VARNEK_BINARY
set -eu
case $1 in /*) bin=$1 ;; *) bin=$(pwd)/$1 ;; esac
top=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/varnek-readme.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/bin" "$scratch/tmp"
ln -s "$bin" "$scratch/bin/varnek"
printf '#!/bin/sh\nexec cat "$@"\n' >"$scratch/bin/less"
chmod +x "$scratch/bin/less"
# An indented block is one after a blank line, its lines indented by four
# spaces; a list item's continuation lines never are.
awk '
  /^    / && (inblock || blank) { inblock = 1; print substr($0, 5); next }
  { inblock = 0; blank = ($0 == "") }
' "$top/examples/README.md" >"$scratch/snippets.sh"
[ -s "$scratch/snippets.sh" ] || { echo "check_readme: no snippet found"; exit 1; }
if ! (cd "$top" && PATH="$scratch/bin:$PATH" TMPDIR="$scratch/tmp" \
  sh -e "$scratch/snippets.sh" >"$scratch/out" 2>&1); then
  echo "check_readme: the snippets of examples/README.md failed:"
  cat "$scratch/out"
  exit 1
fi
# Each example the snippets name ran in a folder of its own, which now
# holds the files of its expected/ (a folder is known by its task.vk).
asked=$(grep -o 'examples/[a-z0-9-]*' "$scratch/snippets.sh" |
  sed 's|examples/||' | sort -u)
ran=
for folder in "$scratch"/tmp/*/; do
  [ -f "$folder/task.vk" ] || continue
  for example in "$top"/examples/*/; do
    cmp -s "$folder/task.vk" "$example/task.vk" || continue
    name=$(basename "$example")
    ran="$ran $name"
    (cd "$example/expected" && find . -type f) | while read -r f; do
      cmp -s "$example/expected/$f" "$folder/$f" ||
        { echo "check_readme: $name: $f is not as expected"; exit 1; }
    done
  done
done
ran=$(echo $ran | tr ' ' '\n' | sort -u)
if [ -z "$asked" ] || [ "$ran" != "$asked" ]; then
  echo "check_readme: the snippets name the examples: $asked"
  echo "but ran, each in a folder of its own: $ran"
  exit 1
fi
echo "check_readme: every snippet ran as written"
