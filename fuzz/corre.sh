#!/bin/sh
# Runs the three fuzz targets side by side, each for SECONDS, from the seed
# corpora of the test cases plus what earlier runs kept in BUILD/corpus.
# Fails when any target finds a crash, a leak, a hang (a unit slower than
# 20 s) or runs out of memory; the input is then in BUILD/artefactos.
#   usage: fuzz/corre.sh BUILD SECONDS
set -u
build=$(cd "$1" && pwd)  # absolute: fuzz_guion changes directory
seconds=$2
src=$(cd "$(dirname "$0")/.." && pwd)

python3 "$src/fuzz/semillas.py" "$src/tests/e2e/cases" \
  "$src/cipher/plain_words.txt" "$build/semillas" || exit 1
mkdir -p "$build/artefactos"

pids=""
for t in guion lector carga; do
  mkdir -p "$build/corpus/$t"
  "$build/fuzz_$t" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
    -max_len=16384 -print_final_stats=1 -dict="$build/semillas/varnek.dict" \
    -artifact_prefix="$build/artefactos/$t-" \
    "$build/corpus/$t" "$build/semillas/$t" >"$build/fuzz_$t.log" 2>&1 &
  pids="$pids $!"
done

status=0
set -- $pids
for t in guion lector carga; do
  wait "$1"
  rc=$?
  shift
  final=$(grep -a 'DONE' "$build/fuzz_$t.log" | tail -n 1)
  runs=$(grep -a 'stat::number_of_executed_units' "$build/fuzz_$t.log" |
    awk '{print $2}')
  echo "fuzz_$t: exit $rc, ${runs:-?} runs in ${seconds}s; ${final:-no final line}"
  if [ "$rc" -ne 0 ]; then
    status=1
    tail -n 60 "$build/fuzz_$t.log"
  fi
done
exit $status
