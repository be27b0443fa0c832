#!/usr/bin/env bash
# scripts/long-functions over a small source tree: braces in strings, character literals,
# comments and raw strings, digit separators and lambdas do not put its count out of step, and
# only the functions over the limit are listed, longest first.
set -u
src=$(cd "$(dirname "$0")/../.." && pwd)
tmp=$(mktemp -d "${TMPDIR:-/tmp}/qiv98-longfn.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

body() {  # N filler lines
  local i
  for ((i = 0; i < $1; ++i)); do echo "  ++n;"; done
}
{
  echo 'namespace qiv {'
  echo 'namespace {'
  echo 'int Short() { return 1; }'
  echo 'int Tricky(int n) {'  # line 4, 62 lines
  echo '  const char* s = "}}{";'
  echo "  char c = '{';"
  echo "  char d = '\\'';"
  echo '  int big = 1'"'"'000'"'"'000'"'"'000;  // }'
  echo '  /* { */'
  echo '  const char* raw = R"x(})x";'
  echo '  auto f = [&] { return n; };'
  echo '  if (n > 0) {'
  body 50
  echo '  }'
  echo '  return f() + big + s[0] + c + d + raw[0];'
  echo '}'
  echo '}  // namespace'
  echo 'struct Widget {'
  echo '  int Inline() const { return 2; }'
  echo '  int After(int n);'
  echo '};'
  echo 'int Widget::After(int n) {'  # line 71, 63 lines
  body 60
  echo '  return n;'
  echo '}'
  echo '}  // namespace qiv'
} >"$tmp/sample.cpp"

want=$(printf '%5d  %s  %s\n' 63 Widget::After "$tmp/sample.cpp:71" 62 Tricky "$tmp/sample.cpp:4")
got=$(python3 "$src/scripts/long-functions" 60 "$tmp")
if [ "$got" != "$want" ]; then
  echo "test_long_functions: FAIL: listed" >&2
  printf '%s\n' "$got" >&2
  echo "wanted" >&2
  printf '%s\n' "$want" >&2
  exit 1
fi
[ -z "$(python3 "$src/scripts/long-functions" 63 "$tmp")" ] || {
  echo "test_long_functions: FAIL: a function of 63 lines is over a limit of 63" >&2
  exit 1
}
echo "test_long_functions: ok"
