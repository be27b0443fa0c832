#!/usr/bin/env python3
"""The search benchmark: qiv98 --grep against ripgrep, ugrep and grep on one Shift-JIS corpus.

  bench/grep_bench.py QIV98 [CORPUS_DIR]

Writes the corpus (bench/grep_corpus.py, QIV98_BENCH_CORPUS_MB megabytes, 1024 by default) into
CORPUS_DIR, or into a temporary directory that is removed afterwards, unless CORPUS_DIR already
holds one. Each fixed string is searched by every tool QIV98_BENCH_RUNS times (5); the table
gives the median wall time and the matching lines each counted. LC_ALL=C grep reads the bytes:
what it counts beyond the true hits are matches that begin on a trail byte. The files are in the
page cache (a first run reads them). ripgrep and ugrep are compared only when installed
(apt-get install ripgrep ugrep); they are no dependency of the build.

With an index (qiv98 --index), the indexed query is timed too, with the time and size of the
index build.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

QUERIES = ["会議室", "PC-9801", "ありがとう", "書", "質問回答よろしく"]
CASELESS_QUERIES = ["pc-9801", "Config.sys"]


def run(cmd, env=None):
    start = time.perf_counter()
    p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
    return time.perf_counter() - start, p.stdout


def count_lines(out):
    total = 0
    for line in out.splitlines():
        if not line:
            continue
        try:
            total += int(line.rsplit(b":", 1)[-1])
        except ValueError:
            pass
    return total


def median_time(cmd, runs, env=None):
    times = []
    out = b""
    for _ in range(runs):
        t, out = run(cmd, env)
        times.append(t)
    return statistics.median(times), count_lines(out)


def timed_rows(tools, queries, runs, width, cell):
    """Prints a row a tool, a cell (cell(seconds, lines), right-aligned in `width`) a query, and
    returns {(tool, query): (seconds, lines)}."""
    rows = {}
    for name, cmd, env in tools:
        line = "%-32s" % name
        for q in queries:
            rows[(name, q)] = median_time(cmd(q), runs, env)
            line += "%*s" % (width, cell(*rows[(name, q)]))
        print(line)
    return rows


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    qiv = os.path.abspath(sys.argv[1])
    runs = int(os.environ.get("QIV98_BENCH_RUNS", "5"))
    megabytes = int(os.environ.get("QIV98_BENCH_CORPUS_MB", "1024"))
    here = os.path.dirname(os.path.abspath(__file__))
    temp = None
    if len(sys.argv) > 2:
        corpus = sys.argv[2]
    else:
        temp = tempfile.mkdtemp(prefix="qiv98-grep-bench.")
        corpus = temp
    cache = tempfile.mkdtemp(prefix="qiv98-grep-cache.")
    try:
        if not os.path.isdir(os.path.join(corpus, "LOG")):
            subprocess.run([sys.executable, os.path.join(here, "grep_corpus.py"), corpus,
                            str(megabytes)], check=True)
        log = os.path.join(corpus, "LOG")
        hosts = sorted(os.path.join(log, d) for d in os.listdir(log)
                       if os.path.isdir(os.path.join(log, d)))
        size = sum(os.path.getsize(os.path.join(h, f)) for h in hosts for f in os.listdir(h))
        print("corpus: %s, %.1f MiB in %d host directories, %d cores" %
              (log, size / 2**20, len(hosts), os.cpu_count()))
        subprocess.run(["cat"] + [os.path.join(h, f) for h in hosts for f in os.listdir(h)],
                       stdout=subprocess.DEVNULL)
        env = dict(os.environ, XDG_CACHE_HOME=cache, LC_ALL="C.UTF-8")
        drive = "--drive=A:" + corpus
        tools = [("qiv98 --grep -F (scan)",
                  lambda q: [qiv, drive, "--grep", "--no-index", "-c", "-F", q, "A:\\LOG"], env)]
        if shutil.which("rg"):
            tools.append(("rg -E shift_jis -F",
                          lambda q: ["rg", "-E", "shift_jis", "-c", "-F", q] + hosts, None))
        ugrep_sjis = shutil.which("ugrep") and subprocess.run(
            ["ugrep", "--encoding=SHIFT_JIS", "-c", "x", os.devnull],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode != 2
        if shutil.which("ugrep") and not ugrep_sjis:
            print("ugrep: this version has no --encoding=SHIFT_JIS; left out")
        if ugrep_sjis:
            tools.append(("ugrep --encoding=SHIFT_JIS -F",
                          lambda q: ["ugrep", "--encoding=SHIFT_JIS", "-c", "-r", "-F", q] + hosts,
                          None))
        tools.append(("LC_ALL=C grep -rF",
                      lambda q: ["grep", "-r", "-c", "-F", q.encode("cp932")] + hosts,
                      dict(os.environ, LC_ALL="C")))
        indexed = False
        t_build = None
        start = time.perf_counter()
        p = subprocess.run([qiv, drive, "--index", "A:\\LOG"], env=env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if p.returncode == 0:
            t_build = time.perf_counter() - start
            indexed = True
            db = 0
            for root, _, files in os.walk(os.path.join(cache, "qiv98")):
                db += sum(os.path.getsize(os.path.join(root, f)) for f in files)
            print("index: built in %.2f s (%.0f MB/s), %.1f MiB (%.2fx the corpus)" %
                  (t_build, size / 1e6 / t_build, db / 2**20, db / size))
            tools.append(("qiv98 --grep -F (indexed)",
                          lambda q: [qiv, drive, "--grep", "-c", "-F", q, "A:\\LOG"], env))
        else:
            print("index: not built (%s)" % p.stderr.decode(errors="replace").strip())

        print()
        header = "%-32s" % "query" + "".join("%14s" % q for q in QUERIES)
        print(header)
        rows = timed_rows(tools, QUERIES, runs, 14, lambda t, hits: "%.3f s" % t)
        print()
        print("%-32s" % "matching lines" + "".join("%14s" % q for q in QUERIES))
        for name, _, _ in tools:
            print("%-32s" % name + "".join("%14d" % rows[(name, q)][1] for q in QUERIES))
        true = {q: rows[(tools[0][0], q)][1] for q in QUERIES}
        print("%-32s" % "grep false matches" +
              "".join("%14d" % (rows[("LC_ALL=C grep -rF", q)][1] - true[q]) for q in QUERIES))
        if ("rg -E shift_jis -F", QUERIES[0]) in rows:
            print()
            print("%-32s" % "scan speed-up over ripgrep" +
                  "".join("%13.1fx" % (rows[("rg -E shift_jis -F", q)][0] /
                                       rows[(tools[0][0], q)][0]) for q in QUERIES))
        # Letters in either case (-F -i): the scan and ripgrep.
        print()
        print("%-32s" % "-F -i" + "".join("%26s" % q for q in CASELESS_QUERIES))
        caseless = [("qiv98 --grep -F -i (scan)",
                     lambda q: [qiv, drive, "--grep", "--no-index", "-c", "-F", "-i", q,
                                "A:\\LOG"], env)]
        if shutil.which("rg"):
            caseless.append(("rg -E shift_jis -F -i",
                             lambda q: ["rg", "-E", "shift_jis", "-c", "-F", "-i", q] + hosts,
                             None))
        timed_rows(caseless, CASELESS_QUERIES, runs, 26,
                   lambda t, hits: "%.3f s (%d lines)" % (t, hits))
        return 0
    finally:
        shutil.rmtree(cache, ignore_errors=True)
        if temp:
            shutil.rmtree(temp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
