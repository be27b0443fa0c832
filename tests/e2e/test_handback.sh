#!/usr/bin/env bash
# The terminal is handed back intact: the same terminal modes (stty -g) after the run as before
# it, and the normal screen back, after a normal end, after SIGTERM and SIGHUP (status 128 +
# signal) and after a crash.
source "$(dirname "$0")/lib.sh"
bin=$1
e2e_setup

# run_once LABEL HOW WANT_RC: HOW is "quit" or a signal name.
run_once() {
  e2e_start_key_tester "$bin" "$1" || return
  if [ "$2" = quit ]; then
    e2e_send Escape
    e2e_wait_for '^Last key: 00h' "$1.esc" || return
    e2e_send Escape
  else
    kill -s "$2" "$(e2e_pid)"
  fi
  local rc
  rc=$(e2e_wait_exit) || return
  case "$3" in
    nonzero) [ "$rc" != 0 ] || e2e_fail "$1: exit status 0 after a crash" ;;
    *) [ "$rc" = "$3" ] || e2e_fail "$1: exit status $rc, want $3" ;;
  esac
  e2e_modes_kept || e2e_fail "$1: modes not restored"
  # The normal screen is back: the line printed before the run shows again.
  e2e_wait_for '^BEFORE-RUN' "$1.screen"
}

run_once quit quit 0
run_once term TERM 143
run_once hup HUP 129
run_once int INT 130
# A sanitizer's crash report goes to a file, so that the screen shows what the crash left.
ASAN_OPTIONS=log_path=$E2E_DIR/asan UBSAN_OPTIONS=log_path=$E2E_DIR/ubsan run_once segv SEGV nonzero
e2e_finish
