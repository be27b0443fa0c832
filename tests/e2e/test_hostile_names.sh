#!/usr/bin/env bash
# Inserted names on the real binary: a bare name that begins with "-" (a DOS name, as the host
# has it here) is no option, a path ends where a DOS path cannot go on (a ")" or "}" after it),
# and a macro in a place the shells read differently is not run, with the bottom row naming it.
source "$(dirname "$0")/lib.sh"
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
e2e_setup

e2e_log_disk <<'CFG'
[N] &N
[D] &D
[X] &X
[Q] &Q
&N grep -c x $N >B:\N.TXT
&D printf %s "$$(dirname $C)" >B:\D.TXT
&X printf %s "$${x:-$C}" >B:\X.TXT
&Q printf %s $$'x\'' $C >B:\Q.TXT
CFG
printf 'x\r\n' >"$disk/LOG/HOST/-E"
out=$E2E_DIR/out
mkdir -p "$out"

e2e_start "$bin" --drive=A:"$disk" --drive=B:"$out" '/cA:\QIV.CFG'
e2e_wait_for ' host ' dirs || e2e_finish
e2e_send Enter
e2e_wait_for ' -e ' log || e2e_finish
wait_file() {
  local end=$((SECONDS + E2E_TIMEOUT))
  until [ -s "$out/$1" ] || ((SECONDS > end)); do sleep 0.05; done
  cat "$out/$1" 2>/dev/null
}
e2e_send n
[ "$(wait_file N.TXT)" = 1 ] || e2e_fail "grep -c x \$N on -e: '$(cat "$out/N.TXT" 2>&1)'"
e2e_wait_for ' -e +[0-9]' n.back
e2e_send d
[ "$(wait_file D.TXT)" = "$disk/LOG/HOST" ] || e2e_fail "\$(dirname \$C): '$(cat "$out/D.TXT" 2>&1)'"
e2e_wait_for ' -e +[0-9]' d.back
e2e_send x
[ "$(wait_file X.TXT)" = "$disk/LOG/HOST/-E" ] || e2e_fail "\${x:-\$C}: '$(cat "$out/X.TXT" 2>&1)'"
e2e_wait_for ' -e +[0-9]' x.back
e2e_send q
e2e_wait_for "Not run: unsure place for \\\$C \\(after \\\$'...'\\)" q.refused
sleep 0.3
[ -e "$out/Q.TXT" ] && e2e_fail "a command with \$C after \$'...' ran"
e2e_send Escape
e2e_wait_for 'Dirs' quit
e2e_send Escape
e2e_wait_exit >/dev/null
e2e_finish
