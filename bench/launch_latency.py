#!/usr/bin/env python3
"""Measures running a user command on the real qiv98 binary, in a pseudo-terminal of 80x25.

    bench/launch_latency.py --binary BUILD/qiv98 [--runs 30]

The command interpreter is a small program compiled here (cc) that notes the monotonic clock
when it starts and again just before it ends, and does nothing else; so the figures hold no
shell start-up. Measured, over the demo archive with the directory pane having the keys:
  key -> exec       from writing the key to the terminal to the interpreter's first instruction
                    (the screen handed back, the echo line, the spawn)
  exit -> screen    from the interpreter's last instruction to the last byte of the system's
                    full screen on the terminal (the terminal taken back, every cell drawn)
"""

import argparse
import os
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from qivbench import BenchError, Session  # noqa: E402

STAMP_C = r"""
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <fcntl.h>
#include <unistd.h>
static long long now(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}
int main(void) {
  long long start = now();
  const char* path = getenv("QIV98_STAMP");
  char line[64];
  int n = snprintf(line, sizeof line, "%lld %lld\n", start, now());
  int fd = path ? open(path, O_WRONLY | O_CREAT | O_APPEND, 0600) : -1;
  if (fd >= 0) { (void)!write(fd, line, (size_t)n); close(fd); }
  _exit(0);
}
"""


def build_stamp(work):
    src = os.path.join(work, "stamp.c")
    exe = os.path.join(work, "stamp")
    with open(src, "w") as f:
        f.write(STAMP_C)
    cc = shutil.which("cc") or shutil.which("gcc") or shutil.which("clang")
    if cc is None:
        raise BenchError("no C compiler (cc) for the stand-in interpreter")
    for flags in (["-O2", "-static"], ["-O2"]):
        if subprocess.call([cc, *flags, "-o", exe, src], stderr=subprocess.DEVNULL) == 0:
            return exe
    raise BenchError("the stand-in interpreter does not compile")


def demo_with_command(binary, work):
    """The demo archive beside the binary, its configuration with X bound to a user command."""
    demo = os.path.join(work, "demo")
    shutil.copytree(os.path.join(os.path.dirname(binary), "demo"), demo)
    cfg = os.path.join(demo, "QIV.CFG")
    with open(cfg, "rb") as f:
        data = f.read()
    data = data.replace(b"\r\n*!\r\n", b"\r\n[X] &X\r\n&X run\r\n*!\r\n", 1)
    with open(cfg, "wb") as f:
        f.write(data)
    return demo


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--binary", required=True)
    ap.add_argument("--runs", type=int, default=30)
    a = ap.parse_args()
    binary = os.path.abspath(a.binary)
    work = tempfile.mkdtemp(prefix="qiv98-launch.")
    try:
        stamp = build_stamp(work)
        demo = demo_with_command(binary, work)
        stamps = os.path.join(work, "stamps")
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": work, "TERM": "xterm-256color",
               "LANG": "C.UTF-8", "TZ": "UTC", "COMSPEC": stamp, "QIV98_STAMP": stamps}
        s = Session([binary, "--drive=A:" + demo, "/cA:\\QIV.CFG"], env)
        s.wait_for(b" Dirs ")
        s.settle()
        to_exec, to_screen = [], []
        for i in range(a.runs):
            t_key = time.monotonic_ns()
            os.write(s.master, b"x")
            # Every chunk of output as it arrives, until the interpreter has run and the
            # terminal has been quiet for 50 ms after it.
            arrivals = []
            deadline = time.monotonic() + 10
            done_at = None
            while True:
                if time.monotonic() > deadline:
                    raise BenchError("no run of the command")
                r, _, _ = select.select([s.master], [], [], 0.05)
                if r:
                    data = os.read(s.master, 65536)
                    arrivals.append(time.monotonic_ns())
                    continue
                lines = open(stamps).read().split("\n") if os.path.exists(stamps) else []
                if len([x for x in lines if x]) > i:
                    if done_at is not None:
                        break
                    done_at = time.monotonic_ns()
            started, ended = (int(v) for v in open(stamps).read().split("\n")[i].split())
            after = [t for t in arrivals if t > ended]
            if not after:
                raise BenchError("no screen after the command")
            to_exec.append((started - t_key) / 1e6)
            to_screen.append((after[-1] - ended) / 1e6)
            s.settle()

        def show(label, v):
            v = sorted(v)
            print("%-16s median %.3f ms   p90 %.3f ms   min %.3f ms   (%d runs)" % (
                label, statistics.median(v), v[int(len(v) * 0.9) - 1], v[0], len(v)))

        show("key -> exec", to_exec)
        show("exit -> screen", to_screen)
        s.quit([b"\x1b", b"\x1b"])
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    try:
        main()
    except BenchError as e:
        print("launch_latency: %s" % e, file=sys.stderr)
        sys.exit(1)
