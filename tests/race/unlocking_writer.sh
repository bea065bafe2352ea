#!/bin/sh
# The real binary's commit raced by a program that takes no lock and
# rewrites the file: strace holds the commit's exchange of names
# (inject=renameat2:delay_enter, its first renameat2; renameat where the
# commit is a plain rename), which comes right after the save's last look
# at the target; once the trace shows that call
# entered, the other program writes the file, and the commit then goes on.
# The save must fail as changed on disk, and the other program's text must
# stay, in every way a save commits: whether the writer renames a file of
# its own over the target (sed -i) or rewrites it in place, of another
# size or of the same.  No sleep decides the order: the write waits for
# the trace, the commit waits for the delay.
#   sh unlocking_writer.sh VARNEK
# Exit status 0 when every case holds, 1 when one fails, 77 when strace
# cannot trace here.
set -u
varnek=$(realpath "$1")
. "$(dirname "$0")/traza.sh"
command -v sed >/dev/null 2>&1 || { echo "no sed: skipped"; exit 77; }
empieza

# caso NAME WRITE EXPECTED SCRIPT [OPTION...]: runs SCRIPT (over D/app.ini,
# "k=old") with the options, WRITE (a shell command, in the case's folder)
# made while the commit's exchange is held; D/app.ini must then hold
# EXPECTED, and the save must have failed with the reason.
caso() {
  nombre=$1 escribe=$2 esperado=$3 guion=$4
  shift 4
  d="$top/$nombre"
  mkdir -p "$d/D"
  printf 'k=old\n' >"$d/D/app.ini"
  printf '%b' "$guion" >"$d/s.vk"
  (
    cd "$d" || exit 1
    strace -f -qq -o trace.txt -P D -e trace=renameat,renameat2 \
      -e inject=renameat,renameat2:delay_enter=1000000:when=1 \
      "$varnek" s.vk -o -d "$@" >out.txt 2>err.txt
    echo $? >status.txt
  ) &
  pid=$!
  espera_llamada "$nombre" "$d/trace.txt" 'renameat' $pid 'committed' || return
  (cd "$d" && sh -c "$escribe")
  wait $pid
  mal=""
  grep -q 'changed on disk since it was loaded' "$d/err.txt" ||
    mal="$mal; no reason on stderr"
  [ "$(cat "$d/D/app.ini")" = "$esperado" ] ||
    mal="$mal; app.ini holds $(cat "$d/D/app.ini"), not the other program's text"
  informa "$nombre" "$d" "$mal"
}

save='LOAD D/app.ini\nSUBST old WITH new\nSAVE\n'
batch='FOREACH "D/*.ini"\nSUBST old WITH new\nSAVEEACH\nEND\n'
sed_i="sed -i 's/old/sed/' D/app.ini"
# In place, the same inode: another size, then the same size (only the
# modification time tells it).
otro="printf 'k=other\n' 1<>D/app.ini"
mismo="printf 'k=OLD\n' 1<>D/app.ini"
for modo in durable no_sync batch strict; do
  guion=$save
  case $modo in
    durable) set -- ;;
    no_sync) set -- --no-sync ;;
    batch) guion=$batch; set -- ;;
    strict) set -- --strict ;;
  esac
  caso "${modo}_sed" "$sed_i" "k=sed" "$guion" "$@"
  caso "${modo}_in_place" "$otro" "k=other" "$guion" "$@"
  caso "${modo}_same_size" "$mismo" "k=OLD" "$guion" "$@"
done

[ $fallos -eq 0 ]
