#!/usr/bin/env bash
# The README as a newcomer follows it, in a fresh copy of the source tree whose build/ holds the
# program under test (as make leaves it): every shell example is run as written (in a pane where
# it needs a person, keys standing in for them), or named below with the test that covers it;
# an example this test does not know fails it. The tour's keys are bound alike in the demo and
# in the starter configuration.
source "$(dirname "$0")/lib.sh"
bin=$1
src=$(cd "$(dirname "$0")/../.." && pwd)
e2e_setup
e2e_plain_runs
unset QIV98_HOME QIV98_COLORS XDG_CONFIG_HOME

# ---- A fresh clone: the tracked files (or the whole tree outside a checkout), and build/qiv98.
clone=$E2E_DIR/clone
mkdir -p "$clone"
if git -C "$src" rev-parse --git-dir >/dev/null 2>&1; then
  git -C "$src" ls-files -z | tar -C "$src" --null -T - -cf - | tar -C "$clone" -xf -
else
  tar -C "$src" --exclude='./build*' -cf - . | tar -C "$clone" -xf -
fi
mkdir -p "$clone/build"
ln -s "$bin" "$clone/build/qiv98"
# The archive of the examples' ~/pc98: the demo tree (its LOG\NIFTY and the rest).
cp -a "$(dirname "$bin")/demo" "$HOME/pc98"
mkdir -p "$E2E_DIR/srv/pc98/logdisk/LOG/HOST" "$E2E_DIR/mnt/floppy"
# The examples that name qiv98 have it installed; the picker's run from contrib/ with no qiv98
# on PATH, as after make.
no_qiv98_path=$PATH
export PATH="$clone/build:$PATH"

# The demo/ the README shows is the one the build writes (scripts/make-demo) and --demo browses.
python3 "$src/scripts/make-demo" "$E2E_DIR/made-demo" >/dev/null &&
  diff -r "$E2E_DIR/made-demo" "$src/demo" >/dev/null ||
  e2e_fail "scripts/make-demo does not write the tree of demo/"

# ---- The tour: each key of its table does the same in the demo and the starter.
"$bin" --demo --print-config >demo.keys 2>&1 || e2e_fail "--demo --print-config: $(head -3 demo.keys)"
QIV98_HOME=$E2E_DIR/starter "$bin" --init >/dev/null 2>&1
QIV98_HOME=$E2E_DIR/starter "$bin" --print-config >starter.keys 2>&1 ||
  e2e_fail "the starter's --print-config: $(head -3 starter.keys)"
binding() {  # binding FILE TOKEN: the action the key of the README's TOKEN has in FILE
  local name state=normal
  case $2 in
    Up) name=UP ;; Down) name=DOWN ;; Left) name='<--' ;; Right) name='-->' ;;
    PageUp) name=RLDN ;; PageDown) name=RLUP ;; Enter) name=RET ;; Space) name=SPC ;;
    Tab) name=TAB ;; Esc) name=ESC ;; Home) name=CLR ;; End) name=HELP ;;
    '!') name=1 state=shift ;;
    [a-z]) name=$(tr a-z A-Z <<<"$2") ;;
    [A-Z]) name=$2 state=shift ;;
    F[0-9] | F[0-9][0-9])
      awk -v n="${2#F}" '$1 == "fkey" && $2 == n { print $4 }' "$1"
      return ;;
    *) echo "unknown-key"; return ;;
  esac
  awk -v k="$name" -v s="$state" '$1 == "key" && $3 == k {
    for (i = 4; i < NF; i++) if ($i == s) print $(i + 1) }' "$1"
}
tour=$(sed -n '/^| keys | do |$/,/^$/p' "$clone/README.md" | sed -n '3,$p' | cut -d'|' -f2)
[ -n "$tour" ] || e2e_fail "the README has no table of the tour's keys"
for token in $(grep -o '`[^`]*`' <<<"$tour" | tr -d '`'); do
  d=$(binding demo.keys "$token")
  s=$(binding starter.keys "$token")
  case $d in '' | '#@' | unknown-key) e2e_fail "the tour's $token is not bound in the demo ($d)" ;; esac
  [ "$d" = "$s" ] || e2e_fail "the tour's $token: the demo binds $d, the starter ${s:-nothing}"
done

# ---- The shell examples, in their order.
# pane_shell: a shell in a pane of its own (a new shell: no variable of the one before), in the
# clone, with ~/.config/qiv98 as the program drive.
pane_shell() {
  cd "$clone" || exit 1
  e2e_start env -u XDG_CONFIG_HOME HISTFILE= PS1='README$ ' bash --norc --noprofile
  e2e_wait_for '^README\$' "$1.prompt"
  cd "$E2E_DIR" || exit 1
}
# pick_in_pane LABEL LINE: runs a picker example, opens the log directory's own files and picks
# the first, which less then shows.
pick_in_pane() {
  PATH=$no_qiv98_path pane_shell "$1"
  e2e_send "$2" Enter
  e2e_wait_for ' a:\\log ' "$1.demo" || return
  e2e_send Enter
  e2e_wait_for 'ﾌｧｲﾙ一覧' "$1.files" || return
  e2e_send p
  e2e_wait_for '/LOG/ASCNET#' "$1.less" || return
  e2e_send q
  e2e_wait_for '^README\$ *$' "$1.back"
}
# print_config LABEL LINE: a browsing example with --print-config after it, so that it ends at
# once: status 0 and drive A: mounted as asked.
print_config() {
  local cmd=${2%%  #*}
  cmd=${cmd//\/srv\//$E2E_DIR/srv/}
  cmd=${cmd//\/mnt\//$E2E_DIR/mnt/}
  eval "$cmd --print-config" >out 2>&1
  local rc=$?
  [ "$rc" = 0 ] && grep -q '^drive A: directory ' out || e2e_fail "$2: status $rc: $(head -3 out)"
}
# covered LINE WHY: an example run by another test (or needing what a test cannot have).
covered() { echo "test_readme: not run here: $1 ($2)"; }

examples=$(awk '/^```sh$/ { f = 1; next } /^```/ { f = 0 } f && NF' "$clone/README.md")
while IFS= read -r line <&3; do
  cmd=${line%%  #*}
  cmd=${cmd%"${cmd##*[! ]}"}
  case $cmd in
    'make demo')
      # What make demo runs once it has built: the demo from build/.
      e2e_start "$clone/build/qiv98" --demo
      e2e_wait_for ' a:\\log ' make_demo && e2e_send Escape
      [ "$(e2e_wait_exit)" = 0 ] || e2e_fail "the demo of make demo did not end with 0"
      ;;
    'make test') covered "$cmd" "CI runs it; tests/scripts/test_deps.sh its package check" ;;
    'make install PREFIX=~/.local')
      covered "$cmd" "scripts/install-check installs the build the same way; test_deps runs make install" ;;
    'make deb && sudo dpkg -i build-deb/qiv98_*.deb')
      covered "$cmd" "needs root; scripts/install-check builds the package, unpacks and lints it" ;;
    'export QIV98_DRIVE_A=~/pc98')
      pane_shell three_lines
      e2e_send "$line" Enter
      ;;
    "qiv98 --init 'A:\\LOG'")
      e2e_send "$line" Enter
      e2e_wait_for 'wrote .*/drives' three_lines.init
      ;;
    'qiv98')
      e2e_send "$line" Enter
      e2e_wait_for ' a:\\log ' three_lines.browse && e2e_send q
      e2e_wait_for '^README\$ *$' three_lines.quit
      # The next shell has no QIV98_DRIVE_A: the drives file mounts A:.
      pane_shell next_shell
      e2e_send qiv98 Enter
      e2e_wait_for ' a:\\log ' next_shell.browse && e2e_send q
      e2e_wait_for '^README\$ *$' next_shell.quit
      ;;
    'qiv98 --drive=A:/srv/pc98/logdisk' | "qiv98 --drive=A:~/pc98 --drive=B:/mnt/floppy 'A:\\LOG'" | \
      'QIV98_DRIVE_A=~/pc98 qiv98')
      print_config mount "$line"
      ;;
    'qiv98 --drive=A:logs.'* | 'qiv98 --drive=B:disk1.d88' | 'QIV98_DRIVE_A=set.zip '* | \
      'qiv98 --drive=A:cdrom.iso '* | 'qiv98 --drive=A:set.zip//'* | 'qiv98 --drive=A:disk.hdi//'*)
      covered "$cmd" "needs an image or archive of one's own; test_image.sh and test_archive.sh mount each kind"
      ;;
    'qiv98 --grep '* | 'qiv98 --demo --grep '*)
      eval "$cmd" >out 2>err
      rc=$?
      [ "$rc" -le 1 ] && [ ! -s err ] || e2e_fail "$cmd: status $rc: $(head -3 err)"
      ;;
    'f=$(contrib/qiv98-pick --demo) && less "$f"') pick_in_pane picker "$line" ;;
    'contrib/qiv98-pick -0 --demo | xargs -0 less') pick_in_pane picker0 "$line" ;;
    *) e2e_fail "a README example that no test runs: $line (add it to $(basename "$0"))" ;;
  esac
done 3<<<"$examples"
e2e_finish
