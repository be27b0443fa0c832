# Helpers of the browsing tests: the demo archive written afresh (with its fixed file times),
# whole screens compared with the files in screens/, and a mode that writes those files.
#
# The free space on the directory pane's bottom edge depends on the machine, so it is masked
# before comparing. QIV98_E2E_UPDATE=1 writes each expected screen from what the program shows
# (after the screen has settled) instead of comparing; review the diff before committing it.
# E2E_SCREENS names another test whose screens are expected (the same archive on other media).

SCREENS=$(cd "$(dirname "$0")" && pwd)/screens
SOURCE_DIR=$(cd "$(dirname "$0")/../.." && pwd)

# browse_setup: the demo archive in $E2E_DIR/demo, written in UTC like the program shows it.
browse_setup() {
  TZ=UTC python3 "$SOURCE_DIR/scripts/make-demo" "$E2E_DIR/demo" >/dev/null ||
    { e2e_fail "cannot write the demo archive"; e2e_finish; }
}

browse_norm() { sed -E 's/[0-9][0-9,]* Free /N Free /; s/[[:space:]]+$//'; }

# expect NAME: polls until the screen equals screens/NAME.txt (or writes it in update mode).
expect() {
  local file="$SCREENS/${E2E_SCREENS:-$E2E_NAME}.$1.txt"
  if [ "${QIV98_E2E_UPDATE:-0}" = 1 ]; then
    local a b end=$((SECONDS + E2E_TIMEOUT))
    a=$(e2e_screen | browse_norm)
    while ((SECONDS <= end)); do
      sleep 0.3
      b=$(e2e_screen | browse_norm)
      [ "$a" = "$b" ] && break
      a=$b
    done
    printf '%s\n' "$a" >"$file"
    return 0
  fi
  [ -f "$file" ] || { e2e_fail "no expected screen $file"; return 1; }
  local want got end=$((SECONDS + E2E_TIMEOUT))
  want=$(browse_norm <"$file")
  while ((SECONDS <= end)); do
    got=$(e2e_screen | browse_norm)
    [ "$got" = "$want" ] && return 0
    sleep 0.05
  done
  e2e_fail "screen $1 differs from $file"
  mkdir -p "$E2E_FAILURES"
  printf '%s\n' "$got" >"$E2E_FAILURES/$E2E_NAME.$1.txt"
  diff -u "$file" "$E2E_FAILURES/$E2E_NAME.$1.txt" >&2 | head -n 40
  return 1
}

# The screen with its attributes, to see a cursor move that changes no text.
browse_screen_attrs() { e2e_tmux capture-pane -e -p -t e2e 2>/dev/null; }

# press KEY: sends one key and waits until the screen has changed. The program drains the keys
# typed ahead and acts on the last one only, so each key has to be taken before the next is sent.
press() {
  local before end=$((SECONDS + E2E_TIMEOUT))
  before=$(browse_screen_attrs)
  e2e_send "$1"
  while ((SECONDS <= end)); do
    [ "$(browse_screen_attrs)" != "$before" ] && return 0
    sleep 0.02
  done
  e2e_fail "key $1 changed nothing on the screen"
  return 1
}

# keys NAME KEY...: presses the keys one by one, then expects screen NAME.
keys() {
  local name=$1 k
  shift
  for k in "$@"; do press "$k" || return 1; done
  expect "$name"
}

# browse_demo_walk: from the directory pane of the demo, a conference list with its moves, the
# title view and the library list, the pages of a longer list, the companion and plain file
# lists, the not-found screen and a host with a long name, each screen compared on the way.
browse_demo_walk() {
  keys nifty_conference Right Right Right Right Right Right Enter
  keys nifty_down Down Down
  keys nifty_titles l
  keys nifty_library Tab
  keys back_to_dirs Escape
  keys people_page1 Right Right Enter
  keys people_page2 NPage
  keys people_back_page1 PPage
  keys memo_companions Escape Left Left Left Enter
  keys docs_plain_files Escape Left Left Left Enter
  keys empty_not_found Escape Right Enter
  keys alias_host Escape Right Enter
}

# browse_copy_command MOUNT CFG: the demo on drive A: (MOUNT: an archive or a disk image) with
# B: a host directory holding CFG, the demo's configuration with key J added, whose command
# copies the selected file to B:\GOT.TXT; J on the first log of the NIFTY conference list must
# give it the bytes of one of the demo's NIFTY logs. The list is left on the screen.
browse_copy_command() {
  local mount=$1 cfg=$2 f found=
  mkdir -p "$E2E_DIR/cfg" "$E2E_DIR/run"
  sed 's/^\*!\r$/[J] \&9\r\n\&9 cp $C B:\\GOT.TXT $[copy\r\n*!\r/' "$E2E_DIR/demo/QIV.CFG" \
    >"$E2E_DIR/cfg/$cfg"
  grep -q '^&9 cp' "$E2E_DIR/cfg/$cfg" || e2e_fail "no command line in the configuration"
  e2e_start env XDG_RUNTIME_DIR="$E2E_DIR/run" "$bin" --drive=A:"$mount" \
    --drive=B:"$E2E_DIR/cfg" "/cB:\\$cfg"
  expect dirs
  keys nifty_conference Right Right Right Right Right Right Enter
  e2e_send j
  local end=$((SECONDS + E2E_TIMEOUT))
  until [ -s "$E2E_DIR/cfg/GOT.TXT" ] || ((SECONDS > end)); do sleep 0.1; done
  for f in "$E2E_DIR"/demo/LOG/NIFTY/*; do cmp -s "$f" "$E2E_DIR/cfg/GOT.TXT" && found=$f; done
  [ -n "$found" ] || e2e_fail "the command did not get the selected file's bytes"
}
