#!/bin/sh
# Two runs of the tool on one file, the first's commit held by strace right
# after its exchange of names (inject=renameat2:delay_exit, its first
# renameat2), before it has checked what each name holds.  The new file
# stands at the target's name then; a second run started in that instant
# must wait for the first to finish its commit, then load its file, so
# that both edits are kept, in every way a save commits.  No sleep decides
# the order: the second run starts once the trace shows the exchange, the
# commit waits for the delay.
#   sh second_run.sh VARNEK
# Exit status 0 when every case holds, 1 when one fails, 77 when strace
# cannot trace here.
set -u
varnek=$(realpath "$1")
. "$(dirname "$0")/traza.sh"
empieza

# caso NAME SCRIPT [OPTION...]: the first run's SCRIPT over D/app.ini (it
# adds "first"), with the options; the second run adds "second".
caso() {
  nombre=$1 guion=$2
  shift 2
  d="$top/$nombre"
  mkdir -p "$d/D"
  printf 'k=0\n' >"$d/D/app.ini"
  printf '%b' "$guion" >"$d/s.vk"
  printf 'LOAD D/app.ini\nAPPEND second\nSAVE\n' >"$d/t.vk"
  (
    cd "$d" || exit 1
    strace -f -qq -o trace.txt -P D -e trace=renameat2 \
      -e inject=renameat2:delay_exit=1000000:when=1 \
      "$varnek" s.vk -o "$@" >out.txt 2>err.txt
    echo $? >status.txt
  ) &
  pid=$!
  espera_llamada "$nombre" "$d/trace.txt" 'renameat2(' $pid 'committed' || return
  (cd "$d" && "$varnek" t.vk -o "$@" >out2.txt 2>>err.txt)
  wait $pid
  mal=""
  [ "$(cat "$d/status.txt")" = 0 ] || mal="$mal; the first run failed"
  [ "$(cat "$d/D/app.ini")" = "$(printf 'k=0\nfirst\nsecond')" ] ||
    mal="$mal; app.ini holds $(cat "$d/D/app.ini" | tr '\n' ' ')"
  informa "$nombre" "$d" "$mal"
}

save='LOAD D/app.ini\nAPPEND first\nSAVE\n'
caso durable "$save"
caso no_sync "$save" --no-sync
caso backup "$save" --backup
caso batch 'FOREACH "D/*.ini"\nAPPEND first\nSAVEEACH\nEND\n'
caso strict "$save" --strict

[ $fallos -eq 0 ]
