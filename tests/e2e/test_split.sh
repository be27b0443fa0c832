#!/usr/bin/env bash
# The split layout: both panes on screen, a move of the directory cursor rebuilds the log list,
# fast moves blank the log pane until the next key, which only brings it back.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/browse_lib.sh"
bin=$1
e2e_setup
browse_setup
# The demo configuration with the split layout switched on.
sed 's/^!QIVF\r$/!QIVF\r\nOD 1\r/' "$E2E_DIR/demo/QIV.CFG" >"$E2E_DIR/demo/SPLIT.CFG"
e2e_start "$bin" --drive=A:"$E2E_DIR/demo" '/cA:\SPLIT.CFG'

expect start
keys moved Right
keys fast_moves S-Right S-Right S-Right S-Right S-Right
keys back_after_fast Enter
keys log_moves C-Down
e2e_send Escape
e2e_exits_with 0
e2e_modes_kept
e2e_finish
