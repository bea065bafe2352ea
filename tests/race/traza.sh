# Sourced by the race scripts.  espera_traza FILE TEXT: waits until the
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
