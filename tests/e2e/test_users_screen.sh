#!/usr/bin/env bash
# The user's own screen around commands: what a command printed stays readable, and the prompt
# "Hit anykey !!" of "$K" is gone once its key came, so that neither the next command's echo line
# nor the shell's prompt after qiv98 lands on it.
source "$(dirname "$0")/lib.sh"
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
e2e_setup

e2e_log_disk <<'CFG'
[K] &K
&K echo output-of-the-command$K
CFG
printf 'hello\r\n' >"$disk/LOG/HOST/HOST_1"

e2e_start "$bin" --drive=A:"$disk" '/cA:\QIV.CFG'
e2e_wait_for ' host ' dirs || e2e_finish
e2e_send Enter
e2e_wait_for 'host_1' log || e2e_finish
for round in 1 2; do
  e2e_send k
  e2e_wait_for 'Hit anykey !!$' "prompt.$round"
  e2e_send x
  e2e_wait_for 'host_1 ' "back.$round"
done
e2e_send Escape
e2e_wait_for ' host ' dirs.again
e2e_send Escape
[ "$(e2e_wait_exit)" = 0 ] || e2e_fail "exit status"
e2e_wait_for '^E2E-DONE rc=0' done
screen=$(e2e_screen)
# Each round: the echo line whole, then the output; after the last one the line the program's
# ending printed; the prompt nowhere.
want='^A:\\LOG\\HOST>echo output-of-the-command$'
[ "$(grep -Ec "$want" <<<"$screen")" = 2 ] || e2e_fail "echo lines not whole: $screen"
grep -q 'Hit anykey' <<<"$screen" && e2e_fail "the prompt stayed on the user's screen"
after=$(grep -A1 '^output-of-the-command$' <<<"$screen" | tail -n 1)
[ "$after" = 'E2E-DONE rc=0' ] || e2e_fail "after the last output: '$after'"
[ "$E2E_FAILED" = 0 ] || e2e_save_screen end
e2e_modes_kept
e2e_finish
