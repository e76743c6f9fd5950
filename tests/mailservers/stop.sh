#!/usr/bin/env bash
# stop.sh DIR: stops the servers start.sh DIR started, and nothing else: only the pids in
# DIR/pids whose command line still names DIR. SIGTERM, then SIGKILL after 10 s; returns once
# they and the dovecot master's children are gone and their ports are closed. Safe to repeat.
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: stop.sh DIR" >&2; exit 2; }
[ -d "$1" ] || exit 0
DIR=$(cd "$1" && pwd -P)
if [ "${MAILSERVERS_LOCKED:-}" != "$DIR" ]; then  # start.sh calls this with the lock held
  exec 9>"$DIR/.lock"
  flock -w 120 9 || { echo "stop.sh: another start.sh or stop.sh works on $DIR" >&2; exit 1; }
fi
[ -f "$DIR/pids" ] || { rm -f "$DIR/env"; exit 0; }

alive() {
  local st
  { read -r st <"/proc/$1/stat"; } 2>/dev/null || return 1
  st=${st##*) }
  [ "${st%% *}" != Z ]
}
ours() { alive "$1" && tr '\0' ' ' <"/proc/$1/cmdline" 2>/dev/null | grep -qF -- "$DIR/"; }
children() {
  local f st _state ppid _rest
  for f in /proc/[0-9]*/stat; do
    { read -r st <"$f"; } 2>/dev/null || continue
    read -r _state ppid _rest <<<"${st##*) }"
    [ "$ppid" != "$1" ] || { f=${f#/proc/}; echo "${f%/stat}"; }
  done
}

targets=() waiting=()
while IFS='=' read -r _name pid; do
  [[ "$pid" =~ ^[0-9]+$ ]] && ours "$pid" || continue
  targets+=("$pid")
  waiting+=("$pid" $(children "$pid"))
done <"$DIR/pids"
left=()
if ((${#targets[@]})); then
  kill -TERM "${targets[@]}" 2>/dev/null || true
  for i in $(seq 150); do
    left=()
    for p in "${waiting[@]}"; do alive "$p" && left+=("$p"); done
    ((${#left[@]})) || break
    if [ "$i" -eq 100 ]; then
      for p in "${targets[@]}"; do ! ours "$p" || kill -KILL "$p" 2>/dev/null || true; done
    fi
    sleep 0.1
  done
fi
if [ -f "$DIR/env" ]; then
  for p in $(sed -n 's/^[A-Z0-9]*_PORT=\([0-9]*\)$/\1/p' "$DIR/env"); do
    for _ in $(seq 50); do
      { exec 3<>"/dev/tcp/127.0.0.1/$p"; } 2>/dev/null || break
      exec 3<&- 3>&-
      sleep 0.1
    done
  done
fi
rm -f "$DIR/pids" "$DIR/env"
((${#left[@]} == 0)) || { echo "stop.sh: still running after 15 s: ${left[*]}" >&2; exit 1; }
