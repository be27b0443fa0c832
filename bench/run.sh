#!/usr/bin/env bash
# Measures a built qiv98 on the benchmark archive (on disk, and in an HDI disk image, an LZH and a
# ZIP against it), the listing of a large LZH, and runs the key-handling benchmark.
#
#   bash bench/run.sh BUILD_DIR        (make bench: bash bench/run.sh build-bench)
#
# BUILD_DIR holds qiv98 (and bench_key_handling when Google Benchmark was found); a relative
# BUILD_DIR is taken from the current directory, else from the top of the source tree. The
# archive goes into a temporary directory that is removed afterwards. QIV98_BENCH_RUNS (20) and
# QIV98_BENCH_MOVES (20) set the number of start-ups and of directory moves under strace.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
top=$(dirname "$here")
build=${1:-build-bench}
if [ ! -d "$build" ] && [ -d "$top/$build" ]; then build=$top/$build; fi
build=$(cd "$build" 2>/dev/null && pwd) || { echo "run.sh: no build directory $1" >&2; exit 1; }
bin=$build/qiv98
[ -x "$bin" ] || { echo "run.sh: $bin is not built" >&2; exit 1; }
command -v python3 >/dev/null || { echo "run.sh: python3 is needed" >&2; exit 1; }

# strace counts the system calls of a move; Debian's package when it is missing and we may.
if ! command -v strace >/dev/null; then
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
    echo "run.sh: installing strace" >&2
    apt-get install -y -qq strace >/dev/null 2>&1 ||
      { apt-get update -qq >/dev/null 2>&1 && apt-get install -y -qq strace >/dev/null 2>&1; } ||
      echo "run.sh: strace could not be installed; system calls are not measured" >&2
  else
    echo "run.sh: strace is not installed; system calls are not measured" >&2
  fi
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/qiv98-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
python3 "$here/make_archive.py" "$work/archive"
mkdir -p "$work/home"

# nnn, another terminal file browser, walks the same archive for its peak memory beside ours.
peer=()
if command -v nnn >/dev/null; then peer=(--peer "$(command -v nnn)"); fi
python3 "$here/qivbench.py" --binary "$bin" --archive "$work/archive" --home "$work/home" \
  --runs "${QIV98_BENCH_RUNS:-20}" --moves "${QIV98_BENCH_MOVES:-20}" "${peer[@]}"

# The same archive in an HDI image (FAT16, 1 KiB clusters), when mtools can make one.
if command -v mformat >/dev/null && command -v mcopy >/dev/null; then
  python3 "$top/tests/platform/make_image.py" "$work/archive.hdi" --tree "$work/archive" \
    --cylinders 200 --cluster 2
  echo
  python3 "$here/qivbench.py" --binary "$bin" --archive "$work/archive" --home "$work/home" \
    --runs "${QIV98_BENCH_RUNS:-20}" --moves "${QIV98_BENCH_MOVES:-20}" --image "$work/archive.hdi"
else
  echo
  echo "the archive in a disk image: mtools is not installed (scripts/deps), not measured"
fi
# The same archive as an LZH (packed by jlha, -lh5-) and as a ZIP (deflated), when the tools are
# there; and the time to list a 200 MB LZH of 5,000 logs.
if command -v jlha >/dev/null; then
  (cd "$work/archive" && jlha aq "$work/archive.lzh" QIV.CFG LOG >/dev/null 2>&1)
  echo
  python3 "$here/qivbench.py" --binary "$bin" --archive "$work/archive" --home "$work/home" \
    --runs "${QIV98_BENCH_RUNS:-20}" --moves "${QIV98_BENCH_MOVES:-20}" --image "$work/archive.lzh"
else
  echo
  echo "the archive as an LZH: jlha is not installed (scripts/deps), not measured"
fi
if command -v zip >/dev/null; then
  (cd "$work/archive" && zip -q -r "$work/archive.zip" QIV.CFG LOG)
  echo
  python3 "$here/qivbench.py" --binary "$bin" --archive "$work/archive" --home "$work/home" \
    --runs "${QIV98_BENCH_RUNS:-20}" --moves "${QIV98_BENCH_MOVES:-20}" --image "$work/archive.zip"
fi
echo
python3 "$here/archive_listing.py" --binary "$bin"
echo
echo "the start-up questions to the terminal (QIV98_BENCH_BASELINE=BINARY compares a build)"
python3 "$here/terminal_answers.py" --binary "$bin" --archive "$work/archive" --home "$work/home" \
  --runs "${QIV98_BENCH_RUNS:-20}" ${QIV98_BENCH_BASELINE:+--baseline "$QIV98_BENCH_BASELINE"} ||
  echo "run.sh: the start-up figures with the terminal's answers could not be taken" >&2
echo
echo "a user command: key to the interpreter's exec, its exit to the full screen"
python3 "$here/launch_latency.py" --binary "$bin" --runs "${QIV98_BENCH_LAUNCHES:-30}" ||
  echo "run.sh: the launch figures could not be taken" >&2

echo
echo "qiv98 --cat feeding a pager that stops early (peak RSS must stay under 8 MiB)"
python3 "$here/cat_memory.py" "$bin"

if [ -x "$build/bench_archive_mount" ] && [ -f "$work/archive.lzh" ] && [ -f "$work/archive.zip" ]; then
  echo
  echo "mounting the archive as an LZH and a ZIP, in one process (bench_archive_mount)"
  TZ=${TZ-:/etc/localtime} QIV98_BENCH_ARCHIVES="$work/archive.lzh:$work/archive.zip" \
    "$build/bench_archive_mount" --benchmark_min_time=0.5 2>/dev/null | sed -n '/^Benchmark\|^BM_/p'
fi
if [ -x "$build/bench_key_handling" ]; then
  echo
  echo "one key in the main loop, in-memory platform (bench_key_handling)"
  "$build/bench_key_handling" --benchmark_min_time=0.5 2>/dev/null |
    sed -n '/^Benchmark\|^BM_/p'
else
  echo
  echo "bench_key_handling is not built (Google Benchmark not found: libbenchmark-dev)"
fi
