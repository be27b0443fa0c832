#!/usr/bin/env bash
# The host hand-off: with a host parent whose memory holds the signature, commands and the shell
# go to the host through its socket with the host area filled byte for byte; a host that closes
# the connection instead of answering also brings the browser back; a signature that differs in
# one byte leaves the parent alone and runs the command through the shell.
source "$(dirname "$0")/lib.sh"
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
here=$(cd "$(dirname "$0")" && pwd)
e2e_setup
command -v python3 >/dev/null || { echo "test_host: python3 is not installed" >&2; exit 1; }

e2e_log_disk <<'CFG'
[V] &V
[F09] #!
&V touch RAN $C
CFG
printf 'text\r\n' >"$disk/LOG/HOST/LOG1"
cfg='/cA:\QIV.CFG'
report=$E2E_DIR/report
echo_line='^A:\\LOG\\HOST>touch RAN A:\\LOG\\HOST\\LOG1$'

run_host() {
  rm -f "$report"
  e2e_start python3 "$here/host.py" "$report" "$@" -- "$bin" --drive=A:"$disk" "$cfg"
  e2e_wait_for ' host ' "$1.dirs" || return 1
  e2e_send Enter
  e2e_wait_for 'log1 ' "$1.log" || return 1
}

run_host host || e2e_finish
# Each key after the browser is back from the host: a key typed while the run waits for the host
# is taken by that wait (and the ESC that starts a function key's sequence gives the call up).
e2e_send v
e2e_wait_back 1 "$echo_line" 'log1 +[0-9]' host.back
e2e_send F9
e2e_wait_back 1 '^EXIT\(SHIFT\+F･10\)で,QIV98に戻るです' 'log1 +[0-9]' host.shell_back
e2e_send Escape
e2e_wait_for 'Dirs' host.quit
e2e_send Escape
rc=$(e2e_wait_exit)
[ "$rc" = 0 ] || e2e_fail "exit status $rc"
# The echo line and the shell's message stay on the normal screen.
e2e_wait_for "$echo_line" host.echo
e2e_wait_for '^EXIT\(SHIFT\+F･10\)で,QIV98に戻るです' host.shell
want="CALL 2000:0100 len=29 tail=[/C touch RAN A:\\LOG\\HOST\\LOG1] end=0D psp=0800 size=9800
CALL 2000:0100 len=0 tail=[] end=0D psp=0800 size=9800"
[ "$(cat "$report")" = "$want" ] || e2e_fail "the host saw: $(cat "$report")"
[ -e "$disk/LOG/HOST/RAN" ] && e2e_fail "the command ran beside the host"

# A host that closes the connection without answering.
run_host close --close || e2e_finish
e2e_send v
e2e_wait_back 1 "$echo_line" 'log1 +[0-9]' close.back
# The host wrote its report before it closed the connection.
[ "$(grep -c CALL "$report")" = 1 ] || e2e_fail "the closing host saw: $(cat "$report")"

# A host that never answers: the wait ends after QIV98_HOST_TIMEOUT, or on ESC, and the bottom
# row says the command was given up.
run_host silent --silent || e2e_finish
e2e_send v
e2e_wait_for 'did not answer in time' silent.timeout
[ "$(grep -c CALL "$report")" = 1 ] || e2e_fail "the silent host saw: $(cat "$report")"
run_host silent_esc --silent --no-timeout || e2e_finish
e2e_send v
e2e_wait_for '^A:\\LOG\\HOST>touch RAN' silent_esc.echo
# The run watches the keys from before it sends the call: once the host has it, ESC ends the wait.
e2e_wait_until silent_esc.called grep -q CALL "$report"
e2e_send Escape
e2e_wait_for "host's run of the command was given up" silent_esc.given_up
[ -e "$disk/LOG/HOST/RAN" ] && e2e_fail "a command the host did not take ran"

# A socket nobody listens on: no host; the command runs through the shell.
run_host nolistener --no-listener || e2e_finish
e2e_send v
e2e_wait_back 1 "$echo_line" 'log1 +[0-9]' nolistener.back
[ -e "$disk/LOG/HOST/RAN" ] || e2e_fail "the command was lost with a socket nobody listens on"
rm -f "$disk/LOG/HOST/RAN"

# One byte of the signature differs: no host; the command runs through the shell.
run_host bad --bad-signature || e2e_finish
e2e_send v
e2e_wait_back 1 "$echo_line" 'log1 +[0-9]' bad.back
[ -e "$report" ] && e2e_fail "a parent without the signature was called: $(cat "$report")"
[ -e "$disk/LOG/HOST/RAN" ] || e2e_fail "the command did not run without a host"
e2e_finish
