#!/usr/bin/env bash
# The demo archive inside PC-98 disk images (made with mtools by tests/platform/make_image.py,
# under the DOS names the host gives its files) browses to the same screens as the demo on disk,
# in every container kind; a file named on an image drive gets a host copy with its time; a
# damaged image ends the run at once with a message naming it.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/browse_lib.sh"
bin=$1
e2e_setup
browse_setup
command -v mformat >/dev/null || { e2e_fail "mtools is not installed (scripts/deps)"; e2e_finish; }
E2E_SCREENS=test_browse
# The free space of an image is another number than the host's: the frame's edge before it is
# as long as the number leaves it, so its dashes are not compared.
browse_norm() {
  sed -E 's/[0-9][0-9,]* Free /N Free /; s/[[:space:]]+$//; s/─+ ([0-9]+ Dirs)/─ \1/'
}
make_image() {
  python3 "$SOURCE_DIR/tests/platform/make_image.py" "$E2E_DIR/$1" --tree "$E2E_DIR/demo" \
    --dos-names "${@:2}" ||
    { e2e_fail "cannot make $1"; e2e_finish; }
}

for kind in "demo.hdi --disk hdd --container hdi" "demo.nhd --disk hdd --container nhd" \
            "demo.fdi --disk 2hd --container fdi" "demo.d88 --disk 2hd --container d88" \
            "demo.hdm --disk 2hd --container raw"; do
  set -- $kind
  image=$1
  make_image "$@"
  e2e_start "$bin" --drive=A:"$E2E_DIR/$image" '/cA:\QIV.CFG'
  expect dirs || continue
  browse_demo_walk
  press Escape
  e2e_send q
  e2e_exits_with 0 "$image"
  e2e_modes_kept
done

# A user command on a file of an image drive gets its host copy, made in the runtime directory.
browse_copy_command "$E2E_DIR/demo.hdi" IMG.CFG
ls -d "$E2E_DIR"/run/qiv98/run-* >/dev/null 2>&1 || e2e_fail "no copies made in the runtime directory"
expect nifty_conference
press Escape
e2e_send q
e2e_exits_with 0 "command run"
# The copies of the run are gone with it.
ls "$E2E_DIR"/run/qiv98/run-* >/dev/null 2>&1 && e2e_fail "copies left after the run"

# The host path of a file on an image drive: a read-only copy with the file's contents and time.
copy=$(env XDG_RUNTIME_DIR="$E2E_DIR/run" "$bin" --drive=A:"$E2E_DIR/demo.hdi" \
  '--host-path=A:\LOG\LONGHO~1\README.TXT')
case "$copy" in
  "$E2E_DIR"/run/qiv98/run-*/A/LOG/LONGHO~1/README.TXT) ;;
  *) e2e_fail "host path '$copy'" ;;
esac
cmp -s "$copy" "$E2E_DIR/demo/LOG/longhostname/README.TXT" || e2e_fail "the copy differs"
[ -w "$copy" ] && [ "$(id -u)" != 0 ] && e2e_fail "the copy is writable"
[ "$(TZ=UTC stat -c %Y "$copy")" = "$(TZ=UTC stat -c %Y "$E2E_DIR/demo/LOG/longhostname/README.TXT")" ] ||
  e2e_fail "the copy's time differs from the file's"

# Without XDG_RUNTIME_DIR the copy area is qiv98-UID in TMPDIR: one that another user could
# have made (open to all, or a link) gives way to a private one; what a run killed with SIGKILL
# left in the area (its lock free) goes, and so do --host-path copies older than a day.
tmp=$E2E_DIR/tmp
mkdir -p "$tmp/qiv98-$(id -u)" "$tmp/elsewhere"
chmod 0777 "$tmp/qiv98-$(id -u)"
copy=$(env -u XDG_RUNTIME_DIR TMPDIR="$tmp" "$bin" --drive=A:"$E2E_DIR/demo.hdi" \
  '--host-path=A:\LOG\LONGHO~1\README.TXT')
case "$copy" in
  "$tmp/qiv98-$(id -u)-"??????/run-*/A/LOG/LONGHO~1/README.TXT) ;;
  *) e2e_fail "a copy area open to others was used: '$copy'" ;;
esac
cmp -s "$copy" "$E2E_DIR/demo/LOG/longhostname/README.TXT" || e2e_fail "the private copy differs"
[ "$(stat -c %a "${copy%%/run-*}")" = 700 ] || e2e_fail "the private area is not 0700"
area=$E2E_DIR/run/qiv98
mkdir -p "$area/run-killed/A" "$area/run-kept/A"
: >"$area/run-killed/lock"
: >"$area/run-kept/lock"
: >"$area/run-kept/kept"
touch -d '2 days ago' "$area/run-kept/kept"
touch -d '1 hour ago' "$area/run-killed" "$area/run-kept"
env XDG_RUNTIME_DIR="$E2E_DIR/run" "$bin" --drive=A:"$E2E_DIR/demo.hdi" \
  '--host-path=A:\LOG\LONGHO~1\README.TXT' >/dev/null || e2e_fail "--host-path with leftovers"
[ -e "$area/run-killed" ] && e2e_fail "the leftovers of a killed run stayed"
[ -e "$area/run-kept" ] && e2e_fail "--host-path copies older than a day stayed"

# A copy that cannot be written (a full disk: here no file may grow) is an error, not a path.
out=$( (trap '' XFSZ; ulimit -f 0; env XDG_RUNTIME_DIR="$E2E_DIR/full" "$bin" \
  --drive=A:"$E2E_DIR/demo.hdi" '--host-path=A:\LOG\LONGHO~1\README.TXT') 2>&1); rc=$?
[ "$rc" = 1 ] || e2e_fail "a copy on a full disk: status $rc, want 1 ($out)"
case "$out" in
  "qiv98: no copy of A:\LOG\LONGHO~1\README.TXT: cannot write "*) ;;
  *) e2e_fail "a copy on a full disk: '$out'" ;;
esac
# -0 ends the path with a 0 byte (for xargs -0).
env XDG_RUNTIME_DIR="$E2E_DIR/run" "$bin" --drive=A:"$E2E_DIR/demo.hdi" -0 \
  '--host-path=A:\LOG\LONGHO~1\README.TXT' | od -An -c | tr -d ' \n' | grep -q 'README.TXT\\0$' ||
  e2e_fail "--host-path -0 does not end with a 0 byte"

# The containers of the emulators and disk tools, each in the layout its writer uses: every file
# of the demo comes back byte for byte through --host-path.
for kind in "demo.nfd --disk 2hd --container nfd1" "demo.dcp --disk 2hd --container dcp" \
            "demo.dip --disk 2hd --container dip" "demo.slh --container slh" \
            "demo.hdn --container raw --heads 8 --spt 25" \
            "demo.hdd --container vhd98 --sector-size 256 --logical-sector 1024 --spt 32 --trim" \
            "demo-dosbox.hdi --container hdi --table-style dosbox"; do
  set -- $kind
  image=$1
  make_image "$@"
  copy=$(env XDG_RUNTIME_DIR="$E2E_DIR/run" "$bin" --drive=A:"$E2E_DIR/$image" \
    '--host-path=A:\LOG\LONGHO~1\README.TXT' 2>&1)
  cmp -s "$copy" "$E2E_DIR/demo/LOG/longhostname/README.TXT" ||
    e2e_fail "$image: the copy differs ($copy)"
done

# --print-config names what the drive is on; a partition that is not there is an error.
env -i PATH="$PATH" HOME="$E2E_DIR/home" TMPDIR="$TMPDIR" "$bin" --drive=A:"$E2E_DIR/demo.hdi" '/cA:\QIV.CFG' \
  --print-config | grep -q "^drive A: image $E2E_DIR/demo.hdi (HDI image demo.hdi, partition 1" ||
  e2e_fail "--print-config does not name the image"
msg=$("$bin" --drive=A:"$E2E_DIR/demo.hdi#2" --print-config 2>&1 >/dev/null)
rc=$?
[ "$rc" = 2 ] || e2e_fail "a missing partition: status $rc, want 2"
[ "$msg" = "qiv98: drive A: $E2E_DIR/demo.hdi#2: it has 1 FAT partition, not 2: #1 (table entry 1 \"MS-DOS 6.20\")" ] ||
  e2e_fail "a missing partition: message '$msg'"
head -c 3000 "$E2E_DIR/demo.hdi" >"$E2E_DIR/cut.hdi"
msg=$("$bin" --drive=A:"$E2E_DIR/cut.hdi" 2>&1 >/dev/null)
case "$msg" in
  "qiv98: drive A: $E2E_DIR/cut.hdi: its header promises "*"(truncated?)") ;;
  *) e2e_fail "a truncated image: message '$msg'" ;;
esac
e2e_finish
