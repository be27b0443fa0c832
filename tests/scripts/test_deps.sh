#!/usr/bin/env bash
# scripts/deps and the make targets that call it, as a user without root or sudo and as root,
# against a stub package database: make, make demo and make install ask only for the build's
# packages; a missing one is named, never claimed to be installed.
set -u
src=$(cd "$(dirname "$0")/../.." && pwd)
tmp=$(mktemp -d "${TMPDIR:-/tmp}/qiv98-deps.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
failed=0
fail() { echo "test_deps: FAIL: $*" >&2; failed=1; }

# Stubs first on PATH: dpkg-query reports every package installed but those listed in
# $tmp/missing; id -u says $STUB_UID; sudo cannot be used without a password; apt-get, sudo and
# cmake write their arguments to $tmp/calls.
stub=$tmp/stub
mkdir -p "$stub"
cat >"$stub/dpkg-query" <<'STUB'
#!/bin/sh
for p; do :; done
grep -qx -- "$p" "$STUB_DIR/missing" 2>/dev/null && exit 1
printf 'install ok installed'
STUB
cat >"$stub/id" <<'STUB'
#!/bin/sh
echo "$STUB_UID"
STUB
cat >"$stub/locale" <<'STUB'
#!/bin/sh
echo C.utf8
STUB
for t in apt-get cmake ctest; do
  printf '#!/bin/sh\necho "%s $*" >>"$STUB_DIR/calls"\n' "$t" >"$stub/$t"
done
printf '#!/bin/sh\necho "sudo $*" >>"$STUB_DIR/calls"\nexit 1\n' >"$stub/sudo"
chmod +x "$stub"/*
export STUB_DIR=$tmp PATH="$stub:$PATH"

# A copy of the tree's make front end, with a stand-in for the program it builds.
clone=$tmp/clone
mkdir -p "$clone/scripts" "$clone/build"
cp "$src/Makefile" "$clone/"
cp "$src/scripts/deps" "$clone/scripts/"
printf '#!/bin/sh\necho "qiv98 $*" >>"$STUB_DIR/calls"\n' >"$clone/build/qiv98"
chmod +x "$clone/build/qiv98"

# run UID MISSING... -- COMMAND...: the command with those packages missing; output in $out,
# status in $rc, the stubs' calls in $calls.
run() {
  local uid=$1
  shift
  : >"$tmp/missing"
  : >"$tmp/calls"
  while [ "$1" != -- ]; do
    echo "$1" >>"$tmp/missing"
    shift
  done
  shift
  out=$(cd "$clone" && STUB_UID=$uid "$@" 2>&1 </dev/null)
  rc=$?
  calls=$(cat "$tmp/calls")
}

tests_only=(libgtest-dev tmux lintian)
# A user without root: the test packages do not stop the build, the demo or the install.
for target in build demo install; do
  run 1000 "${tests_only[@]}" -- make -s "$target" PREFIX="$tmp/prefix"
  [ "$rc" = 0 ] || fail "make $target without the test packages: status $rc: $out"
  grep -q 'apt-get' <<<"$calls" && fail "make $target asked for packages: $calls"
  grep -q '^cmake --build build' <<<"$calls" || fail "make $target did not build: $calls"
done
grep -q '^qiv98 --demo$' <<<"$(run 1000 "${tests_only[@]}" -- make -s demo; echo "$calls")" ||
  fail "make demo did not run the demo"

# make test needs them: named with the command, nothing claimed, nothing built.
run 1000 "${tests_only[@]}" -- make -s test
[ "$rc" != 0 ] || fail "make test without the test packages: status 0"
grep -q 'missing: libgtest-dev tmux lintian' <<<"$out" || fail "make test does not name them: $out"
grep -qi 'installing' <<<"$out" && fail "make test as a user claims to install: $out"
grep -q 'apt-get install libgtest-dev tmux lintian' <<<"$out" || fail "no install command: $out"
grep -q 'apt-get\|cmake' <<<"$calls" && fail "make test went on: $calls"

# A build package missing stops make demo the same way.
run 1000 libncurses-dev -- make -s demo
[ "$rc" != 0 ] && grep -q 'missing: libncurses-dev' <<<"$out" || fail "a missing build package: $rc $out"
grep -q 'cmake' <<<"$calls" && fail "make demo built without libncurses-dev: $calls"

# As root the missing packages of the set asked for are installed, those of other sets not.
run 0 libncurses-dev tmux -- bash scripts/deps build
[ "$rc" = 0 ] || fail "deps build as root: status $rc: $out"
grep -q 'apt-get install -y -qq libncurses-dev$' <<<"$calls" ||
  fail "deps build as root installs: $calls"
run 0 libncurses-dev tmux -- bash scripts/deps test
grep -q 'apt-get install -y -qq libncurses-dev tmux$' <<<"$calls" ||
  fail "deps test as root installs: $calls"
run 1000 -- bash scripts/deps nope
[ "$rc" = 2 ] || fail "an unknown set: status $rc"

[ "$failed" = 0 ] && echo "test_deps: ok"
exit "$failed"
