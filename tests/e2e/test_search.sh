#!/usr/bin/env bash
# The F key of the demo configuration: the word asked for, qiv98 --grep on the selected host
# with its hits (DOS paths, titles) in less, and the browser back after q; the same screen once
# qiv98 --index has made the index the search then reads.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/browse_lib.sh"
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
e2e_setup
# The configuration's commands call qiv98 by name.
export PATH="$(dirname "$bin"):$PATH"
browse_setup

# search LABEL: F (the key f) in the host's log list, EMM386 typed; the hits in less, then q.
search() {
  e2e_send f
  e2e_wait_for '^ qiv98 --grep --titles --color=always -F -e  A:\\LOG\\ASCNET' "$1.prompt" || return
  e2e_send EMM386 Enter
  e2e_wait_for '^A:\\LOG\\ASCNET\\ASCNET_8:9:  CONFIG\.SYS に DEVICE=A:\\DOS\\EMM386\.EXE を入れたら' \
    "$1.hits" || return
  e2e_wait_for '^\(END\)' "$1.end" || return
  # Its lines, without the blank ones (where less begins depends on the screen before it).
  e2e_screen | grep -v '^ *$' >"$E2E_DIR/$1.screen"
  e2e_send q
  e2e_wait_for "$back" "$1.back"
}

e2e_start "$bin" --drive=A:"$E2E_DIR/demo" '/cA:\QIV.CFG'
e2e_wait_for ' Dirs ' start || e2e_finish
# The host's log list: there F searches the host.
press Right || e2e_finish
e2e_send Enter
e2e_wait_for 'ascnet' log || e2e_finish
sleep 0.5
back=$(e2e_screen | sed -n 2p)
search scan || e2e_finish
# The selected host only, each file's heading with its title before its hits.
grep -q '^A:\\LOG\\ASCNET\\ASCNET_3  ASCNET  本文  \* 3  ＰＣ－９８　ＳＩＧ' "$E2E_DIR/scan.screen" ||
  e2e_fail "no heading with the title: $(head -3 "$E2E_DIR/scan.screen")"
grep -q 'NIFTY' "$E2E_DIR/scan.screen" && e2e_fail "another host searched"
[ "$(grep -c 'EMM386' "$E2E_DIR/scan.screen")" = 3 ] || e2e_fail "hits: $(cat "$E2E_DIR/scan.screen")"

# The index, made with the browser's environment (its cache in the HOME the browser has).
env -i PATH="$PATH" HOME="$E2E_DIR/home" TMPDIR="$TMPDIR" LANG=C.UTF-8 TZ=UTC \
  "$bin" --drive=A:"$E2E_DIR/demo" --index 'A:\LOG' >"$E2E_DIR/index.out" 2>&1 ||
  e2e_fail "--index: $(cat "$E2E_DIR/index.out")"
ls "$E2E_DIR/home/.cache/qiv98/"*.db >/dev/null 2>&1 || e2e_fail "no database: $(cat "$E2E_DIR/index.out")"
search indexed || e2e_finish
cmp -s "$E2E_DIR/scan.screen" "$E2E_DIR/indexed.screen" ||
  e2e_fail "the indexed search showed otherwise: $(diff "$E2E_DIR/scan.screen" "$E2E_DIR/indexed.screen")"

e2e_send Escape
e2e_wait_for ' Dirs ' quit.dirs
e2e_send Escape
e2e_exits_with 0
e2e_modes_kept
e2e_finish
