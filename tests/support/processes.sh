# shellcheck shell=bash
# Sourced by the test scripts that start programs of their own: whether one
# still runs, and ending one. Both work on children of the sourcing shell.

# Running and not yet a zombie (bash may reap it at any moment: read once).
alive() {
  local stat
  [ -n "$1" ] && stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  [[ "$stat" != *") Z "* ]]
}

# Ends one process started here: TERM, up to 5 s, then KILL; reaped. With a
# name, a process that needed KILL is told on stdout.
stop() {
  local pid="$1" what="${2:-}" i
  [ -n "$pid" ] || return 0
  if alive "$pid"; then
    kill -TERM "$pid" 2>/dev/null
    for ((i = 0; i < 50; i++)); do alive "$pid" || break; sleep 0.1; done
    if alive "$pid"; then
      [ -n "$what" ] && echo "${0##*/}: $what ($pid) did not end on TERM; killing it"
      kill -KILL "$pid" 2>/dev/null
    fi
  fi
  wait "$pid" 2>/dev/null
  return 0
}
