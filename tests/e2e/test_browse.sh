#!/usr/bin/env bash
# Browsing the demo archive in directory and log mode: the directory pane, a conference list
# with its status line, moves within and across pages, the title view, the library list, the
# companion and plain file lists, the not-found screen, and the quit that keeps the directory.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/browse_lib.sh"
bin=$1
e2e_setup
browse_setup
last="$E2E_DIR/lastdir"
e2e_start env QIV98_LAST_DIR_FILE="$last" "$bin" --drive=A:"$E2E_DIR/demo" '/cA:\QIV.CFG'

expect dirs
# The cursor is drawn in place: the texts stay, only attributes change.
browse_demo_walk

# Q quits and leaves the current directory where the last list was built.
press Escape
e2e_send q
e2e_exits_with 0
want="$E2E_DIR/demo/LOG/longhostname"
[ "$(cat "$last" 2>/dev/null)" = "$want" ] ||
  e2e_fail "last directory '$(cat "$last" 2>/dev/null)', want '$want'"
e2e_modes_kept
e2e_finish
