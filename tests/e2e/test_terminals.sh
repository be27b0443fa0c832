#!/usr/bin/env bash
# The terminals users have: a locale that is not UTF-8 (the viewer still shows the log, and one
# line after the run says what was assumed), a terminal without an alternate screen (cleared at
# exit, the prompt at the top), 80x24 (the key line left out, and said so until a key), a large
# terminal (the area beyond 80x25 stays blank through resizes).
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/browse_lib.sh"
bin=$1
e2e_setup
browse_setup
demo=(--drive=A:"$E2E_DIR/demo" '/cA:\QIV.CFG')

# ---- LANG=C (common over SSH): less shows the log's text, not <E4><BC>...; one line after.
e2e_start env LANG=C PATH="$(dirname "$bin"):$PATH" "$bin" "${demo[@]}"
e2e_wait_for 'Dirs' lang_c_start || e2e_finish
for _ in 1 2 3 4 5 6; do press Right; done
press Enter
e2e_wait_for '^ nifty +会議室一覧' lang_c_nifty || e2e_finish
press Enter
e2e_wait_for '会議室 1 雑談会議室 +ログ取得' lang_c_less
e2e_screen | grep -q '<E[0-9A-F]>' && e2e_fail "less shows bytes, not the text"
e2e_send q
e2e_wait_for '^ nifty +会議室一覧' lang_c_back
e2e_send Escape
e2e_send Escape
[ "$(e2e_wait_exit)" = 0 ] || e2e_fail "LANG=C run"
e2e_wait_for '^qiv98: the locale \(LANG=C\) is ANSI_X3.4-1968, not UTF-8' lang_c_note
[ "$(e2e_screen | grep -c 'qiv98: the locale')" = 1 ] || e2e_fail "the locale note more than once"
# In a UTF-8 locale, nothing.
e2e_start "$bin" "${demo[@]}"
e2e_wait_for 'Dirs' utf8_start
e2e_send Escape
[ "$(e2e_wait_exit)" = 0 ] || e2e_fail "UTF-8 run"
e2e_screen | grep -q 'qiv98: the locale' && e2e_fail "a locale note in a UTF-8 locale"

# ---- TERM=vt100: no alternate screen. The frame goes at exit and the prompt is at the top.
e2e_start env TERM=vt100 "$bin" "${demo[@]}"
e2e_wait_for 'Dirs' vt100_start
e2e_send Escape
[ "$(e2e_wait_exit)" = 0 ] || e2e_fail "vt100 run"
e2e_wait_for 'E2E-DONE' vt100_done
e2e_screen | grep -q 'Dirs\|a:\\log' && { e2e_fail "the frame stayed after exit"; e2e_save_screen vt100_frame; }
[ "$(e2e_screen | head -1)" = "E2E-DONE rc=0" ] || { e2e_fail "the prompt is not at the top"; e2e_save_screen vt100_prompt; }
e2e_modes_kept

# ---- 80x24 at start: the key line is left out, and the bottom row says so until a key.
E2E_ROWS=24 e2e_start "$bin" "${demo[@]}"
e2e_wait_for '^No row for the function-key line at this size' small_notice
press Right
e2e_wait_gone 'No row for the function-key line' small_notice_gone
e2e_send Escape
e2e_wait_exit >/dev/null

# ---- 120x40: only 80x25 is drawn; the rest stays blank through resizes.
beyond_blank() {  # the columns right of 80 and the rows below 25 hold nothing
  e2e_screen | python3 -c '
import sys
rows = sys.stdin.read().split("\n")
sys.exit(any(r[80:].strip() for r in rows) or any(r.strip() for r in rows[25:]))'
}
E2E_COLS=120 E2E_ROWS=40 e2e_start "$bin" "${demo[@]}"
e2e_wait_for 'OPEN' large_start
beyond_blank || { e2e_fail "120x40: something beyond 80x25"; e2e_save_screen large; }
e2e_tmux resize-window -t e2e -x 100 -y 30
sleep 0.3
e2e_tmux resize-window -t e2e -x 120 -y 40
sleep 0.3
press Right
beyond_blank || { e2e_fail "120x40 after resizes: something beyond 80x25"; e2e_save_screen large_resized; }
e2e_send Escape
e2e_wait_exit >/dev/null
e2e_finish
