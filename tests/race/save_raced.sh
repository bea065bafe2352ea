#!/bin/sh
# The real binary, raced by the folder's owner in the middle of a save.
# strace holds the save's open of the folder for a few seconds
# (inject=openat:delay_enter, on the first openat of that folder, which is
# the save's); once the trace shows that call entered, the other program
# makes its move, and the save then goes on.  No sleep decides the order:
# the move waits for the trace, the save waits for the delay.
#   sh save_raced.sh VARNEK
# Exit status 0 when every case holds, 1 when one fails, 77 when strace
# cannot trace here.
set -u
varnek=$(realpath "$1")
. "$(dirname "$0")/traza.sh"
empieza

# caso NAME MOVE EXPECTED_APP: runs LOAD/SUBST/SAVE on D/app.ini, with MOVE
# (a shell command run in the case's folder) made while the save's open of
# D is held; then checks that the save failed with the reason, that
# secret.ini is untouched and that D/app.ini holds EXPECTED_APP (a link
# when EXPECTED_APP is "link").
caso() {
  nombre=$1 mueve=$2 esperado=$3
  d="$top/$nombre"
  mkdir -p "$d/D"
  printf 'k=old\n' >"$d/D/app.ini"
  printf 'root only\n' >"$d/secret.ini"
  printf 'LOAD D/app.ini\nSUBST old WITH new\nSAVE\n' >"$d/s.vk"
  (
    cd "$d" || exit 1
    strace -qq -o trace.txt -P D -e trace=openat \
      -e inject=openat:delay_enter=3000000:when=1 \
      "$varnek" s.vk -o -d >out.txt 2>err.txt
    echo $? >status.txt
  ) &
  pid=$!
  espera_llamada "$nombre" "$d/trace.txt" 'openat(AT_FDCWD, "D"' $pid 'opened its folder' || return
  (cd "$d" && sh -c "$mueve")
  wait $pid
  mal=""
  grep -q 'SAVE FAILED' "$d/out.txt" || mal="$mal; the save did not fail"
  grep -q 'changed on disk since it was loaded' "$d/err.txt" ||
    mal="$mal; no reason on stderr"
  [ "$(cat "$d/secret.ini")" = "root only" ] || mal="$mal; secret.ini written"
  if [ "$esperado" = link ]; then
    [ -L "$d/D/app.ini" ] || mal="$mal; the link was replaced"
  else
    [ "$(cat "$d/D/app.ini")" = "$esperado" ] ||
      mal="$mal; the other program's change was lost"
  fi
  if ls -a "$d/D" | grep -q varnek-; then mal="$mal; a temporary file left"; fi
  informa "$nombre" "$d" "$mal"
}

caso link_swapped_in 'rm D/app.ini && ln -s "$PWD/secret.ini" D/app.ini' link
caso rewritten_in_place 'printf "k=other program\n" 1<>D/app.ini' \
  'k=other program'

[ $fallos -eq 0 ]
