#!/usr/bin/env bash
# Runs every end-to-end test against BINARY and prints "N passed, M failed".
# Usage: run.sh BINARY [TEST_NAME_PATTERN]
set -u
if [ $# -lt 1 ]; then
  echo "usage: $0 BINARY [PATTERN]" >&2
  exit 2
fi
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
pattern=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
passed=0
failed=0
for t in "$here"/test_*.sh; do
  case "$(basename "$t")" in *"$pattern"*) ;; *) continue ;; esac
  if bash "$t" "$bin"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
  fi
done
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
