#!/usr/bin/env bash
# Every signal whose default ends the process gives the terminal back first: the same terminal
# modes after the run as before it and the normal screen back, the signal then taking its course
# (status 128 + signal as the shell reports it).
source "$(dirname "$0")/lib.sh"
bin=$1
e2e_setup

# run_once SIGNAL: the key tester ended by SIGNAL while it waits for a key.
run_once() {
  e2e_start_key_tester "$bin" "$1" || return
  kill -s "$1" "$(e2e_pid)"
  local rc want
  rc=$(e2e_wait_exit) || return
  want=$((128 + $(kill -l "$1")))
  [ "$rc" = "$want" ] || e2e_fail "$1: exit status $rc, want $want"
  e2e_modes_kept || e2e_fail "$1: modes not restored"
  [ "$(e2e_tmux display -p -t e2e '#{alternate_on}')" = 0 ] || e2e_fail "$1: still on the alternate screen"
  e2e_wait_for '^BEFORE-RUN' "$1.screen"
}

for s in QUIT PIPE USR1 USR2 ALRM XCPU XFSZ VTALRM PROF; do run_once "$s"; done
e2e_finish
