#!/usr/bin/env bash
# The user's own screen around commands: what a command printed stays readable, and the prompt
# "Hit anykey !!" of "$K" is gone once its key came, so that neither the next command's echo line
# nor the shell's prompt after qiv98 lands on it. A pager left behind when Ctrl+\ ends the
# interpreter of its pipeline is ended too, so that it does not read the keys beside qiv98; a
# command stopped by Ctrl+Z goes on rather than leaving qiv98 waiting for it.
source "$(dirname "$0")/lib.sh"
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
e2e_setup

e2e_log_disk <<'CFG'
[K] &K
[L] &L
[S] &S
[DOWN] #X
&K echo output-of-the-command$K
&L cat $C | less
&S sleep 1
CFG
printf 'hello\r\n' >"$disk/LOG/HOST/HOST_1"

# As from an interactive shell: the program is a job of its own, so that Ctrl+\ reaches only it
# and its children.
e2e_start bash -mc '"$0" "$@"' "$bin" --drive=A:"$disk" '/cA:\QIV.CFG'
e2e_wait_for ' host ' dirs || e2e_finish
e2e_send Enter
e2e_wait_for 'host_1' log || e2e_finish
for round in 1 2; do
  e2e_send k
  e2e_wait_for 'Hit anykey !!$' "prompt.$round"
  e2e_send x
  e2e_wait_for 'host_1 ' "back.$round"
done
# Ctrl+\ in "cat | less": the interpreter dies of SIGQUIT, less ignores it.
tty=$(e2e_tmux display -p -t e2e '#{pane_tty}')
e2e_send l
e2e_wait_for '^hello' pager
e2e_wait_foreground less pager.foreground
e2e_send 'C-\'
e2e_wait_for 'host_1 ' pager.back
end=$((SECONDS + E2E_TIMEOUT))
while ps -t "${tty#/dev/}" -o comm= | grep -qx less && ((SECONDS <= end)); do sleep 0.1; done
ps -t "${tty#/dev/}" -o comm= | grep -qx less && e2e_fail "less outlived its command"
e2e_send Down
e2e_wait_for 'host_1 ' pager.keys
e2e_send s
e2e_wait_for '^A:\\LOG\\HOST>sleep 1' stopped.echo
e2e_wait_foreground sleep stopped.foreground
e2e_send C-z
e2e_wait_for 'host_1 ' stopped.back
e2e_send Escape
e2e_wait_for ' host ' dirs.again
e2e_send Escape
[ "$(e2e_wait_exit)" = 0 ] || e2e_fail "exit status"
e2e_wait_for '^E2E-DONE rc=0' done
screen=$(e2e_screen)
# The user's screen holds each echo line whole, below it what the command printed, and after the
# last one the line the program's ending printed; the prompt nowhere.
want='A:\LOG\HOST>echo output-of-the-command
output-of-the-command
A:\LOG\HOST>echo output-of-the-command
output-of-the-command
A:\LOG\HOST>cat A:\LOG\HOST\HOST_1 | less
A:\LOG\HOST>sleep 1
E2E-DONE rc=0'
got=$(grep -v '^ *$' <<<"$screen" | sed 's/ *$//' | grep -v '^BEFORE-RUN$')
[ "$got" = "$want" ] || e2e_fail "the user's screen: $got"
[ "$E2E_FAILED" = 0 ] || e2e_save_screen end
e2e_modes_kept
e2e_finish
