#!/usr/bin/env bash
# User commands on the real binary: a viewer on a capture whose name is shell text, "$K" and its
# prompt, the shell escape, Ctrl+C and a resize while a child runs, less, the "QIV " return into
# the parent's memory file and the picker that prints a host path.
source "$(dirname "$0")/lib.sh"
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
here=$(cd "$(dirname "$0")" && pwd)
e2e_setup
# The commands call qiv98 by name.
export PATH="$(dirname "$bin"):$PATH"

e2e_log_disk <<'CFG'
[V] &V
[L] &L
[Z] &Z
[R] &R
[P] &0
[M] &M
[F09] #!
&M printf '\033[?1049h\033[41m\033[2J\033[?25l' && stty raw -echo
&0 QIV $C
&V qiv98 --cat $C$K
&L less $C
&Z sleep 30
&R sleep 2
CFG
# A capture whose host name would run a command if it were taken as shell text.
printf '\x83\x8D\x83O\x96{\x95\xB6 hello\r\n' >"$disk/LOG/HOST/\$(touch X)"
cfg='/cA:\QIV.CFG'

# The browser shows the log pane with the capture under the cursor.
open_log() {
  e2e_wait_for ' host ' "$1.dirs" || return 1
  e2e_send Enter
  e2e_wait_for '\$\(touc~1' "$1.log"
}
back_in_browser() { e2e_wait_for '\$\(touc~1 +[0-9]' "$1"; }
# wait_count N REGEX LABEL: until N lines of the screen match (an echo line that is there already
# from an earlier run does not count twice).
wait_count() {
  local end=$((SECONDS + E2E_TIMEOUT))
  while ((SECONDS <= end)); do
    [ "$(e2e_screen | grep -Ec -- "$2")" -ge "$1" ] && return 0
    sleep 0.05
  done
  e2e_fail "screen never showed $1 lines /$2/"
  e2e_save_screen "$3"
}
no_marker() {
  [ -z "$(find "$E2E_DIR" -name X)" ] || e2e_fail "$1: a name ran a command: $(find "$E2E_DIR" -name X)"
}

# As from an interactive shell, the program runs as a job of its own in the terminal's
# foreground, so that Ctrl+C reaches the program and its child and not the test's wrapper.
e2e_start bash -mc '"$0" "$@"' "$bin" --drive=A:"$disk" "$cfg"
open_log view || e2e_finish
# The viewer: the echo line, the text as UTF-8, and "Hit anykey !!" until a key comes.
e2e_send v
e2e_wait_for '^A:\\LOG\\HOST>qiv98 --cat A:\\LOG\\HOST\\\$\(TOUC~1$' view.echo
e2e_wait_for '^ログ本文 hello' view.text
e2e_wait_for 'Hit anykey !!$' view.prompt
sleep 0.3
e2e_wait_for 'Hit anykey !!$' view.still_waiting
no_marker view
e2e_send x
back_in_browser view.back

# less opened and quit.
e2e_send l
e2e_wait_for '<83><8D><83>O.* hello' less.open
e2e_send q
back_in_browser less.back

# The shell escape: its message, a command in the directory of the log, exit.
e2e_send F9
e2e_wait_for '^EXIT\(SHIFT\+F･10\)で,QIV98に戻るです' shell.message
e2e_send 'pwd' Enter
e2e_wait_for "^$disk/LOG/HOST\$" shell.pwd
e2e_send 'exit' Enter
back_in_browser shell.back

# Ctrl+C ends the child, never the browser.
e2e_send z
e2e_wait_for '^A:\\LOG\\HOST>sleep 30' ctrlc.echo
e2e_wait_foreground sleep ctrlc.foreground
e2e_send C-c
back_in_browser ctrlc.back
e2e_send Down
back_in_browser ctrlc.alive
# Ctrl+\ (SIGQUIT) the same.
e2e_send z
wait_count 2 '^A:\\LOG\\HOST>sleep 30' quit.echo
e2e_wait_foreground sleep quit.foreground
e2e_send 'C-\'
back_in_browser quit.back

# A child that leaves the terminal raw, in the alternate screen, in red: the browser repaints
# every cell in its own colours, and the user's modes come back at the end.
e2e_send m
back_in_browser messy.back
e2e_wait_for ' host +ﾌｧｲﾙ一覧' messy.header
e2e_tmux capture-pane -p -e -t e2e | grep -q $'\e\[41m' && e2e_fail "the child's colours stayed"

# A resize while a child runs: the browser comes back at the new size, then at the old.
e2e_send r
e2e_wait_for '^A:\\LOG\\HOST>sleep 2' resize.echo
e2e_tmux resize-window -t e2e -x 70 -y 25
e2e_wait_for 'needs 80x' resize.notice
e2e_tmux resize-window -t e2e -x 80 -y 25
back_in_browser resize.back

e2e_send Escape
e2e_wait_for 'Dirs' quit.dirs
e2e_send Escape
e2e_exits_with 0
e2e_modes_kept
no_marker end

# "QIV " with a return address: the selected path, lower-cased, in the memory file.
head -c 70000 /dev/zero >"$E2E_DIR/mem"
e2e_start env QIV98_PARENT_MEMORY="$E2E_DIR/mem" "$bin" --drive=A:"$disk" "$cfg" /r1000:0010
open_log qiv || e2e_finish
e2e_send p
rc=$(e2e_wait_exit)
[ "$rc" = 0 ] || e2e_fail "QIV: exit status $rc"
got=$(dd if="$E2E_DIR/mem" bs=1 skip=65552 count=80 2>/dev/null | tr '\0' '\n' | head -n 1)
[ "$got" = 'a:\log\host\$(touc~1' ] || e2e_fail "QIV wrote: $got"

# A command that calls qiv98 by name finds the program that runs it, also when its directory
# is not on the PATH (a build tree, an unpacked copy).
e2e_start env PATH=/usr/bin:/bin "$bin" --drive=A:"$disk" "$cfg"
open_log nopath || e2e_finish
e2e_send v
e2e_wait_for '^ログ本文 hello' nopath.text
e2e_send x
back_in_browser nopath.back
e2e_send Escape
e2e_wait_for ' host ' nopath.dirs
e2e_send Escape
e2e_wait_exit >/dev/null

# The picker prints the host path of the chosen file, and nothing (status 1) without a choice.
pick=$here/../../contrib/qiv98-pick
e2e_start env QIV98="$bin" sh -c '"$0" "$@" >"$1.out"; echo $? >"$1.rc"' "$pick" "$E2E_DIR/pick" \
  --drive=A:"$disk" "$cfg"
open_log pick || e2e_finish
e2e_send p
e2e_wait_exit >/dev/null
[ "$(cat "$E2E_DIR/pick.out")" = "$disk/LOG/HOST/\$(touch X)" ] ||
  e2e_fail "picker printed: $(cat "$E2E_DIR/pick.out")"
# With -0 the path ends with a 0 byte.
e2e_start env QIV98="$bin" sh -c '"$0" "$@" >"$1.out"; echo $? >"$1.rc"' "$pick" "$E2E_DIR/pick" \
  -0 --drive=A:"$disk" "$cfg"
open_log pick0 || e2e_finish
e2e_send p
e2e_wait_exit >/dev/null
printf '%s\0' "$disk/LOG/HOST/\$(touch X)" | cmp -s - "$E2E_DIR/pick.out" ||
  e2e_fail "picker -0 printed: $(od -c "$E2E_DIR/pick.out" | head -3)"
e2e_start env QIV98="$bin" sh -c '"$0" "$@" >"$1.out"; echo $? >"$1.rc"' "$pick" "$E2E_DIR/pick" \
  --drive=A:"$disk" "$cfg"
e2e_wait_for ' host ' pick.quit
e2e_send Escape
e2e_wait_exit >/dev/null
[ "$(cat "$E2E_DIR/pick.rc")" = 1 ] || e2e_fail "picker without a choice: status $(cat "$E2E_DIR/pick.rc")"
[ -s "$E2E_DIR/pick.out" ] && e2e_fail "picker without a choice printed: $(cat "$E2E_DIR/pick.out")"
# Ctrl+C in a command reaches the command alone: the picker (which stops on SIGINT) still
# prints the choice made afterwards.
e2e_start env QIV98="$bin" sh -c '"$0" "$@" >"$1.out"; echo $? >"$1.rc"' "$pick" "$E2E_DIR/pick" \
  --drive=A:"$disk" "$cfg"
open_log pick.ctrlc || e2e_finish
e2e_send z
e2e_wait_for '^A:\\LOG\\HOST>sleep 30' pick.ctrlc.echo
e2e_wait_foreground sleep pick.ctrlc.foreground
e2e_send C-c
back_in_browser pick.ctrlc.back
e2e_send p
e2e_wait_exit >/dev/null
[ "$(cat "$E2E_DIR/pick.out")" = "$disk/LOG/HOST/\$(touch X)" ] ||
  e2e_fail "picker after Ctrl+C in a command printed: $(cat "$E2E_DIR/pick.out") (status $(cat "$E2E_DIR/pick.rc"))"
no_marker pick
e2e_finish
