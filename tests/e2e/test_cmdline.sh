#!/usr/bin/env bash
# The DOS-style command line run from a shell: the usage screen, malformed return addresses, the
# return buffer written into the parent's memory file, and the host options that end at once.
source "$(dirname "$0")/lib.sh"
bin=$1
e2e_setup
e2e_plain_runs
unset QIV98_PARENT_MEMORY

usage_head=$'\nQIV98 ver 1.03 for PC98\nUsage : QIV98 [<LogDir>] [/c<CfgFile>] [/r<Seg>:<Ofs>]'
bad=$'ｱﾄﾞﾚｽ指定違うです !!'
q() { "$bin" "$@" </dev/null; }

out=$(q '/?' 2>&1); rc=$?
[ "$rc" = 0 ] || e2e_fail "/? exit status $rc"
[ "${out:0:${#usage_head}}" = "$usage_head" ] || e2e_fail "/? shows: $out"
case "$out" in *' Seg:Ofs : 親ﾌﾟﾛｾｽにﾊﾟｽ名を返すｱﾄﾞﾚｽ (xxxx:xxxx)'*) ;; *) e2e_fail "/? last line" ;; esac

for arg in /r12345678 /r1234:567 -R1234-5678; do
  out=$(q "$arg" 2>&1); rc=$?
  [ "$rc" = 0 ] || e2e_fail "$arg exit status $rc"
  [ "${out%%$'\n'*}" = "$bad" ] || e2e_fail "$arg first line: ${out%%$'\n'*}"
done

# A memory file of 100,000 bytes of "x": /r1234:5678 writes one 0 byte at 1234h*16+5678h.
head -c 100000 /dev/zero | tr '\0' x >mem
QIV98_PARENT_MEMORY=$E2E_DIR/mem q /r1234:5678 /cnone.cfg >/dev/null 2>err
at=$((0x1234 * 16 + 0x5678))
[ "$(od -An -tx1 -j "$at" -N 1 mem | tr -d ' ')" = 00 ] || e2e_fail "no 0 byte at $at"
[ "$(tr -cd '\0' <mem | wc -c)" = 1 ] || e2e_fail "more than one byte written"
[ -s err ] && e2e_fail "unexpected message: $(cat err)"
# /rA000:0000 is accepted but not in force: nothing is written, nothing is said.
head -c 100000 /dev/zero | tr '\0' x >mem
QIV98_PARENT_MEMORY=$E2E_DIR/mem q /rA000:0000 /cnone.cfg >/dev/null 2>err
[ "$(tr -cd '\0' <mem | wc -c)" = 0 ] || e2e_fail "/rA000:0000 wrote into the memory"
# Without a memory file the run goes on and says so once.
q /r1234:5678 /cnone.cfg >out 2>err; rc=$?
[ "$rc" = 0 ] || e2e_fail "exit status $rc without a memory file"
[ "$(grep -c 'return address' err)" = 1 ] || e2e_fail "stderr: $(cat err)"
grep -q '^NONE.CFG 見つからない !!$' out || e2e_fail "missing configuration message: $(head -1 out)"
# The memory file is never made by the program.
QIV98_PARENT_MEMORY=$E2E_DIR/made q /r1234:5678 /cnone.cfg >/dev/null 2>&1
[ -e made ] && e2e_fail "the program created the memory file"

# Host options.
[ "$(q --version)" = "qiv98 1.03" ] || e2e_fail "--version"
q --drive=1:/x >/dev/null 2>&1; [ $? = 2 ] || e2e_fail "--drive=1:/x accepted"
mkdir -p disk/LOG/HOST
[ "$(q --drive=A:"$E2E_DIR/disk" '--host-path=a:\log\host')" = "$E2E_DIR/disk/LOG/HOST" ] ||
  e2e_fail "--host-path"
e2e_finish
