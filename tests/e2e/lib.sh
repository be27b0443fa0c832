# Shared helpers of the end-to-end tests, sourced by every test_*.sh.
#
# Each test runs the program under test in a tmux pane of 80x25 on its own tmux server (its own
# socket in a temporary directory), with its own HOME and XDG_CONFIG_HOME, TZ=UTC, LANG=C.UTF-8 and
# TERM=xterm-256color. It sends keys and polls the pane until the screen shows what it expects,
# within a time limit; when it does not, the actual screen is saved for a look.
#
# The test itself, and every run it makes, has that HOME and XDG_CONFIG_HOME, a TMPDIR of its
# own and no XDG_CACHE_HOME or XDG_RUNTIME_DIR: what the program keeps after a run (the copies
# --host-path leaves, archive listings, search indexes) lands in the test's directory, which
# goes with the test, never in the user's.
#
# The pane runs a small wrapper that records the terminal modes (stty -g) before and after the
# program, its process id and its exit status, then prints a line "E2E-DONE rc=N" and stays, so
# that the normal screen it leaves can be looked at.

E2E_TIMEOUT=${E2E_TIMEOUT:-15}                      # seconds for any one wait
E2E_FAILURES=${E2E_FAILURES:-${TMPDIR:-/tmp}/qiv98-e2e-failures}
E2E_NAME=$(basename "${0%.sh}")
E2E_FAILED=0

e2e_setup() {
  command -v tmux >/dev/null || { echo "$E2E_NAME: tmux is not installed" >&2; exit 1; }
  E2E_DIR=$(mktemp -d "${TMPDIR:-/tmp}/qiv98-e2e.XXXXXX")
  mkdir -p "$E2E_DIR/home" "$E2E_DIR/config" "$E2E_DIR/tmpdir"
  export HOME="$E2E_DIR/home" XDG_CONFIG_HOME="$E2E_DIR/config" TMPDIR="$E2E_DIR/tmpdir"
  unset XDG_CACHE_HOME XDG_RUNTIME_DIR
  cat >"$E2E_DIR/tmux.conf" <<'CONF'
set -g status off
CONF
  trap e2e_teardown EXIT
}

# e2e_plain_runs: for runs straight from the test, without a pane: the test's directory current
# and the LANG and TZ that e2e_start gives a run.
e2e_plain_runs() {
  cd "$E2E_DIR" || exit 1
  export LANG=C.UTF-8 TZ=UTC
}

e2e_teardown() {
  e2e_tmux kill-server >/dev/null 2>&1
  rm -rf "$E2E_DIR"
}

# e2e_start_key_tester PROGRAM LABEL: the key tester (PROGRAM --keys) started and a first key
# taken, so that it is reading keys; false when it does not get there.
e2e_start_key_tester() {
  e2e_start "$1" --keys
  e2e_wait_for 'ESC twice to end' "$2.start" || return 1
  e2e_send x
  e2e_wait_for '^Last key: 2Ah' "$2.key"
}

# e2e_log_disk <<CFG: the directory $E2E_DIR/disk (also in $disk), a drive with the log
# directory LOG and in it an empty host directory HOST, and its QIV.CFG: the lines given on
# standard input in a block that lists LOG's HOST* directories with all their files, RET opening
# and ESC quitting.
e2e_log_disk() {
  disk=$E2E_DIR/disk
  mkdir -p "$disk/LOG/HOST"
  {
    printf '%s\n' '!QIVF' 'LOGDIR A:\LOG' 'DMASK HOST*' 'FMASK *' '[RET] #M' '[ESC] #P'
    cat
    echo '*!'
  } >"$disk/QIV.CFG"
}

# Every e2e_start gets a tmux server of its own (a new socket), so that no run meets the one
# before it shutting down.
E2E_RUN=0
e2e_tmux() { LANG=C.UTF-8 tmux -u -S "$E2E_DIR/tmux.$E2E_RUN.sock" -f "$E2E_DIR/tmux.conf" "$@"; }

# e2e_start PROGRAM ARGS...: runs the program in a fresh pane (80x25, or E2E_COLS x E2E_ROWS).
e2e_start() {
  rm -f "$E2E_DIR/rc" "$E2E_DIR/pid" "$E2E_DIR/stty.before" "$E2E_DIR/stty.after"
  {
    echo 'd=$1; shift'
    echo 'echo BEFORE-RUN'
    echo 'stty -g >"$d/stty.before"'
    echo 'sh -c '\''echo $$ >"$0/pid"; exec "$@"'\'' "$d" "$@"'
    echo 'rc=$?'
    echo 'stty -g >"$d/stty.after"'
    echo 'echo "$rc" >"$d/rc.tmp" && mv "$d/rc.tmp" "$d/rc"'
    echo 'echo "E2E-DONE rc=$rc"'
    # The pane stays open (its screen is looked at) until the tmux server is killed.
    echo 'exec sleep 100000'
  } >"$E2E_DIR/wrap.sh"
  local cmd="env -i PATH='$PATH' HOME='$E2E_DIR/home' XDG_CONFIG_HOME='$E2E_DIR/config'"
  cmd+=" TMPDIR='$E2E_DIR/tmpdir' TZ=UTC"
  cmd+=" LANG=C.UTF-8 TERM=xterm-256color ASAN_OPTIONS='${ASAN_OPTIONS:-}'"
  cmd+=" UBSAN_OPTIONS='${UBSAN_OPTIONS:-}' sh '$E2E_DIR/wrap.sh' '$E2E_DIR'"
  local a
  for a in "$@"; do cmd+=" '$a'"; done
  e2e_tmux kill-server >/dev/null 2>&1
  E2E_RUN=$((E2E_RUN + 1))
  e2e_tmux new-session -d -s e2e -x "${E2E_COLS:-80}" -y "${E2E_ROWS:-25}" "$cmd"
}

e2e_screen() { e2e_tmux capture-pane -p -t e2e 2>/dev/null; }

# e2e_send KEY...: tmux key names (Up, F1, S-F1, Escape, C-a) or literal text.
e2e_send() { e2e_tmux send-keys -t e2e "$@"; }

e2e_save_screen() {
  mkdir -p "$E2E_FAILURES"
  e2e_screen >"$E2E_FAILURES/$E2E_NAME.$1.screen"
  echo "  screen saved in $E2E_FAILURES/$E2E_NAME.$1.screen" >&2
}

e2e_fail() {
  echo "$E2E_NAME: FAIL: $*" >&2
  E2E_FAILED=1
}

# e2e_wait_for REGEX [LABEL]: polls until a line of the screen matches the extended regex.
e2e_wait_for() {
  local end=$((SECONDS + E2E_TIMEOUT))
  while ((SECONDS <= end)); do
    e2e_screen | grep -Eq -- "$1" && return 0
    sleep 0.05
  done
  e2e_fail "screen never showed /$1/"
  e2e_save_screen "${2:-wait}"
  return 1
}

# e2e_wait_gone REGEX [LABEL]: polls until no line of the screen matches the extended regex.
e2e_wait_gone() {
  local end=$((SECONDS + E2E_TIMEOUT))
  while ((SECONDS <= end)); do
    e2e_screen | grep -Eq -- "$1" || return 0
    sleep 0.05
  done
  e2e_fail "screen kept showing /$1/"
  e2e_save_screen "${2:-gone}"
  return 1
}

# e2e_wait_screen FILE: polls until the whole screen (trailing blanks dropped) equals FILE.
e2e_wait_screen() {
  local end=$((SECONDS + E2E_TIMEOUT))
  local want
  want=$(sed 's/[[:space:]]*$//' "$1")
  while ((SECONDS <= end)); do
    [ "$(e2e_screen | sed 's/[[:space:]]*$//')" = "$want" ] && return 0
    sleep 0.05
  done
  e2e_fail "screen never matched $1"
  e2e_save_screen "$(basename "$1")"
  return 1
}

# e2e_wait_until LABEL COMMAND...: polls until COMMAND succeeds (an event outside the screen: a
# file written, a process gone).
e2e_wait_until() {
  local label=$1 end=$((SECONDS + E2E_TIMEOUT))
  shift
  while ((SECONDS <= end)); do
    "$@" && return 0
    sleep 0.05
  done
  e2e_fail "never came true: $*"
  e2e_save_screen "$label"
  return 1
}

# e2e_normal_screen: the normal screen, also while the program shows the alternate one (the
# screen its commands' echo lines and output stay on).
e2e_normal_screen() {
  if [ "$(e2e_tmux display -p -t e2e '#{alternate_on}' 2>/dev/null)" = 1 ]; then
    e2e_tmux capture-pane -a -p -t e2e 2>/dev/null
  else
    e2e_screen
  fi
}

# e2e_wait_back COUNT ECHO BACK [LABEL]: after a command: polls until the normal screen holds COUNT
# lines matching the regex ECHO (its echo line; the terminal has shown it) and then until the
# browser shows BACK on the alternate screen again: the run is back from the command and reads
# keys. (The browser's screen from before the command matches BACK too, so BACK alone proves
# nothing.)
e2e_wait_back() {
  local end=$((SECONDS + E2E_TIMEOUT))
  while (($(e2e_normal_screen | grep -Ec -- "$2") < $1)); do
    if ((SECONDS > end)); then
      e2e_fail "the normal screen never showed $1 lines /$2/"
      e2e_save_screen "${4:-back}"
      return 1
    fi
    sleep 0.05
  done
  while ! { [ "$(e2e_tmux display -p -t e2e '#{alternate_on}' 2>/dev/null)" = 1 ] &&
    e2e_screen | grep -Eq -- "$3"; }; do
    if ((SECONDS > end)); then
      e2e_fail "the browser never came back with /$3/"
      e2e_save_screen "${4:-back}"
      return 1
    fi
    sleep 0.05
  done
}

# e2e_wait_foreground COMMAND [LABEL]: polls until a process named COMMAND is the foreground job
# of the pane's terminal: a key that sends a signal (Ctrl+C, Ctrl+\, Ctrl+Z) reaches it then.
e2e_wait_foreground() {
  local tty end=$((SECONDS + E2E_TIMEOUT))
  tty=$(e2e_tmux display -p -t e2e '#{pane_tty}')
  while ((SECONDS <= end)); do
    ps -t "${tty#/dev/}" -o pgid=,tpgid=,comm= |
      awk -v c="$1" '$3 == c && $1 == $2 { f = 1 } END { exit !f }' && return 0
    sleep 0.05
  done
  e2e_fail "$1 never became the terminal's foreground job"
  e2e_save_screen "${2:-foreground}"
  return 1
}

# e2e_wait_exit: waits for the program to end and prints its exit status.
e2e_wait_exit() {
  local end=$((SECONDS + E2E_TIMEOUT))
  while ((SECONDS <= end)); do
    if [ -f "$E2E_DIR/rc" ]; then
      cat "$E2E_DIR/rc"
      return 0
    fi
    sleep 0.05
  done
  e2e_fail "the program did not end"
  e2e_save_screen exit
  echo none
  return 1
}

# e2e_pid: the process id of the program (waits until it has one).
e2e_pid() {
  local end=$((SECONDS + E2E_TIMEOUT))
  while ((SECONDS <= end)); do
    [ -s "$E2E_DIR/pid" ] && { cat "$E2E_DIR/pid"; return 0; }
    sleep 0.05
  done
  e2e_fail "the program never started"
  return 1
}

# e2e_modes_kept: the terminal modes after the run equal those before it.
# e2e_exits_with STATUS [WHAT]: waits for the program to end; a failure unless it ends with STATUS.
e2e_exits_with() {
  local rc
  rc=$(e2e_wait_exit)
  [ "$rc" = "$1" ] || e2e_fail "${2:+$2: }exit status $rc, want $1"
}

e2e_modes_kept() {
  if ! cmp -s "$E2E_DIR/stty.before" "$E2E_DIR/stty.after"; then
    e2e_fail "terminal modes changed: $(cat "$E2E_DIR/stty.before") -> $(cat "$E2E_DIR/stty.after" 2>/dev/null)"
    return 1
  fi
}

e2e_finish() {
  if [ "$E2E_FAILED" = 0 ]; then echo "$E2E_NAME: ok"; else echo "$E2E_NAME: FAILED"; fi
  exit "$E2E_FAILED"
}
