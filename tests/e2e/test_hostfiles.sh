#!/usr/bin/env bash
# Host files and outputs that are not what they should be: a standard output that cannot be
# written, FIFOs named as the last-directory file and as the parent's memory, a 4 GiB sparse index
# (the screen answers at once), a program drive whose directory does not exist, an unknown
# terminal type.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/browse_lib.sh"
bin=$1
e2e_setup
e2e_plain_runs
unset QIV98_PARENT_MEMORY QIV98_LAST_DIR_FILE
q() { timeout 20 "$bin" "$@" </dev/null; }

# Output that cannot be written (closed, a full disk) is a write fault: status 29, with a message.
printf 'text\r\n' >text.txt
for how in closed full; do
  for opt in --help --version --print-config --cat; do
    args=("$opt")
    [ "$opt" = --print-config ] && args=(--demo --print-config)
    [ "$opt" = --cat ] && args=(--cat text.txt)
    if [ "$how" = closed ]; then
      q "${args[@]}" >&- 2>err; rc=$?
    else
      q "${args[@]}" >/dev/full 2>err; rc=$?
    fi
    [ "$rc" = 29 ] || e2e_fail "$opt with standard output $how: status $rc, want 29"
    [ -s err ] || e2e_fail "$opt with standard output $how: no message"
  done
done

# The program drive's directory does not exist: its message, and no second failure.
XDG_CONFIG_HOME=$E2E_DIR/none q --demo Z: >out 2>err; rc=$?
[ "$rc" = 0 ] || e2e_fail "--demo Z: status $rc, want 0"
grep -q '^Z:\\ 見つからない !!$' out || e2e_fail "--demo Z: shows $(head -1 out)"
[ -s err ] && e2e_fail "--demo Z: said $(cat err)"

# The parent's memory is a FIFO: the run goes on without it, and says so once.
mkfifo mem.fifo
QIV98_PARENT_MEMORY=$E2E_DIR/mem.fifo q /r1234:5678 /cnone.cfg >out 2>err; rc=$?
[ "$rc" = 0 ] || e2e_fail "parent memory FIFO: status $rc, want 0"
[ "$(grep -c 'return address' err)" = 1 ] || e2e_fail "parent memory FIFO: stderr $(cat err)"

# An unknown terminal type is refused by name, with the run-time error's status.
e2e_start env TERM=no-such-terminal "$bin" --demo
rc=$(e2e_wait_exit)
[ "$rc" = 31 ] || e2e_fail "unknown TERM: status $rc, want 31"
e2e_wait_for 'unknown terminal type no-such-terminal' term-named
e2e_modes_kept

# A 4 GiB sparse index answers at once, and the last-directory file that is a FIFO (nobody
# reading it) does not hold the end of the run.
browse_setup
truncate -s 4G demo/LOG/NIFTY_
mkfifo last.fifo
e2e_start env QIV98_LAST_DIR_FILE="$E2E_DIR/last.fifo" "$bin" --drive=A:"$E2E_DIR/demo" '/cA:\QIV.CFG'
e2e_wait_for 'Dirs' start
for k in Right Right Right Right Right Right Enter; do press "$k"; done
e2e_wait_for '^ nifty ' nifty-sparse
press Escape
e2e_send q
rc=$(e2e_wait_exit)
[ "$rc" = 0 ] || e2e_fail "last-directory FIFO: status $rc, want 0"
e2e_modes_kept
e2e_finish
