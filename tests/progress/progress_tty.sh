#!/bin/sh
# The live progress line, through the real binary under a pseudo-terminal
# (script -q -c): strace slows the reads of a big file's load, or the opens
# of a batch's files, so that the work lasts long enough to show.  The line
# shows on a terminal and is erased at the end; it never reaches a
# redirected standard error, the log, the JSON report or a diff.
#   tests/progress/progress_tty.sh VARNEK
# Skipped (77) without script or strace, or where strace cannot trace.
set -u
case $1 in /*) varnek=$1 ;; *) varnek=$(pwd)/$1 ;; esac
for tool in script strace; do
  command -v $tool >/dev/null 2>&1 || { echo "$tool is not installed"; exit 77; }
done
strace -f -o /dev/null true 2>/dev/null || { echo "strace cannot trace here"; exit 77; }
# LeakSanitizer cannot work under ptrace: a sanitizer build traced here
# would stop with its fatal error instead of running.
ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
export ASAN_OPTIONS
tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT
cd "$tmp" || exit 1
status=0
fail() {
  echo "progress_tty: $*"
  status=1
}
# The pseudo-terminal's bytes (in pty.out) of `varnek ARGS` run under
# strace, with INJECT on the calls on the files PATHS only, with what the
# command line of the run adds (a redirection).
under_pty() {
  inject=$1 paths=$2 args=$3
  only=
  for p in $paths; do only="$only -P $PWD/$p"; done
  script -q -e -c "strace -f -o /dev/null $only -e inject=$inject $varnek $args" \
    /dev/null </dev/null >pty.out 2>&1
}
# True when the last progress line pty.out shows was erased after it.
erased_at_end() {
  python3 - pty.out <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
last = data.rfind(b"varnek: ")
sys.exit(0 if last >= 0 and data.count(b"\x1b[K", last) >= 2 else 1)
PY
}

# A 48 MiB file loaded a 16 MiB piece at a time, each read 0.3 s late.
yes 'key = some value of a line' | head -c 50331648 >big.txt
printf 'LOAD big.txt\nSUBST value WITH thing\nSAVE\n' >load.vk
cp big.txt big.orig
under_pty read:delay_enter=300000 big.txt "load.vk -o -lrun.log --json r.json"
grep -aq 'varnek: LOAD big.txt: [0-9.]* MiB of 48.0 MiB' pty.out ||
  fail "no progress line for the load: $(cat -v pty.out | head -c 400)"
erased_at_end || fail "the progress line is not erased at the end"
grep -q 'thing' big.txt || fail "the run did not edit big.txt"
if grep -aq 'varnek: \|\[K' run.log r.json; then
  fail "the progress line reached the log or the JSON report"
fi

# Standard error redirected: no line, anywhere.
cp big.orig big.txt
under_pty read:delay_enter=300000 big.txt "load.vk -o 2>err.txt"
[ -s err.txt ] && fail "a redirected standard error got: $(cat -v err.txt | head -c 200)"
grep -aq 'varnek:' pty.out && fail "the terminal got a line with standard error redirected"

# A batch of 12 files, each read 0.05 s late, its diff on standard output
# to a file: the batch's line on the terminal, none in the diff.
mkdir many
for i in 1 2 3 4 5 6 7 8 9 10 11 12; do printf '[s]\nk=1\n' >many/f$i.ini; done
printf 'FOREACH "many/*.ini"\nSETKEY s k 2\nSAVEEACH\n' >batch.vk
under_pty read:delay_enter=50000 "$(ls many/*)" "batch.vk -o --diff >diff.txt"
grep -aq 'varnek: [0-9]* of 12 files' pty.out ||
  fail "no progress line for the batch: $(cat -v pty.out | head -c 400)"
grep -c '^+k=2$' diff.txt | grep -qx 12 || fail "the diff is not the 12 files' diff"
erased_at_end || fail "the batch's progress line is not erased at the end"
if grep -aq 'varnek: \|\[K' diff.txt; then fail "the progress line reached the diff"; fi
[ "$status" = 0 ] && echo "progress_tty: ok"
exit $status
