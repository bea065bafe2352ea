#!/bin/sh
# Vim's quickfix reads the run's diagnostics as a compiler's: each one
# about a script line is an entry whose buffer is the script and whose line
# is the line, of the kind it says (error or warning), and one about the run
# as a whole is no entry.  Usage: quickfix.sh VARNEK
# Skipped (77) when Vim is not installed.
set -u
case $1 in /*) varnek=$1 ;; *) varnek=$(pwd)/$1 ;; esac
command -v vim >/dev/null 2>&1 || { echo "vim is not installed"; exit 77; }
tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/conf"
printf '[s]\nk=1\n' >"$tmp/a.ini"
# Line 2 warns (an argument not used), line 3 is an unknown keyword, line 4
# fails on the disk and drops line 2's edit; the log file in a missing
# folder is about no line.
printf "LOAD a.ini\nSETKEY s k 2 extra\nLODA a.ini\nLOAD nosuch.ini\n" \
  >"$tmp/conf/fix.vk"
(cd "$tmp" && "$varnek" -o -lnodir/run.log conf/fix.vk 2>errs >/dev/null)
# Vim resolves the names from its own folder, the one the run had.
(cd "$tmp" && vim -es -u NONE -i NONE -N \
  -c 'cfile errs' \
  -c 'call writefile(map(getqflist(), {_, e -> e.valid ? bufname(e.bufnr) . "|" . e.lnum . "|" . e.text : "-|" . e.text}), "qf")' \
  -c 'qa!' </dev/null)
expected="conf/fix.vk|2| warning: SETKEY: argument 4 'extra' is not used
conf/fix.vk|3| error: unknown keyword 'LODA'
conf/fix.vk|4| error: LOAD nosuch.ini: No such file or directory
conf/fix.vk|4| warning: LOAD nosuch.ini: the edits of a.ini are dropped, never saved (the last at line 2)"
got=$(grep -v '^-|' "$tmp/qf")
if [ "$got" != "$expected" ]; then
  echo "quickfix entries differ:"
  echo "$got"
  echo "expected:"
  echo "$expected"
  echo "diagnostics:"
  cat "$tmp/errs"
  exit 1
fi
# The run-wide warning is there, and read as no place in any file.
grep -q '^-|varnek: warning: log file' "$tmp/qf" || {
  echo "the log file's warning is missing or read as a place:"
  cat "$tmp/qf"
  exit 1
}
echo ok
