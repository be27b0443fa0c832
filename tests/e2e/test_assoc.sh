#!/usr/bin/env bash
# RET and SPC on the demo's files go through its association rules: a capture opens in the
# viewer and SPC shows its title log; a text file opens in the viewer and SPC gives its hex dump;
# an archive is listed by lha (or the rule says that lha is missing); the directory rule of
# PEOPLE gives SPC a command of its own; a list without files runs the no-file rule. After each
# command the browser is back.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/browse_lib.sh"
bin=$1
e2e_setup
browse_setup
# The demo's viewer is qiv98 --cat: the program under test, found on the PATH.
e2e_start env PATH="$(dirname "$bin"):$PATH" "$bin" --drive=A:"$E2E_DIR/demo" '/cA:\QIV.CFG'

back_in_list() { e2e_wait_for "$1" "$2" && e2e_wait_gone 'Hit anykey' "$2.gone"; }

e2e_wait_for 'Dirs' start || e2e_finish
# NIFTY: RET on a conference's capture (a name without extension) views its message log, SPC
# its title log.
for _ in 1 2 3 4 5 6; do press Right; done
press Enter
e2e_wait_for '^ nifty +会議室一覧' nifty || e2e_finish
press Enter
e2e_wait_for '会議室 1 雑談会議室 +ログ取得' nifty_viewed
e2e_send q
back_in_list '^ nifty +会議室一覧' nifty_back
press Space
e2e_wait_for '会議室 1 雑談会議室 +タイトル一覧' nifty_titles
e2e_send q
back_in_list '^ nifty +会議室一覧' titles_back
press Escape

for _ in 1 2 3 4; do press Left; done
press Enter  # DOCS: bbslist changes history readme (.txt), macro manual (.doc), tools (.lzh)
e2e_wait_for '^ tools +\.lzh' docs || e2e_finish
press Down
press Down
press Down  # readme.txt
press Enter
e2e_wait_for 'このディレクトリには通信関係の文書を置いています' readme_viewed
e2e_send q
back_in_list '^ docs +ﾌｧｲﾙ一覧' readme_back
press Space  # its SPC command: a hex dump
e2e_wait_for '^0+ ' readme_dump
e2e_send q
back_in_list '^ docs +ﾌｧｲﾙ一覧' dump_back

press Down
press Down
press Down  # tools.lzh
press Enter
if command -v lha >/dev/null 2>&1; then
  # lha itself answers (the demo's archive is no real one); the rule's message stays away.
  e2e_wait_for 'Hit anykey !!' lzh_listed
  e2e_screen | grep -q '^lha がありません' && e2e_fail "lha is installed, yet the rule says it is missing"
else
  e2e_wait_for '^lha がありません（apt install lhasa） *$' lzh_missing
fi
e2e_wait_for 'Hit anykey !!' lzh_wait
e2e_send Space
back_in_list '^ docs +ﾌｧｲﾙ一覧' lzh_back

# PEOPLE: its directory rule gives SPC the search command, which asks for the word first.
press Escape
for _ in 1 2 3 4 5 6; do press Right; done
press Enter
e2e_wait_for '^ people ' people || e2e_finish
press Space
e2e_wait_for 'qiv98 --grep --titles .* A:\\LOG\\PEOPLE 2>&1 ' people_search
e2e_send Escape  # the edit cancelled: nothing runs
e2e_wait_gone 'A:\\LOG\\PEOPLE 2>&1 ' people_back
e2e_wait_for '^ people ' people_list

# EMPTY: no file in the list, the no-file rule lists the directory.
press Escape
for _ in 1 2 3 4 5; do press Left; done
press Enter
e2e_wait_for '^ empty ' empty || e2e_finish
press Enter
e2e_wait_for '^total [0-9]' empty_listed
e2e_wait_for 'Hit anykey !!' empty_wait
e2e_send Space
back_in_list '^ empty ' empty_back

press Escape
e2e_send Escape
e2e_exits_with 0
e2e_modes_kept
e2e_finish
