#!/usr/bin/env bash
# The command menu on the demo archive: its first and last page, the highlight moving across
# pages, the edit line on the bottom row, and the screen given back as it was after ESC.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/browse_lib.sh"
bin=$1
e2e_setup
browse_setup

# A configuration of its own, so that the screens do not follow the demo's command lines: 26
# commands (two pages of 20 on the 25-line screen with the key line), one longer than its
# column, comments in Japanese.
{
  printf '!QIVF\r\nLOGDIR A:\\LOG\r\nDMASK *.*\r\nOS 1\r\nOT 1\r\nOH 1\r\nOM 1\r\n'
  printf '[UP] #E\r\n[DOWN] #X\r\n[<--] #S\r\n[-->] #D\r\n[RET] #M\r\n[SPC] #N\r\n'
  printf '[ESC] #P\r\n[U] #U\r\n[F05] #U '"'"'MENU'"'"'\r\n'
  for k in 0 1 2 3 4 5 6 7 8 9 A B C D E F G H I J K L M N; do
    printf '&%s echo command %s $[コマンド %s の説明\r\n' "$k" "$k" "$k"
  done
  printf '&Y echo chosen from the menu$K $[Y で選ぶ\r\n'
  printf '&Z qiv98 --cat $C | grep -n -e something-long | less $[三十五バイトより長いコメントは切られて表示されます\r\n'
  printf '*!\r\n'
} | iconv -f UTF-8 -t CP932 >"$E2E_DIR/demo/MENU.CFG"
e2e_start "$bin" --drive=A:"$E2E_DIR/demo" '/cA:\MENU.CFG'

expect dirs
keys first_page u
press Down
press Down
keys last_page Right
# The edit line with a typed byte; ESC leaves the command as it was and the menu open, the same
# entry highlighted.
press Space
keys edit_line x
press Escape
expect last_page
# From page 2 to the last entry of page 1, then ESC: the screen as it was before the menu.
press Left
expect first_page
keys dirs Escape

# A key letter chooses its command from another page; the command runs, and the browser is back.
press u
e2e_send y
e2e_wait_for '^chosen from the menu' chosen
e2e_wait_for 'Hit anykey !!' chosen_wait
e2e_send Space
expect dirs
# An edited command line is what runs (and stays so for the rest of the run).
press u
press Space
e2e_send ' and edited$K'
e2e_wait_for '^ &0 : echo command 0 and edited\$K' typed
e2e_send Enter
e2e_wait_gone '^ &0 : ' edited
press Enter
e2e_wait_for '^command 0 and edited' edited_run
e2e_send Space
expect dirs
# A terminal too small for the screen while the menu is open: the notice, the keys still work,
# and back at 80x25 the menu and then the screen before it come back whole.
press u
e2e_tmux resize-window -t e2e -x 60 -y 12
e2e_wait_for 'too small' small
e2e_send Right
e2e_tmux resize-window -t e2e -x 80 -y 25
expect last_page
keys dirs Escape

press Escape
e2e_exits_with 0
e2e_modes_kept
e2e_finish
