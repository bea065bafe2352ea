#!/bin/sh
# Runs one example and checks its result byte for byte.
#
#   examples/check.sh VARNEK_BINARY EXAMPLE_DIR
#
# An example folder holds task.vk (the script) or task.sh (a shell script
# that runs varnek itself, named by $VARNEK), its input files, expected/
# (every file the folder must hold after the run, unchanged inputs
# included) and, optionally, a file "runs" with the number of times the
# script is run (2 for a script that a second run must leave unchanged),
# and a file "preview.diff": what a dry run with "-o -n --diff" prints.
# The script must pass "--syntax-check" with nothing said and nothing
# written.  The inputs are copied to a scratch folder, the script is run
# there with "-o -d" as many times as "runs" says, and after every run:
#   - the exit status must be 0 and no report line may say FAILED;
#   - the scratch folder, task.vk aside, must hold exactly the files of
#     expected/, each with the same bytes.
# With preview.diff the preview comes first, on its own copy of the inputs:
#   - its exit status must be 0 and its output must equal preview.diff;
#   - it must leave every file as it was;
#   - patch -p0 applied to that output must give exactly expected/.
# A task.sh is run with "sh" in the scratch folder, VARNEK set to the
# binary, as many times as "runs" says, with the same checks after every
# run (exit status 0, the files of expected/); it has no syntax check and no
# preview.  The example folder itself is never written.  Set VARNEK_KEEP_SCRATCH=1 to
# keep the scratch folder for a look after a failure.
set -u

if [ $# -ne 2 ]; then
  echo "usage: $0 VARNEK_BINARY EXAMPLE_DIR" >&2
  exit 2
fi
case $1 in
  /*) bin=$1 ;;
  */*) bin=$(pwd)/$1 ;;
  *) bin=$(command -v "$1" || echo "$1") ;;
esac
if [ ! -x "$bin" ]; then
  echo "check: $1 is not an executable" >&2
  exit 2
fi
example=$(cd "$2" 2>/dev/null && pwd) || {
  echo "check: no example folder $2" >&2
  exit 2
}
name=$(basename "$example")
task=task.vk
if [ -f "$example/task.sh" ]; then
  task=task.sh
fi
for f in $task expected; do
  if [ ! -e "$example/$f" ]; then
    echo "check: $name has no $f" >&2
    exit 2
  fi
done
runs=1
if [ -f "$example/runs" ]; then
  runs=$(tr -d ' \n' <"$example/runs")
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/varnek-example.XXXXXX")
work=$scratch/work
cleanup() {
  if [ "${VARNEK_KEEP_SCRATCH:-0}" = 1 ]; then
    echo "check: scratch folder kept in $scratch"
  else
    rm -rf "$scratch"
  fi
}
trap cleanup EXIT
mkdir "$work"
cp -R "$example/." "$work/"
rm -rf "$work/expected" "$work/runs" "$work/preview.diff"

# Lists the files below folder $1 (relative names, sorted), the task aside.
list_files() {
  (cd "$1" && find . -type f ! -path "./$task" | sed "s|^\./||" | LC_ALL=C sort)
}

# Compares folder $1 (default: the scratch folder) with expected/; prints
# what differs.
compare() {
  dir=${1:-$work}
  list_files "$example/expected" >"$scratch/want"
  list_files "$dir" >"$scratch/got"
  ok=0
  missing=$(LC_ALL=C comm -23 "$scratch/want" "$scratch/got")
  extra=$(LC_ALL=C comm -13 "$scratch/want" "$scratch/got")
  if [ -n "$missing" ]; then
    echo "check: $name: files missing after the run:"
    echo "$missing" | sed 's/^/  /'
    ok=1
  fi
  if [ -n "$extra" ]; then
    echo "check: $name: files not in expected/:"
    echo "$extra" | sed 's/^/  /'
    ok=1
  fi
  LC_ALL=C comm -12 "$scratch/want" "$scratch/got" >"$scratch/both"
  while IFS= read -r f; do
    if ! cmp -s "$example/expected/$f" "$dir/$f"; then
      echo "check: $name: $f differs from expected/$f (cat -A form):"
      diff -u "$example/expected/$f" "$dir/$f" | cat -A | head -40
      ok=1
    fi
  done <"$scratch/both"
  return $ok
}

# Every example's script passes the syntax check with nothing to tell, and
# the check writes nothing.
if [ "$task" = task.vk ]; then
  cp -R "$work" "$scratch/unchecked"
  (cd "$work" && "$bin" task.vk -o --syntax-check) >"$scratch/output" 2>&1
  status=$?
  if [ "$status" -ne 0 ] || [ -s "$scratch/output" ]; then
    echo "check: $name: --syntax-check: exit status $status"
    cat "$scratch/output"
    exit 1
  fi
  if ! diff -r "$scratch/unchecked" "$work" >"$scratch/changed" 2>&1; then
    echo "check: $name: --syntax-check changed files:"
    cat "$scratch/changed"
    exit 1
  fi
fi

if [ -f "$example/preview.diff" ]; then
  preview=$scratch/preview
  cp -R "$work" "$preview"
  cp -R "$work" "$scratch/before"
  (cd "$preview" && "$bin" task.vk -o -n --diff) >"$scratch/output" 2>&1
  status=$?
  if [ "$status" -ne 0 ]; then
    echo "check: $name: preview: exit status $status"
    cat "$scratch/output"
    exit 1
  fi
  if ! cmp -s "$example/preview.diff" "$scratch/output"; then
    echo "check: $name: the preview differs from preview.diff:"
    diff -u "$example/preview.diff" "$scratch/output" | cat -A | head -40
    exit 1
  fi
  if ! diff -r "$scratch/before" "$preview" >"$scratch/changed" 2>&1; then
    echo "check: $name: the preview (-n) changed files:"
    cat "$scratch/changed"
    exit 1
  fi
  if ! (cd "$preview" && patch -p0 -s --no-backup-if-mismatch) \
    <"$scratch/output" >"$scratch/patch" 2>&1; then
    echo "check: $name: patch -p0 could not apply the preview:"
    cat "$scratch/patch"
    exit 1
  fi
  if ! compare "$preview"; then
    echo "check: $name: the patched preview differs from expected/"
    exit 1
  fi
  echo "check: $name: the preview wrote nothing and patches to expected/"
fi

i=1
while [ "$i" -le "$runs" ]; do
  if [ "$task" = task.sh ]; then
    (cd "$work" && VARNEK=$bin sh task.sh) >"$scratch/output" 2>&1
  else
    (cd "$work" && "$bin" task.vk -o -d) >"$scratch/output" 2>&1
  fi
  status=$?
  if [ "$status" -ne 0 ]; then
    echo "check: $name: run $i: exit status $status"
    cat "$scratch/output"
    exit 1
  fi
  if grep -q ' FAILED$' "$scratch/output"; then
    echo "check: $name: run $i: a command failed:"
    cat "$scratch/output"
    exit 1
  fi
  if ! compare; then
    echo "check: $name: run $i: the result differs (report lines below)"
    cat "$scratch/output"
    exit 1
  fi
  i=$((i + 1))
done
echo "check: $name: $runs run(s), every file as expected"
