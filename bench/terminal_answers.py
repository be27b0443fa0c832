#!/usr/bin/env python3
"""The start-up as the terminal's answers to the start-up questions make it, on the real binary.

    bench/terminal_answers.py --binary BUILD/qiv98 --archive DIR [--baseline OTHER/qiv98] [--runs 30]

The program asks the terminal at start for the width of ambiguous characters and for its
background, and waits a bounded time for the answers. Measured, on the benchmark archive
(bench/make_archive.py) in a pseudo-terminal of 80x25, from just before the fork to the last byte
of the first screen: a terminal that answers at once (as xterm, tmux, VTE do) and one that never
answers (the wait runs out). With --baseline, the same for another build (the one before the
questions), so that the cost of asking reads straight off: it should be about nothing for a
terminal that answers and the bounded wait (50 ms) for one that does not.
"""

import argparse
import os
import statistics
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from qivbench import KEY_ESC, Bench, BenchError, Session, spread  # noqa: E402


def first_screen(bench, binary, answers, runs):
    times = []
    for _ in range(runs):
        argv = [binary, "--drive=A:" + bench.mount, "/cA:\\QIV.CFG"]
        s = Session(argv, bench.env, answers=answers)
        try:
            s.wait_for(b" Dirs ")
            s.settle()
            times.append((s.last_output_time - s.t_start) * 1000)
            s.quit([KEY_ESC])
        finally:
            s.close()
    return times


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--binary", required=True)
    ap.add_argument("--archive", required=True)
    ap.add_argument("--baseline")
    ap.add_argument("--home")
    ap.add_argument("--runs", type=int, default=30)
    ap.add_argument("--term", default="xterm-256color",
                    help="the terminal type (xterm: an 8-colour type read as its 256-colour one)")
    args = ap.parse_args()
    bench = Bench(args)
    bench.env["TERM"] = args.term
    builds = [("this build", os.path.abspath(args.binary))]
    if args.baseline:
        builds.append(("baseline", os.path.abspath(args.baseline)))
    print("whole first screen (%d runs, ms, TERM=%s)   median    min    max" % (args.runs, args.term))
    medians = {}
    for label, binary in builds:
        for answers, how in ((True, "terminal answers at once"), (False, "terminal never answers")):
            t = first_screen(bench, binary, answers, args.runs)
            medians[(label, answers)] = statistics.median(t)
            print("  %-10s %-28s %s" % (label, how, spread(t)))
    if args.baseline:
        for answers, how in ((True, "answering"), (False, "silent")):
            d = medians[("this build", answers)] - medians[("baseline", answers)]
            print("  cost of the questions, %s terminal: %+.1f ms" % (how, d))
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except BenchError as e:
        print("terminal_answers.py: %s" % e, file=sys.stderr)
        sys.exit(1)
