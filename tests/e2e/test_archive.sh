#!/usr/bin/env bash
# The demo archive packed as an LZH (names as Shift-JIS bytes, built by make_lzh.py), a ZIP
# made by zip from the same Shift-JIS names, an ISO 9660 image with Joliet names, a tar.gz and
# an HDI image inside a ZIP browses to the same screens as the demo on disk; a user command on an archive file gets the
# file's bytes; --print-config names each drive's kind; a damaged archive ends the run at start
# with a message naming it, and an entry passed over is named on standard error at the end.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/browse_lib.sh"
bin=$1
e2e_setup
browse_setup
for tool in zip genisoimage; do
  command -v $tool >/dev/null || { e2e_fail "$tool is not installed (scripts/deps)"; e2e_finish; }
done
E2E_SCREENS=test_browse
# The free space of an archive is 0: the frame's edge before it is as long as the number leaves
# it, so its dashes are not compared.
browse_norm() {
  sed -E 's/[0-9][0-9,]* Free /N Free /; s/[[:space:]]+$//; s/─+ ([0-9]+ Dirs)/─ \1/'
}
# The demo with its names as Shift-JIS bytes, as the PC-98 wrote them; times kept.
python3 - "$E2E_DIR/demo" "$E2E_DIR/sjis" <<'PY' || { e2e_fail "cannot stage the demo"; e2e_finish; }
import os, shutil, sys
src, dst = sys.argv[1], sys.argv[2]
for root, dirs, files in os.walk(src, topdown=False):
    rel = os.path.relpath(root, src)
    out = dst if rel == "." else os.path.join(dst, *[os.fsdecode(c.encode("cp932")) for c in rel.split(os.sep)])
    os.makedirs(out, exist_ok=True)
    for f in files:
        shutil.copy2(os.path.join(root, f), os.path.join(out, os.fsdecode(f.encode("cp932"))))
    shutil.copystat(root, out)
PY
python3 "$SOURCE_DIR/tests/platform/archive/make_lzh.py" "$E2E_DIR/demo.lzh" --tree "$E2E_DIR/demo" --level 1 ||
  e2e_fail "cannot make demo.lzh"
(cd "$E2E_DIR/sjis" && LC_ALL=C zip -q -r -X "$E2E_DIR/demo.zip" .) || e2e_fail "cannot make demo.zip"
genisoimage -quiet -J -input-charset utf-8 -o "$E2E_DIR/demo.iso" "$E2E_DIR/demo" 2>/dev/null ||
  e2e_fail "cannot make demo.iso"
tar -C "$E2E_DIR/demo" -czf "$E2E_DIR/demo.tgz" . || e2e_fail "cannot make demo.tgz"

# The demo in an HDI disk image (under the DOS names the host gives its files), inside a ZIP.
if command -v mformat >/dev/null; then
  python3 "$SOURCE_DIR/tests/platform/make_image.py" "$E2E_DIR/DEMO.HDI" --tree "$E2E_DIR/demo" \
    --dos-names --disk hdd --container hdi && (cd "$E2E_DIR" && zip -q hdi.zip DEMO.HDI) ||
    e2e_fail "cannot make hdi.zip"
  inner=hdi.zip//DEMO.HDI
else
  e2e_fail "mtools is not installed (scripts/deps)"
  inner=
fi

for archive in demo.lzh demo.zip demo.iso demo.tgz $inner; do
  e2e_start "$bin" --drive=A:"$E2E_DIR/$archive" '/cA:\QIV.CFG'
  expect dirs || continue
  browse_demo_walk
  press Escape
  e2e_send q
  e2e_exits_with 0 "$archive"
  e2e_modes_kept
done

# A user command on a file of an archive drive gets its host copy.
browse_copy_command "$E2E_DIR/demo.zip" ARC.CFG
expect nifty_conference
press Escape
e2e_send q
e2e_exits_with 0 "command run"

# --print-config names what each drive is on.
out=$(env -i PATH="$PATH" HOME="$E2E_DIR/home" TMPDIR="$TMPDIR" "$bin" --drive=A:"$E2E_DIR/demo.lzh" \
  --drive=B:"$E2E_DIR/demo.zip" '/cA:\QIV.CFG' --print-config)
grep -q "^drive A: archive $E2E_DIR/demo.lzh (LZH archive demo.lzh, [0-9]* files)" <<<"$out" ||
  e2e_fail "--print-config does not name the LZH drive: $out"
grep -q "^drive B: archive $E2E_DIR/demo.zip (ZIP archive demo.zip, " <<<"$out" ||
  e2e_fail "--print-config does not name the ZIP drive"

# A damaged archive ends the run at once, naming it.
head -c 10 "$E2E_DIR/demo.lzh" >"$E2E_DIR/cut.lzh"
msg=$("$bin" --drive=A:"$E2E_DIR/cut.lzh" --print-config 2>&1 >/dev/null)
rc=$?
[ "$rc" = 2 ] || e2e_fail "a damaged archive: status $rc, want 2"
case "$msg" in
  "qiv98: drive A: $E2E_DIR/cut.lzh: "?*) ;;
  *) e2e_fail "a damaged archive: message '$msg'" ;;
esac
# Damage after the first entries: the rest is named on standard error when the run ends.
size=$(stat -c %s "$E2E_DIR/demo.lzh")
{ head -c $((size / 2)) "$E2E_DIR/demo.lzh"; printf '\x30-lhX-garbage, garbage, garbage'; } >"$E2E_DIR/half.lzh"
msg=$("$bin" --drive=A:"$E2E_DIR/half.lzh" '--host-path=A:\LOG' 2>&1 >/dev/null)
case "$msg" in
  *"qiv98: A: $E2E_DIR/half.lzh: passed over: "*"the archive is damaged after its entry "*) ;;
  *) e2e_fail "half an archive: message '$msg'" ;;
esac
e2e_finish
