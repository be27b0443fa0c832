#!/usr/bin/env bash
# qiv98 --keys shows the PC-98 scan code, SHIFT, CTRL and the configuration's name of each key,
# and two ESC presses end it.
source "$(dirname "$0")/lib.sh"
bin=$1
e2e_setup
e2e_start "$bin" --keys
e2e_wait_for 'ESC twice to end' start || e2e_finish

# key (tmux name), then the line expected after "Last key:"
check() {
  e2e_send "$1"
  e2e_wait_for "^Last key: $2 *\$" "$3"
}
check Up    '3Ah +- +- +UP'         up
check Down  '3Dh +- +- +DOWN'       down
check Left  '3Bh +- +- +<--'        left
check F1    '62h +- +- +F1'         f1
check S-F1  '82h +SHIFT +- +F11'    shift_f1
check F10   '6Bh +- +- +F10'        f10
check a     '1Dh +- +- +A'          a
check A     '1Dh +SHIFT +- +A'      shift_a
check +     '26h +SHIFT +- +\+'     plus
check C-a   '1Dh +- +CTRL +A'       ctrl_a
check Enter '1Ch +- +- +RET'        ret
check NPage '36h +- +- +RLUP'       page_down
check Escape '00h +- +- +ESC'       esc
# The list keeps the keys before it, newest first.
e2e_wait_for '^1Ch +- +- +RET' list

# A smaller terminal shows what fits and the size needed; keys still work; back to 80x25 the
# whole screen comes back.
e2e_tmux resize-window -t e2e -x 60 -y 20
e2e_wait_for 'Terminal 60x20 is too small: qiv98 needs 80x25' small
check Up    '3Ah +- +- +UP'         small_up
e2e_tmux resize-window -t e2e -x 80 -y 25
e2e_wait_gone 'too small' resized_back
e2e_wait_for 'ESC twice to end' resized_title

e2e_send Escape
e2e_wait_for '^Last key: 00h' esc_again
e2e_send Escape
e2e_exits_with 0
e2e_wait_for '^E2E-DONE rc=0' done
e2e_finish
