#!/usr/bin/env python3
"""qiv98 --cat as a pager's feeder: its peak memory and the time to its first bytes.

   python3 bench/cat_memory.py BINARY

Runs `qiv98 --cat` on /dev/zero and on a sparse 1 GiB file, each read by a `head -c` that stops
after 1 MiB (and after 10 bytes, for the time to the first bytes), and reports the peak resident
size of qiv98 (VmHWM, read while it waits to write more). Fails when a peak reaches 8 MiB.
"""
import os
import subprocess
import sys
import tempfile
import time

LIMIT_KIB = 8 * 1024


def run(binary, path, count):
    """Peak RSS (KiB) of `binary --cat path | head -c count`, and seconds to the first bytes."""
    start = time.monotonic()
    cat = subprocess.Popen([binary, "--cat", path], stdout=subprocess.PIPE)
    first = cat.stdout.read(1)
    first_at = time.monotonic() - start
    got = len(first)
    while got < count:
        chunk = cat.stdout.read(min(65536, count - got))
        if not chunk:
            break
        got += len(chunk)
    time.sleep(0.05)  # it fills the pipe and waits
    peak = 0
    with open(f"/proc/{cat.pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                peak = int(line.split()[1])
    cat.stdout.close()  # as head does: qiv98 ends on its next write
    cat.wait()
    return peak, first_at, got


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    binary = sys.argv[1]
    failed = False
    with tempfile.TemporaryDirectory(prefix="qiv98-cat.") as work:
        sparse = os.path.join(work, "sparse")
        with open(sparse, "wb") as f:
            f.truncate(1 << 30)
        for label, path in (("/dev/zero", "/dev/zero"), ("sparse 1 GiB", sparse)):
            for count in (1 << 20, 10):
                rss, first_at, got = run(binary, path, count)
                ok = rss < LIMIT_KIB and got == count
                failed |= not ok
                print(f"--cat {label} | head -c {count}: peak RSS {rss / 1024:.1f} MiB, "
                      f"first bytes after {first_at * 1000:.1f} ms"
                      + ("" if ok else "  <-- over 8 MiB or short"))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
