# Sourced by the race scripts.
#
# empieza: leaves the script with 77 (skipped) where strace cannot trace,
# else makes the cases' folder $top (removed at the end) and sets the
# count of failed cases, fallos, to 0.
empieza() {
  command -v strace >/dev/null 2>&1 || { echo "no strace: skipped"; exit 77; }
  top=$(mktemp -d)
  trap 'rm -rf "$top"' EXIT
  # LeakSanitizer cannot stop a traced process's threads to look for leaks.
  ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
  export ASAN_OPTIONS
  strace -qq -o /dev/null true 2>/dev/null ||
    { echo "strace cannot trace here: skipped"; exit 77; }
  fallos=0
}

# informa NAME FOLDER FAULTS: the case's verdict, from FAULTS ("; ..." for
# each fault found, empty when none); a failed case shows what the run
# wrote (FOLDER/out.txt, FOLDER/err.txt) and is counted in fallos.
informa() {
  if [ -n "$3" ]; then
    echo "$1: FAILED$3"
    sed 's/^/  stdout: /' "$2/out.txt"
    sed 's/^/  stderr: /' "$2/err.txt"
    fallos=$((fallos + 1))
  else
    echo "$1: ok"
  fi
}

# espera_traza FILE TEXT: waits until the
# trace FILE shows TEXT (the held call has entered), up to five seconds;
# false when it never does.
espera_traza() {
  n=0
  until grep -qF "$2" "$1" 2>/dev/null; do
    n=$((n + 1))
    [ $n -gt 500 ] && return 1
    sleep 0.01
  done
}

# espera_llamada NAME FILE TEXT PID WHAT: as espera_traza FILE TEXT; when
# the call never comes, the case NAME fails ("the save never WHAT") once
# the run PID has ended, and the result is false.
espera_llamada() {
  espera_traza "$2" "$3" && return 0
  echo "$1: the save never $5"
  fallos=$((fallos + 1))
  wait "$4"
  return 1
}
