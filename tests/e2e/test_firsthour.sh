#!/usr/bin/env bash
# A new user's first hour: the command line's mistakes named at once, ~/ in mounts, C: kept as
# the working directory, the first run without a configuration and qiv98 --init, the
# configuration check, colours on a light background, a terminal of 80x24 and a tiny one, and a
# terminal that cannot address the cursor.
source "$(dirname "$0")/lib.sh"
bin=$1
e2e_setup
e2e_plain_runs
unset QIV98_HOME QIV98_COLORS
q() { "$bin" "$@" </dev/null; }

# ---- The command line: status 2 and the option or path named, before anything is shown.
mkdir -p home/pc98/LOG/HOST work
echo x >afile
expect_refused() {  # expect_refused TEXT ARGS...
  local want=$1
  shift
  out=$(q "$@" 2>&1 >/dev/null); rc=$?
  [ "$rc" = 2 ] || e2e_fail "$* ended with status $rc"
  case "$out" in "qiv98: "*"$want"*) ;; *) e2e_fail "$*: $out" ;; esac
}
expect_refused '--nope' --nope
expect_refused '--drive' --drive
expect_refused '--drive' --drive A:/x
expect_refused "$E2E_DIR/missing: no such directory" --drive=A:missing
# A file that is no disk image.
expect_refused "$E2E_DIR/afile: it holds neither a FAT volume" --drive=B:afile
QIV98_DRIVE_D=$E2E_DIR/afile q >/dev/null 2>err; rc=$?
[ "$rc" = 2 ] && grep -q "afile: it holds neither a FAT volume" err || e2e_fail "QIV98_DRIVE_D on a file: $rc"

# ~/ is the home directory, in the option and in the variable.
[ "$(q --drive=A:~/pc98 '--host-path=A:\LOG\HOST')" = "$E2E_DIR/home/pc98/LOG/HOST" ] ||
  e2e_fail "--drive=A:~/pc98"
# (Quoted: the shell itself expands a "~" after "=" in an assignment.)
[ "$(QIV98_DRIVE_A='~/pc98' q '--host-path=A:\LOG')" = "$E2E_DIR/home/pc98/LOG" ] ||
  e2e_fail "QIV98_DRIVE_A=~/pc98"
# C: stays the working directory beside a mount: /cmy.cfg finds my.cfg there.
printf '!QIVF\r\n[ESC] #P\r\n' >work/my.cfg
out=$(cd work && q --drive=A:~/pc98 /cmy.cfg --print-config)
grep -q '^config-file C:\\MY.CFG$' <<<"$out" || e2e_fail "/cmy.cfg with a mount: $(head -1 <<<"$out")"

# ---- The first run: the usage screen as ever, one line on how to get a configuration.
q >out 2>err; rc=$?
[ "$rc" = 0 ] || e2e_fail "first run: status $rc"
grep -q '^QIV98.CFG, QIV.CFG  見つからない !!$' out || e2e_fail "first run: $(head -1 out)"
[ "$(wc -l <err)" = 1 ] && grep -q "qiv98 --init writes a starter one to $E2E_DIR/config/qiv98" err ||
  e2e_fail "first-run hint: $(cat err)"
# Both on one stream (2>&1): the usage text's message line first, the hint after the usage.
q >both 2>&1
[ "$(head -1 both)" = 'QIV98.CFG, QIV.CFG  見つからない !!' ] && tail -1 both | grep -q 'qiv98 --init' ||
  e2e_fail "first run, 2>&1: $(head -1 both)"
# --init with a host directory on a mount: written as the DOS path; never overwritten.
QIV98_DRIVE_A=~/pc98 q --init ~/pc98/LOG >out 2>&1 || e2e_fail "--init: $(cat out)"
cfg=$E2E_DIR/config/qiv98/QIV98.CFG
grep -q '^LOGDIR A:\\LOG$' "$cfg" || e2e_fail "--init LOGDIR: $(grep LOGDIR "$cfg" | head -3)"
cp "$cfg" cfg.before
q --init 'B:\X' >out 2>&1; rc=$?
[ "$rc" = 1 ] && cmp -s "$cfg" cfg.before || e2e_fail "a second --init: status $rc"
q --init /nowhere/LOG >out 2>&1; [ $? = 2 ] || e2e_fail "--init of a directory on no drive"
# A DOS log directory on a drive that is not mounted now: written, and the mount named, since
# the run would only say "A:\LOG\ 見つからない !!".
QIV98_HOME=$E2E_DIR/home2 q --init 'A:\LOG' >out 2>&1 || e2e_fail "--init A:\LOG: $(cat out)"
grep -q 'A: is not mounted now' out && grep -q 'QIV98_DRIVE_A=DIR' out || e2e_fail "--init on no mount: $(cat out)"
QIV98_HOME=$E2E_DIR/home3 QIV98_DRIVE_A=~/pc98 q --init 'a:\LOG' >out 2>&1
grep -q 'not mounted' out && e2e_fail "--init on a mounted drive: $(cat out)"
# That run started on no drive it could see; its log directory says which, one line after the
# usage (status and standard output as ever).
QIV98_HOME=$E2E_DIR/home2 q >out 2>err; rc=$?
[ "$rc" = 0 ] && grep -q '^A:\\LOG\\ 見つからない !!$' out && grep -q '^Usage : QIV98 ' out ||
  e2e_fail "log directory on an unmounted drive: status $rc: $(head -2 out)"
[ "$(wc -l <err)" = 1 ] && grep -q "^qiv98: drive A: is not mounted: QIV98_DRIVE_A=DIR or --drive=A:DIR" err &&
  grep -q "$E2E_DIR/home2/drives" err || e2e_fail "unmounted log drive: $(cat err)"
# The mount lasts: --init saved the mounts it ran with in the drives file beside the
# configuration, which the next run (in a new shell, without the variable) reads and
# --print-config names; a variable or an option still overrides a line.
drives=$E2E_DIR/config/qiv98/drives
grep -qx "A: $E2E_DIR/home/pc98" "$drives" || e2e_fail "--init saved no mount: $(cat "$drives")"
q --print-config 2>&1 | grep -qx "drive A: directory $E2E_DIR/home/pc98, from $drives" ||
  e2e_fail "--print-config on the drives file: $(q --print-config 2>&1 | head -3)"
QIV98_DRIVE_A=$E2E_DIR/work q --print-config 2>&1 | grep -qx "drive A: directory $E2E_DIR/work" ||
  e2e_fail "QIV98_DRIVE_A over the drives file"
cp "$drives" drives.good
printf 'A: %s\nB /x\n' "$E2E_DIR/home/pc98" >"$drives"
out=$(q 2>&1); rc=$?
[ "$rc" = 2 ] && [ "$out" = "qiv98: $drives:2: \"B /x\" is no mount (a line is a drive and a directory: A: /srv/pc98)" ] ||
  e2e_fail "a drives file with a line that is no mount: status $rc: $out"
cp drives.good "$drives"
# The starter configuration reads without a finding, and a run browses with it.
q --check-config >out 2>&1 || e2e_fail "starter configuration: $(cat out)"
e2e_start "$bin"
e2e_wait_for ' a:\\log ' starter && e2e_wait_for '│ +\. +host ' starter_dirs
e2e_send q
[ "$(e2e_wait_exit)" = 0 ] || e2e_fail "quit with the starter configuration"

# ---- --check-config: each misread line with its number, status 1; the reading unchanged.
printf '!QIVF\r\n[ESC] #P\r\nOZ 5\r\nFROB 1\r\n[NOPE] #E\r\nOH yes\r\n*!\r\n' >bad.cfg
q /cbad.cfg --check-config >out 2>&1; rc=$?
[ "$rc" = 1 ] || e2e_fail "--check-config status $rc"
for want in ':3: OZ 5: unknown option letter Z' ':4: FROB 1: fits no line class' \
  ':5: \[NOPE\] #E: unknown key name' ':6: OH yes: value "YES" is not a number'; do
  grep -q -- "$want" out || e2e_fail "--check-config misses $want: $(cat out)"
done
grep -q "^$E2E_DIR/bad.cfg:3:" out || e2e_fail "--check-config names the host file: $(head -1 out)"
q /cbad.cfg --print-config >out 2>err
grep -q '^option OH KeyLine 0$' out || e2e_fail "--print-config reading changed"
[ "$(wc -l <err)" = 4 ] || e2e_fail "--print-config findings on stderr: $(cat err)"
printf 'LOGDIR A:\\LOG\r\n[ESC] #P\r\n' >noblock.cfg
q /cnoblock.cfg --check-config >out 2>&1; rc=$?
[ "$rc" = 1 ] && grep -q 'no line "!QIVF"' out || e2e_fail "a file without !QIVF: $rc $(cat out)"

# ---- Colours: white is the terminal's own foreground; pc98 paints black.
colours() { e2e_tmux capture-pane -e -p -t e2e; }
e2e_start "$bin" --demo
e2e_wait_for ' a:\\log ' colours_terminal
colours | grep -q $'\e\\[37m' && e2e_fail "white drawn as ANSI white (invisible on light backgrounds)"
colours | grep -q $'\e\\[40m' && e2e_fail "a black background without QIV98_COLORS=pc98"
e2e_start env QIV98_COLORS=pc98 "$bin" --demo
e2e_wait_for ' a:\\log ' colours_pc98
colours | grep -q $'\e\\[40m' || e2e_fail "QIV98_COLORS=pc98 paints no black background"
e2e_start "$bin" --colors=pc98 --demo
e2e_wait_for ' a:\\log ' colours_option
colours | grep -q $'\e\\[40m' || e2e_fail "--colors=pc98 paints no black background"

# ---- Sizes: 80x24 shows the 24 text rows without the key line; 40x10 names the size.
e2e_tmux resize-window -t e2e -x 80 -y 24
e2e_wait_gone 'OPEN|too small|needs' size_80x24
e2e_wait_for ' a:\\log ' size_80x24_screen
e2e_tmux resize-window -t e2e -x 40 -y 10
e2e_wait_for '^qiv98 needs 80x24 \(this is 40x10\) *$' size_40x10
e2e_tmux resize-window -t e2e -x 30 -y 10
e2e_wait_for '^needs 80x24 *$' size_30x10
e2e_tmux resize-window -t e2e -x 80 -y 25
e2e_wait_for 'OPEN' size_80x25

# ---- A terminal that cannot address the cursor is refused, and the terminal stays usable.
e2e_start env TERM=dumb "$bin" --demo
[ "$(e2e_wait_exit)" = 31 ] || e2e_fail "TERM=dumb was not refused"
e2e_wait_for 'run-time error 31: the terminal dumb cannot address the cursor' dumb
e2e_modes_kept

# ---- A copied binary without its demo says where it looked.
cp "$bin" ./qiv98-copy
out=$(./qiv98-copy --demo 2>&1 </dev/null); rc=$?
[ "$rc" = 2 ] && grep -q 'the demo is neither beside' <<<"$out" || e2e_fail "copied --demo: $rc $out"
e2e_finish
