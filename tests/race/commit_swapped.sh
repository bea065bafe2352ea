#!/bin/sh
# The real binary's commit raced by the folder's owner, another user: strace
# holds the commit's exchange of names (inject=renameat2:delay_enter, its
# first renameat2); once the trace shows that call entered, the owner puts
# a file of her own at the save's temporary name, and the commit then goes
# on.  The save must fail with the reason, the target keeping its old text,
# in every way a save commits.  No sleep decides the order: the swap waits
# for the trace, the commit waits for the delay.
#   sh commit_swapped.sh VARNEK
# Runs as root (the folder is given to the user nobody, who makes the
# swap).  Exit status 0 when every case holds, 1 when one fails, 77 when it
# cannot run here.
set -u
varnek=$(realpath "$1")
. "$(dirname "$0")/traza.sh"
[ "$(id -u)" = 0 ] || { echo "not root: skipped"; exit 77; }
command -v setpriv >/dev/null 2>&1 || { echo "no setpriv: skipped"; exit 77; }
id nobody >/dev/null 2>&1 || { echo "no user nobody: skipped"; exit 77; }
empieza
chmod 755 "$top"
suya='for t in D/.app.ini.varnek-*; do printf "k=hers\n" >D/hers && mv -f D/hers "$t"; done'

# caso NAME SCRIPT [OPTION...]: runs SCRIPT (over D/app.ini, in a folder D
# owned by nobody) with the options, the owner's swap made while the
# commit's exchange is held.
caso() {
  nombre=$1 guion=$2
  shift 2
  d="$top/$nombre"
  mkdir -p "$d/D"
  printf 'k=old\n' >"$d/D/app.ini"
  printf '%b' "$guion" >"$d/s.vk"
  chown nobody "$d/D"
  (
    cd "$d" || exit 1
    strace -f -qq -o trace.txt -P D -e trace=renameat2 \
      -e inject=renameat2:delay_enter=1500000:when=1 \
      "$varnek" s.vk -o -d "$@" >out.txt 2>err.txt
    echo $? >status.txt
  ) &
  pid=$!
  espera_llamada "$nombre" "$d/trace.txt" 'renameat2(' $pid 'committed' || return
  (cd "$d" && setpriv --reuid=nobody --regid=nogroup --clear-groups sh -c "$suya")
  wait $pid
  mal=""
  grep -q 'another program replaced its temporary file during the commit' \
    "$d/err.txt" || mal="$mal; no reason on stderr"
  [ "$(cat "$d/D/app.ini")" = "k=old" ] || mal="$mal; app.ini is not its old text"
  [ "$(stat -c %U "$d/D/app.ini")" = root ] || mal="$mal; app.ini is hers"
  informa "$nombre" "$d" "$mal"
}

save='LOAD D/app.ini\nSUBST old WITH new\nSAVE\n'
caso save_durable "$save"
caso save_no_sync "$save" --no-sync
caso save_backup "$save" --backup
caso save_validate "$save" --validate 'grep -q new %s'
caso batch 'FOREACH "D/*.ini"\nSUBST old WITH new\nSAVEEACH\nEND\n'
caso strict "$save" --strict

[ $fallos -eq 0 ]
