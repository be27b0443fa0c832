#!/usr/bin/env python3
"""Times how long qiv98 takes to mount and list a large LZH: 5,000 capture logs of 40 KiB each
(200 MB) in 50 host directories, header level 2, written here from the LHA header layout.

    bench/archive_listing.py --binary BUILD/qiv98 [--runs 5] [--keep DIR]

Each run starts the binary with the archive as drive A: and asks for the host path of a file in
its root (--host-path), which mounts the drive and lists the root: the whole cost of reading the
headers, with the start and end of the process. Prints the median and the range in ms, and the
same for a 40-entry archive, the cost of the process alone. The runs have a HOME of their own:
the first mount of the large archive keeps its listing there, which the later runs take; the
row "listing not kept" removes it before each run, so that every header is read.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "platform", "archive"))
import make_lzh  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from qivbench import spread  # noqa: E402

FILES = 5000
DIRS = 50
SIZE = 40 * 1024


def write(path, files):
    body = ("\x82\xa0 message line of a capture log\r\n" * (SIZE // 34 + 1)).encode("latin-1")[:SIZE]
    crc = make_lzh.crc16(body)
    with open(path, "wb") as f:
        for i in range(files):
            d = b"LOG\xffHOST%02d\xff" % (i % DIRS)
            name = b"MES%05d.LOG" % i
            f.write(make_lzh.header(2, b"-lh0-", name, d, SIZE, SIZE, 788918400 + i, crc))
            f.write(body)
        f.write(b"\0")


def timed(binary, archive, runs, home, cold=False):
    out = []
    for _ in range(runs):
        if cold:
            shutil.rmtree(os.path.join(home, ".cache"), ignore_errors=True)
        t0 = time.monotonic()
        subprocess.run([binary, "--drive=A:" + archive, "--host-path=A:\\README.TXT"],
                       stdout=subprocess.DEVNULL, check=True,
                       env={"PATH": os.environ.get("PATH", "/bin"), "HOME": home,
                            "XDG_RUNTIME_DIR": home})
        out.append((time.monotonic() - t0) * 1000)
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--binary", required=True)
    ap.add_argument("--runs", type=int, default=5)
    args = ap.parse_args()
    with tempfile.TemporaryDirectory(prefix="qivbench-lzh") as tmp:
        big = os.path.join(tmp, "big.lzh")
        small = os.path.join(tmp, "small.lzh")
        write(big, FILES)
        write(small, 40)
        print("listing an LZH archive (ms, %d runs)            median    min    max" % args.runs)
        home = os.path.join(tmp, "home")
        os.makedirs(home)
        mb = os.path.getsize(big) // 10**6
        for label, path, cold in (("%d logs, %d MB, listing not kept" % (FILES, mb), big, True),
                                  ("%d logs, %d MB, listing kept" % (FILES, mb), big, False),
                                  ("40 logs (the process alone)", small, False)):
            t = timed(os.path.abspath(args.binary), path, args.runs, home, cold)
            print("  %-44s %s" % (label, spread(t)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
